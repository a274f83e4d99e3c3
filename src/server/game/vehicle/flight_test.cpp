/*
 * Flies helicopter states through the flight step without a server entity and checks the rows that
 * FlightRecorder keeps. A row holds what a step left behind, so several tests replay the rows with
 * the position, speed or hover offset before the step carried in locals, starting from the values
 * the flight began with. The limits are worked out from the settings and the 0.05 s step rather
 * than compared with stored flights.
 */
#include "server/game/vehicle/flight.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/vehicle/testing/helicopter.h"

namespace server::heli {
namespace {

using game::testing::FlightRecorder;
using game::testing::FlightRow;
using game::testing::flying_state;

float distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

TEST(Flight, WrapsAnglesIntoAHalfOpenTurn) {
  struct Case {
    float in, out;
  };
  // 180 gives (0.5 - floor(1.0)) * 360 = -180, so the upper end belongs to the next turn. 725
  // gives (2.0139 - 2) * 360 = 5.
  for (const Case c : {Case{0, 0}, Case{180, -180}, Case{-180, -180}, Case{270, -90}, Case{-190, 170}, Case{725, 5}}) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(wrap_angle(c.in), c.out, 1e-4f);
  }
}

TEST(Flight, IdleAndZeroSpeedStayPut) {
  // A default state is Idle, which alone must hold the position.
  FlightRecorder idle(VehicleState{}, {1, 2, 3});
  idle.steps(5);
  EXPECT_EQ(idle.position, (Vec3{1, 2, 3}));

  // This one does head for a goal and has an acceleration, so it is the speed setting of 0 that
  // must keep it at rest.
  FlightRecorder parked(flying_state({1000, 0, 0}, 0.0f, 176.0f, 176.0f, true));
  parked.steps(20);
  EXPECT_EQ(parked.position, (Vec3{}));
  EXPECT_EQ(parked.state.current_speed, 0.0f);
}

// 880 units/s (50 mph) with accel and decel 176 toward a goal 3,000 units away, stopping there.
TEST(Flight, AcceleratesBrakesAtItsStoppingDistanceAndHovers) {
  // Reaching 880 takes about 880 * 880 / (2 * 176) = 2,200 units and stopping as many again, so
  // over 3,000 units the braking has to begin before full speed.
  const Vec3 goal = {3000, 0, 0};
  FlightRecorder f(flying_state(goal, 880.0f, 176.0f, 176.0f, true));
  while (f.state.flight_mode == FlightMode::ToGoal && f.rows.size() < 1000) f.step();
  // The loop above also ends after 1,000 steps, so a flight that never arrives fails here.
  ASSERT_EQ(f.state.flight_mode, FlightMode::Hover);

  std::optional<std::size_t> first_brake;
  // Speed and position before the row's step; the flight starts at rest at the origin.
  float v = 0.0f;
  Vec3 p{};
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    SCOPED_TRACE(i);
    const FlightRow& row = f.rows[i];
    EXPECT_LE(row.speed, v + 8.8f + 1e-3f) << "at most accel x 0.05 gained a step";
    const float v_next = std::min(v + 8.8f, 880.0f);
    // Braking is due when the distance left after this step's travel is no more than the stopping
    // distance. From 440 units/s, v_next is 448.8: the step covers 22.44 and stopping takes 572.2,
    // so braking is due within about 594.7 units.
    const bool within = v > 0.0f && distance(goal, p) - v_next * kStep <= 0.5f * v_next * (v_next / 176.0f);
    if (!first_brake && row.arrival) first_brake = i;
    if (!first_brake) {
      EXPECT_FALSE(within) << "not braking while the stopping distance is short of the goal";
    } else if (*first_brake == i) {
      EXPECT_TRUE(within) << "brakes as the stopping distance reaches the goal";
    }
    v = row.speed;
    p = row.position;
  }
  ASSERT_TRUE(first_brake.has_value());
  EXPECT_GT(*first_brake, 20u);
  const FlightRow& last = f.rows.back();
  EXPECT_LT(last.speed, kHoverEntrySpeed);
  EXPECT_LE(distance(goal, last.position), 30.0f);
  // The loop stops after the step that switched to hovering, so the arrival must be in the last
  // row and in no earlier one.
  EXPECT_EQ(f.steps_with(FlightEvent::Goal), std::vector<std::size_t>{f.rows.size() - 1});
  f.steps(200);
  EXPECT_EQ(f.steps_with(FlightEvent::Goal).size(), 1u) << "hovering reports no arrivals";
  EXPECT_LE(distance(goal, f.position), 60.0f) << "it hovers about the goal";
}

