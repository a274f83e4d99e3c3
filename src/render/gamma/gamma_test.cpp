#include "render/gamma/gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testkit/gpu/gpu.h"

namespace render::gamma {
namespace {

TEST(GammaExponent, ClampsAndTakesNotANumberAsTheDefault) {
  struct Case {
    float gamma, exponent;
    bool identity;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values outside the range are paired with the bound they clamp to: 0.2 with 0.5, and 5 with 3.
  const Case cases[] = {
      {1.0f, 1.0f, true}, {0.8f, 1.25f, false}, {0.2f, 2.0f, false}, {0.5f, 2.0f, false},
      {5.0f, 1.0f / 3.0f, false}, {3.0f, 1.0f / 3.0f, false}, {nan, 1.25f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamma);
    EXPECT_FLOAT_EQ(exponent(c.gamma), c.exponent);
    EXPECT_EQ(is_identity(c.gamma), c.identity);
  }
}

class GammaPassTest : public testkit::gpu::GpuTest {
 protected:
  gpuapi::Texture target() {
    // `CopySrc` is there so that the test can read the pixels back.
    auto t = context->device.create_texture({.label = "surface", .size = {4, 4, 1}, .format = gpuapi::TextureFormat::Bgra8Unorm,
                                             .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    EXPECT_TRUE(t);
    return *t;
  }
  void clear(const gpuapi::Texture& texture, gpuapi::Color colour) {
    auto view = texture.create_view();
    auto encoder = context->device.create_command_encoder("clear");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {
        gpuapi::RenderPassColorAttachment{.view = *view, .load_op = gpuapi::LoadOp::Clear, .clear_value = colour}};
    // The pass draws nothing; its clear on load does the filling.
    encoder.begin_render_pass({.label = "clear", .color_attachments = colors}).end();
    context->queue.submit(encoder.finish());
  }
};

TEST_F(GammaPassTest, ApplyBeforeAFrameTargetDrawsNothing) {
  auto pass = new_pass(*context, gpuapi::TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(pass) << pass.error().message;
  EXPECT_FALSE(pass->frame);
  const gpuapi::Texture surface = target();
  // Green shows whether `apply` ran: its own pass clears to black, which would turn the green
  // channel from 255 to 0.
  clear(surface, {0.0, 1.0, 0.0, 1.0});
  apply(*pass, *context, *surface.create_view(), 0.8f);
  const testkit::Image image = testkit::gpu::read_image(context->device, surface);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) ASSERT_EQ(image.rgba[i + 1], 255) << "pixel " << i / 4;
}

TEST_F(GammaPassTest, TheFrameTextureFollowsTheSize) {
  auto pass = new_pass(*context, gpuapi::TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(pass);
  const auto first = frame_target(*pass, *context, 4, 4);
  ASSERT_TRUE(first);
  const auto again = frame_target(*pass, *context, 4, 4);
  EXPECT_EQ(*first, *again);
  // Only the width changes, so a comparison that looked at the height alone would fail here.
  const auto larger = frame_target(*pass, *context, 8, 4);
  ASSERT_TRUE(larger);
  EXPECT_NE(*first, *larger);
  EXPECT_EQ(larger->width(), 8u);
  EXPECT_EQ(larger->format(), gpuapi::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(pass->frame->width, 8u);
}

TEST_F(GammaPassTest, RaisesColourToTheExponentAndKeepsAlpha) {
  auto pass = new_pass(*context, gpuapi::TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(pass);
  const auto frame = frame_target(*pass, *context, 4, 4);
  ASSERT_TRUE(frame);
  const gpuapi::Texture surface = target();
  const auto view = surface.create_view();
  struct Case {
    gpuapi::Color frame;
    int rgb, alpha;
  };
  // 128/255 is about 0.502; raised to 1.25 it is about 0.4225, and times 255 that rounds to 108.
  // The exponent 1.25 belongs to the gamma 0.8 passed to `apply` below.
  const int grey = static_cast<int>(std::lround(255.0 * std::pow(128.0 / 255.0, 1.25)));
  const Case cases[] = {
      {{1.0, 1.0, 1.0, 0.25}, 255, 64},
      {{0.0, 0.0, 0.0, 1.0}, 0, 255},
      {{128.0 / 255.0, 128.0 / 255.0, 128.0 / 255.0, 128.0 / 255.0}, grey, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgb);
    clear(*frame, c.frame);
    apply(*pass, *context, *view, 0.8f);
    const testkit::Image image = testkit::gpu::read_image(context->device, surface);
    // 4 by 4 pixels of four bytes each.
    ASSERT_EQ(image.rgba.size(), 64u);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      // One step of tolerance allows for the GPU's precision in `pow`. Alpha is copied without
      // arithmetic, so it is compared exactly.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(image.rgba[i + k], c.rgb, 1) << "pixel " << i / 4;
      EXPECT_EQ(image.rgba[i + 3], c.alpha) << "pixel " << i / 4;
    }
  }
}

}  // namespace
}  // namespace render::gamma
