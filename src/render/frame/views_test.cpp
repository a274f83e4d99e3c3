/*
 * Checks the frame's view planning with small hand-made worlds whose results can be worked out on
 * paper. The first tests cover matrices and constant blocks, the middle ones which objects and
 * spot lights are picked, and the later ones whole plans for dynamic lights and cookies. Several
 * tests pass the same output or state through successive calls, so they also show that nothing
 * stale survives. Index lists are often given entries past the end of the world's arrays to show
 * that these are skipped.
 */
#include "render/frame/views.h"

#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using render::renderer::LightRecord;
using render::renderer::ObjectLists;
using render::renderer::Vec3;
using render::renderer::Vec4;

// Only the radius is set, since that is the one model field the reach computation reads.
std::shared_ptr<const assets::zone::XModel> model_of_radius(float radius) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->radius = radius;
  return model;
}

assets::zone::DrawSurface surface(const Vec3& lo, const Vec3& hi, std::uint8_t flags = 0, std::uint8_t light = 0) {
  assets::zone::DrawSurface s;
  s.mins = lo;
  s.maxs = hi;
  s.flags = flags;
  s.primary_light_index = light;
  return s;
}

// The reach in the tests is radius times scale, so a radius of 1 at scale 20 behaves like a radius
// of 20.
assets::zone::StaticModelDraw static_model(const Vec3& origin, float radius, float scale = 1, std::uint8_t light = 0) {
  assets::zone::StaticModelDraw m;
  m.origin = origin;
  m.model = model_of_radius(radius);
  m.scale = scale;
  m.primary_light_index = light;
  return m;
}

