#include "client/flythrough/path.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace flythrough {
namespace {

constexpr std::array<float, 6> kBounds{-1000, -500, 0, 1000, 500, 400};

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(FlyPath, TooFewUsablePointsGiveTheOrbit) {
  const std::vector<std::vector<Vec3>> spawn_sets = {
      {},
      {{0, 0, 0}, {500, 0, 0}},
      {{0, 0, 0}, {100, 0, 0}, {0, 150, 0}, {-159, 0, 0}, {900, 0, 0}},  // all but one within 160 of the first
  };
  for (const auto& spawns : spawn_sets) {
    SCOPED_TRACE(spawns.size());
    const FlyPath path = build_path(spawns, kBounds);
    EXPECT_TRUE(path.points.empty());
    EXPECT_TRUE(path.lengths.empty());
    EXPECT_EQ(path.bounds, kBounds);
  }
}

TEST(FlyPath, ALineKeepsEverySecondPointAndReturns) {
  std::vector<Vec3> spawns;
  for (int i = 0; i < 6; ++i) spawns.push_back({100.0f * static_cast<float>(i), 0, 10});
  const FlyPath path = build_path(spawns, kBounds);
  const std::vector<Vec3> expected = {{0, 0, 66}, {200, 0, 66}, {400, 0, 66}, {200, 0, 66}, {0, 0, 66}};
  EXPECT_EQ(path.points, expected);
  EXPECT_EQ(path.lengths, (std::vector<float>{0, 200, 400, 600, 800}));
}

TEST(FlyPath, ChainTakesTheNearestPointEarlierOnTies) {
  // From the first point, the last two are equally near; the earlier of them is taken first.
  const std::vector<Vec3> spawns = {{0, 0, 0}, {1000, 0, 0}, {0, 300, 0}, {0, -300, 0}};
  const FlyPath path = build_path(spawns, kBounds);
  ASSERT_EQ(path.points.size(), 7u);
  EXPECT_EQ(path.points[1], (Vec3{0, 300, 56}));
  EXPECT_EQ(path.points[2], (Vec3{0, -300, 56}));
  EXPECT_EQ(path.points[3], (Vec3{1000, 0, 56}));
  EXPECT_EQ(path.points.back(), path.points.front());
}

TEST(FlyPath, SamplingEasesAndWraps) {
  std::vector<Vec3> spawns;
  for (int i = 0; i < 3; ++i) spawns.push_back({200.0f * static_cast<float>(i), 0, 0});
  const FlyPath path = build_path(spawns, kBounds);
  struct Case {
    float distance;  // along the loop
    float x;
  };
  const Case cases[] = {{0, 0}, {100, 100}, {50, 31.25f}, {200, 200}, {700, 100}, {-100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    expect_near(point_at(path, c.distance / kSpeed), {c.x, 0, 56}, 0.01f);
  }
  // A negative time lands where the same distance before the loop's end does.
  expect_near(point_at(path, -1.0f), point_at(path, 800.0f / kSpeed - 1.0f), 0.05f);
}

TEST(FlyPath, ALoopOfOnePlaceStaysThere) {
  const FlyPath path{.points = {{5, 6, 7}, {5, 6, 7}}, .lengths = {0, 0}, .bounds = kBounds};
  const Vec3 p = point_at(path, 3.0f);
  EXPECT_EQ(p, (Vec3{5, 6, 7}));
  // Equal points inside a loop: the zero-length segment is passed over without a division by zero.
  const FlyPath stutter{.points = {{0, 0, 0}, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}}, .lengths = {0, 0, 100, 200}, .bounds = kBounds};
  for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    const Vec3 q = point_at(stutter, t);
    EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])) << t;
  }
}

TEST(FlyCamera, StartsOnTheFirstSpawnAtEyeHeight) {
  const std::vector<Vec3> spawns = {{10, 20, 30}, {400, 20, 30}, {800, 20, 30}};
  const FlyCamera camera = camera_at(build_path(spawns, kBounds), 0);
  EXPECT_EQ(camera.position, (Vec3{10, 20, 86}));
  EXPECT_NEAR(camera.yaw, 0, 1e-6f);  // heading along +x, no wobble at phase 0
  EXPECT_NEAR(camera.pitch, -0.06981317f, 1e-7f);
}

TEST(FlyCamera, OrbitOverTheMiddleOfTheWorld) {
  const FlyPath orbit = build_path({}, kBounds);
  const FlyCamera start = camera_at(orbit, 0);
  expect_near(start.position, {450, 0, 88});
  EXPECT_NEAR(start.yaw, std::numbers::pi_v<float> / 2, 1e-6f);
  EXPECT_NEAR(start.pitch, -0.10471976f, 1e-7f);
  // A quarter orbit later: at the top of the ellipse, travelling towards -x.
  const FlyCamera quarter = camera_at(orbit, 12);
  expect_near(quarter.position, {0, 225, 88 + 40 * std::sin(3 * std::numbers::pi_v<float> / 2)});
  EXPECT_NEAR(std::cos(quarter.yaw), -1, 1e-4f);  // ±π, the sway is at its zero
  // One orbit is 48 seconds.
  expect_near(camera_at(orbit, 48).position, start.position, 0.01f);
}

}  // namespace
}  // namespace flythrough
