#include "render/frame/render_frame.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <gtest/gtest.h>

#include "render/frame/client_geometry.h"
#include "render/frame/frame_rules.h"
#include "render/material/testing/material_records.h"
#include "render/skin/dynamic.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/golden.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;
namespace mt = render::material::testing;
using render::renderer::RecordedPass;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 90;

// mp_tiny's west half looking east through the portal.
constexpr render::renderer::FrameScene kWestHalf{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};

std::vector<std::string> labels(const std::vector<RecordedPass>& passes) {
  std::vector<std::string> out;
  for (const auto& pass : passes) out.push_back(pass.label);
  return out;
}

// The labels of the frame's own passes followed by those of the chain's passes after them.
std::vector<std::string> with_post(std::vector<std::string> frame, const std::vector<render::post::PostPass>& post) {
  for (const auto& pass : post) frame.emplace_back(render::post::stage_label(pass.stage));
  return frame;
}

class RenderFrame : public testkit::gpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (context) fresh();
  }
  // A new renderer over the world (mp_tiny unless given) and its frame state.
  void fresh(const render::LoadedWorld& world = render::tiny_test_world()) {
    auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
    auto geometry = render::upload_world_geometry(*context, world);
    ASSERT_TRUE(geometry) << geometry.error();
    renderer.emplace(render::renderer::create(shared, std::move(*geometry), world,
                                              render::texture::new_cache(nullptr, std::nullopt)));
    state.emplace(render::renderer::new_frame_state(*renderer, world.code_materials));
  }

  struct Target {
    gpuapi::Texture texture;
    gpuapi::TextureView view;
  };
  Target make_target(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    auto texture = context->device.create_texture(
        {.label = "frame",
         .size = {width, height, 1},
         .format = gpuapi::TextureFormat::Rgba8Unorm,
         .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc |
                  gpuapi::TextureUsage::TextureBinding});
    EXPECT_TRUE(texture);
    auto view = texture->create_view();
    EXPECT_TRUE(view);
    return {std::move(*texture), std::move(*view)};
  }

  render::renderer::FrameStats frame(const Target& target, const render::renderer::FrameScene& scene = kWestHalf,
                                     std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    return render::renderer::render_frame(*renderer, *state, scene, target.view, gpuapi::TextureFormat::Rgba8Unorm,
                                          width, height);
  }

  std::optional<render::renderer::Renderer> renderer;
  std::optional<render::renderer::FrameState> state;
};

TEST_F(RenderFrame, ThePlainSceneInShadowModes) {
  struct Case {
    std::uint8_t shadow_mode;
    std::vector<std::string> passes;
  };
  // mp_tiny has a sun: its cascades draw whenever shadow maps are on; no spot light of the view casts.
  const Case cases[] = {
      {0, {"scene"}},
      {1, {"sun shadow", "scene"}},
      {2, {"sun shadow", "scene"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shadow_mode));
    fresh();
    renderer->settings.shadow_mode = c.shadow_mode;
    const auto target = make_target();
    const auto stats = frame(target);
    EXPECT_EQ(labels(state->passes), c.passes);
    EXPECT_EQ(renderer->sun_shadow.has_value(), c.shadow_mode != 0);
    EXPECT_EQ(renderer->spot_shadow.has_value(), c.shadow_mode != 0);
    EXPECT_EQ(stats.world_drawn, 1u);
    EXPECT_GT(stats.scene_draws, 0u);
    EXPECT_GT(stats.visible_surfaces, 0u);
    EXPECT_EQ(stats.skipped_draws, 0u);
    EXPECT_EQ(stats.post_scene_ran, 0u);
    EXPECT_EQ(stats.shadow_draws > 0, c.shadow_mode != 0);
    for (std::size_t i = 1; i < stats.phase_ms.size(); ++i) EXPECT_LE(stats.phase_ms[i - 1], stats.phase_ms[i]);
    EXPECT_LE(stats.phase_ms.back(), stats.cpu_ms);
    if (c.shadow_mode == 0) {
      EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_plain.pam"),
                                                testkit::gpu::read_image(context->device, target.texture), 2));
    }
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
  }
}

// A sun target made in a mode with shadows stays when the mode drops to 0; the spot target goes.
TEST_F(RenderFrame, ShadowModeZeroKeepsAnEarlierSunTarget) {
  const auto target = make_target();
  frame(target);
  ASSERT_TRUE(renderer->spot_shadow && renderer->sun_shadow);
  renderer->settings.shadow_mode = 0;
  frame(target);
  EXPECT_FALSE(renderer->spot_shadow);
  EXPECT_TRUE(renderer->sun_shadow);
  EXPECT_EQ(labels(state->passes), (std::vector<std::string>{"sun shadow", "scene"}));
}