// Lists the indexes 0 to count - 1, which stands for a view in which everything is visible.
std::vector<std::uint32_t> all(std::size_t count) {
  std::vector<std::uint32_t> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

// Sends two opposite clip corners through each slot's matrix. Slot 2, for example, must cover y
// from 0.5 to 0.75 and the full x range from 0 to 1.
TEST(FrameViews, SpotAtlasSlotsStackDownTheMap) {
  for (std::size_t slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    const auto m = render::renderer::spot_atlas_lookup(slot);
    const auto top = render::transform(m, {1, 1, 0.25f, 1});
    const auto bottom = render::transform(m, {-1, -1, 0.25f, 1});
    EXPECT_FLOAT_EQ(top[0], 1);
    EXPECT_FLOAT_EQ(top[1], 0.25f * slot);
    EXPECT_FLOAT_EQ(bottom[0], 0);
    EXPECT_FLOAT_EQ(bottom[1], 0.25f * (slot + 1));
    // Depth passes through the lookup unchanged.
    EXPECT_FLOAT_EQ(top[2], 0.25f);
    // With w = 2 (a perspective point) the lookup scales with it.
    const auto far = render::transform(m, {2, 2, 0.5f, 2});
    // In slot 1, y is -0.25 + 0.375 * 2 = 0.5, and dividing by w = 2 gives 0.25, the same top edge
    // as with w = 1.
    EXPECT_FLOAT_EQ(far[1] / far[3], 0.25f * slot);
  }
  // 2 * 101 / (101 - 1) is 2.02; the radius has no effect in the other mode.
  EXPECT_EQ(render::renderer::spot_shadow_parameters(2, 101), (Vec4{2.02f, 0, 0, 0}));
  EXPECT_EQ(render::renderer::spot_shadow_parameters(1, 101), (Vec4{0.125f, 2, 0, 0}));
}

// Compares a block without a spot entry to one with it, for the same light.
TEST(FrameViews, WorldLightBlocks) {
  render::material::FrameConstants main{};
  // This and constant 20 are markers: finding them in the result shows that the rest of the main
  // block is copied.
  main.shadow_lookup[0] = 7;
  main.code[20] = {1, 2, 3, 4};
  LightRecord light;
  light.origin = {110, 220, 330};
  light.radius = 50;
  light.color = {0.5f, 0.25f, 1};
  light.direction = {0, 0, 1};
  light.cone_scale = 2.5f;
  light.cone_bias = -1.25f;
  light.exponent = 2;
  light.attenuation_width = 0.0625f;
  light.lookup_start = 0.5f;
  const Vec3 eye{10, 20, 30};
  const auto plain = render::renderer::world_light_block(main, light, eye, nullptr);
  // The position is (110, 220, 330) less the eye at (10, 20, 30), and 1 / 50 is 0.02.
  EXPECT_EQ(plain.code[0], (Vec4{100, 200, 300, 0.02f}));
  EXPECT_EQ(plain.code[1], (Vec4{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(plain.code[2], plain.code[1]);
  EXPECT_EQ(plain.code[3], (Vec4{0, 0, 1, 0}));
  EXPECT_EQ(plain.code[4], (Vec4{2.5f, -1.25f, 2, 0}));
  EXPECT_EQ(plain.code[11], (Vec4{0.0625f, 0, 0.5f, 0}));
  EXPECT_EQ(plain.shadow_lookup, main.shadow_lookup);
  // The shadow pixel constants are written only with a spot entry, so the main block's zeros
  // remain.
  EXPECT_EQ(plain.code[50], (Vec4{}));
  EXPECT_EQ(plain.code[20], main.code[20]);

  const render::renderer::SpotEntry spot{render::renderer::spot_atlas_lookup(3), 0.75f};
  const auto shadowed = render::renderer::world_light_block(main, light, eye, &spot);
  // The fade takes the fourth component, beside the cone scale, bias and exponent.
  EXPECT_EQ(shadowed.code[4][3], 0.75f);
  EXPECT_EQ(shadowed.shadow_lookup, spot.lookup);
  EXPECT_EQ(shadowed.code[50], render::renderer::kShadowPixelConstants);
}

// Covers a light without a cone, a spot, a spot with equal cone angles, and the shadow added
// afterwards.
TEST(FrameViews, DynamicLightBlocks) {
  const render::material::FrameConstants main{};
  const Vec3 eye{1, 2, 3};
  const render::dlight::DynamicLight omni{.origin = {11, 2, 3}, .color = {1, 0.5f, 0}, .radius = 4};
  render::renderer::LightAttenuation attenuation;  // no image: 32 texels wide
  attenuation.lookup_start = 128;
  // The width of 64 must be ignored because there is no image, while the lookup start still
  // counts: 128 / 512 = 0.25.
  attenuation.width = 64;
  const auto o = render::renderer::dynamic_light_block(main, omni, eye, attenuation);
  // Only x differs from the eye, 11 - 1 = 10, and the inverse of radius 4 is 0.25.
  EXPECT_EQ(o.code[0], (Vec4{10, 0, 0, 0.25f}));
  EXPECT_EQ(o.code[1], (Vec4{1, 0.5f, 0, 1}));
  EXPECT_EQ(o.code[3], (Vec4{0, 0, 0, 0}));
  EXPECT_EQ(o.code[4], (Vec4{0, 0, 1, 0}));
  EXPECT_EQ(o.code[11], (Vec4{32.0f / 512, 0, 0.25f, 0}));

  const render::dlight::DynamicLight spot{.kind = render::dlight::LightKind::Spot, .axis = {0, 0, 1},
                                          .cos_inner = 0.9f, .cos_outer = 0.8f, .origin = {1, 2, 3},
                                          .radius = 10};
  // Not const, because the shadow is added to this same block further down.
  auto s = render::renderer::dynamic_light_block(main, spot, eye, attenuation);
  EXPECT_EQ(s.code[3], (Vec4{0, 0, 1, 0}));
  // 1 / (0.9 - 0.8) is 10 and -0.8 * 10 is -8. The cosines are not exact as floats, hence the
  // tolerance.
  EXPECT_NEAR(s.code[4][0], 10, 1e-3);
  EXPECT_NEAR(s.code[4][1], -8, 1e-3);
  EXPECT_EQ(s.code[4][2], 1);
  EXPECT_EQ(s.code[4][3], 0);
  const render::dlight::DynamicLight flat{.kind = render::dlight::LightKind::Spot, .cos_inner = 0.8f,
                                          .cos_outer = 0.8f, .radius = 10};
  // Equal cosines differ by 0, so the floor applies: 1 / 0.0001 = 10,000.
  EXPECT_NEAR(render::renderer::dynamic_light_block(main, flat, eye, attenuation).code[4][0], 10'000, 1);

  const auto l = render::dlight::spot_view_projection({1, 2, 3}, {0, 0, 1}, 0.8f, 10, 0);
  render::renderer::add_spot_shadow(s, l, 2);
  // The block had 0 here a few checks above, so the flag comes from add_spot_shadow alone.
  EXPECT_EQ(s.code[4][3], 1);
  EXPECT_EQ(s.code[50], render::renderer::kShadowPixelConstants);
  EXPECT_EQ(s.shadow_lookup, render::renderer::multiply(render::renderer::spot_atlas_lookup(2), l));
}

// One world serves both caster functions: list 1 belongs to the sun and list 2 to a spot light.
TEST(FrameViews, CascadeAndSpotCasters) {
  assets::zone::GfxWorld world;
  world.static_vis.draw_surfaces = {
      surface({0, 0, 0}, {10, 10, 10}, 1),     // flagged, inside
      surface({0, 0, 0}, {10, 10, 10}, 0),     // not flagged
      surface({-30, 0, 0}, {-20, 10, 10}, 1),  // flagged, outside x ≥ 0
      surface({-10, 0, 0}, {0, 10, 10}, 1),    // touching the plane
  };
  // Against x >= 0 the first model spans 3 to 7, the second -52 to -48, and the third, with a
  // reach of 60, -110 to 10.
  world.static_vis.static_model_draws = {static_model({5, 0, 0}, 2), static_model({-50, 0, 0}, 2),
                                         static_model({-50, 0, 0}, 10, 6)};
  world.sun_light_index = 1;
  world.light_index_lists.resize(3);
  // Index 99 here and 77 below name nothing in the world and must be passed over.
  world.light_index_lists[1].static_model_indexes = {0, 1, 2, 99};
  world.light_index_lists[2].surface_indexes = {1, 2, 77};
  world.light_index_lists[2].static_model_indexes = {2};
  const std::vector<cull::Plane> planes{{1, 0, 0, 0}};
  ObjectLists out;
  render::renderer::sun_cascade_casters(world, planes, out);
  // Surface 3 ends exactly on the plane and counts as inside; surface 1 lacks the flag.
  EXPECT_EQ(out.surfaces, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(out.static_models, (std::vector<std::uint32_t>{0, 2}));  // the scaled cube reaches over
  render::renderer::spot_light_casters(world, 2, planes, out);
  // Surface 1 is accepted although it is not flagged, because only the light's list and the planes
  // decide here.
  EXPECT_EQ(out.surfaces, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(out.static_models, (std::vector<std::uint32_t>{2}));
  // There are just three lists, so light 9 has none. The output still held the previous result,
  // which shows that it is cleared before the early return.
  render::renderer::spot_light_casters(world, 9, planes, out);
  EXPECT_TRUE(out.surfaces.empty() && out.static_models.empty());
}

TEST(FrameViews, ReceiversAreCappedToTheNearest) {
  assets::zone::GfxWorld world;
  // Model i stands at x = 600 - i, so the order of the list is the reverse of the order by
  // distance.
  for (int i = 0; i < 600; ++i) world.static_vis.static_model_draws.push_back(static_model({600.0f - i, 0, 0}, 1));
  world.static_vis.draw_surfaces = {surface({0, 0, 0}, {1, 1, 1}), surface({900, 0, 0}, {901, 1, 1})};
  const render::dlight::DynamicLight light{.origin = {0, 0, 0}, .radius = 2000};
  ObjectLists out;
  render::renderer::light_receivers(world, light, all(2), all(600), out);
  // The light touches all 600 models. The 512 nearest stand at x = 1 to 512, which are indexes 599
  // down to 88.
  ASSERT_EQ(out.static_models.size(), 512u);
  // The nearest are the last ones listed.
  EXPECT_EQ(*std::min_element(out.static_models.begin(), out.static_models.end()), 88u);
  EXPECT_EQ(out.surfaces, (std::vector<std::uint32_t>{0, 1}));
  const render::dlight::DynamicLight small{.origin = {0, 0, 0}, .radius = 10};
  // The same output is used again, now with a light that the far surface at x = 900 is out of
  // reach of.
  render::renderer::light_receivers(world, small, all(2), all(600), out);
  EXPECT_EQ(out.surfaces, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(out.static_models.size(), 11u);  // origins 1 to 11, each of radius 1
}

TEST(FrameViews, CookieReceiversOverlapTwiceTheRadius) {
  assets::zone::GfxWorld world;
  world.static_vis.draw_surfaces = {surface({20, 0, 0}, {30, 1, 1}), surface({20.5f, 0, 0}, {30, 1, 1})};
  world.static_vis.static_model_draws = {static_model({25, 0, 0}, 5), static_model({25.5f, 0, 0}, 5),
                                         static_model({40, 0, 0}, 1, 20)};
  ObjectLists out;
  // centre 0, radius 10: the box reaches x = 20.
  render::renderer::cookie_receivers(world, {0, 0, 0}, 10, all(2), all(3), out);
  // The second surface starts at 20.5 and misses the box by half a unit; the first starts on its
  // edge and counts.
  EXPECT_EQ(out.surfaces, (std::vector<std::uint32_t>{0}));
  // The models begin at 25 - 5 = 20, 25.5 - 5 = 20.5 and 40 - 20 = 20, so the first and third
  // touch the box.
  EXPECT_EQ(out.static_models, (std::vector<std::uint32_t>{0, 2}));
}

TEST(FrameViews, WorldSpotChoice) {
  // Five spot lights (1 to 5) seen through the surfaces; light 3 is brightest, light 4 is off.
  std::vector<LightRecord> lights(6);
  // Starts at 1: light 0 keeps its defaults, and no surface names it.
  for (std::size_t i = 1; i < lights.size(); ++i) {
    auto& l = lights[i];
    l.kind = render::renderer::kSpotLight;
    l.state = render::renderer::kCastsSpotShadows;
    l.origin = {100.0f * i, 0, 0};
    l.direction = {0, 0, 1};
    l.radius = 200;
    l.cos_outer = 0.7f;
    l.color = {1, 1, 1};
  }
  // Its colour puts light 3 ahead of lights 1 and 2, which stand nearer the eye.
  lights[3].color = {9, 9, 9};
  assets::zone::GfxWorld world;
  for (std::uint8_t i = 1; i <= 5; ++i) world.static_vis.draw_surfaces.push_back(surface({0, 0, 0}, {1, 1, 1}, 0, i));
  render::renderer::SpotShadowState state;
  std::vector<render::renderer::ChosenSpot> chosen;
  const render::renderer::SpotChoiceInputs in{.eye = {0, 0, 0}, .forward = {1, 0, 0}, .step = 0, .limit = 4};
  render::renderer::choose_world_spots(state, world, lights, all(5), {}, in, chosen);
  // Light 3 first, then by falling score (nearest first): 1, 2, 4; light 5 finds no room.
  ASSERT_EQ(state.chosen.size(), 4u);
  // The set's first place is also atlas slot 0, as the checks on the chosen list below confirm.
  EXPECT_EQ(state.chosen[0].light, 3u);
  // The previous list keeps the whole ranking, including light 5, which got no slot.
  EXPECT_EQ(state.previous, (std::vector<std::uint32_t>{3, 1, 2, 4, 5}));
  ASSERT_EQ(chosen.size(), 4u);
  for (std::uint32_t s = 0; s < 4; ++s) EXPECT_EQ(chosen[s].slot, s);
  EXPECT_EQ(chosen[0].light, 3);
  // A light chosen on the very first call is at full fade at once, even with a step of 0.
  EXPECT_EQ(chosen[0].entry.fade, 1);
  EXPECT_EQ(chosen[0].entry.lookup,
            render::renderer::multiply(render::renderer::spot_atlas_lookup(0), chosen[0].view_projection));

  // A light switched off keeps its slot but gets no entry; the others keep theirs.
  lights[lights.size() - 2].state = render::renderer::kLightOff;  // light 4
  // The state is carried over from the first call, so the chosen set already holds light 4 when it
  // is found to be off.
  render::renderer::choose_world_spots(state, world, lights, all(5), {}, in, chosen);
  std::vector<std::uint8_t> lit;
  for (const auto& c : chosen) lit.push_back(c.light);
  EXPECT_EQ(lit.size(), 3u);
  EXPECT_EQ(std::count(lit.begin(), lit.end(), 4), 0);
}

}  // namespace

namespace {

using render::dlight::DynamicLight;
using render::dlight::LightKind;

// Clip = (x, y, z, z) of a camera-relative point: a 90-degree square view along +z.
constexpr render::Mat4 kSquareView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};

DynamicLight spot_at(const Vec3& origin) {
  // Shining along +z, toward the models.
  return {.kind = LightKind::Spot, .axis = {0, 0, -1}, .cos_inner = 0.9f, .cos_outer = 0.8f, .origin = origin,
          .color = {1, 1, 1}, .radius = 100};
}

// Runs each case through the planner and checks the slots, the shadow flag and the capped
// receivers.
TEST(FrameViews, DynamicLightPlans) {
  assets::zone::GfxWorld world;
  // The models stand between z = 100 and 160, within the radius of 100 of the spots at z = 90, so
  // the cap is what limits the receivers.
  for (int i = 0; i < 600; ++i) world.static_vis.static_model_draws.push_back(static_model({0, 0, 100.0f + 0.1f * i}, 1));
  const render::material::FrameConstants main{};
  render::renderer::RenderSettings settings;
  const render::renderer::LightAttenuation attenuation;
  struct Case {
    std::string_view name;
    std::vector<DynamicLight> lights;
    std::uint32_t spot_entries;
    bool spot_target;
    std::vector<std::optional<std::uint32_t>> slots;  // per planned light
  };
  // The expected list gives one slot per planned light, so its length is also the expected number
  // of views. The last light projects to x / w = -5000 / 1000 = -5, far beyond the view's edge at
  // -1.
  const Case cases[] = {
      {"spots take the free slots", {spot_at({0, 0, 90}), spot_at({1, 0, 90})}, 2, true, {2, 3}},
      {"no slot left after four world spots", {spot_at({0, 0, 90})}, 4, true, {std::nullopt}},
      {"no slot without the atlas", {spot_at({0, 0, 90})}, 0, false, {std::nullopt}},
      {"a light off screen has no entry", {spot_at({-5000, 0, 1000})}, 0, true, {}},
  };
  render::renderer::PlanScratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<render::renderer::DynamicLightView> views;
    // The eye stays at the origin, so world positions and camera-relative ones are the same here.
    const render::renderer::DynamicLightInputs in{.main = &main, .camera_view_projection = kSquareView,
                                                  .width = 64, .height = 64, .spot_target = c.spot_target,
                                                  .spot_entries = c.spot_entries};
    render::renderer::plan_dynamic_lights(c.lights, settings, attenuation, world, {}, all(600), in, views, scratch);
    ASSERT_EQ(views.size(), c.slots.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(views[i].spot_slot, c.slots[i]);
      // The flag must agree with the slot: 1 when a slot was given, 0 when the light is drawn
      // without a shadow.
      EXPECT_EQ(views[i].block.code[4][3], c.slots[i] ? 1.0f : 0.0f);
      EXPECT_EQ(views[i].receivers.static_models.size(), 512u);  // of the 600 it touches
    }
  }
  std::vector<render::renderer::DynamicLightView> views;
  const std::vector<DynamicLight> one{spot_at({0, 0, 120})};
  const render::renderer::DynamicLightInputs in{.main = &main, .camera_view_projection = kSquareView};
  // Each switch is tried alone: fullbright goes back to 0 before the limit is set to 0, so either
  // one must empty the plan by itself.
  settings.fullbright = 1;
  render::renderer::plan_dynamic_lights(one, settings, attenuation, world, {}, {}, in, views, scratch);
  EXPECT_TRUE(views.empty());
  settings.fullbright = 0;
  settings.dynamic_light_limit = 0;
  render::renderer::plan_dynamic_lights(one, settings, attenuation, world, {}, {}, in, views, scratch);
  EXPECT_TRUE(views.empty());
}

// Plans cookies for a row of models, plans again with fewer, then goes through the conditions that
// turn them off.
TEST(FrameViews, CookiePlans) {
  std::vector<render::renderer::ModelDraw> models(12);
  for (std::size_t i = 0; i < models.size(); ++i) {
    // Model 0 has a radius of 0 and casts nothing. With models 3, 7 and 11 switched off, eight
    // casters remain.
    models[i].model = model_of_radius(i == 0 ? 0 : 8);
    models[i].origin = {10.0f * static_cast<float>(i), 0, 0};
    models[i].cookie = i % 4 == 3 ? 0 : 1;  // models 3, 7 and 11 cast none
  }
  assets::zone::GfxWorld world;
  world.static_vis.draw_surfaces = {surface({10, -1, -1}, {12, 1, 1})};
  render::renderer::RenderSettings settings;
  // Cookies require shadow mode 0, so it is set explicitly.
  settings.shadow_mode = 0;
  std::vector<render::renderer::CookieView> cookies;
  render::renderer::PlanScratch scratch;
  render::renderer::plan_cookies(models, settings, true, {0, 0, 0}, {0, 0, -1}, world, all(1), {}, cookies, scratch);
  ASSERT_EQ(cookies.size(), 8u);
  const std::uint64_t expected[] = {1, 2, 4, 5, 6, 8, 9, 10};  // model 0 has no radius
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    // The gaps in the expected list show that the selection's positions are turned back into model
    // indexes, while the cells run on without gaps.
    EXPECT_EQ(cookies[i].model, expected[i]);
    EXPECT_EQ(cookies[i].cell, i);
  }
  // Cookie 0 belongs to model 1 at x = 10, right where the surface begins; cookie 7 belongs to
  // model 10 at x = 100, far from it.
  EXPECT_EQ(cookies[0].receivers.surfaces, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(cookies[7].receivers.surfaces.empty());
  // Planned again into the same views with fewer cookies and the models moved: only the new ones remain,
  // none keeping an earlier frame's receivers.
  settings.cookie_count = 3;
  // The casters now stand at x = 110 and beyond, while the surface stays at 10 to 12, so an old
  // receiver list would show up.
  for (auto& model : models) model.origin[0] += 100;
  render::renderer::plan_cookies(models, settings, true, {0, 0, 0}, {0, 0, -1}, world, all(1), {}, cookies, scratch);
  ASSERT_EQ(cookies.size(), 3u);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    EXPECT_EQ(cookies[i].model, expected[i]);
    EXPECT_EQ(cookies[i].cell, i);
  }
  for (const auto& cookie : cookies) EXPECT_TRUE(cookie.receivers.surfaces.empty());  // all beyond reach now

  struct Case {
    std::string_view name;
    std::uint8_t mode, enabled;
    std::uint64_t count;
    bool sun;
  };
  const Case none[] = {
      {"shadow maps on", 1, 1, 24, true},
      {"cookies off", 0, 0, 24, true},
      {"a count of 0", 0, 1, 0, true},
      {"no sun", 0, 1, 24, false},
  };
  // Each case breaks one condition and keeps the other three. The first starts with the three
  // cookies of the previous plan, so an empty result there means the list was really cleared.
  for (const auto& c : none) {
    SCOPED_TRACE(c.name);
    settings.shadow_mode = c.mode;
    settings.shadow_cookies = c.enabled;
    settings.cookie_count = c.count;
    render::renderer::plan_cookies(models, settings, c.sun, {0, 0, 0}, {0, 0, -1}, world, all(1), {}, cookies, scratch);
    EXPECT_TRUE(cookies.empty());
  }
}

}  // namespace

namespace {

TEST(FrameViews, ShadowViewBlocks) {
  sun::ShadowCascade cascade;
  cascade.clip = render::renderer::spot_atlas_lookup(1);  // any matrix
  // The first four values are the depth terms expected in mode 1, and the last four, starting with
  // 9, are the colour terms for mode 2.
  cascade.depth_terms = {0.125f, 2, 0, 0, 9, 0, 0, 0};
  const Vec3 eye{1, 2, 3};
  const auto depth = render::renderer::cascade_block(cascade, eye, 1);
  EXPECT_EQ(depth.code[9], (Vec4{0.125f, 2, 0, 0}));
  EXPECT_EQ(depth.eye, eye);
  EXPECT_EQ(render::renderer::cascade_block(cascade, eye, 2).code[9], (Vec4{9, 0, 0, 0}));
  // With a radius of 101 the spot block carries the same terms that spot_shadow_parameters gives
  // on its own.
  EXPECT_EQ(render::renderer::spot_shadow_block(cascade.clip, eye, 2, 101).code[9], (Vec4{2.02f, 0, 0, 0}));
  EXPECT_EQ(render::renderer::spot_shadow_block(cascade.clip, eye, 1, 101).code[9], (Vec4{0.125f, 2, 0, 0}));

  render::material::FrameConstants main{};
  sun::SunShadowSetup setup;
  setup.lookup = cascade.clip;
  // The first four values must arrive in constant 32 and the last four in constant 33.
  setup.far_from_near = {0.5f, 0.25f, 0, 0.25f, 16, 32, 0, 0};
  render::renderer::apply_sun_shadows(main, setup);
  EXPECT_EQ(main.shadow_lookup, setup.lookup);
  EXPECT_EQ(main.code[32], (Vec4{0.5f, 0.25f, 0, 0.25f}));
  EXPECT_EQ(main.code[33], (Vec4{16, 32, 0, 0}));
}

TEST(FrameViews, WorldLightBlocksByIndex) {
  std::vector<LightRecord> lights(3);
  for (auto& l : lights) {
    l.state = render::renderer::kCastsSpotShadows;
    l.radius = 10;
    l.exponent = 1;
  }
  lights[1].state = render::renderer::kLightOff;
  // Only light 2 has a spot entry, so light 0 shows the result without one.
  const std::map<std::uint8_t, render::renderer::SpotEntry> spots{{2, {render::renderer::spot_atlas_lookup(0), 0.5f}}};
  render::material::FrameConstants main{};
  // The map starts with an entry for light 7, which does not exist among the three lights and must
  // be removed.
  std::map<std::uint8_t, render::material::FrameConstants> blocks{{7, {}}};
  render::renderer::world_light_blocks(main, lights, {0, 0, 0}, spots, blocks);
  // Lights 0 and 2 remain: light 1 is off, and the old entry 7 is gone.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at(0).code[4][3], 0);
  // Without a spot entry the block keeps the main view's lookup.
  EXPECT_EQ(blocks.at(0).shadow_lookup, main.shadow_lookup);
  EXPECT_EQ(blocks.at(2).code[4][3], 0.5f);
  EXPECT_EQ(blocks.at(2).shadow_lookup, render::renderer::spot_atlas_lookup(0));
}

}  // namespace
