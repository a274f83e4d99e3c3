// The server's weapon view: client think advances it once per command it runs, after movement, and
// weapon fire reads the aim angles it leaves in the client record while they are valid. The view-model
// mathematics is the shared simulation's; this fixes the order of its steps, the time step, the idle
// factor, the shell-shock sway and when the aimed view-model offset counts.
//
//   game::update_weapon_view(client, view_def_of_current_weapon, std::min(frame_ms, 200), move_params);
//   if (client.weapon_view.aim_valid == 1) aim = client.weapon_view.aim_angles;
#pragma once

#include <cstdint>

#include "server/client.h"
#include "sim/pm/params.h"
#include "sim/pm/view_model.h"
#include "sim/weapon/view_params.h"

namespace server::game {

// What the weapon view reads of the current weapon's definition (its `view`).
using WeaponViewDef = sim::weapon::WeaponViewDef;

// `weapon` is none without a current weapon (index 0 or beyond the table): the aim is then invalid, as it
// is when it comes out infinite or NaN.
void update_weapon_view(GameClient& client, const WeaponViewDef* weapon, std::int32_t frame_ms,
                        const sim::pm::MoveParams& move);

// The sway scale `ms_left` of shell shock before its end: 1 without shock, the weapon's scale 3 s or more
// before the end, a smoothstep between.
float shock_sway_scale(std::int32_t ms_left, float weapon_scale);

}  // namespace server::game
