/*
 * Checks box entities and turned brush models through the public trace calls, in a world built
 * from a simple room. Expected positions are recovered from the fraction along the segment and
 * include the 0.125 units by which a trace stops short of the surface. The box cases cover the
 * side, a corner, the top and standing overlap; the model cases cover the frame change and the
 * axes behind it.
 */
#include "sim/cm/entity.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sim/cm/test_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

CollisionWorld room() {
  auto world = collision_world(testkit::box_room().shared());
  EXPECT_TRUE(world.has_value());
  return std::move(*world);
}

// The box is not placed anywhere: start and end are already relative to it. The fresh Trace keeps
// one case from limiting the next.
Trace against_box(const CollisionWorld& world, const Vec3& start, const Vec3& end, const TraceShape& box) {
  Trace t;
  trace_brushes(world, t, start, end, kPlayerMins, kPlayerMaxs, box, testkit::kPlayerMask);
  return t;
}

TEST(BoxShape, IsHitAsACapsule) {
  const CollisionWorld world = room();
  // Another player standing at the origin, in its own frame.
  const TraceShape body = TraceShape::box({-15, -15, 0}, {15, 15, 70}, 0x2000000);
  const Trace head_on = against_box(world, {-100, 0, 0}, {100, 0, 0}, body);
  ASSERT_LT(head_on.fraction, 1);
  // Contact comes at 30 units of combined radius plus 0.125 of back-off, a fraction of 69.875 /
  // 200, or about 0.349.
  EXPECT_NEAR(-100 + 200 * head_on.fraction, -30.125f, 1e-2f);
  EXPECT_NEAR(head_on.normal[0], -1, 1e-5f);
  EXPECT_EQ(head_on.contents, 0x2000000);
  EXPECT_FALSE(head_on.walkable);
  // Diagonally past the corner: an exact box would be touched, the capsules stay apart.
  const Trace corner = against_box(world, {-100, 150, 0}, {150, -100, 0}, body);
  // The path is the line x + y = 50, which passes 35.4 units from the axis and so clears the reach
  // of 30. A square reaching 30 each way has its corner at x + y = 60 and would be crossed.
  EXPECT_EQ(corner.fraction, 1);
  // Contents the mask does not ask for are not hit.
  Trace masked;
  trace_brushes(world, masked, {-100, 0, 0}, {100, 0, 0}, kPlayerMins, kPlayerMaxs, body, testkit::kContentsSolid);
  EXPECT_EQ(masked.fraction, 1);
}

TEST(BoxShape, PositionTestOverlap) {
  const CollisionWorld world = room();
  const TraceShape body = TraceShape::box({-15, -15, 0}, {15, 15, 70}, 0x2000000);
  struct Case {
    Vec3 at;
    bool solid;
  };
  // The side cases bracket the reach of 30 closely, and the heights of 60 and 75 lie on either
  // side of the body's top at 70.
  for (const Case c : {Case{{20, 0, 0}, true}, Case{{29.9f, 0, 0}, true}, Case{{30.1f, 0, 0}, false},
                       Case{{0, 0, 75}, false}, Case{{0, 0, 60}, true}}) {
    SCOPED_TRACE(testing::Message() << c.at[0] << " " << c.at[2]);
    // Equal start and end make this a position test, where both solid flags are set together.
    const Trace t = against_box(world, c.at, c.at, body);
    EXPECT_EQ(t.start_solid, c.solid);
    EXPECT_EQ(t.all_solid, c.solid);
  }
}

TEST(BoxShape, LandingOnTopMeetsTheUpperSphere) {
  const CollisionWorld world = room();
  const TraceShape body = TraceShape::box({-15, -15, 0}, {15, 15, 70}, 0x2000000);
  const Trace t = against_box(world, {0, 0, 200}, {0, 0, 0}, body);
  ASSERT_LT(t.fraction, 1);
  EXPECT_NEAR(200 - 200 * t.fraction, 70.125f, 1e-2f);
  EXPECT_NEAR(t.normal[2], 1, 1e-5f);
}

TEST(PlacedModel, TurnedBrushModelReportsAWorldNormal) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t m = b.material("door", 0, testkit::kContentsSolid);
  const std::uint16_t model = b.brush_model({b.box({0, -4, 0}, {64, 4, 96}, m)});
  auto world = collision_world(b.shared());
  ASSERT_TRUE(world);
  // Turned by 90 degrees of yaw the door runs along y and faces ±x.
  Trace t;
  // In the door's frame the segment runs from (32, 50, 10) to (32, -50, 10) and meets the face at
  // y = 4. That face's normal (0, 1, 0) turns back into (-1, 0, 0) in the world.
  trace_model(*world, t, {-50, 32, 10}, {50, 32, 10}, {}, {}, TraceShape::inline_model(model), 1, {0, 0, 0},
              {0, 90, 0});
  ASSERT_LT(t.fraction, 1);
  EXPECT_NEAR(-50 + 100 * t.fraction, -4.125f, 1e-3f);
  EXPECT_NEAR(t.normal[0], -1, 1e-5f);
  EXPECT_NEAR(t.normal[1], 0, 1e-5f);
}

TEST(PlacedModel, AxesOfAngles) {
  const Axes yaw = angle_axes({0, 90, 0});
  EXPECT_NEAR(yaw.forward[1], 1, 1e-6f);
  EXPECT_NEAR(yaw.left[0], -1, 1e-6f);
  EXPECT_NEAR(yaw.up[2], 1, 1e-6f);
  const Axes pitch = angle_axes({90, 0, 0});
  // Pitch is positive downwards.
  EXPECT_NEAR(pitch.forward[2], -1, 1e-6f);
}

}  // namespace
}  // namespace sim::cm