// "depth" and the multisample pair are made on the first frame and on a resize, and kept otherwise.
TEST_F(RenderFrame, TargetsRemadeOnTheFirstFrameAndAResizeOnly) {
  renderer->settings.sample_count = 4;
  const auto target = make_target();
  frame(target);
  ASSERT_TRUE(state->targets.depth && state->targets.msaa_colour && state->targets.msaa_depth);
  const auto depth = state->targets.depth->texture;
  const auto msaa = state->targets.msaa_colour->texture;
  EXPECT_EQ(state->targets.msaa_colour->samples, 4u);
  frame(target);
  EXPECT_EQ(state->targets.depth->texture, depth);
  EXPECT_EQ(state->targets.msaa_colour->texture, msaa);

  const auto smaller = make_target(80, 45);
  frame(smaller, kWestHalf, 80, 45);
  EXPECT_NE(state->targets.depth->texture, depth);
  EXPECT_NE(state->targets.msaa_colour->texture, msaa);
  EXPECT_EQ(state->targets.depth->width, 80u);
  EXPECT_EQ(state->targets.msaa_depth->height, 45u);

  // One sample: the pair is released and the scene draws straight into the target with "depth".
  renderer->settings.sample_count = 1;
  frame(smaller, kWestHalf, 80, 45);
  EXPECT_FALSE(state->targets.msaa_colour);
  EXPECT_FALSE(state->targets.msaa_depth);
  EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
}

TEST_F(RenderFrame, FourSamplesResolved) {
  renderer->settings.sample_count = 4;
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  frame(target);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_msaa4.pam"),
                                            testkit::gpu::read_image(context->device, target.texture), 2));
}

// A frame drawn off the main thread in pieces is the same picture as the frame in one submit, with or without
// samples and shadow maps: each piece's pass keeps colour and depth for the next, and only the last one is
// timed. Each of the sun's cascades is a piece, the passes between them and the scene one more, and the
// scene's draws follow that many at a time.
TEST_F(RenderFrame, AFrameInPiecesIsTheSamePicture) {
  struct Case {
    std::uint8_t samples;
    std::uint8_t shadow_mode;
    std::uint32_t draws_per_submit;
  };
  const Case cases[] = {{1, 0, 1}, {1, 1, 2}, {4, 0, 3}, {4, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.samples} << " samples, shadow mode " << int{c.shadow_mode} << ", "
                                    << c.draws_per_submit << " draws a submit");
    // With shadow maps, mp_courtyard's wall close ahead and the shadow it casts on the floor between it and the eye.
    const bool shadowed = c.shadow_mode != 0;
    const auto draw = [&](std::uint32_t draws_per_submit) {
      if (shadowed) fresh(render::courtyard_test_world());
      else fresh();
      renderer->settings.sample_count = c.samples;
      renderer->settings.shadow_mode = c.shadow_mode;
      const auto target = make_target();
      auto scene = shadowed ? render::renderer::FrameScene{.origin = {-790, 0, 60}, .pitch = -0.6f, .fov_x = 1.6f, .time = 1}
                            : kWestHalf;
      scene.draws_per_submit = draws_per_submit;
      const auto stats = frame(target, scene);
      EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
      return std::make_tuple(testkit::gpu::read_image(context->device, target.texture), stats, labels(state->passes),
                             state->scene.size());
    };
    const auto [whole, whole_stats, whole_passes, whole_list] = draw(0);
    const auto [pieces, piece_stats, piece_passes, piece_list] = draw(c.draws_per_submit);
    ASSERT_GT(whole_list, std::size_t{c.draws_per_submit} + 1) << "the view must need more than two pieces";
    EXPECT_EQ(whole_stats.submits, 1u);
    const std::size_t cascade_pieces = shadowed ? state->cascades.size() - 1 : 0;
    EXPECT_EQ(piece_stats.submits, 1 + cascade_pieces + (piece_list + c.draws_per_submit - 1) / c.draws_per_submit);
    EXPECT_EQ(piece_stats.scene_draws, whole_stats.scene_draws);
    EXPECT_EQ(piece_passes, whole_passes);
    ASSERT_EQ(pieces.rgba.size(), whole.rgba.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.rgba.size(); ++i) differing += pieces.rgba[i] != whole.rgba[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
  }
}

// Nothing in view: the target is still cleared to the clear colour, alpha 1.
TEST_F(RenderFrame, AnEmptySceneClearsWithAlphaOne) {
  renderer->settings.clear_mode = 3;
  renderer->settings.clear_color = {1, 0, 0};
  const auto target = make_target();
  const auto stats = frame(target, {.origin = {0, 0, 100000}, .pitch = 1.5f, .fov_x = 1.6f, .time = 1});
  EXPECT_EQ(stats.scene_draws, 0u);
  const auto image = testkit::gpu::read_image(context->device, target.texture);
  ASSERT_EQ(image.rgba.size(), std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    ASSERT_EQ(image.rgba[i], 255) << i;
    ASSERT_EQ(image.rgba[i + 1], 0) << i;
    ASSERT_EQ(image.rgba[i + 3], 255) << i;
  }
}

// A glass-like quad: its only technique sits in the post-scene slot and is flagged as distortion. It draws
// red over whatever lies behind it, without a depth test.
std::shared_ptr<const assets::zone::Material> distortion_material() {
  constexpr std::string_view kPixel = R"(ps_3_0
mov oC0, c0
)";
  const auto pass = mt::pass_of(mt::shader_of(mt::kClipVertex), mt::shader_of(kPixel),
                                {mt::clip_rows(), mt::literal(7, 0, {1, 0, 0, 1})});
  std::vector<assets::zone::StateBits> bits(1);
  bits[0].words = {0x18000800, 0x2};  // every channel written, no culling, no depth test
  return mt::material_of("distortion quad",
                         mt::set_of("distortion", {{render::renderer::kPostSceneSlot,
                                                    mt::technique_of({pass}, render::renderer::kDistortionFlag)}}),
                         bits);
}

