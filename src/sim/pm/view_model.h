// The first-person weapon's placement in front of the eye, and the sway it is given. Each frame the model
// is turned and shifted by movement and stance, the lean, an idle sway on a clock of its own, a bob that
// follows the movement's bob cycle, the latest damage kick, two damped springs and the lag left by turning
// the view. The server runs `view_model_angles` every command too, since those angles steer an aimed
// weapon: both sides must get the same bits.
//
//   const sim::Vec3 angles = sim::pm::view_model_angles(model_state, context);
//   const sim::Vec3 offset = sim::pm::view_model_position(model_state, context);   // client only
#pragma once

#include <array>
#include <cstdint>

#include "sim/cm/vec3.h"
#include "sim/skel/view.h"
#include "sim/state/player_state.h"
#include "sim/weapon/view_params.h"

namespace sim::pm {

// What the view code reads of a weapon's definition.
using weapon::HipAimed;
using weapon::WeaponViewParams;

// One per viewing player.
struct ViewModelState {
  Vec3 move_angles{};  // pitch, yaw, roll
  Vec3 move_position{};
  float idle_scale = 1;
  std::int32_t idle_clock = 0;  // ms
  std::array<float, 2> spring_position{};  // pitch, yaw
  float spring_roll = 0;                   // added to the roll
  std::array<float, 2> spring_speed{};     // pitch, yaw
  // The turning sway's.
  Vec3 last_view_angles{};
  std::array<float, 2> sway_offset{};  // horizontal, vertical
  std::array<float, 2> sway_angles{};  // pitch, yaw
};

// What one frame of the view model reads.
struct ViewModelContext {
  const state::PlayerState& ps;
  const WeaponViewParams& params;
  const skel::BobTable& bob;  // the four amplitude pairs
  float move_speed = 0;       // the horizontal speed
  float frame_seconds = 0;
  std::int32_t now = 0;  // ms
  std::int32_t kick_start = 0;  // ms, 0 for none
  float kick_pitch = 0;
  float kick_yaw = 0;
};

// (pitch, yaw, roll) in degrees; moves the state's move angles, idle scale, idle clock and springs.
Vec3 view_model_angles(ViewModelState& state, const ViewModelContext& context);
// Moves the state exactly as view_model_angles does, for a caller that would not use the angles.
void advance_view_model(ViewModelState& state, const ViewModelContext& context);
// The offset along the view's forward, right and up axes; moves the state's move position.
Vec3 view_model_position(ViewModelState& state, const ViewModelContext& context);

// The weapon's bob, (pitch, yaw, roll), shrunk further while aimed when `shrink_while_aimed` is set.
Vec3 bob_angles(const state::PlayerState& ps, float speed, const WeaponViewParams& params, const skel::BobTable& bob,
                bool shrink_while_aimed);

// The sines of the bob cycle c (a byte, 0 to 255 one cycle), as the bob and the aimed view bob take them,
// with c = cycle / 255 × 2π + 2π and c' = c + π/4 + 2π.
struct BobWave {
  float aimed_pitch;  // sin 2c + 0.2 × sin(4c + π/2)
  float aimed_yaw;    // sin c
  float roll;         // sin(c' − 0.15π)
  float pitch;        // sin 2c' + 0.2 × sin(4c' + π/2)
  float yaw;          // sin c'
};
const BobWave& bob_wave(std::uint8_t cycle);

// The bob amplitude pair (horizontal, vertical) of the player's stance, or sprinting.
const std::array<float, 2>& bob_amplitudes(const state::PlayerState& ps, const skel::BobTable& bob);

// One step of a damped spring held within ±limit; true once it has come to rest at 0.
bool spring_step(float& position, float& speed, float limit, float pull, float speed_limit, float damping,
                 float friction, float step_seconds);

// The share of a damage kick felt `elapsed_ms` after it started: up to 1 at 50 × stretch ms, down to 0 at
// 250 × stretch ms and nothing after.
float damage_kick_curve(float elapsed_ms, float stretch);

// The stance index of the per-stance tables: 0 standing, 1 crouched, 2 prone.
int view_stance_index(const state::PlayerState& ps);

inline float lerp(const HipAimed& pair, float ads) { return pair.hip + (pair.aimed - pair.hip) * ads; }

}  // namespace sim::pm