TEST(Flight, WithoutHoverRadiusTheGoalComesAtRest) {
  VehicleState start = flying_state({1000, 0, 0}, 880.0f, 176.0f, 176.0f, true);
  start.hover_radius = 0.0f;
  FlightRecorder f(start);
  while (f.state.flight_mode == FlightMode::ToGoal && f.rows.size() < 1000) f.step();
  ASSERT_EQ(f.state.flight_mode, FlightMode::Hover);
  const auto goals = f.steps_with(FlightEvent::Goal);
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(f.rows[goals[0]].speed, 0.0f);
  EXPECT_EQ(f.state.velocity, (Vec3{}));
  // Adding i == 0 lets the first row have speed 0. The last row is left out because there the
  // flight must be at rest.
  for (std::size_t i = 0; i + 1 < f.rows.size(); ++i) EXPECT_GT(f.rows[i].speed + (i == 0), 0.0f) << i;
  const Vec3 parked = f.position;
  f.steps(50);
  EXPECT_EQ(f.rows.back().hover_offset, (Vec3{})) << "with radius 0 the hover offset never changes";
  EXPECT_LT(distance(parked, f.position), 1.0f);
}

TEST(Flight, WithoutStoppingItReportsEveryStepInRange) {
  const Vec3 goal = {800, 300, 50};
  VehicleState start = flying_state(goal, 880.0f, 176.0f, 176.0f, false);
  start.near_goal_notify_distance = 500.0f;
  FlightRecorder f(start);
  f.steps(300);
  Vec3 p{};
  std::size_t near = 0;
  std::size_t goals = 0;
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    SCOPED_TRACE(i);
    const FlightRow& row = f.rows[i];
    // The step judges its events from where it began, so the distance is taken from the previous
    // row's position.
    const float d = distance(goal, p);
    const bool has_near = std::ranges::find(row.events, FlightEvent::NearGoal) != row.events.end();
    const bool has_goal = std::ranges::find(row.events, FlightEvent::Goal) != row.events.end();
    EXPECT_EQ(has_near, d < 500.0f);
    // The goal counts as reached when this step's travel covers the distance left: at 440 units/s,
    // within 22 units.
    EXPECT_EQ(has_goal, row.speed * kStep >= d);
    near += has_near;
    goals += has_goal;
    EXPECT_EQ(row.mode, FlightMode::ToGoal) << "it never hovers by itself";
    p = row.position;
  }
  EXPECT_GT(near, 10u);
  EXPECT_GT(goals, 1u) << "it flies on through the goal and comes back";
}