std::array<std::uint8_t, 4> pixel(const testkit::Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// With distortion on the quad moves to the post-scene pass, which loads what the scene pass stored; off, it
// is drawn nowhere. With four samples the post-scene pass resolves.
TEST_F(RenderFrame, DistortionOnAndOff) {
  struct Case {
    std::uint8_t distortion;
    std::uint32_t samples;
    std::vector<std::string> passes;
  };
  const std::vector<std::string> with_emissive{"scene", "post copy", "scene emissive", "post copy"};
  const std::vector<std::string> scene_only{"scene"};
  const Case cases[] = {
      {1, 1, with_emissive},
      {1, 4, with_emissive},
      {0, 1, scene_only},
      {0, 4, scene_only},
  };
  const auto material = distortion_material();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "distortion " << int{c.distortion} << ", samples " << c.samples);
    fresh();
    renderer->settings.shadow_mode = 0;
    renderer->settings.post_scene_split = c.distortion;
    renderer->settings.sample_count = c.samples;
    const auto target = make_target();
    frame(target);
    const auto plain = testkit::gpu::read_image(context->device, target.texture);
    renderer->dynamic_meshes.push_back(
        render::quad_mesh({{{-400, 20, 120}, {-400, -20, 120}, {-400, -20, 80}, {-400, 20, 80}}}, material));
    const auto stats = frame(target);
    EXPECT_EQ(labels(state->passes), c.passes);
    EXPECT_EQ(stats.post_scene_ran, c.distortion);
    // The mesh list is given back as the client left it.
    EXPECT_EQ(renderer->dynamic_meshes.size(), 1u);
    const auto image = testkit::gpu::read_image(context->device, target.texture);
    EXPECT_EQ(pixel(image, kWidth / 2, kHeight / 2),
              c.distortion ? (std::array<std::uint8_t, 4>{255, 0, 0, 255}) : pixel(plain, kWidth / 2, kHeight / 2));
    EXPECT_EQ(pixel(image, 2, 2), pixel(plain, 2, 2));
  }
}

// A post light (the install's laser light) adds its colour over the scene where its quad stands and is
// counted; one without a material or without vertices is neither drawn nor counted. The client's list is
// given back as it left it.
TEST_F(RenderFrame, PostLightsAddOverTheSceneAndAreCounted) {
  const auto light = testkit::read_material(testkit::added_material("gfx_laser_light"));
  const std::array<render::Vec3, 4> corners{{{-400, 20, 120}, {-400, -20, 120}, {-400, -20, 80}, {-400, 20, 80}}};
  struct Case {
    const char* name;
    std::vector<render::DynamicMesh> lights;
    std::uint64_t counted;
  };
  render::DynamicMesh bare = render::quad_mesh(corners, light);
  bare.vertices.clear();
  const Case cases[] = {
      {"none", {}, 0},
      {"one", {render::quad_mesh(corners, light)}, 1},
      {"without a material", {render::quad_mesh(corners, nullptr)}, 0},
      {"without vertices", {bare}, 0},
  };
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  frame(target);
  const auto plain = testkit::gpu::read_image(context->device, target.texture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer->post_lights = c.lights;
    const auto stats = frame(target);
    EXPECT_EQ(stats.post_lights, c.counted);
    ASSERT_EQ(renderer->post_lights.size(), c.lights.size());
    for (std::size_t i = 0; i < c.lights.size(); ++i) {
      EXPECT_EQ(renderer->post_lights[i].vertices.size(), c.lights[i].vertices.size());
    }
    const auto image = testkit::gpu::read_image(context->device, target.texture);
    const auto centre = pixel(image, kWidth / 2, kHeight / 2), before = pixel(plain, kWidth / 2, kHeight / 2);
    if (c.counted) {
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(centre[k], 255) << k << ": added white saturates";
    } else {
      EXPECT_EQ(centre, before);
    }
    EXPECT_EQ(pixel(image, 2, 2), pixel(plain, 2, 2));
  }
}

// Whether the segment from `from` along `ray` (t in 0..limit) passes through the box: a slab test.
bool crosses(const std::array<float, 3>& from, const std::array<float, 3>& ray, float limit, const testkit::Vec3& lo,
             const testkit::Vec3& hi) {
  float near = 0, far = limit;
  for (std::size_t k = 0; k < 3; ++k) {
    if (ray[k] == 0) {
      if (from[k] < lo[k] || from[k] > hi[k]) return false;
      continue;
    }
    const float a = (lo[k] - from[k]) / ray[k], b = (hi[k] - from[k]) / ray[k];
    near = std::max(near, std::min(a, b));
    far = std::min(far, std::max(a, b));
  }
  return near <= far;
}

