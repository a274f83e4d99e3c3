// The server's weapon view: client think advances it once per command it runs, after movement, and
// weapon fire reads the aim it leaves in the client record while that is valid. The view-model
// mathematics is the shared simulation's; this fixes the order of its steps, the time step, the idle
// factor, the shell-shock sway and when the aimed view-model offset counts.
//
//   game::update_weapon_view(client, view_def_of_current_weapon, std::min(frame_ms, 200), move_params);
//   const Vec3 aim = game::weapon_aim(client.weapon_view).value_or(view_angles);
#pragma once

#include <cstdint>
#include <optional>

#include "server/core/client.h"
#include "sim/pm/params.h"
#include "sim/pm/view_model.h"
#include "sim/weapon/view_params.h"

namespace server::game {

// What the weapon view reads of the current weapon's definition (its `view`).
using WeaponViewDef = sim::weapon::WeaponViewDef;

// `weapon` is none without a current weapon (index 0 or beyond the table): the aim is then invalid.
void update_weapon_view(GameClient& client, const WeaponViewDef* weapon, std::int32_t frame_ms,
                        const sim::pm::MoveParams& move);

// The aim angles the last update left, composed now; none while the aim is invalid or when it comes out
// infinite or NaN.
std::optional<Vec3> weapon_aim(const WeaponViewRecord& record);
// The composition alone, valid or not (for tests that pin its bits).
Vec3 composed_aim(const WeaponViewRecord& record);

// The sway scale `ms_left` of shell shock before its end: 1 without shock, the weapon's scale 3 s or more
// before the end, a smoothstep between.
float shock_sway_scale(std::int32_t ms_left, float weapon_scale);

}  // namespace server::game
