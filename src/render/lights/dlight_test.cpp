/*
 * Checks the light functions against hand-worked results, mostly through tables of named cases run
 * in a loop, where the trace tells which row failed. Only the cone test goes through `make_spot`;
 * the selection and touch tests use lights built by two small helpers, so an error in cone making
 * does not spread to them. The tests share no mutable state and can run in any order. An ASSERT
 * inside a loop ends the whole test, so the rows after it do not run.
 */
#include "render/lights/dlight.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using render::dlight::DynamicLight;
using render::dlight::LightKind;
using render::dlight::PixelRect;
using render::dlight::ShadowFade;
using render::dlight::Vec3;

DynamicLight omni(const Vec3& origin, float radius) {
  return {.kind = LightKind::Omni, .origin = origin, .color = {1, 1, 1}, .radius = radius};
}

// A spot at `origin` shining along `shine`, its outer half-angle 30 degrees.
DynamicLight spot(const Vec3& origin, const Vec3& shine, float radius) {
  // `axis` points back toward the light, hence the negated `shine`, which must already be unit
  // length because nothing normalizes it here. `apex_back` keeps its default of 0, so `origin` is
  // the apex itself.
  return {.kind = LightKind::Spot,
          .axis = {-shine[0], -shine[1], -shine[2]},
          .cos_inner = 0.95f,
          .cos_outer = std::cos(std::numbers::pi_v<float> / 6),
          .origin = origin,
          .color = {1, 1, 1},
          .radius = radius};
}