// A frame drawn with shadow maps against the same frame without, over a grid of points at height z in an
// area (x from, x to, y from, y to): where `blocked` says the light cannot reach, half the colour is left;
// elsewhere all of it. Points within `edge` units of the shadow's edge are not judged (the map's texels blur
// it), nor those off the picture or `hidden` from the eye. Returns how many of each were judged.
struct Judged {
  std::size_t dark = 0;
  std::size_t lit = 0;
};
template <class Blocked, class Hidden>
Judged judge_shadow(const testkit::Image& plain, const testkit::Image& shadowed, const render::renderer::FrameScene& scene,
                    float z, std::array<float, 4> area, float edge, Blocked blocked, Hidden hidden) {
  const auto m = render::renderer::view_projection(scene, static_cast<float>(kWidth) / kHeight);
  Judged judged;
  for (float x = area[0]; x <= area[1]; x += 4) {
    for (float y = area[2]; y <= area[3]; y += 4) {
      const bool in = blocked(x, y);
      if (blocked(x - edge, y) != in || blocked(x + edge, y) != in || blocked(x, y - edge) != in ||
          blocked(x, y + edge) != in || hidden(x, y))
        continue;
      std::array<float, 4> clip{};
      for (std::size_t r = 0; r < 4; ++r) clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
      if (clip[3] <= 0) continue;
      const float px = (clip[0] / clip[3] + 1) / 2 * kWidth, py = (1 - clip[1] / clip[3]) / 2 * kHeight;
      if (px < 2 || py < 2 || px > kWidth - 3 || py > kHeight - 3) continue;
      const auto u = static_cast<std::uint32_t>(px), v = static_cast<std::uint32_t>(py);
      const auto before = pixel(plain, u, v), after = pixel(shadowed, u, v);
      SCOPED_TRACE(::testing::Message() << "point (" << x << ", " << y << ", " << z << ") at pixel " << u << ", " << v);
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(after[c], in ? (before[c] + 1) / 2 : before[c], 2) << "channel " << c;
      ++(in ? judged.dark : judged.lit);
    }
  }
  return judged;
}

// mp_courtyard's wall casts the sun's shadow on the floor where the line from the floor towards the sun meets
// it, and nowhere else.
TEST_F(RenderFrame, TheSunsShadowFallsWhereTheWallBlocksTheSun) {
  const render::renderer::FrameScene scene{.origin = {-1000, 0, 260}, .pitch = -0.95f, .fov_x = 1.6f, .time = 1};
  const auto draw = [&](std::uint8_t mode) {
    fresh(render::courtyard_test_world());
    renderer->settings.shadow_mode = mode;
    const auto target = make_target();
    frame(target, scene);
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
    return testkit::gpu::read_image(context->device, target.texture);
  };
  const auto plain = draw(0);
  const auto shadowed = draw(1);
  EXPECT_EQ(labels(state->passes).front(), "sun shadow");
  // The floor before the wall, as seen from the west: nothing stands between it and the eye.
  const auto judged = judge_shadow(
      plain, shadowed, scene, 0, {-940, -706, -300, 300}, 10,
      [](float x, float y) {
        return crosses({x, y, 0}, testkit::kTinySunDirection, 1e6f, testkit::kCourtyardWallMins, testkit::kCourtyardWallMaxs);
      },
      [](float, float) { return false; });
  EXPECT_GE(judged.dark, 20u);
  EXPECT_GE(judged.lit, 20u);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_sun_shadow.pam"), shadowed, 2));
}

// The block hanging under mp_courtyard's spot light shadows the platform below it where the line to the light
// meets it, once the spot casts its shadow; the rest of the platform keeps the spot's light.
TEST_F(RenderFrame, TheSpotsShadowFallsUnderItsBlock) {
  render::renderer::FrameScene scene{.origin = {250, -336, 200}, .pitch = -0.45f, .fov_x = 1.2f, .time = 1};
  const auto draw = [&](std::uint8_t mode) {
    fresh(render::courtyard_test_world());
    renderer->settings.shadow_mode = mode;
    const auto target = make_target();
    // The spot's shadow fades in over its fade time.
    for (const float time : {1.0f, 1.5f, 2.0f, 2.5f}) {
      scene.time = time;
      frame(target, scene);
    }
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
    return testkit::gpu::read_image(context->device, target.texture);
  };
  const auto plain = draw(0);
  const auto shadowed = draw(1);
  const auto passes = labels(state->passes);
  EXPECT_NE(std::ranges::find(passes, "spot shadow"), passes.end());
  const auto& spot = testkit::kTinySpotOrigin;
  const float top = testkit::kTinyRampHeight;
  const auto judged = judge_shadow(
      plain, shadowed, scene, top, {testkit::kTinyRampEndX + 4, testkit::kTinyRampEndX + 124, testkit::kTinyRampMinY + 4,
                                    testkit::kTinyRampMaxY - 4},
      4,
      [&](float x, float y) {
        return crosses({x, y, top}, {spot[0] - x, spot[1] - y, spot[2] - top}, 1, testkit::kCourtyardSpotCasterMins,
                       testkit::kCourtyardSpotCasterMaxs);
      },
      [&](float x, float y) {
        const auto& eye = scene.origin;
        return crosses(eye, {x - eye[0], y - eye[1], top - eye[2]}, 1, testkit::kCourtyardSpotCasterMins,
                       testkit::kCourtyardSpotCasterMaxs);
      });
  EXPECT_GE(judged.dark, 10u);
  EXPECT_GE(judged.lit, 10u);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_spot_shadow.pam"), shadowed, 2));
}

