// The damage kick: each hit throws the view toward the side the damage came from. The server sends a hit
// as three player-state values (an amount, a direction as two bytes, a count that changes with every hit);
// server and client both turn them into the same kick here, once per viewed player and update:
//
//   sim::pm::damage_kick(view, ps);   // notices a new hit and starts its kick
//   ps.damage_dir = sim::pm::encode_damage_direction(direction);   // on the server, with each hit
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/cm/vec3.h"
#include "sim/state/player_state.h"

namespace sim::pm {

// What one viewer keeps of the weapon's view effects.
struct WeaponViewState {
  std::uint32_t time_valid = 0;  // kept by the caller
  std::int32_t last_time = 0;    // ms, kept by the caller
  double idle_clock = 0;         // ms, advanced by the caller
  std::int32_t kick_start = 0;   // ms; 0: no kick
  float kick_pitch = 0;          // degrees
  float kick_yaw = 0;
  float idle_scale = 1;  // moved by the caller
  bool damage_seen = false;
  std::uint8_t last_damage_count = 0;
  std::int16_t client_num = 0;
};

// Byte 255 in both means no direction.
struct DamageDirection {
  std::uint8_t pitch = 255;
  std::uint8_t yaw = 255;
};

// Starts a kick when the player state shows a hit that this view has not seen yet. A change of viewed
// player restarts the view instead, without a kick.
void damage_kick(WeaponViewState& view, const state::PlayerState& ps);

// Degrees, 5 to 90, of a damage amount.
float damage_kick_angle(std::int32_t amount);

DamageDirection encode_damage_direction(const std::optional<Vec3>& direction);
// The unit vector toward where the damage came from, or none.
std::optional<Vec3> damage_direction(DamageDirection bytes);

// The player state's damage direction rows, as bytes.
inline DamageDirection damage_direction_of(const state::PlayerState& ps) {
  return {ps.damage_dir[1], ps.damage_dir[0]};
}
inline void set_damage_direction(state::PlayerState& ps, DamageDirection bytes) {
  ps.damage_dir[0] = bytes.yaw;
  ps.damage_dir[1] = bytes.pitch;
}

}  // namespace sim::pm
