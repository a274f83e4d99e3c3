// Trajectories: how an entity's origin (or angles) moves over game time, sent once by the server so that
// both sides can evaluate it at any time. Times are milliseconds of game time; velocities are per second.
//
//   const sim::Vec3 at = sim::world::evaluate_trajectory(state.origin_trajectory, server_time);
#pragma once

#include <cstdint>

#include "sim/cm/vec3.h"

namespace sim::world {

// Arrives as one byte from the network: values past Decelerate evaluate as Stationary.
enum class TrajectoryKind : std::uint8_t {
  Stationary = 0,
  Frozen = 1,  // evaluated as Stationary
  Linear = 2,
  LinearStop = 3,
  Sine = 4,
  Gravity = 5,
  Accelerate = 6,
  Decelerate = 7,
};

struct Trajectory {
  std::int32_t time = 0;      // start, in milliseconds
  std::int32_t duration = 0;  // milliseconds, for the kinds that stop or swing
  Vec3 base{};                // where it is at the start time
  Vec3 delta{};               // a velocity in units per second; the amplitude of a Sine
  TrajectoryKind kind = TrajectoryKind::Stationary;
};

// Falling trajectories accelerate down by this many units per second squared.
inline constexpr float kTrajectoryGravity = 800;

Trajectory stationary_trajectory(const Vec3& position);
// Position and velocity at time t. A Sine, Accelerate or Decelerate lasting 0 ms stays at its base, still.
Vec3 evaluate_trajectory(const Trajectory& trajectory, std::int32_t t);
Vec3 evaluate_trajectory_delta(const Trajectory& trajectory, std::int32_t t);

}  // namespace sim::world