// A quad that draws what it reads at the frame's middle pixel of one of the frame's code textures, red scaled
// by `scale`, in the post-scene slot when `post_scene`, else in the lit slot every list falls back to. The
// sampler's name picks what a missing texture reads as (black for float z, white otherwise).
std::shared_ptr<const assets::zone::Material> code_texture_reader(std::uint32_t code, std::string_view sampler,
                                                                  bool post_scene, float scale) {
  const std::string pixel = std::string(R"(ps_3_0
.ctab
.const )") + std::string(sampler) + R"( sampler 0 1
dcl_2d s0
mov r1, c1
texld r0, r1, s0
mul r0.x, r0.x, c2.x
mov oC0, r0
)";
  const auto pass = mt::pass_of(mt::shader_of(mt::kClipVertex), mt::shader_of(pixel),
                                {mt::clip_rows(),
                                 mt::literal(7, 1, {(kWidth / 2 + 0.5f) / kWidth, (kHeight / 2 + 0.5f) / kHeight, 0, 0}),
                                 mt::literal(7, 2, {scale, 0, 0, 0}),
                                 {.kind = 4, .dest = 0, .value = assets::zone::ShaderArgCodeSampler{code}}});
  std::vector<assets::zone::StateBits> bits(1);
  bits[0].words = {0x18000800, 0x2};  // every channel written, no culling, no depth test
  const std::size_t slot = post_scene ? render::renderer::kPostSceneSlot : 4;
  const std::uint16_t flags =
      static_cast<std::uint16_t>(render::renderer::kFloatZFlag | (post_scene ? render::renderer::kDistortionFlag : 0));
  auto material = std::make_shared<assets::zone::Material>(
      *mt::material_of("code texture reader", mt::set_of("code texture reader", {{slot, mt::technique_of({pass}, flags)}}), bits));
  material->sort_key = 40;  // after the world
  return material;
}

// The post chain's scene copy and float depth reach the frame's draws as RESOLVED_POST_SUN and FLOATZ: the
// post-scene pass reads back the scene it draws over, and float depth is the frame's own (the room's depth,
// below 1) with feathering on, the far constant (2,000,000) without it.
TEST_F(RenderFrame, ThePostChainsTexturesReachTheDraws) {
  constexpr std::uint32_t kResolvedPostSun = 10;
  constexpr std::uint32_t kFloatZ = 18;
  struct Case {
    const char* name;
    std::uint32_t code;
    std::string_view sampler;
    bool post_scene;
    std::uint8_t feather;
    int low, high;  // the red read at the middle; -1: the plain frame's colour
  };
  const Case cases[] = {
      {"scene copy", kResolvedPostSun, "resolvedPostSunSampler", true, 1, -1, -1},
      {"far float z without feathering", kFloatZ, "floatZSampler", false, 0, 255, 255},
      {"the frame's float z", kFloatZ, "floatZSampler", false, 1, 8, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    renderer->settings.shadow_mode = 0;
    renderer->settings.float_z_feather = c.feather;
    const auto target = make_target();
    frame(target);
    const auto plain = testkit::gpu::read_image(context->device, target.texture);
    const auto centre = pixel(plain, kWidth / 2, kHeight / 2);
    ASSERT_NE(centre, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // not the missing texture's white
    renderer->dynamic_meshes.push_back(
        render::quad_mesh({{{-400, 20, 120}, {-400, -20, 120}, {-400, -20, 80}, {-400, 20, 80}}},
                          code_texture_reader(c.code, c.sampler, c.post_scene, c.code == kFloatZ ? 0.5f : 1.0f)));
    const auto stats = frame(target);
    EXPECT_EQ(stats.float_z_prepared, c.feather);
    const auto seen = pixel(testkit::gpu::read_image(context->device, target.texture), kWidth / 2, kHeight / 2);
    if (c.low < 0) {
      EXPECT_EQ(seen, centre);
    } else {
      EXPECT_GE(seen[0], c.low);
      EXPECT_LE(seen[0], c.high);
    }
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
  }
}

// With timing on, the shadow and scene passes take timed entries and the post-scene pass none; with all
// four readback slots in flight nothing is timed and the frame still counts.
TEST_F(RenderFrame, TimedPassesAndSlotsInFlight) {
  if (!renderer->timing) GTEST_SKIP() << "the device has no timestamps";
  renderer->settings.post_scene_split = 1;
  renderer->dynamic_meshes.push_back(
      render::quad_mesh({{{-400, 20, 120}, {-400, -20, 120}, {-400, -20, 80}, {-400, 20, 80}}}, distortion_material()));
  const auto target = make_target();
  const auto first = frame(target);
  EXPECT_EQ(state->passes, (std::vector<RecordedPass>{{"sun shadow", true},
                                                      {"scene", true},
                                                      {"post copy", true},
                                                      {"scene emissive", false},
                                                      {"post copy", true}}));
  // The submitted slot holds the timed labels in recording order: the chain's copies out of the scene, before
  // and after the post-scene pass, among them.
  const auto held = std::ranges::count_if(renderer->timing->slots, [](const auto& slot) {
    return slot.in_flight && slot.labels == std::vector<std::string>{"sun shadow", "scene", "post copy", "post copy"};
  });
  EXPECT_EQ(held, 1);

  for (auto& slot : renderer->timing->slots) slot.in_flight = true;
  const auto second = frame(target);
  for (const auto& pass : state->passes) EXPECT_FALSE(pass.timed) << pass.label;
  EXPECT_EQ(second.frame_number, first.frame_number + 1);
  for (auto& slot : renderer->timing->slots) slot.in_flight = false;
}

// A dynamic light in view gets its scissored pass: the alpha-fill pipelines are made, its rectangle is drawn
// around what it lights, and its share is added inside that rectangle and nowhere else.
TEST_F(RenderFrame, ADynamicLightsScissoredPass) {
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  frame(target);
  const auto plain = testkit::gpu::read_image(context->device, target.texture);
  EXPECT_FALSE(state->targets.alpha_fill);

  renderer->dynamic_lights = {{.origin = {-200, 0, 10}, .color = {1, 0, 0}, .radius = 80}};
  const auto stats = frame(target);
  EXPECT_EQ(stats.scissored_lights, 1u);
  ASSERT_TRUE(state->targets.alpha_fill);
  EXPECT_TRUE(state->targets.alpha_fill->zero && state->targets.alpha_fill->one);
  ASSERT_EQ(state->lights.size(), 1u);
  const auto rect = state->lights[0].rect;
  EXPECT_GT(rect.width, 0u);
  EXPECT_LT(rect.width, kWidth);
  EXPECT_LE(rect.x + rect.width, kWidth);
  EXPECT_LE(rect.y + rect.height, kHeight);
  // Red is added inside the rectangle, alpha zeroed and set back to 1 there; outside it nothing changes.
  const auto lit = testkit::gpu::read_image(context->device, target.texture);
  std::size_t redder = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool inside = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      const auto before = pixel(plain, x, y);
      const auto after = pixel(lit, x, y);
      if (!inside) {
        ASSERT_EQ(after, before) << x << ", " << y;
        continue;
      }
      ASSERT_GE(after[0], before[0]) << x << ", " << y;
      ASSERT_EQ(after[1], before[1]) << x << ", " << y;
      if (after[0] > before[0]) ++redder;
    }
  }
  EXPECT_GT(redder, 0u);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_light.pam"), lit, 2));

  // Limit 0 or fullbright: no light is drawn.
  renderer->settings.dynamic_light_limit = 0;
  EXPECT_EQ(frame(target).scissored_lights, 0u);
  EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
}

