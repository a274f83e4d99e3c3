/*
 * Checks the timing and path of scripted motions against numbers that can be worked out by hand.
 * The first tests cover the argument checks and the conversion to milliseconds. The later ones set
 * up a MoverMotion with start_trajectory or start_spin, or fill it directly, and then either call
 * advance_phase at chosen times or let the run helper step through the frames. One MoverMotion
 * carries the state from call to call, so each test builds its own and calls must go forward in
 * time.
 */
#include "server/game/mover/motion.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace server::mover {
namespace {

using sim::world::TrajectoryKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The index passed is 1, so the total is reported as parameter 2, accel as 3 and decel as 4. The
// sum check concerns several arguments at once, and its message names no parameter.
TEST(MoveTimes, RefusalsNameTheArgument) {
  struct Case {
    float total;
    std::optional<float> accel;
    std::optional<float> decel;
    std::string_view error;
  };
  const Case cases[] = {
      {0.0f, {}, {}, "parameter 2: total time must be positive"},
      {-1.0f, {}, {}, "parameter 2: total time must be positive"},
      {kNaN, {}, {}, "parameter 2: total time must be positive"},
      {kInf, {}, {}, "parameter 2: value must be finite"},
      {1.0f, -0.1f, {}, "parameter 3: accel time must be nonnegative"},
      {1.0f, kNaN, {}, "parameter 3: accel time must be nonnegative"},
      {1.0f, kInf, {}, "parameter 3: value must be finite"},
      {1.0f, 0.0f, -0.1f, "parameter 4: decel time must be nonnegative"},
      {1.0f, 0.0f, kNaN, "parameter 4: decel time must be nonnegative"},
      {1.0f, 0.6f, 0.5f, "accel time plus decel time is greater than total time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto times = check_move_times(c.total, c.accel, c.decel, 1);
    ASSERT_FALSE(times.has_value());
    EXPECT_EQ(times.error(), c.error);
  }
  // Accel and decel over the total by less than five parts in ten million pass, the total stretched.
  const auto close = check_move_times(1.0f, 0.6f, 0.4000002f, 1);
  ASSERT_TRUE(close.has_value());
  EXPECT_GT(close->total, 1.0f);
  // A total under one millisecond is raised to 0.001, so the move still has a whole millisecond to
  // run in.
  EXPECT_EQ(check_move_times(0.0001f, {}, {}, 1)->total, 0.001f);
}

// Truncation goes toward zero on both sides: 1234.5 ms gives 1234 and -1.9 ms gives -1, not -2.
// Values beyond the 32-bit range, infinity included, stop at its limits.
TEST(MoveTimes, SecondsBecomeWholeMillisecondsSaturated) {
  EXPECT_EQ(seconds_to_ms(1.2345f), 1234);
  EXPECT_EQ(seconds_to_ms(-0.0019f), -1);
  EXPECT_EQ(seconds_to_ms(kNaN), 0);
  EXPECT_EQ(seconds_to_ms(1e12f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(seconds_to_ms(-kInf), std::numeric_limits<std::int32_t>::min());
}

// Runs the motion frame by frame as the mover step does: the trajectory at t, the phase advanced at its
// end. The position at each time, and the time it came to rest.
struct Steps {
  std::map<std::int32_t, Vec3> at;
  // The first time advance_phase reported rest; later reports only raise the count in rests.
  std::optional<std::int32_t> rested;
  int rests = 0;
};
Steps run(MoverMotion& m, std::int32_t from, std::int32_t to, std::int32_t step = 50) {
  Steps r;
  // At most one phase is advanced per step, so a phase that is already over when it starts waits
  // for the next step.
  for (std::int32_t t = from; t <= to; t += step) {
    Vec3 p = sim::world::evaluate_trajectory(m.trajectory, t);
    // A motion at rest must not be advanced again, hence the is_moving test. The sum is taken in
    // 64 bits because time plus duration may pass the 32-bit limit.
    if (is_moving(m.trajectory) && t >= std::int64_t{m.trajectory.time} + m.trajectory.duration) {
      if (advance_phase(m, t)) {
        ++r.rests;
        if (!r.rested) r.rested = t;
      }
      // Read again after the change of phase, so the recorded position belongs to the trajectory
      // now in force.
      p = sim::world::evaluate_trajectory(m.trajectory, t);
    }
    r.at[t] = p;
  }
  return r;
}

// The two ramps cover ground at half the top speed on average, so 100 units in 2 s need 100 / (2 -
// 0.25 - 0.25) = 66.67 units per second. The acceleration covers 16.67 units, the one-second
// cruise takes it to 83.33, and the deceleration covers the rest.
TEST(Motion, AccelerateCruiseDecelerate) {
  MoverMotion m;
  const auto times = check_move_times(2.0f, 0.5f, 0.5f, 1);
  ASSERT_TRUE(times);
  const Vec3 now = start_trajectory(m, {100, 0, 0}, *times, {0, 0, 0}, 0);
  EXPECT_EQ(now, (Vec3{0, 0, 0}));
  EXPECT_NEAR(m.speed, 200.0f / 3.0f, 1e-4f);
  EXPECT_EQ(time_left(m, 0), 2000);
  const Steps r = run(m, 0, 3000);
  EXPECT_NEAR(r.at.at(500)[0], 16.6667f, 1e-3f);
  EXPECT_NEAR(r.at.at(1000)[0], 50.0f, 1e-3f);
  EXPECT_NEAR(r.at.at(1500)[0], 83.3333f, 1e-3f);
  // Compared exactly: the motion must end on the destination itself, with no rounding left over
  // from the phases.
  EXPECT_EQ(r.at.at(2000)[0], 100.0f);
  EXPECT_EQ(r.rested, 2000);
  EXPECT_EQ(r.rests, 1);
  EXPECT_LE(time_left(m, 3000), 0);
}

// Accel plus decel fills the total, so there is no cruise and the first advance_phase must go
// straight to Decelerate. The top speed is 40 / (2 - 1) = 40, which puts the halfway point at 20.
TEST(Motion, NoCruiseGoesFromAccelerationToDeceleration) {
  MoverMotion m;
  start_trajectory(m, {0, 0, 40}, *check_move_times(2.0f, 1.0f, 1.0f, 1), {0, 0, 0}, 0);
  EXPECT_EQ(m.trajectory.kind, TrajectoryKind::Accelerate);
  EXPECT_FALSE(advance_phase(m, 1000));
  EXPECT_EQ(m.trajectory.kind, TrajectoryKind::Decelerate);
  EXPECT_NEAR(sim::world::evaluate_trajectory(m.trajectory, 1000)[2], 20.0f, 1e-4f);
  EXPECT_TRUE(advance_phase(m, 2000));
  EXPECT_EQ(m.trajectory.base, (Vec3{0, 0, 40}));
}

// An accel of 0.0004 s truncates to 0 ms. The phase must then carry a zero delta, so that no
// infinite or NaN position comes out of it; run ends it at time 0 and the motion still arrives.
TEST(Motion, APhaseOfNoWholeMillisecondEndsAtOnce) {
  MoverMotion m;
  start_trajectory(m, {10, 0, 0}, *check_move_times(0.5f, 0.0004f, 0.0f, 1), {0, 0, 0}, 0);
  EXPECT_EQ(m.trajectory.duration, 0);
  EXPECT_EQ(m.trajectory.delta, (Vec3{}));
  const Steps r = run(m, 0, 1000);
  for (const auto& [t, p] : r.at) {
    for (const float c : p) EXPECT_TRUE(std::isfinite(c)) << t;
  }
  EXPECT_EQ(r.at.at(1000), (Vec3{10, 0, 0}));
  EXPECT_EQ(r.rests, 1);
}

// A billion seconds saturates as milliseconds, and from a start at 2,000,000,000 only 147,483,647
// ms are left before the 32-bit limit. The duration has to fit in that remainder while the move
// still makes progress.
TEST(Motion, ALongMoveDoesNotWrapItsEndTime) {
  MoverMotion m;
  const std::int32_t now = 2'000'000'000;
  start_trajectory(m, {1e6f, 0, 0}, *check_move_times(1e9f, {}, {}, 1), {0, 0, 0}, now);
  EXPECT_LE(std::int64_t{m.trajectory.time} + m.trajectory.duration, std::numeric_limits<std::int32_t>::max());
  const Vec3 later = sim::world::evaluate_trajectory(m.trajectory, now + 1000);
  EXPECT_GT(later[0], 0.0f);
  EXPECT_LT(later[0], 1e6f);
  EXPECT_GT(time_left(m, now + 1000), 0);
}

TEST(Motion, ANewMoveStartsFromWhereTheOldOneIs) {
  MoverMotion m;
  start_trajectory(m, {100, 0, 0}, *check_move_times(1.0f, {}, {}, 1), {0, 0, 0}, 0);
  // The current position passed here is the origin, yet the result is x = 50: a running motion is
  // evaluated at now, and that value wins over the argument. The new move then takes its full
  // second, from 500 to 1500.
  const Vec3 from = start_trajectory(m, {0, 100, 0}, *check_move_times(1.0f, {}, {}, 1), {0, 0, 0}, 500);
  EXPECT_NEAR(from[0], 50.0f, 1e-3f);
  const Steps r = run(m, 500, 2000);
  EXPECT_EQ(r.rests, 1);
  EXPECT_EQ(r.rested, 1500);
  EXPECT_EQ(r.at.at(2000), (Vec3{0, 100, 0}));
}

// Gravity has no destination to snap to, so the 999s are ignored. The phase ends at 500 but is
// advanced at 550, and the rest point is the throw at 550: 100 × 0.55 = 55 along x and -121 in z.
TEST(Motion, GravityRestsWhereTheThrowIs) {
  MoverMotion m;
  m.destination = {999, 999, 999};
  m.trajectory = {.time = 0, .duration = 500, .base = {0, 0, 0}, .delta = {100, 0, 0}, .kind = TrajectoryKind::Gravity};
  EXPECT_TRUE(advance_phase(m, 550));
  EXPECT_NEAR(m.trajectory.base[0], 55.0f, 1e-4f);
  EXPECT_NEAR(m.trajectory.base[2], -400.0f * 0.55f * 0.55f, 1e-2f);
}

// The destination follows from the velocity and is left unwrapped: 10 + 90 × 2 = 190. With a
// one-second deceleration the spin gives 90 degrees at full speed and 45 while slowing.
TEST(Motion, SpinsEndWhereTheirTrajectoryEnds) {
  MoverMotion m;
  start_spin(m, {0, 90, 0}, *check_move_times(2.0f, {}, {}, 1), {0, 10, 0}, 0);
  EXPECT_EQ(m.destination, (Vec3{0, 190, 0}));
  MoverMotion slowing;
  start_spin(slowing, {0, 90, 0}, *check_move_times(2.0f, 0.0f, 1.0f, 1), {0, 0, 0}, 0);
  EXPECT_NEAR(slowing.destination[1], 90.0f + 45.0f, 1e-3f);
}

// The ranges are half-open, so a pitch or roll of exactly 180 becomes -180 and a yaw of 360
// becomes 0.
TEST(Motion, RestingAnglesAreWrapped) {
  EXPECT_EQ(wrap_rest_angles({200, -90, 180}), (Vec3{-160, 270, -180}));
  EXPECT_EQ(wrap_rest_angles({-180, 360, 10}), (Vec3{-180, 0, 10}));
}

}  // namespace
}  // namespace server::mover
