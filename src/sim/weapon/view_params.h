// What the first-person view code reads of a weapon: the view model's offsets, rates, springs, sway and idle
// motion, and the server's shell-shock sway scale. The weapon definition carries one, converted once from
// the zone record, so the client's view model and the server's weapon view read the same numbers.
#pragma once

#include <array>
#include <cstdint>

#include "sim/cm/vec3.h"

namespace sim::weapon {

// One tunable with a value for hip fire and one for aiming down the sight.
struct HipAimed {
  float hip = 0;
  float aimed = 0;
  bool operator==(const HipAimed&) const = default;
};

// Per-stance entries are standing, crouched, prone.
struct WeaponViewParams {
  HipAimed spring_pull;         // toward rest, per second
  HipAimed spring_speed_limit;  // expected zero or positive
  HipAimed spring_damping;      // per second
  HipAimed spring_friction;     // constant speed loss per second
  HipAimed sway_max;
  HipAimed sway_lerp;
  HipAimed sway_pitch_scale;
  HipAimed sway_yaw_scale;
  HipAimed sway_hor_scale;
  HipAimed sway_vert_scale;
  Vec3 crouch_offset{};
  Vec3 prone_offset{};
  std::array<float, 2> angle_move_rate{};  // standing or crouched, prone
  std::array<float, 2> pos_move_rate{};    // standing or crouched, prone
  float ads_pitch_offset = 0;
  float ads_bob_factor = 0;  // share of the bob kept when fully aimed
  float ads_bob_scale = 0;   // scale of the aimed view bob
  HipAimed idle_amplitude;
  HipAimed idle_rate;
  std::array<float, 2> idle_stance_factor{};  // crouched, prone (standing is 1)
  std::array<float, 2> spring_limit{};        // pitch spring, yaw spring
  std::array<Vec3, 3> angle_move_offset{};    // at full move speed
  std::array<float, 3> angle_move_threshold{};
  std::array<Vec3, 3> pos_move_offset{};
  std::array<float, 3> pos_move_threshold{};
  std::int32_t fade_time = 0;  // ms; time base of the stance-offset fade in the two timed weapon states
  // The pairs are blended by the aim-down-sight fraction; when clear, the hip value counts and the springs
  // do not run.
  bool ads_view_values = false;
  // While aiming the idle sway moves from the view model to the aim, the turning sway stops, and the bob
  // and kick shrink.
  bool aim_idle_sway = false;
  bool operator==(const WeaponViewParams&) const = default;
};

// In the view parameters the idle-enabled flag is `aim_idle_sway`, the aim-down-sight blend flag
// `ads_view_values`, the idle base amount `idle_amplitude.hip`, the hip and aimed idle amounts `idle_rate`,
// and the crouch and prone idle factors `idle_stance_factor`.
struct WeaponViewDef {
  WeaponViewParams params;
  float shock_sway_scale = 1.0f;  // the turning sway's scale well before the end of a shell shock
  bool operator==(const WeaponViewDef&) const = default;
};

}  // namespace sim::weapon
