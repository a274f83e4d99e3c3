/*
 * Runs the list builders on a GPU context with a tiny built-in world and checks the blocks and
 * draw records they produce, without drawing a frame. The fixture makes a renderer for a given
 * shadow mode but attaches no shadow target, so each test adds the one it needs or relies on its
 * absence. Every test passes an empty skinned span, so all the expected draws come from the world,
 * and view-model and cookie caster lists must come out empty.
 */
#include "render/frame/shadow_lists.h"

#include <gtest/gtest.h>

#include "render/renderer/targets.h"
#include "render/renderer/view.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

// Shares renderer set-up between the tests; the GPU context itself comes from the base fixture.
class SunCascades : public testkit::gpu::GpuTest {
 protected:
  render::renderer::Renderer make(std::uint8_t shadow_mode) {
    auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
    // The tiny world is built twice, once for upload and once for the renderer to hold. Both calls
    // must give the same world for the uploaded geometry to match.
    auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
    EXPECT_TRUE(geometry) << (geometry ? "" : geometry.error());
    auto renderer = render::renderer::create(shared, std::move(*geometry), render::tiny_test_world(),
                                             render::texture::new_cache(nullptr, std::nullopt));
    // Only the setting is changed here. A test that attaches a shadow target has to create it with
    // the same mode, or the target and the pipeline key would disagree.
    renderer.settings.shadow_mode = shadow_mode;
    return renderer;
  }
};

TEST_F(SunCascades, MpTinysCastersInBothCascades) {
  // Covers both key shapes: depth only in mode 1, depth with a float colour map in mode 2.
  for (const std::uint8_t mode : {1, 2}) {
    // Cast to int because a std::uint8_t would be printed as a character in the failure trace.
    SCOPED_TRACE(static_cast<int>(mode));
    auto renderer = make(mode);
    renderer.sun_shadow = render::renderer::create_shadow_target(*context, mode, 1024, "sun shadow");
    const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
    render::material::FrameConstants main{};
    // Kept from before the call, so the later comparison shows that the sun's constants were
    // really written into the main block.
    const auto defaults = main.code[32];
    std::array<render::renderer::CascadeView, 2> cascades;
    render::renderer::ListCounters counters;
    render::renderer::ListScratch scratch;
    // An assertion, since the checks below mean nothing if the builder returned early.
    ASSERT_TRUE(render::renderer::sun_cascade_views(renderer, main, scene, 16.0f / 9, renderer.geometry.sun_direction,
                                                    {}, cascades, counters, scratch));
    EXPECT_NE(main.code[32], defaults);
    for (const auto& cascade : cascades) {
      // The kit's world materials draw both kinds of map.
      EXPECT_FALSE(cascade.draws.empty());
      for (const auto& draw : cascade.draws) EXPECT_TRUE(draw.pipeline);
      // The cascade's own depth terms: colour ones in mode 2.
      EXPECT_NE(cascade.block.code[9], (render::renderer::Vec4{}));
    }
    // The cascades cover different volumes, so equal views would mean one cascade's set-up was
    // used for both.
    EXPECT_NE(cascades[0].block.view, cascades[1].block.view);
  }
}

// The world is the one that yields cascades in the test above, so the missing sun target alone
// causes the false result.
TEST_F(SunCascades, NoCascadesWithoutTheSunTarget) {
  auto renderer = make(1);
  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  render::material::FrameConstants main{};
  // Recognisable values in a slot the sun set-up writes; finding them intact proves the early
  // return came before any write.
  main.code[32] = {1, 2, 3, 4};
  std::array<render::renderer::CascadeView, 2> cascades;
  render::renderer::ListCounters counters;
  render::renderer::ListScratch scratch;
  EXPECT_FALSE(render::renderer::sun_cascade_views(renderer, main, scene, 1, {0, 0, -1}, {}, cascades, counters, scratch));
  EXPECT_EQ(main.code[32], (render::renderer::Vec4{1, 2, 3, 4}));
  EXPECT_TRUE(cascades[0].draws.empty());
  // The key depends on its argument alone, so mode 2 can be checked here although the renderer was
  // made with mode 1.
  EXPECT_EQ(render::renderer::shadow_target_key(2).color, gpuapi::TextureFormat::R32Float);
  EXPECT_FALSE(render::renderer::shadow_target_key(1).color);
}

}  // namespace