// A 16-unit box model drawn with one material.
std::shared_ptr<const assets::zone::XModel> box_model(std::shared_ptr<const assets::zone::Material> material) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>("box");
  model->radius = 16;
  model->num_lods = 1;
  model->lod_info[0].surf_count = 1;
  const auto vertices = testkit::box_vertices({-8, -8, -8}, {8, 8, 8});
  model->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(std::vector<assets::zone::Surface>{
      testkit::surface_of(testkit::rigid_surface(vertices, testkit::box_triangles(),
                                                 {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(vertices.size())}}))});
  model->materials = std::make_shared<const std::vector<std::shared_ptr<const assets::zone::Material>>>(
      std::vector<std::shared_ptr<const assets::zone::Material>>{std::move(material)});
  model->base_mat = std::make_shared<const std::vector<assets::zone::BaseMat>>(
      std::vector<assets::zone::BaseMat>{{.quat = {0, 0, 0, 1}}});

  return model;
}

// The static models drawn count in every view's lists: a dynamic light over the east half's barrel draws it
// once more.
TEST_F(RenderFrame, StaticModelsCountInEveryView) {
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  const auto plain = frame(target);
  EXPECT_EQ(plain.static_models_drawn, 1u);
  renderer->dynamic_lights = {{.origin = {640, 0, 60}, .color = {0, 1, 0}, .radius = 100}};
  const auto lit = frame(target);
  EXPECT_EQ(lit.scissored_lights, 1u);
  EXPECT_EQ(lit.static_models_drawn, 2u);
}

// A cookie-flagged model under the sun: without shadow maps its cell is drawn in the "shadow cookies" pass
// and the surfaces around it are darkened where the cell holds its shape; with them there is no cookie.
TEST_F(RenderFrame, CookiesOnlyWithoutShadowMaps) {
  const auto model = box_model(render::world_materials(renderer->geometry)[0]);
  struct Case {
    std::uint8_t shadow_mode;
    std::vector<std::string> passes;
    std::uint64_t cookies;
  };
  const Case cases[] = {
      {0, {"shadow cookies", "scene"}, 1},
      {1, {"sun shadow", "scene"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shadow_mode));
    fresh();
    renderer->settings.shadow_mode = c.shadow_mode;
    const auto target = make_target();
    // Low over the floor ahead, where the floor is within twice its radius.
    renderer->models = {{.model = model, .origin = {-250, 0, 20}}};
    frame(target);
    const auto without = testkit::gpu::read_image(context->device, target.texture);
    renderer->models = {{.model = model, .origin = {-250, 0, 20}, .cookie = 1}};
    const auto stats = frame(target);
    EXPECT_EQ(labels(state->passes), c.passes);
    EXPECT_EQ(stats.cookies_drawn, c.cookies);
    EXPECT_EQ(state->targets.cookie_atlas.has_value(), c.cookies != 0);
    EXPECT_EQ(renderer->models.size(), 1u);  // given back
    const auto with = testkit::gpu::read_image(context->device, target.texture);
    std::size_t darker = 0;
    for (std::size_t i = 0; i < with.rgba.size(); ++i) {
      ASSERT_LE(with.rgba[i], without.rgba[i]) << i;
      if (with.rgba[i] < without.rgba[i]) ++darker;
    }
    EXPECT_EQ(darker > 0, c.cookies != 0);
    if (c.cookies) {
      EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_cookie.pam"), with, 2));
    }
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
  }
}