TEST(Flight, GoalYawIsReportedOnceAndOnlyApproachedWhenStopping) {
  // Flying along +x with a goal yaw of 90: the nose keeps to the travel until the braking begins.
  VehicleState start = flying_state({2000, 0, 0}, 880.0f, 176.0f, 176.0f, true);
  start.goal_yaw = 90.0f;
  FlightRecorder f(start);
  while (f.state.flight_mode == FlightMode::ToGoal && f.rows.size() < 1000) f.step();
  f.steps(200);
  bool braked = false;
  for (const FlightRow& row : f.rows) {
    // Stays true once set, so the nose is held to the travel only in the rows before the first
    // braking.
    braked = braked || row.arrival || row.mode == FlightMode::Hover;
    if (!braked) {
      EXPECT_NEAR(row.angles[1], 0.0f, 1e-3f);
    }
  }
  // Each step that crosses or reaches the goal yaw reports it, and only those: the first crossing once, and
  // the slowed swings back after an overshoot.
  const auto reported = f.steps_with(FlightEvent::GoalYaw);
  std::vector<std::size_t> crossings;
  float before = 0.0f;
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    const float after = f.rows[i].angles[1];
    // A step that starts on the goal yaw is not a crossing, or a nose resting at 90 would count
    // every step. A move from 89 to 91 counts, since -1 * 1 is negative.
    if (std::fabs(before - 90.0f) > 0.001f &&
        ((before - 90.0f) * (after - 90.0f) < 0.0f || std::fabs(after - 90.0f) < 0.001f)) {
      crossings.push_back(i);
    }
    before = after;
  }
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported, crossings);
  EXPECT_GE(f.rows[reported[0]].angles[1], 90.0f);
  EXPECT_LT(f.rows[reported[0] - 1].angles[1], 90.0f);
  EXPECT_NEAR(f.state.angles[1], 90.0f, 0.5f);
}

TEST(Flight, HoverPointsAreRedrawnNearTheCurrentOne) {
  VehicleState start = flying_state({0, 0, 0}, 880.0f, 176.0f, 176.0f, true);
  start.flight_mode = FlightMode::Hover;
  // Starts 20 units from the first hover point, outside the 7.5 that brings a new one, so the
  // first offset has to be flown to.
  FlightRecorder f(start, {0, 0, 20});
  f.steps(400);
  Vec3 offset{};
  std::size_t redrawn = 0;
  for (const FlightRow& row : f.rows) {
    const float d = distance(offset, row.position);  // the step's hover point is goal (0) + the old offset
    // A quarter of the default hover radius of 30.
    if (d < 7.5f) {
      ++redrawn;
      EXPECT_NE(row.hover_offset, offset);
      for (int axis = 0; axis < 3; ++axis) EXPECT_LE(std::fabs(row.hover_offset[axis]), 60.0f);
    } else {
      EXPECT_EQ(row.hover_offset, offset);
    }
    // The row's offset may be newly drawn, so it becomes the target only for the next row.
    offset = row.hover_offset;
  }
  EXPECT_GT(redrawn, 2u);
}

TEST(Flight, DegenerateSettingsStayFinite) {
  // No air resistance: the tilt takes its limit.
  VehicleState still_air = flying_state({3000, 2000, 100}, 880.0f, 176.0f, 176.0f, true);
  // The tilt depends on the air resistance, so zero is the value that could put an infinity or a
  // NaN into the angles.
  still_air.air_resistance = 0.0f;
  FlightRecorder f(still_air);
  f.steps(300);
  for (const FlightRow& row : f.rows) {
    ASSERT_TRUE(finite(row.position) && finite(row.angles) && finite(row.velocity));
  }
  EXPECT_EQ(f.state.flight_mode, FlightMode::Hover);

  // A negative hover acceleration holds the speed while hovering: it never grows or turns back.
  VehicleState drifting = flying_state({0, 0, 0}, 880.0f, 176.0f, 176.0f, true);
  drifting.flight_mode = FlightMode::Hover;
  drifting.hover_accel = -8.8f;
  // Radius 0 keeps the hover point on the goal, so the way to it stays along x.
  drifting.hover_radius = 0.0f;
  // The velocity and current_speed describe the same motion and must agree. At 10 units/s the 40
  // units to the goal take 80 steps, so 100 steps also cover what happens after that.
  drifting.velocity = {-10, 0, 0};
  drifting.current_speed = 10.0f;
  FlightRecorder hover(drifting, {40, 0, 0});
  hover.steps(100);
  for (const FlightRow& row : hover.rows) {
    ASSERT_TRUE(finite(row.position));
    EXPECT_LE(row.speed, 10.0f + 1e-4f);
    EXPECT_LE(row.velocity[0], 1e-4f) << "never reverses";
  }
}

}  // namespace
}  // namespace server::heli