TEST(DynamicLights, SpotConesFromSettings) {
  struct Case {
    std::string_view name;
    render::dlight::SpotSettings settings;
    float radius;
    Vec3 direction;
    std::optional<float> half_angle;  // none: no light
  };
  // The default cone widens by 196 - 36 = 160 over a reach of 400, a tangent of 0.4. Its apex then
  // lies 36 / 0.4 = 90 behind the given position, at z 190, and the radius grows from 400 to 490.
  const Case cases[] = {
      {"the default cone", {}, 400, {0, 0, -2}, std::atan(160.0f / 400.0f)},
      {"an end radius not above the start widens by 0.1", {.end_radius = 20}, 400, {0, 0, -1},
       std::atan(0.1f / 400.0f)},
      {"a cone wider than the reach is held inside it", {}, 100, {0, 0, -1}, std::atan(99.9f / 100.0f)},
      {"a negative start counts as 0", {.start_radius = -5, .end_radius = 40}, 400, {0, 0, -1},
       std::atan(40.0f / 400.0f)},
      {"radius 0", {}, 0, {0, 0, -1}, std::nullopt},
      {"no direction", {}, 400, {0, 0, 0}, std::nullopt},
      {"a direction that is not finite", {}, 400, {NAN, 0, 0}, std::nullopt},
      {"a reach too short for any cone", {}, 0.05f, {0, 0, -1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto light = render::dlight::make_spot({0, 0, 100}, c.direction, c.radius, {0.5f, 0.25f, 1}, c.settings);
    ASSERT_EQ(light.has_value(), c.half_angle.has_value());
    // Both optionals are empty here, and reading either below would be undefined.
    if (!light) continue;
    const float f = *c.half_angle;
    const float start = std::max(c.settings.start_radius, 0.0f);
    const float back = start / std::tan(f);
    EXPECT_EQ(light->kind, LightKind::Spot);
    EXPECT_NEAR(light->cos_outer, std::cos(f), 1e-6);
    EXPECT_NEAR(light->cos_inner, std::cos(c.settings.inner_fraction * f), 1e-6);
    // The tolerance is relative because the 0.1 widening puts the apex 36 / (0.1 / 400) = 144000
    // back, where neighbouring floats are about 0.016 apart. With a negative start it shrinks to
    // 0, so the result must be exactly 0.
    EXPECT_NEAR(light->apex_back, back, back * 1e-4);
    EXPECT_NEAR(light->origin[2], 100 + back, (100 + back) * 1e-4);
    EXPECT_EQ(light->axis, (Vec3{0, 0, 1}));
    EXPECT_NEAR(light->radius, c.radius + back, (c.radius + back) * 1e-4);
    EXPECT_FLOAT_EQ(light->color[0], 0.5f * c.settings.brightness);
    EXPECT_FLOAT_EQ(light->color[2], c.settings.brightness);
  }
}

TEST(DynamicLights, SelectsAtMostFourOfTheFirstThirtyTwo) {
  std::vector<DynamicLight> lights;
  // Equal radii leave distance alone to decide the order. Light 31, at 690, is the nearest of the
  // first 32, while light 39 is nearer still at 610.
  for (int i = 0; i < 40; ++i) lights.push_back(omni({1000.0f - 10.0f * i, 0, 0}, 50));
  // The nearest lights are the last eight, which are never considered.
  const auto picked = render::dlight::select(lights, {0, 0, 0}, {}, 4);
  EXPECT_EQ(picked, (std::vector<std::size_t>{31, 30, 29, 28}));
  EXPECT_EQ(render::dlight::select(lights, {0, 0, 0}, {}, 9).size(), 4u);
  EXPECT_TRUE(render::dlight::select(lights, {0, 0, 0}, {}, 0).empty());
}

TEST(DynamicLights, SelectOrdersSpotsFirstThenRelativeDistance) {
  const std::vector<DynamicLight> lights{
      omni({100, 0, 0}, 10),          // 100 units, ten radii away
      omni({400, 0, 0}, 100),         // four radii
      spot({900, 0, 0}, {0, 0, -1}, 10),
      omni({200, 0, 0}, 50),          // four radii too: keeps its place behind the earlier one
      omni({-500, 0, 0}, 100),        // behind the plane x ≥ 0
      omni({-5, 0, 0}, 10),           // straddles the plane
  };
  const std::vector<cull::Plane> planes{{1, 0, 0, 0}};
  // The spot leads although it is 90 radii away. Omni 5 follows at half a radius, then 1 and 3 tie
  // at four and keep their input order. Omni 4 spans x -600 to -400 and is culled; omni 0, at ten
  // radii, falls to the limit of 4.
  EXPECT_EQ(render::dlight::select(lights, {0, 0, 0}, planes, 4), (std::vector<std::size_t>{2, 5, 1, 3}));
}

// Clip = (x, y, z, z) of a camera-relative point: a 90-degree square view along +z.
constexpr render::Mat4 kSquareView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};

TEST(DynamicLights, ScissorRectangles) {
  struct Case {
    std::string_view name;
    Vec3 centre;
    float radius;
    std::optional<PixelRect> rect;
  };
  // For the first row the cube's near face is at z 90, so its edge projects to 10 / 90 = 0.111, or
  // 50 ± 5.56 pixels. Rounding outward gives 44 to 56, a width of 12. Past the left edge, the
  // rightmost point is -90 / 110 = -0.818, pixel 9.09, which rounds up to 10. Row 0 is the top, at
  // positive y.
  const Case cases[] = {
      {"ahead", {0, 0, 100}, 10, PixelRect{44, 44, 12, 12}},
      {"crossing the camera plane takes the whole viewport", {0, 0, 5}, 10, PixelRect{0, 0, 100, 100}},
      {"wholly behind takes it too", {0, 0, -100}, 10, PixelRect{0, 0, 100, 100}},
      {"wholly left of the screen", {-500, 0, 100}, 10, std::nullopt},
      {"wholly above the screen", {0, 500, 100}, 10, std::nullopt},
      {"past the left edge starts at 0", {-100, 0, 100}, 10, PixelRect{0, 44, 10, 12}},
      {"past the top edge starts at row 0", {0, 100, 100}, 10, PixelRect{44, 0, 12, 10}},
      {"covering the view", {0, 0, 20}, 15, PixelRect{0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::dlight::scissor_rect(kSquareView, c.centre, c.radius, 100, 100), c.rect);
  }
}

TEST(DynamicLights, TouchingBoxesAndSpheres) {
  const auto down = spot({0, 0, 100}, {0, 0, -1}, 200);
  struct Case {
    std::string_view name;
    DynamicLight light;
    Vec3 lo, hi;
    bool touches;
  };
  // The corner (5, 5, 5) is 8.66 from the omni and (6, 6, 6) is 10.39. The cone is 100 · tan 30° =
  // 57.7 wide at z 0, so it reaches the box starting at x 50. The box around z 105.5 lies behind
  // the apex, yet counts as touched because its bounding sphere of radius 8.38 holds the apex 5.5
  // away: the test may err toward touching.
  const Case cases[] = {
      {"an omni reaching the box", omni({0, 0, 0}, 10), {5, 5, 5}, {20, 20, 20}, true},
      {"an omni just short of it", omni({0, 0, 0}, 10), {6, 6, 6}, {20, 20, 20}, false},
      {"an omni inside the box", omni({10, 10, 10}, 1), {0, 0, 0}, {20, 20, 20}, true},
      {"a box inside the cone", down, {-5, -5, 0}, {5, 5, 10}, true},
      {"a box behind the spot", down, {-5, -5, 150}, {5, 5, 160}, false},
      {"a box beside the cone", down, {150, -5, 50}, {160, 5, 60}, false},
      {"a box the cone's edge grazes", down, {50, -5, 0}, {60, 5, 10}, true},
      {"the apex inside the box's bounding sphere", down, {-5, -5, 101}, {5, 5, 110}, true},
      {"a box beyond the spot's reach", down, {-5, -5, -200}, {5, 5, -150}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::dlight::touches_box(c.light, c.lo, c.hi), c.touches);
  }
  // The sphere test adds the reach of both to the box test: a sphere whose box corner the light reaches but
  // whose surface it does not is not touched.
  EXPECT_TRUE(render::dlight::touches_sphere(omni({0, 0, 0}, 10), {15, 0, 0}, 6));
  EXPECT_TRUE(render::dlight::touches_box(omni({0, 0, 0}, 10), {5, 5, 5}, {11, 11, 11}));
  // The centre is 13.86 away, more than 10 + 3, though the corner (5, 5, 5) of the sphere's box is
  // within reach.
  EXPECT_FALSE(render::dlight::touches_sphere(omni({0, 0, 0}, 10), {8, 8, 8}, 3));
}

TEST(DynamicLights, SpotViewProjectionSpansNearToFar) {
  struct Case {
    std::string_view name;
    Vec3 apex, axis;
  };
  const Case cases[] = {
      {"shining down", {10, 20, 30}, {0, 0, 1}},
      {"shining along x", {0, 0, 0}, {-1, 0, 0}},
      {"shining up and sideways", {5, 5, 5}, {-0.6f, 0, -0.8f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Outer half-angle 45 degrees: the cone's edge maps to x or y of ±1.
    const float cos_outer = std::sqrt(0.5f);
    const auto m = render::dlight::spot_view_projection(c.apex, c.axis, cos_outer, 100, 3);
    // Subtracting the axis moves away from the light, so `along` is the distance ahead of the
    // apex.
    const auto at = [&](float along) {
      const Vec3 p{c.apex[0] - c.axis[0] * along, c.apex[1] - c.axis[1] * along, c.apex[2] - c.axis[2] * along};
      return render::transform(m, {p[0], p[1], p[2], 1});
    };
    const auto near = at(4);  // apex_back + 1
    EXPECT_NEAR(near[2] / near[3], 0, 1e-5);
    const auto far = at(100);
    EXPECT_NEAR(far[2] / far[3], 1, 1e-5);
    EXPECT_NEAR(far[0] / far[3], 0, 1e-5);
    // A point 10 along the axis and 10 to the side lies on the cone's edge: x or y is ±1 there.
    const Vec3 d{-c.axis[0], -c.axis[1], -c.axis[2]};
    Vec3 side{d[1] * 1 - d[2] * 0, d[2] * 0 - d[0] * 1, 0};  // d × (0, 0, 1)
    // For a light along z the first cross product is zero, and dividing by its length would give
    // NaN.
    if (std::abs(d[2]) > 0.99f) side = {0, d[2], -d[1]};     // d × (1, 0, 0)
    const float length = std::hypot(side[0], side[1], side[2]);
    const auto edge = render::transform(m, {c.apex[0] + d[0] * 10 + side[0] / length * 10,
                                            c.apex[1] + d[1] * 10 + side[1] / length * 10,
                                            c.apex[2] + d[2] * 10 + side[2] / length * 10, 1});
    EXPECT_NEAR(edge[3], 10, 1e-4);
    // Taking the larger of the two accepts either screen axis as the side direction, but not a
    // view rolled between them: at 45 degrees both would be only 0.71.
    EXPECT_NEAR(std::max(std::abs(edge[0]), std::abs(edge[1])) / edge[3], 1, 1e-4);
  }
}

TEST(DynamicLights, ShadowFades) {
  struct Case {
    std::string_view name;
    std::vector<ShadowFade> before;
    std::vector<std::uint32_t> candidates, last;
    float elapsed, fade_time;
    std::uint64_t limit;
    std::vector<ShadowFade> after;
  };
  // The step is elapsed over fade time: 0.1 / 1 lifts 0.5 to 0.6. With fade time 0 the step is a
  // full 1, so light 7 leaves at once and 9 joins at 1 even though it was a candidate last frame.
  // In the last row 5 fades out, 6 is already full, and 1 is appended behind them.
  const Case cases[] = {
      {"new candidates join at full strength", {}, {7, 8}, {}, 0.05f, 1, 4, {{7, 1}, {8, 1}}},
      {"a kept candidate fades in", {{7, 0.5f}}, {7}, {7}, 0.1f, 1, 4, {{7, 0.6f}}},
      {"fading in stops at 1", {{7, 0.95f}}, {7}, {7}, 0.1f, 1, 4, {{7, 1}}},
      {"a dropped light fades out", {{7, 1}}, {}, {7}, 0.25f, 1, 4, {{7, 0.75f}}},
      {"below 0.01 it leaves", {{7, 0.2f}, {8, 1}}, {}, {}, 0.5f, 1, 4, {{8, 0.5f}}},
      {"fade time 0 makes every change at once", {{7, 0.5f}}, {9}, {9}, 0.02f, 0, 4, {{9, 1}}},
      {"a candidate of last frame too rejoins at the step", {}, {7}, {7}, 0.1f, 1, 4, {{7, 0.1f}}},
      {"the step is at least 0.01 when rejoining", {}, {7}, {7}, 0, 1, 4, {{7, 0.01f}}},
      {"at most the limit", {}, {1, 2, 3}, {}, 0, 1, 2, {{1, 1}, {2, 1}}},
      {"at most four whatever the limit", {}, {1, 2, 3, 4, 5}, {}, 0, 1, 9, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"fading lights keep their places", {{5, 0.5f}, {6, 1}}, {6, 1}, {}, 0.1f, 1, 4,
       {{5, 0.4f}, {6, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fades = c.before;
    render::dlight::update_shadow_fades(fades, c.candidates, c.last, c.elapsed, c.fade_time, c.limit);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same count.
    ASSERT_EQ(fades.size(), c.after.size());
    for (std::size_t i = 0; i < fades.size(); ++i) {
      EXPECT_EQ(fades[i].light, c.after[i].light);
      EXPECT_NEAR(fades[i].fade, c.after[i].fade, 1e-6);
    }
  }
}

}  // namespace
