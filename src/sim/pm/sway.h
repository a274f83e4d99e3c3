// Turning sway and the aim offset. Turning the view leaves the view model lagging behind; an aimed weapon
// with an idle sway drifts and bobs while the player aims, and takes the damage kick. The server adds the
// aim offset to the view angles when it aims such a weapon, so both sides compute it the same way:
//
//   sim::pm::view_sway(model_state, ps, params, recovery, frame_ms);
//   const sim::Vec3 aim = sim::pm::view_offset_total(view, ps, params, bob, speed);
#pragma once

#include <cstdint>

#include "sim/pm/damage_kick.h"
#include "sim/pm/view_model.h"

namespace sim::pm {

// Seconds since the view's last command time, at most 0.2; the first time and a time that is not newer
// take none. Server and client step the idle sway with it once per command time.
float take_view_time_step(WeaponViewState& view, std::int32_t t);
// Moves the idle sway's stance scale toward the stance's and its clock on by the step.
void advance_idle_sway(WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params, float dt);

// The turning sway's scale `ms_left` of a shell shock before its end: 1 without shock, the weapon's scale 3 s
// or more before the end, a smoothstep between. The server's weapon view and the client's view model both
// take it from here.
float shock_sway_scale(std::int32_t ms_left, float weapon_scale);

// Advances the turning sway of the state from the view turned since the last call.
void view_sway(ViewModelState& state, const state::PlayerState& ps, const WeaponViewParams& params, float scale,
               std::int32_t frame_ms);

// The aim offset, (pitch, yaw, roll): the idle sway and damage kick plus the aimed bob.
Vec3 view_offset_total(const WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params,
                       const skel::BobTable& bob, float speed);
Vec3 idle_and_kick_offset(const WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params);
// The aimed view bob; zero unless aiming.
Vec3 bob_offset(const state::PlayerState& ps, float speed, const WeaponViewParams& params, const skel::BobTable& bob);

}  // namespace sim::pm
