// Steering the player through the control channel as a player would: the view turns with mouse motion,
// or with the arrow-key binds when the client drops mouse motion (its look gate); "+forward" walks,
// "+attack" fires. A LookDriver, made from the client's look settings when a stage starts, keeps the binds
// it holds, how it turns, where the player was and its counters; every steering operation takes it.
//
//   auto look = control::look_driver(session);
//   auto seen = control::hold_until(*look, session, {{"player.crosshair_flags", {{"ge", 16}}}}, 20s, "no target");
//
// Angles are degrees: yaw grows to the left, a positive pitch looks down.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"

namespace harness::control {

enum class LookMode : std::uint8_t { Untried = 0, Mouse = 1, ArrowKeys = 2 };
enum class TargetMode : std::uint8_t { Nearest, Client };

struct LookDriver {
  TargetMode target_mode = TargetMode::Nearest;
  std::uint64_t target_client = 0;
  bool aim_at_team_mates = false;  // false: players of other teams only; true: of the own team only
  bool crosshair_mode = false;     // walk until the crosshair is over a target; never fire
  LookMode look_mode = LookMode::Untried;
  std::string note;                // the client's focus, pointer lock and look gate at the last mouse check
  std::vector<std::string> held;   // binds held down, in the order pressed, each once
  float yaw_per_count = 0;
  float pitch_per_count = 0;
  float yaw_key_speed = 0;         // degrees per second of "+left" and "+right"
  float pitch_key_speed = 0;
  std::optional<std::array<float, 3>> last_position;
  std::int32_t stuck_count = 0;
  std::int32_t strafe_steps_left = 0;
  float strafe_direction = 1;
  std::uint32_t mouse_turns = 0;
  std::uint32_t key_turns = 0;
  std::uint32_t shots = 0;
  std::uint32_t steering_steps = 0;

  bool is_held(std::string_view bind) const;
};
using LookModel = LookDriver;

// An angle brought to [-180, 180).
float wrap_degrees(float angle);
// The first three elements of an array as numbers; a missing one or one that is no number counts as 0.
std::array<float, 3> vector_of(const Json& value);

// Reads "sensitivity", "m_yaw", "m_pitch", "cl_yawspeed" and "cl_pitchspeed" (defaults 5, 0.022, 0.022, 140,
// 140).
util::Result<LookDriver> look_driver(ControlSession& session);
inline util::Result<LookDriver> new_key_record(ControlSession& session) { return look_driver(session); }

util::Result<void> set_held(LookDriver& driver, ControlSession& session, std::string_view bind, bool down);
// Lets go of every held bind, in the order pressed; the list is empty from then on.
util::Result<void> release_keys(LookDriver& driver, ControlSession& session);
// Turns with the arrow keys from now on, at no more than 20 degrees a second.
util::Result<void> use_arrow_keys(LookDriver& driver, ControlSession& session);
// Turns the view by the errors (degrees): a mouse motion, or the arrow keys held for half the time the
// key speed needs. The first large mouse turn finds out whether the client takes mouse motion.
util::Result<void> turn(LookDriver& driver, ControlSession& session, float yaw_error, float pitch_error,
                        float current_yaw);
// One steering step: toward the nearest matching player, walking and firing as the fields say.
util::Result<void> steer(LookDriver& driver, ControlSession& session);
inline util::Result<void> pursue_tick(LookDriver& driver, ControlSession& session) { return steer(driver, session); }
// Waits for the expectation in 150 ms slices, a steering step after each slice that did not match; releases
// the held binds at the end.
util::Result<Json> hold_until(LookDriver& driver, ControlSession& session, Json expectation,
                              std::chrono::nanoseconds duration, std::string_view what);
// How the driver turned: "never turned", "the mouse (…)" or "the arrow keys: the mouse motion was dropped
// by the look gate (…)".
std::string look_gate_note(const LookDriver& driver);

// The mouse counts of a turn, each within ±2000.
struct MouseCounts {
  double dx = 0;
  double dy = 0;
};
MouseCounts mouse_counts(const LookDriver& driver, float yaw_error, float pitch_error);
// How long an arrow-key bind is held for an error: 16 to 500 ms; 0 when the error is below 1.5 degrees.
std::chrono::milliseconds key_hold(float error, float key_speed);

}  // namespace harness::control

namespace harness::client_hud {

// The key-only aiming check: with the arrow keys alone the player turns 35 degrees left and 20 down
// (pitch within ±60) within 20 s and fires a shot that the magazine shows; the key speeds and the look
// mode are put back afterwards.
util::Result<void> key_fallback_aim_and_fire(control::LookDriver& driver, control::ControlSession& session);

}  // namespace harness::client_hud
