// Placement helpers: placements from directions, frustum planes, moving effects with and without their
// elements, the first element that moves with an effect, relative points.
#include "fx/place.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"

namespace fx {
namespace {

using testing::make_def;
using testing::make_library;

// Compares each component within a tolerance, as normalised and turned vectors carry rounding;
// exact equality would fail on the last bits.
void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(PlacementFromDir, ForwardFollowsTheDirectionOrPointsUp) {
  const float r = 1.0f / std::sqrt(2.0f);
  struct Case {
    Vec3 direction;
    Axes axes;
  };
  // Lengths of 5, 2 and 3 must not reach the axes, which stay unit length. A zero or NaN direction
  // cannot be normalised and falls back to (0, 0, 1). Straight down keeps up at +y, so left flips
  // to -x.
  const Case cases[] = {
      {{0, 0, 0}, {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}},
      {{0, 0, 5}, {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}},
      {{0, 0, -2}, {Vec3{0, 0, -1}, Vec3{-1, 0, 0}, Vec3{0, 1, 0}}},
      {{3, 0, 0}, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}},
      {{1, 1, 0}, {Vec3{r, r, 0}, Vec3{-r, r, 0}, Vec3{0, 0, 1}}},
      {{NAN, 0, 0}, {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.direction[0] << " " << c.direction[1] << " " << c.direction[2]);
    const FxPlacement p = placement_from_dir({1, 2, 3}, c.direction);
    EXPECT_EQ(p.origin, (Vec3{1, 2, 3}));
    for (int a = 0; a < 3; ++a) expect_near(p.axes[a], c.axes[a]);
  }
}

TEST(FrustumPlanes, ANinetyDegreeViewHasSidesAtFortyFiveDegrees) {
  const Axes axes = placement_from_dir({}, {0, 1, 0}).axes;  // forward y, left -x, up z
  const Vec3 eye{10, 0, 0};
  // tx = 1 is the tangent of 45 degrees, half of the 90-degree view; ty = 0.5 is what an aspect of
  // 2 makes of it.
  const auto planes = frustum_planes(eye, axes, 1, 0.5f);
  const float side = std::cos(std::numbers::pi_v<float> / 4);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(dot(planes[i].normal, axes[0]), side, 1e-6);
  // The upper and lower planes lean by the smaller angle: sin(atan(0.5)) = 0.5 / sqrt(1.25), about
  // 0.447.
  EXPECT_NEAR(dot(planes[2].normal, axes[0]), 0.5f / std::sqrt(1.25f), 1e-6);
  for (const FxPlane& plane : planes) {
    EXPECT_NEAR(length(plane.normal), 1, 1e-6);
    // The distance equals the normal's product with the eye, so each plane passes through the eye.
    EXPECT_NEAR(plane.dist, dot(plane.normal, eye), 1e-5);
  }
  // Straight ahead is inside all four; behind and far to one side is not.
  const auto inside = [&](const Vec3& p) {
    return std::ranges::all_of(planes, [&](const FxPlane& s) { return dot(s.normal, p) - s.dist > 0; });
  };
  EXPECT_TRUE(inside({10, 50, 0}));
  // At 50 units ahead the half width is 50 x 1 = 50, so 49 to the side is in and 51 is out. The
  // half height is 50 x 0.5 = 25, so 26 up is out.
  EXPECT_TRUE(inside({10 + 49, 50, 0}));
  EXPECT_FALSE(inside({10 + 51, 50, 0}));
  EXPECT_FALSE(inside({10, 50, 26}));
  EXPECT_FALSE(inside({10, -5, 0}));
}

struct Moved : ::testing::Test {
  // Two elements with the same offset of 10 along x, of which only the first has run mode 0x80;
  // any difference after a move comes from that flag.
  const EffectDefRef def = make_def(
      {.name = "m", .one_shot = {{.flags = 0x80, .life = {10000, 0}, .origin = {{{10, 0}, {0, 0}, {0, 0}}}},
                                 {.life = {10000, 0}, .origin = {{{10, 0}, {0, 0}, {0, 0}}}}},
       });
  FxSystem system = new_system(make_library({}), testing::simple_step);
  testing::FakeWorld world;
};

TEST_F(Moved, TurningWithElementsCarriesRelativeElementsOnly) {
  const FxPlacement start{{100, 0, 0}, kWorldAxes};
  const Handle h = spawn(system, def, start, 0);
  FxEffect& effect = *find_effect(system, h);
  ASSERT_EQ(effect.elements.size(), 2u);
  // The z part lies along the axis of the turn below and must come through unchanged.
  effect.elements[0].velocity = {5, 0, 1};
  const Vec3 world_origin = effect.elements[1].origin;

  // A quarter turn about z, moved to (0, 50, 0).
  const FxPlacement turned{{0, 50, 0}, {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}}};
  move_with_elements(system, h, turned);
  // The element sat 10 along the old forward axis, so it lands 10 along the new one: (0, 50, 0) +
  // 10 x (0, 1, 0).
  expect_near(effect.elements[0].origin, {0, 60, 0});
  // The velocity turns but does not shift: 5 x (0, 1, 0) + 1 x (0, 0, 1).
  expect_near(effect.elements[0].velocity, {0, 5, 1});
  expect_near(effect.elements[0].axes[0], {0, 1, 0});
  expect_near(effect.elements[0].axes[1], {-1, 0, 0});
  EXPECT_EQ(effect.elements[1].origin, world_origin);
  EXPECT_EQ(effect.elements[1].axes, kWorldAxes);
  ASSERT_TRUE(effect.pending_placement.has_value());
  EXPECT_EQ(*effect.pending_placement, turned);
  EXPECT_EQ(effect.placement, start);  // the update applies it

