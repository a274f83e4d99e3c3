// Scripted motions: a move or turn set up as up to three phases (accelerate, cruise, decelerate) or one
// gravity or sine phase, chained at each phase's end until the motion rests at its destination. The move
// and rotate builtins start them; the mover step advances them.
//
//   auto times = mover::check_move_times(2.0f, 0.5f, 0.5f, 1);   // the time argument is the second
//   origin = mover::start_trajectory(e.pos_motion, target, *times, e.origin, now);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "server/core/game.h"
#include "sim/trajectory.h"

namespace server::mover {

struct MoveTimes {
  float total = 0.0f;
  float accel = 0.0f;
  float decel = 0.0f;
};

// Seconds as whole milliseconds, truncated toward zero and saturated; NaN 0.
std::int32_t seconds_to_ms(float seconds);

// The times of a move whose time argument is the 0-based `index` (its accel and decel follow it). A NaN
// or infinite time fails as a non-positive one would; the errors name the 1-based argument.
std::expected<MoveTimes, std::string> check_move_times(float total, std::optional<float> accel,
                                                       std::optional<float> decel, std::size_t index);

// Sets the motion up toward `target` from `current` (or from where a running motion is now) and gives
// the value for now.
Vec3 start_trajectory(MoverMotion& motion, const Vec3& target, const MoveTimes& times, const Vec3& current,
                      std::int32_t now);
// A spin at `velocity` degrees per second per axis.
Vec3 start_spin(MoverMotion& motion, const Vec3& velocity, const MoveTimes& times, const Vec3& current,
                std::int32_t now);

// At the running phase's end: starts the next phase, or ends the motion; true when it has come to rest.
bool advance_phase(MoverMotion& motion, std::int32_t now);

bool is_moving(const sim::world::Trajectory& trajectory);
// Milliseconds until the motion rests: the running phase and the phases still to come; 0 or less once
// it is stationary. A gravity or sine phase counts to its own end.
std::int64_t time_left(const MoverMotion& motion, std::int32_t now);

// Pitch and roll into [-180, 180), yaw into [0, 360), as a finished turn leaves them.
Vec3 wrap_rest_angles(const Vec3& angles);

}  // namespace server::mover