// A view model drawn with the distortion material stays in the scene pass with distortion on (only the scene
// list is split) and is dropped with it off.
TEST_F(RenderFrame, DistortionInTheViewModelList) {
  const auto model = box_model(distortion_material());
  for (const std::uint8_t distortion : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(distortion));
    fresh();
    renderer->settings.shadow_mode = 0;
    renderer->settings.post_scene_split = distortion;
    const auto target = make_target();
    frame(target);
    const auto plain = testkit::gpu::read_image(context->device, target.texture);
    renderer->models = {{.model = model, .origin = {-400, 0, 100}, .view_model = 1}};
    frame(target);
    EXPECT_EQ(labels(state->passes), (std::vector<std::string>{"scene"}));
    EXPECT_EQ(state->view_models.size(), distortion);
    const auto image = testkit::gpu::read_image(context->device, target.texture);
    EXPECT_EQ(pixel(image, kWidth / 2, kHeight / 2),
              distortion ? (std::array<std::uint8_t, 4>{255, 0, 0, 255}) : pixel(plain, kWidth / 2, kHeight / 2));
  }
}

// Depth of field needs float depth: the "floatz" pass is drawn before the scene into the chain's float target,
// and the chain's passes follow the scene.
TEST_F(RenderFrame, DepthOfFieldDrawsFloatDepthFirst) {
  struct Case {
    const char* name;
    render::renderer::DofSettings tweak;
    std::uint8_t prepared;
  };
  const Case cases[] = {
      {"off", {}, 0},
      {"near blur", {.enabled = 1, .near_start = 0, .near_end = 64, .near_blur = 6}, 1},
      {"near range too short", {.enabled = 1, .near_start = 0, .near_end = 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    renderer->settings.shadow_mode = 0;
    renderer->settings.dof_tweak = c.tweak;
    const auto target = make_target();
    const auto stats = frame(target);
    EXPECT_EQ(stats.float_z_prepared, c.prepared);
    EXPECT_EQ(labels(state->passes), c.prepared ? with_post({"floatz", "scene"}, state->second_post)
                                                : (std::vector<std::string>{"scene"}));
    EXPECT_EQ(state->second_post.empty(), c.prepared == 0);
    EXPECT_EQ(state->post.plan.scene_to_target, c.prepared != 0);
    EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
  }
}

// Glow, film and blur on: the scene goes into the chain's scene target and the chain's passes draw it out
// into the frame with our own post materials.
TEST_F(RenderFrame, GlowFilmAndBlur) {
  renderer->settings.shadow_mode = 0;
  auto& effects = state->post.effects;
  effects.glow = {.radius = 4, .bloom_cutoff = 0.5f, .bloom_intensity = 1, .enabled = true};
  effects.film = {.contrast = 1.2f, .brightness = -0.1f, .light_tint = {1, 0.8f, 0.6f}, .enabled = true};
  renderer->settings.blur = 2;
  const auto target = make_target();
  frame(target);
  const auto& plan = state->post.plan;
  EXPECT_TRUE(plan.scene_to_target);
  std::vector<render::post::Stage> stages;
  for (const auto& pass : plan.second)
    if (stages.empty() || stages.back() != pass.stage) stages.push_back(pass.stage);
  for (const auto stage : {render::post::Stage::Film, render::post::Stage::Glow, render::post::Stage::Blur})
    EXPECT_NE(std::ranges::find(stages, stage), stages.end()) << render::post::stage_label(stage);
  EXPECT_EQ(state->second_post.size(), plan.second.size());  // every planned pass found its material
  EXPECT_EQ(labels(state->passes), with_post({"scene"}, state->second_post));
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("frame_glow_film_blur.pam"),
                                            testkit::gpu::read_image(context->device, target.texture), 2));
  EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
}

namespace effects_in_the_frame {

// An effect material drawn without a depth test by the technique every lit list falls back to. A sprite
// material draws `colour`; a cloud material expands each template point into a small quad on screen and
// draws the cloud's colour, which reaches the pixel stage after the cloud's second axis.
std::shared_ptr<const assets::zone::Material> effect_material(const char* name, bool cloud,
                                                              std::array<float, 4> colour = {}) {
  constexpr std::string_view kCloudVertex = R"(vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dp4 r0.x, v0, c0
dp4 r0.y, v0, c1
dp4 r0.z, v0, c2
dp4 r0.w, v0, c3
mul r1.xy, v1.xy, r0.w
mad o0.xy, r1.xy, c4.xy, r0.xy
mov o0.zw, r0.zw
)";
  constexpr std::string_view kColourPixel = R"(ps_3_0
mov oC0, c0
)";
  constexpr std::string_view kCloudPixel = R"(ps_3_0
