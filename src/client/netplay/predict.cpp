/*
 * Predicts the local player by replaying the commands the server has not confirmed on top of its
 * last confirmed state. PredictionState carries the command ring, the last predicted origin and
 * the smoothing values from call to call. Each call compares the old prediction with the new one,
 * turns a large difference into an error that decays over time, and smooths steps in height.
 */
#include "client/netplay/predict.h"

#include <cmath>

#include "sim/pm/run_move.h"
#include "sim/weapon/inventory.h"

namespace netplay {
namespace {

using sim::state::PlayerState;
using sim::state::UserCmd;

Vec3 origin_of(const PlayerState& ps) { return {ps.origin[0], ps.origin[1], ps.origin[2]}; }

}  // namespace

// The result points into netplay's weapon table, so it must not outlive the record.
MoveLevel level_of(const Netplay& netplay) {
  return MoveLevel{.world = netplay.entity_world.world, .params = netplay.move_params, .weapons = &netplay.weapons};
}

PredictionResult predict(PredictionState& state, const PredictedPlayer& player, const MoveLevel& level,
                         const PredictTimes& times) {
  PredictionResult result;
  result.state = player.state;
  result.inventory = sim::weapon::inventory::unpack(player.inventory);
  PlayerState& ps = result.state;
  const std::int32_t confirmed_time = player.state.command_time;

  // The newest confirmed command stays in front to serve as the previous one. With 100 confirmed,
  // times 50, 100 and 150 lose 50, keep 100 as previous and replay 150.
  auto& ring = state.commands;
  while (ring.size() >= 2 && ring[1].time <= confirmed_time) ring.pop_front();
  UserCmd previous{};
  if (!ring.empty() && ring.front().time <= confirmed_time) previous = ring.front();

  const std::int32_t shift = times.clock - times.now;
  std::int32_t newest_step_time = state.step_smoothing.step_time;
  float step_sum = 0;
  Vec3 mover{};
  std::optional<Vec3> same_command_origin;
  for (UserCmd& command : ring) {
    if (command.time <= ps.command_time) continue;
    // The replay works on a copy: the ring keeps what the player typed.
    UserCmd replayed = command;
    const sim::pm::MoveResult moved = sim::pm::run_move(ps, result.inventory, replayed, previous, player.state.speed,
                                                        level.weapons, level.params, level.world);
    command.weapon = replayed.weapon;
    // Commands are replayed on every call until confirmed, so only steps newer than the last
    // smoothed one count; otherwise one step would be added repeatedly.
    if (moved.step_height != 0 && moved.step_time > newest_step_time) {
      step_sum += moved.step_height;
      newest_step_time = moved.step_time;
    }
    mover = net::view::ground_mover_offset(player.frame, ps, command.time + shift);
    if (state.last_valid && command.time == state.last_command_time) {
      same_command_origin = sim::add(origin_of(ps), mover);
    }
    ++result.replayed;
    previous = replayed;
  }
  const Vec3 predicted = sim::add(origin_of(ps), mover);
  for (int i = 0; i < 3; ++i) ps.origin[i] = predicted[static_cast<std::size_t>(i)];

  const bool bit = (player.state.player_flags & kTeleportFlag) != 0;
  const bool flipped = state.started && bit != state.last_flag_bit;
  state.started = true;
  state.last_flag_bit = bit;
  if (flipped) {
    state.error = {};
    state.step_smoothing = {};
  } else {
    std::optional<Vec3> against = same_command_origin;
    // When the last predicted command is already confirmed it is not replayed, so the server's own
    // origin is the one to compare with.
    if (!against && state.last_valid && confirmed_time == state.last_command_time) against = origin_of(player.state);
    if (against && sim::length(sim::sub(state.last_origin, *against)) > kCorrectionDistance) {
      // What is left of the old error is added to the new one: last origin 10, now 4 and a
      // remainder of 1 give 7.
      state.error = sim::add(sim::sub(state.last_origin, *against),
                             net::view::decay_prediction_error(state.error, state.error_time, times.now));
      state.error_time = times.now;
      ++state.corrections;
    }
  }
  state.last_command_time = ps.command_time;
  state.last_origin = predicted;
  state.last_valid = true;

  const std::uint8_t type = player.state.move_type;
  // A flipped teleport bit also turns smoothing off, since that jump is no step.
  const bool smoothing = !flipped && (type == 0 || type == 2 || type == 3);
  const std::int32_t before = net::view::smooth_step(state.step_smoothing, times.now, step_sum, newest_step_time,
                                                     smoothing);
  if (state.step_smoothing.step_time != before) {
    ++state.smoothed_steps;
    state.last_step_height = step_sum;
  } else {
    state.last_step_height = 0;
  }
  result.events = net::view::playerstate_events(state.events, player.state, ps);
  return result;
}

}  // namespace netplay
