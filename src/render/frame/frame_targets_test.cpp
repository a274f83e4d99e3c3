/*
 * Runs the ensure functions against a real device context and checks two things after each call:
 * whether it reported making something, and whether the textures held match the request. The calls
 * in a test share one FrameTargets, so each step depends on what the steps before it left behind.
 */
#include "render/frame/frame_targets.h"

#include <gtest/gtest.h>

#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;

using render::renderer::FrameTargets;

// The context pointer used by the tests comes from the GpuTest base.
class FrameTargetsOnDevice : public testkit::gpu::GpuTest {};

TEST_F(FrameTargetsOnDevice, DepthIsRemadeOnTheFirstFrameAndAfterAResizeOnly) {
  FrameTargets targets;
  struct Frame {
    std::uint32_t width, height;
    bool made;
  };
  // Repeats of a size must report false. The last frame changes the height alone, from 180 to 90,
  // which must be enough to remake the texture.
  const Frame frames[] = {{160, 90, true}, {160, 90, false}, {160, 90, false}, {320, 180, true}, {320, 180, false},
                          {320, 90, true}};
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height);
    EXPECT_EQ(render::renderer::ensure_depth(targets, *context, f.width, f.height), f.made);
    // Asserted, not just expected, because the lines below dereference the optional.
    ASSERT_TRUE(targets.depth && targets.depth->texture);
    EXPECT_EQ(targets.depth->texture.width(), f.width);
    EXPECT_EQ(targets.depth->texture.height(), f.height);
    EXPECT_EQ(targets.depth->texture.format(), gpuapi::TextureFormat::Depth32Float);
    EXPECT_EQ(targets.depth->texture.descriptor().label, "depth");
  }
}

TEST_F(FrameTargetsOnDevice, MultisampleTargetsFollowTheCountSizeAndFormat) {
  FrameTargets targets;
  const auto bgra = gpuapi::TextureFormat::Bgra8Unorm;
  const auto rgba = gpuapi::TextureFormat::Rgba8Unorm;
  // Starting with a single sample makes nothing and holds nothing.
  EXPECT_FALSE(render::renderer::ensure_multisample(targets, *context, 160, 90, bgra, 1));
  EXPECT_FALSE(targets.msaa_colour);
  struct Step {
    std::uint32_t width;
    gpuapi::TextureFormat format;
    std::uint32_t samples;
    bool made, held;
  };
  // Each step changes one thing: the width, then the format, then the count. Dropping to one
  // sample releases the pair, so the last step, though equal to the fourth, has to make it again.
  const Step steps[] = {
      {160, bgra, 4, true, true},  {160, bgra, 4, false, true}, {200, bgra, 4, true, true},
      {200, rgba, 4, true, true},  {200, rgba, 1, false, false}, {200, rgba, 4, true, true},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(render::renderer::ensure_multisample(targets, *context, s.width, 90, s.format, s.samples), s.made);
    ASSERT_EQ(targets.msaa_colour.has_value(), s.held);
    ASSERT_EQ(targets.msaa_depth.has_value(), s.held);
    // After a release there is no texture to look into.
    if (!s.held) continue;
    EXPECT_EQ(targets.msaa_colour->texture.descriptor().label, "scene msaa colour");
    EXPECT_EQ(targets.msaa_colour->texture.format(), s.format);
    // Four is right for each step that gets here, as the one with another count holds nothing.
    EXPECT_EQ(targets.msaa_colour->texture.descriptor().sample_count, 4u);
    EXPECT_EQ(targets.msaa_depth->texture.descriptor().label, "scene msaa depth");
    EXPECT_EQ(targets.msaa_depth->texture.width(), s.width);
  }
}

TEST_F(FrameTargetsOnDevice, CookieTargetsAndAlphaFillAreMadeOnce) {
  FrameTargets targets;
  EXPECT_TRUE(render::renderer::ensure_cookie_targets(targets, *context));
  EXPECT_FALSE(render::renderer::ensure_cookie_targets(targets, *context));
  // Both textures are checked before use, since a refused texture still leaves its optional
  // filled.
  ASSERT_TRUE(targets.cookie_atlas->texture && targets.cookie_depth->texture);
  EXPECT_EQ(targets.cookie_atlas->texture.descriptor().label, "shadow cookies");
  EXPECT_EQ(targets.cookie_atlas->texture.width(), 128u);
  EXPECT_EQ(targets.cookie_atlas->texture.height(), 1024u);
  // An exact match, so an added or missing usage bit fails.
  EXPECT_EQ(targets.cookie_atlas->texture.descriptor().usage,
            gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::TextureBinding);
  EXPECT_EQ(targets.cookie_depth->texture.descriptor().label, "shadow cookie depth");
  EXPECT_EQ(targets.cookie_depth->texture.format(), gpuapi::TextureFormat::Depth32Float);

  EXPECT_TRUE(render::renderer::ensure_alpha_fill(targets, *context, gpuapi::TextureFormat::Rgba8Unorm, 1));
  EXPECT_FALSE(render::renderer::ensure_alpha_fill(targets, *context, gpuapi::TextureFormat::Rgba8Unorm, 1));
  EXPECT_TRUE(targets.alpha_fill->zero && targets.alpha_fill->one);
  // The count changes alone here and the format alone in the next call, so each must trigger a
  // remake by itself.
  EXPECT_TRUE(render::renderer::ensure_alpha_fill(targets, *context, gpuapi::TextureFormat::Rgba8Unorm, 4));
  EXPECT_TRUE(render::renderer::ensure_alpha_fill(targets, *context, gpuapi::TextureFormat::Bgra8Unorm, 4));
  EXPECT_EQ(targets.alpha_fill->format, gpuapi::TextureFormat::Bgra8Unorm);
}

}  // namespace
