/*
 * Checks both trajectory evaluators against positions and velocities worked out by hand. One table
 * samples the kinds around their run, and the later tests take the edges: zero durations, an
 * unknown kind, times that wrap and the stationary helper. Results that went through float
 * arithmetic are compared with a small tolerance, those returned unchanged exactly.
 */
#include "sim/trajectory.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sim::world {
namespace {

// The tolerance absorbs rounding, as when a ramp splits delta into speed and direction and
// multiplies them again. EXPECT_NEAR lets the test go on, so one wrong axis does not hide the
// others.
void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

Trajectory make(TrajectoryKind kind, std::int32_t time, std::int32_t duration, const Vec3& base, const Vec3& delta) {
  Trajectory tr;
  tr.kind = kind;
  tr.time = time;
  tr.duration = duration;
  tr.base = base;
  tr.delta = delta;
  return tr;
}

// The rows start at 1000 ms, so a smaller t lies before the start. delta has no y part, so y must
// stay at 20.
TEST(Trajectory, EveryKindAtSampleTimes) {
  const Vec3 base{10, 20, 30};
  const Vec3 delta{100, 0, -50};  // |delta| = 111.80
  using K = TrajectoryKind;
  struct Case {
    const char* what;
    Trajectory tr;
    std::int32_t t;
    Vec3 position;
    Vec3 velocity;
  };
  // Linear at 500 ms is half a second early: x = 10 - 50 = -40 and z = 30 + 25 = 55. Accelerate at
  // 0 ms is one second early; squaring the time loses its sign, so the position equals that of one
  // second in while the velocity is reversed. Decelerate half way has lost 25 of its 100 units to
  // braking, so x = 85.
  const Case cases[] = {
      {"stationary", make(K::Stationary, 1000, 500, base, delta), 4000, base, {}},
      {"frozen", make(K::Frozen, 1000, 500, base, delta), 4000, base, {}},
      {"linear, before its start", make(K::Linear, 1000, 0, base, delta), 500, {-40, 20, 55}, delta},
      {"linear", make(K::Linear, 1000, 0, base, delta), 3000, {210, 20, -70}, delta},
      {"linear stop, before its start", make(K::LinearStop, 1000, 2000, base, delta), 500, base, delta},
      {"linear stop, running", make(K::LinearStop, 1000, 2000, base, delta), 2000, {110, 20, -20}, delta},
      {"linear stop, at its end", make(K::LinearStop, 1000, 2000, base, delta), 3000, {210, 20, -70}, {}},
      {"linear stop, after it", make(K::LinearStop, 1000, 2000, base, delta), 9000, {210, 20, -70}, {}},
      // A quarter period: sin = 1, cos = 0.
      {"sine, a quarter in", make(K::Sine, 1000, 4000, base, delta), 2000, {110, 20, -20}, {0, 0, 0}},
      {"sine, half way", make(K::Sine, 1000, 4000, base, delta), 3000, base,
       {-100 * 2 * 3.14159265f / 4, 0, 50 * 2 * 3.14159265f / 4}},
      // One second in: 400 below base + delta, and 800 slower upwards.
      {"gravity", make(K::Gravity, 1000, 0, base, delta), 2000, {110, 20, -420}, {100, 0, -850}},
      {"gravity, before its start", make(K::Gravity, 1000, 0, base, delta), 500, {-40, 20, 55 - 100}, {100, 0, 350}},
      // Accelerating over 2 s up to delta: half of delta × 2 s covered at the end.
      {"accelerate, half way", make(K::Accelerate, 1000, 2000, base, delta), 2000, {35, 20, 17.5f}, {50, 0, -25}},
      {"accelerate, at its end", make(K::Accelerate, 1000, 2000, base, delta), 3000, {110, 20, -20}, delta},
      {"accelerate, after it", make(K::Accelerate, 1000, 2000, base, delta), 5000, {110, 20, -20}, delta},
      {"accelerate, before its start", make(K::Accelerate, 1000, 2000, base, delta), 0, {35, 20, 17.5f}, {-50, 0, 25}},
      {"accelerate, no delta", make(K::Accelerate, 1000, 2000, base, {}), 2500, base, {}},
      {"decelerate, at its end", make(K::Decelerate, 1000, 2000, base, delta), 3000, {110, 20, -20}, {}},
      {"decelerate, half way", make(K::Decelerate, 1000, 2000, base, delta), 2000, {85, 20, -7.5f}, {50, 0, -25}},
      {"decelerate, after it", make(K::Decelerate, 1000, 2000, base, delta), 8000, {110, 20, -20}, {}},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the table shares these two assertions.
    SCOPED_TRACE(c.what);
    expect_near(evaluate_trajectory(c.tr, c.t), c.position);
    expect_near(evaluate_trajectory_delta(c.tr, c.t), c.velocity);
  }
}

TEST(Trajectory, ZeroDurationSwingsAndRampsStayAtTheirBase) {
  const Vec3 base{1, 2, 3};
  for (const TrajectoryKind kind : {TrajectoryKind::Sine, TrajectoryKind::Accelerate, TrajectoryKind::Decelerate}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Trajectory tr = make(kind, 1000, 0, base, {100, 50, 0});
    // At 1000 the elapsed time is 0 as well, so an unguarded division would give NaN; the other
    // times would divide a nonzero value by 0.
    for (const std::int32_t t : {0, 1000, 1001, 5000}) {
      EXPECT_EQ(evaluate_trajectory(tr, t), base);
      EXPECT_EQ(evaluate_trajectory_delta(tr, t), (Vec3{0, 0, 0}));
    }
  }
}

TEST(Trajectory, OutsideValuesStayFinite) {
  const Vec3 base{1, 2, 3};
  // A kind byte beyond the last kind behaves as stationary.
  const Trajectory unknown = make(static_cast<TrajectoryKind>(200), 0, 100, base, {5, 5, 5});
  // The enum is stored in a byte, so 200 is a valid value that no case label matches.
  EXPECT_EQ(evaluate_trajectory(unknown, 50), base);
  EXPECT_EQ(evaluate_trajectory_delta(unknown, 50), (Vec3{0, 0, 0}));
  // Times wrap instead of overflowing: a start just below the largest time, evaluated just past the wrap.
  constexpr std::int32_t kLate = std::numeric_limits<std::int32_t>::max() - 499;
  const Trajectory linear = make(TrajectoryKind::Linear, kLate, 0, base, {1000, 0, 0});
  // 499 ms up to the largest time, 1 over the wrap and 500 beyond it make 1000 ms, so x = 1 +
  // 1000.
  expect_near(evaluate_trajectory(linear, std::numeric_limits<std::int32_t>::min() + 500), {1001, 2, 3});
  const Trajectory stop = make(TrajectoryKind::LinearStop, kLate, 2000, base, {1000, 0, 0});
  // The end lies past the wrap and is a negative number, so a plain t < end would call this move
  // finished.
  expect_near(evaluate_trajectory(stop, kLate + 100), {101, 2, 3});
  EXPECT_EQ(evaluate_trajectory_delta(stop, kLate + 100), (Vec3{1000, 0, 0}));
  expect_near(evaluate_trajectory(stop, std::numeric_limits<std::int32_t>::min() + 500), {1001, 2, 3});
  EXPECT_EQ(evaluate_trajectory_delta(stop, std::numeric_limits<std::int32_t>::min() + 500), (Vec3{1000, 0, 0}));
  // 3500 ms after the start, cut to the duration of 2000 ms.
  expect_near(evaluate_trajectory(stop, std::numeric_limits<std::int32_t>::min() + 3000), {2001, 2, 3});
  EXPECT_EQ(evaluate_trajectory_delta(stop, std::numeric_limits<std::int32_t>::min() + 3000), (Vec3{0, 0, 0}));
}

TEST(Trajectory, StationaryAtAPosition) {
  const Trajectory tr = stationary_trajectory({4, 5, 6});
  EXPECT_EQ(tr.kind, TrajectoryKind::Stationary);
  EXPECT_EQ(tr.time, 0);
  EXPECT_EQ(tr.duration, 0);
  EXPECT_EQ(tr.delta, (Vec3{0, 0, 0}));
  EXPECT_EQ(evaluate_trajectory(tr, 123456), (Vec3{4, 5, 6}));
}

}  // namespace
}  // namespace sim::world
