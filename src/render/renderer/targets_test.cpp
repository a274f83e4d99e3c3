/*
 * Checks the sample count choice first as a plain table, then through the cache on a device and on
 * one with masked format support, and last the textures made for each shadow mode. The table needs
 * no GPU because the search takes the device's flags as plain values.
 */
#include "render/renderer/targets.h"

#include <gtest/gtest.h>

#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;

using render::renderer::SampleSupport;

constexpr std::uint32_t kUpTo16 = 1 | 2 | 4 | 8 | 16;

TEST(SampleCount, TheRequestAgainstBothFormats) {
  struct Case {
    const char* name;
    std::uint32_t requested;
    SampleSupport support;
    std::uint32_t samples;
  };
  // Each support lists the adapter feature, the colour flags and the depth flags. A request of 3
  // searches only 3, which is no power of two, and then falls back to 2 or 1. Without the feature,
  // 8 skips every count above 4, so 4 is the best left.
  const Case cases[] = {
      {"0 is one sample", 0, {true, kUpTo16, kUpTo16}, 1},
      {"1 is one sample", 1, {true, kUpTo16, kUpTo16}, 1},
      {"2 where both allow it", 2, {false, 1 | 2 | 4, 1 | 2 | 4}, 2},
      {"3 tries 3 only, then 2", 3, {true, kUpTo16, kUpTo16}, 2},
      {"3 without 2", 3, {true, 1 | 4, 1 | 4}, 1},
      {"32 starts at 16", 32, {true, kUpTo16, kUpTo16}, 16},
      {"32 with 8 for colour, 4 for depth", 32, {true, 1 | 4 | 8, 1 | 4}, 4},
      {"8 without adapter-specific formats", 8, {false, kUpTo16, kUpTo16}, 4},
      {"8 without adapter-specific formats or 4", 8, {false, 1 | 2 | 8, 1 | 2 | 8}, 2},
      {"a colour format without multisampling", 4, {true, 1, 1 | 4}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::renderer::choose_sample_count(c.requested, c.support), c.samples);
  }
}

class SampleCountOnDevice : public testkit::gpu::GpuTest {};

TEST_F(SampleCountOnDevice, AnswersAndRemembers) {
  const auto& device = context->device;
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  // One cache serves the whole loop, so each new request has to replace the answer before it.
  render::renderer::SampleCache cache;
  struct Case {
    std::uint32_t requested;
    std::uint32_t samples;
  };
  // This driver allows 1 and 4 samples of both formats.
  for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{3, 1}, Case{2, 1}, Case{4, 4}, Case{32, 4}}) {
    EXPECT_EQ(render::renderer::sample_count(cache, device, c.requested, format), c.samples) << c.requested;
    EXPECT_EQ(cache.requested, c.requested);
  }
  // The same request and format are answered from the cache, whatever it holds.
  cache = {.requested = 1, .format = format, .answer = 7};
  // No search can give 7, so getting it back proves that the device was not asked.
  EXPECT_EQ(render::renderer::sample_count(cache, device, 1, format), 7u);
  // The request is unchanged but the format differs, which is enough to discard the planted 7.
  EXPECT_EQ(render::renderer::sample_count(cache, device, 1, gpuapi::TextureFormat::Bgra8Unorm), 1u);
}

class MaskedSampleCount : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options options;
    // Only the colour format allows 8, so an answer taken from the colour flags alone would show
    // up as 8.
    options.mask.sample_counts = {{gpuapi::TextureFormat::Rgba8Unorm, 1 | 4 | 8},
                                  {gpuapi::TextureFormat::Depth32Float, 1 | 4}};
    return options;
  }
};

TEST_F(MaskedSampleCount, EightForColourFourForDepthGivesFour) {
  render::renderer::SampleCache cache;
  EXPECT_EQ(render::renderer::sample_count(cache, context->device, 32, gpuapi::TextureFormat::Rgba8Unorm), 4u);
}

class ShadowTargets : public testkit::gpu::GpuTest {};

TEST_F(ShadowTargets, DepthOrDepthAndColour) {
  const auto sun = render::renderer::create_shadow_target(*context, 1, 1024, "sun shadow");
  EXPECT_EQ(sun.mode, 1);
  EXPECT_EQ(sun.width, 1024u);
  ASSERT_TRUE(sun.depth);
  EXPECT_EQ(sun.depth.descriptor().label, "sun shadow depth");
  EXPECT_EQ(sun.depth.format(), gpuapi::TextureFormat::Depth32Float);
  // The height is fixed at 2048; the side argument sets the width only.
  EXPECT_EQ(sun.depth.height(), 2048u);
  EXPECT_TRUE(gpuapi::has_all(sun.depth.descriptor().usage, gpuapi::TextureUsage::TextureBinding));
  // Mode 1 leaves the colour texture empty.
  EXPECT_FALSE(sun.color);

  // Mode 3 stands for any unknown mode and is stored as 2.
  for (const std::uint8_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const auto spot = render::renderer::create_shadow_target(*context, mode, 512, "spot shadow");
    EXPECT_EQ(spot.mode, 2);
    ASSERT_TRUE(spot.depth);
    ASSERT_TRUE(spot.color);
    EXPECT_EQ(spot.depth.descriptor().label, "spot shadow z");
    // Exact equality, not a flag test: the depth of the pair must have no texture binding use.
    EXPECT_EQ(spot.depth.descriptor().usage, gpuapi::TextureUsage::RenderAttachment);
    EXPECT_EQ(spot.color.descriptor().label, "spot shadow color");
    EXPECT_EQ(spot.color.format(), gpuapi::TextureFormat::R32Float);
    EXPECT_EQ(spot.color.width(), 512u);
  }
}

}  // namespace