  const auto first = first_relative_elem(system, h);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->serial, effect.elements[0].serial);
  // A dead element is passed over, and the other one does not move with the effect, so nothing is
  // left to find.
  effect.elements[0].dead = 1;
  EXPECT_FALSE(first_relative_elem(system, h).has_value());
}

TEST_F(Moved, AHandleThatIsGoneMovesNothing) {
  const Handle h = spawn(system, make_def({.name = "short", .one_shot = {{.life = {5, 0}}}}), {}, 0);
  const Handle kept = spawn(system, def, {}, 0);
  // The short effect's 5 ms are long over at 100, which frees its slot; the other lives 10,000 ms.
  update(system, 100, world);
  ASSERT_FALSE(find_slot(system, h));
  // A copy, so that the comparison below is not made against the live effect itself.
  const FxEffect before = *find_effect(system, kept);
  move_to(system, h, {{1, 1, 1}});
  move_with_elements(system, h, {{1, 1, 1}});
  move_to(system, 0, {{1, 1, 1}});
  EXPECT_FALSE(first_relative_elem(system, h).has_value());
  const FxEffect& after = *find_effect(system, kept);
  EXPECT_FALSE(after.pending_placement.has_value());
  EXPECT_EQ(after.elements[0].origin, before.elements[0].origin);
  // The same call on a living handle does take hold, so the checks above do not pass merely
  // because move_to does nothing.
  move_to(system, kept, {{1, 1, 1}});
  EXPECT_EQ(find_effect(system, kept)->pending_placement->origin, (Vec3{1, 1, 1}));
}

TEST(RelativePoints, EachPointLessTheOriginInOrder) {
  const std::vector<Vec3> points{{1, 2, 3}, {-1, 0, 4}};
  const Points relative = relative_points(points, {1, 1, 1});
  EXPECT_EQ(*relative, (std::vector<Vec3>{{0, 1, 2}, {-2, -1, 3}}));
  // No points still give an array, an empty one, not a null pointer.
  EXPECT_TRUE(relative_points({}, {1, 1, 1})->empty());
}

}  // namespace
}  // namespace fx
