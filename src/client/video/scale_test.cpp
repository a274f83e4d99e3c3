/*
 * Checks the scale pass at three levels: the generated shader text, its compilation to SPIR-V, and
 * the pixels a GPU produces. The GPU tests upload known bytes, run the pass, read the scaled
 * texture back and compare it exactly with cpu_scale or with the input. cpu_scale repeats the
 * shader's arithmetic step by step, so a change to the filter has to be made in both places.
 */
#include "client/video/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "render/wgsl/testing/spirv.h"
#include "render/wgsl/wgsl.h"
#include "testkit/gpu/gpu.h"

namespace video {
namespace {

namespace gpuapi = render::gpuapi;

TEST(VideoScaleShader, SizesReadAsFloatLiterals) {
  // The four sizes all differ, so swapping width with height, or source with target, would fail
  // here.
  const std::string text = scale_shader(1366, 768, 1280, 718);
  EXPECT_NE(text.find("vec2<f32>(1280., 718.)"), std::string::npos);
  EXPECT_NE(text.find("vec2<f32>(1366., 768.)"), std::string::npos);
  EXPECT_EQ(text.find('$'), std::string::npos);
}

// The pass is built in to the recorder, so its text must hold for every size a recording can have: both
// entry points compile, with and without the optimiser, to modules the Vulkan 1.3 validator accepts.
TEST(VideoScaleShader, CompilesToValidSpirvForEverySize) {
  struct Case {
    std::uint32_t sw, sh, tw, th;
  };
  // The cases cover equal sizes, a whole ratio of 3, a fractional ratio, and a source only one
  // column wider than its target.
  const Case cases[] = {{1280, 720, 1280, 720}, {3840, 2160, 1280, 720}, {1366, 768, 1280, 718}, {17, 16, 16, 16}};
  for (const Case& c : cases) {
    for (const bool optimize : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th
                                        << (optimize ? " optimised" : ""));
      const auto compiled = render::wgsl::compile(scale_shader(c.sw, c.sh, c.tw, c.th), {.optimize = optimize});
      ASSERT_TRUE(compiled) << compiled.error().text();
      // The two entry points are vs and fs.
      ASSERT_EQ(compiled->entry_points.size(), 2u);
      for (const render::wgsl::EntryPoint& entry : compiled->entry_points) {
        EXPECT_EQ(render::wgsl::testing::spirv_val(entry.spirv), "") << entry.name;
      }
    }
  }
}

// The filter as the pass defines it, on the CPU.
std::vector<std::uint8_t> cpu_scale(const std::vector<std::uint8_t>& src, std::uint32_t sw, std::uint32_t sh,
                                    std::uint32_t tw, std::uint32_t th) {
  std::vector<std::uint8_t> out(std::size_t{tw} * th * 4);
  for (std::uint32_t y = 0; y < th; ++y) {
    for (std::uint32_t x = 0; x < tw; ++x) {
      // Pixel centres are mapped to the source and shifted back by half a texel. From 5 columns to
      // 4, target column 3 gives 3.5 * 5 / 4 - 0.5 = 3.875: columns 3 and 4, with weight 224 for
      // column 4. The operations follow the shader's order, since another order could round
      // differently.
      const float ax = std::clamp((x + 0.5f) * float(sw) / float(tw) - 0.5f, 0.0f, float(sw - 1));
      const float ay = std::clamp((y + 0.5f) * float(sh) / float(th) - 0.5f, 0.0f, float(sh - 1));
      const std::uint32_t x0 = std::uint32_t(std::floor(ax)), y0 = std::uint32_t(std::floor(ay));
      // At equal sizes the last column has x0 = sw - 1, and x0 + 1 would read beyond the row. The
      // limit makes both neighbours the same texel.
      const std::uint32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
      // Truncation keeps each weight in 0 to 255, so 256 minus the weight stays positive.
      const std::uint32_t wx = std::uint32_t((ax - std::floor(ax)) * 256), wy = std::uint32_t((ay - std::floor(ay)) * 256);
      for (int c = 0; c < 4; ++c) {
        const auto at = [&](std::uint32_t px, std::uint32_t py) { return std::uint32_t{src[(py * sw + px) * 4 + c]}; };
        const std::uint32_t top = at(x0, y0) * (256 - wx) + at(x1, y0) * wx;
        const std::uint32_t bottom = at(x0, y1) * (256 - wx) + at(x1, y1) * wx;
        // The four weights add up to 65536, so even four codes of 255 give 255 after the rounding
        // and the shift, and the cast to a byte loses nothing.
        out[(y * tw + x) * 4 + c] = std::uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
  return out;
}

class VideoScaleOnGpu : public testkit::gpu::GpuTest {
 protected:
  // Uploads tightly packed rows of four bytes per pixel, so bytes must hold w * h * 4 values.
  // CopySrc is what record_scale_pass needs of its source.
  gpuapi::Texture surface(std::uint32_t w, std::uint32_t h, gpuapi::TextureFormat format, const std::vector<std::uint8_t>& bytes) {
    auto texture = context->device.create_texture(
        {.label = "surface", .size = {w, h, 1}, .format = format,
         .usage = gpuapi::TextureUsage::CopySrc | gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::RenderAttachment});
    EXPECT_TRUE(texture);
    context->queue.write_texture({.texture = *texture}, std::as_bytes(std::span(bytes)), {.bytes_per_row = w * 4}, {w, h, 1});
    return *texture;
  }

  // Builds a new pass for each call, since the sizes are fixed in it, and submits the commands
  // before reading back. A failed pass yields an empty vector after the failure is reported.
  std::vector<std::uint8_t> scale(const gpuapi::Texture& source, std::uint32_t tw, std::uint32_t th) {
    auto pass = create_scale_pass(context->device, source.width(), source.height(), tw, th, source.format());
    EXPECT_TRUE(pass) << pass.error().text();
    if (!pass) return {};
    auto encoder = context->device.create_command_encoder("test");
    record_scale_pass(*pass, encoder, source);
    context->queue.submit(encoder.finish());
    const auto texels = testkit::gpu::read_texels(context->device, pass->scaled);
    std::vector<std::uint8_t> out(texels.size());
    std::memcpy(out.data(), texels.data(), texels.size());
    return out;
  }
};

// Gives repeatable bytes that differ between neighbours and channels, so a wrong texel or channel
// is likely to show. The sum wraps at 256: byte 7 is 7 * 37 + 11 = 270, stored as 14.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 37 + (i / 7) * 11) & 0xFF);
  return bytes;
}

TEST_F(VideoScaleOnGpu, MatchesTheIntegerFilterBitForBit) {
  struct Case {
    std::uint32_t sw, sh, tw, th;
  };
  const Case cases[] = {
      {8, 6, 8, 6},   // equal size copies the codes
      {16, 8, 8, 4},  // halving: the 2 × 2 mean, a half rounded up
      {5, 3, 4, 2},   // fractional weights, right and bottom edges clamp
      {7, 5, 6, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
    const auto bytes = pattern(c.sw, c.sh);
    const auto got = scale(surface(c.sw, c.sh, gpuapi::TextureFormat::Rgba8Unorm, bytes), c.tw, c.th);
    const auto want = cpu_scale(bytes, c.sw, c.sh, c.tw, c.th);
    EXPECT_EQ(got, want);
    // With equal sizes every weight is zero, so the output must be the input itself, a check that
    // does not depend on cpu_scale.
    if (c.sw == c.tw) {
      EXPECT_EQ(got, bytes);
    }
  }
  // A half rounds up: 0, 1, 0, 0 average to 0.25, 0, 1, 1, 0 to 0.5 → 1.
  std::vector<std::uint8_t> two(2 * 2 * 4, 0);
  // Indices 4 and 8 are the first channel of pixels 1 and 2. Each has weight 128 * 128 = 16384, so
  // the sum is 32768, and with the rounding term 65536, which shifts down to 1.
  two[4] = 1;
  two[8] = 1;
  EXPECT_EQ(scale(surface(2, 2, gpuapi::TextureFormat::Rgba8Unorm, two), 1, 1)[0], 1);
}

TEST_F(VideoScaleOnGpu, SrgbSurfacesKeepTheirCodes) {
  const auto bytes = pattern(8, 4);
  for (const auto& [srgb, linear] : {std::pair{gpuapi::TextureFormat::Rgba8UnormSrgb, gpuapi::TextureFormat::Rgba8Unorm},
                                    std::pair{gpuapi::TextureFormat::Bgra8UnormSrgb, gpuapi::TextureFormat::Bgra8Unorm}}) {
    SCOPED_TRACE(gpuapi::format_name(srgb));
    EXPECT_EQ(linear_twin(srgb), linear);
    // The same bytes are uploaded under both formats, so any sRGB decoding before the average
    // would make the two results differ.
    EXPECT_EQ(scale(surface(8, 4, srgb, bytes), 4, 2), scale(surface(8, 4, linear, bytes), 4, 2));
    EXPECT_EQ(scale(surface(8, 4, srgb, bytes), 8, 4), bytes);
  }
}

}  // namespace
}  // namespace video