mov oC0, c0.yzwx
)";
  // Code constant 17: the cloud's t4 and colour.
  std::vector<assets::zone::ShaderArg> args{mt::clip_rows()};
  if (cloud) {
    args.push_back(mt::literal(1, 4, {0.1f, 0.1f, 0, 0}));
    args.push_back(mt::code_arg(5, 0, 17, 0, 1));
  } else {
    args.push_back(mt::literal(7, 0, colour));
  }
  const auto pass = mt::pass_of(mt::shader_of(cloud ? kCloudVertex : mt::kClipVertex),
                                mt::shader_of(cloud ? kCloudPixel : kColourPixel), std::move(args));
  std::vector<assets::zone::StateBits> bits(1);
  bits[0].words = {0x18000800, 0x2};  // every channel written, no culling, no depth test
  auto material = std::make_shared<assets::zone::Material>(
      *mt::material_of(name, mt::set_of(name, {{4, mt::technique_of({pass})}}), bits));
  material->sort_key = 40;  // after the world
  return material;
}

render::DynamicVertex at(float y, float z) { return {.position = {-400, y, z}, .color = {255, 255, 255, 255}}; }

}  // namespace effects_in_the_frame

// The effect layer's sprite batch and cloud draw where they stand, its light gets a scissored pass and its
// model is skinned with the frame; the renderer's own lists come back as the client left them, and the next
// frame without effects is the plain frame again.
TEST_F(RenderFrame, EffectDrawsJoinTheFrame) {
  using namespace effects_in_the_frame;
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  frame(target);
  const auto plain = testkit::gpu::read_image(context->device, target.texture);

  render::renderer::EffectDraws effects;
  auto& sprites = effects.batches.emplace_back();
  sprites.material = effect_material("fx sprites", false, {0, 1, 0, 1});
  render::renderer::push_world_quad(sprites.vertices, at(60, 120), at(20, 120), at(20, 80), at(60, 80));
  effects.batches.push_back({.material = effect_material("fx cloud", true),
                             .kind = render::renderer::BatchKind::Cloud,
                             .cloud = {.size = {2, 2}, .position = {-400, -40, 100}, .scale = 10, .color = 0xFF0000FF}});
  effects.models.push_back({.model = box_model(render::world_materials(renderer->geometry)[0]), .origin = {-400, 0, 40}});
  effects.lights = {{.position = {-400, 0, 100}, .radius = 30, .color = {255, 0, 0}},
                    {.kind = render::renderer::EffectLightKind::Spot, .position = {-400, 0, 100}, .radius = 30}};
  auto scene = kWestHalf;
  scene.effects = &effects;
  const auto stats = frame(target, scene);

  EXPECT_EQ(labels(state->passes), (std::vector<std::string>{"scene"}));
  EXPECT_EQ(renderer->frame_geometry.dynamic.size(), 2u);  // one mesh, one cloud
  EXPECT_EQ(renderer->frame_geometry.skinned.size(), 1u);  // the effect's box
  EXPECT_EQ(stats.scissored_lights, 1u);                   // the spot without a direction makes no light
  EXPECT_EQ(stats.skipped_draws, 0u);
  const auto image = testkit::gpu::read_image(context->device, target.texture);
  // The sprite left of the middle, the cloud right of it; the world elsewhere as it was.
  EXPECT_EQ(pixel(image, 49, kHeight / 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 111, kHeight / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 2, 2), pixel(plain, 2, 2));
  EXPECT_TRUE(renderer->models.empty());
  EXPECT_TRUE(renderer->dynamic_meshes.empty());
  EXPECT_TRUE(renderer->dynamic_lights.empty());

  frame(target);
  EXPECT_EQ(state->lights.size(), 0u);
  EXPECT_EQ(testkit::gpu::read_image(context->device, target.texture).rgba, plain.rgba);
  EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
}

// An empty effect list draws exactly the frame without one.
TEST_F(RenderFrame, AnEmptyEffectListChangesNothing) {
  renderer->settings.shadow_mode = 0;
  const auto target = make_target();
  const auto plain_stats = frame(target);
  const auto plain = testkit::gpu::read_image(context->device, target.texture);
  const auto plain_passes = state->passes;

  const render::renderer::EffectDraws effects;
  auto scene = kWestHalf;
  scene.effects = &effects;
  const auto stats = frame(target, scene);
  EXPECT_EQ(state->passes, plain_passes);
  EXPECT_EQ(stats.scene_draws, plain_stats.scene_draws);
  EXPECT_EQ(stats.scissored_lights, 0u);
  EXPECT_TRUE(renderer->frame_geometry.dynamic.empty());
  EXPECT_EQ(testkit::gpu::read_image(context->device, target.texture).rgba, plain.rgba);
}

}  // namespace
