#include "client/ragdoll/floor_lift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "client/ragdoll/testing/bodies.h"

namespace ragdoll {
namespace {

using testing::turned_about_x;
using testing::upright;

TEST(FloorLift, RaisesTheLowestPointToItsRadiusAboveTheReference) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  Body nan_radius = upright(kNan, 0, 10);
  Body nan_turn = upright(1, 0, 10);
  nan_turn.orientation = {kNan, 0, 0, 1};
  struct Case {
    std::string_view name;
    std::vector<Body> bodies;
    float reference;
    float lift;
  };
  const Case cases[] = {
      {"no bodies", {}, 100, 0},
      {"points at the reference", {upright(5, 0, 0)}, 0, 5.05f},
      {"points 10 above", {upright(5, 10, 10), upright(5, 10, 30, 50)}, 0, 0},
      {"the lowest body decides", {upright(2, 4, 20), upright(1, -3, 8, 20)}, 0, 4.05f},
      {"away from zero", {upright(2, 96, 120)}, 100, 6.05f},
      // Turned a quarter about x, the points along the body's y axis stand along z: the lower end is 4
      // below its centre.
      {"turned", {turned_about_x(1, 10, 4, 90)}, 10, 5.05f},
      {"turned the other way", {turned_about_x(1, 10, 4, -90)}, 10, 5.05f},
      {"lying flat", {turned_about_x(1, 10, 4, 0)}, 10, 1.05f},
      {"a NaN radius is passed over", {upright(1, 0, 10), nan_radius}, 2, 3.05f},
      {"a NaN turn is passed over", {nan_turn}, 2, 0},
      {"a NaN reference gives nothing", {upright(1, 0, 10)}, kNan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(floor_lift(c.bodies, c.reference), c.lift, 1e-4f);
  }
}

// What ragdoll creation relies on: once every body is raised by the lift, every point stands its radius
// and the margin above the reference.
TEST(FloorLift, AfterTheLiftEveryPointClearsTheReference) {
  std::vector<Body> bodies = {upright(3, -7, 2), upright(0.5f, 1, 1, 4), upright(9, 20, 40, -4)};
  constexpr float kReference = 1.5f;
  const float lift = floor_lift(bodies, kReference);
  for (Body& body : bodies) body.position[2] += lift;
  EXPECT_NEAR(floor_lift(bodies, kReference), 0.0f, 1e-4f);
  float lowest_clearance = std::numeric_limits<float>::max();
  for (const Body& body : bodies) {
    for (const auto& p : body.points) {
      lowest_clearance = std::min(lowest_clearance, body.position[2] + p[2] - kReference - body.radius);
    }
  }
  EXPECT_NEAR(lowest_clearance, kFloorMargin, 1e-4f);
}

}  // namespace
}  // namespace ragdoll