namespace {

// Follows one spot light from planning to its shadow list and its lit lists, using the planner's
// own output as the input of both builders.
TEST_F(SunCascades, ADynamicSpotsShadowDrawsItsReceiversAsCasters) {
  auto renderer = make(1);
  renderer.spot_shadow = render::renderer::create_shadow_target(*context, 1, 512, "spot shadow");
  const auto& gfx = *renderer.geometry.gfx_world;
  // The light sits 50 units above the eye used below, well within its radius of 400.
  const render::dlight::DynamicLight spot{.kind = render::dlight::LightKind::Spot, .axis = {0, 0, 1},
                                          .cos_inner = 0.9f, .cos_outer = 0.7f, .origin = {-500, 0, 150},
                                          .color = {1, 1, 1}, .radius = 400};
  // Offers every surface index, 0 to n-1, as a candidate, so the planner's choice of receivers is
  // not narrowed by an earlier visibility pass.
  std::vector<std::uint32_t> surfaces(gfx.static_vis.draw_surfaces.size());
  for (std::uint32_t i = 0; i < surfaces.size(); ++i) surfaces[i] = i;
  const render::material::FrameConstants main{};
  std::vector<render::renderer::DynamicLightView> views;
  render::renderer::PlanScratch plan_scratch;
  render::renderer::plan_dynamic_lights(std::span(&spot, 1), renderer.settings, renderer.light_attenuation, gfx,
                                        surfaces, {},
                                        {.main = &main,
                                         // clip w = z: the light reaches behind the camera, all the screen is its
                                         .camera_view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
                                         .eye = {-500, 0, 100}, .width = 64, .height = 64, .spot_target = true},
                                        views, plan_scratch);
  // Must stop the test on failure, because everything after it indexes the first view.
  ASSERT_EQ(views.size(), 1u);
  // Compares against an engaged optional: an empty slot fails, while slot 0 counts as having a
  // shadow. The lit lists below are therefore requested as shadowed.
  ASSERT_EQ(views[0].spot_slot, std::uint32_t{0});
  ASSERT_FALSE(views[0].receivers.surfaces.empty());
  const auto block = render::renderer::spot_shadow_block(views[0].view_projection, {-500, 0, 100}, 1, spot.radius);
  render::renderer::ListCounters counters;
  render::renderer::ListScratch scratch;
  std::vector<render::renderer::DrawRecord> draws(3);  // emptied first
  // The light's receivers double as its casters: what the spot can reach is also what can block
  // it.
  render::renderer::spot_shadow_draws(draws, renderer, block, views[0].receivers, {}, {-500, 0, 100}, counters);
  EXPECT_FALSE(draws.empty());
  for (const auto& draw : draws) EXPECT_TRUE(draw.pipeline);

  // Its lit lists: every receiver is lit with the kit's light technique; there are no view models.
  render::renderer::LightLists lit;
  const render::material::Target scene_key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                           .depth = gpuapi::TextureFormat::Depth32Float};
  // The identity stands in the view-model projection's place and affects no draw, as there are no
  // skinned surfaces to use it.
  render::renderer::dynamic_light_lists(renderer, spot, views[0], scene_key, {-500, 0, 100}, render::kIdentity, {}, lit,
                                        counters, scratch);
  // Equal counts show one draw per receiving surface, with none dropped or merged.
  EXPECT_EQ(lit.draws.size(), views[0].receivers.surfaces.size());
  for (const auto& draw : lit.draws) EXPECT_TRUE(draw.pipeline);
  EXPECT_TRUE(lit.view_model_draws.empty());
}

}  // namespace

namespace {

// Needs no sun or spot target: the cookie's caster formats are fixed in the builder and do not
// come from the shadow mode.
TEST_F(SunCascades, CookieListsLookUpTheirCell) {
  auto renderer = make(0);
  const auto& gfx = *renderer.geometry.gfx_world;
  render::renderer::CookieView cookie;
  // One volume of radius 30 lies 60 units below the eye, and the selection must return at least
  // one cookie for front() to be valid. The element is copied into the view.
  cookie.cookie = render::cookie::select(std::vector<render::cookie::Volume>{{{-500, 0, 40}, 30}}, {-500, 0, 100},
                                         {0, 0, -1}, 8)
                      .front();
  cookie.cell = 0;
  std::vector<std::uint32_t> surfaces(gfx.static_vis.draw_surfaces.size());
  for (std::uint32_t i = 0; i < surfaces.size(); ++i) surfaces[i] = i;
  // Fills the world receivers beforehand, since the list builder takes them ready-made and only
  // searches for skinned ones itself.
  render::renderer::cookie_receivers(gfx, cookie.cookie.centre, cookie.cookie.radius, surfaces, {}, cookie.receivers);
  ASSERT_FALSE(cookie.receivers.surfaces.empty());  // the floor under it
  render::material::FrameConstants main{};
  // A marker in the main block, used below to show that the receiver block starts as a copy of it.
  main.code[20] = {1, 2, 3, 4};
  render::renderer::CookieLists lists;
  const render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float};
  render::renderer::ListCounters counters;
  render::renderer::ListScratch scratch;
  render::renderer::cookie_lists(renderer, cookie, main, key, {-500, 0, 100}, {}, lists, counters, scratch);
  // This and the next check belong together: the lookup is replaced by the cookie's atlas region
  // while the rest of the copied main block survives.
  EXPECT_EQ(lists.receiver_block.shadow_lookup, cookie.cookie.atlas);
  EXPECT_EQ(lists.receiver_block.code[20], main.code[20]);
  EXPECT_EQ(lists.caster_block.eye, (render::renderer::Vec3{-500, 0, 100}));
  // No skinned surfaces, so no casters; every receiver drawn with the kit's receiving technique.
  EXPECT_TRUE(lists.casters.empty());
  // With no skinned surfaces nearby, the list holds exactly one draw for each world surface chosen
  // above.
  EXPECT_EQ(lists.receivers.size(), cookie.receivers.surfaces.size());
  for (const auto& draw : lists.receivers) EXPECT_TRUE(draw.pipeline);
}

}  // namespace
