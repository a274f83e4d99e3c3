// The view values a first-person view model keeps for its weapon's lifetime: springs, sway, bob, idle motion
// and the per-stance movement offsets, copied once when the view model is built. The copy is the weapon
// definition's own conversion, so the view model and the server's weapon view hold the same bits, and the
// client needs no converted weapon table to move its view model. Only the client uses it.
//
//   sim::weapon::WeaponViewDef view;
//   viewmodel::copy_weapon_params(view, *content::find_weapon(registry, "rifle_mp"));
#pragma once

#include "assets/zone/weapon_def.h"
#include "sim/weapon/view_params.h"

namespace viewmodel {

// Never fails: a value that is not finite reads 0, and a flag is set by any nonzero word.
void copy_weapon_params(sim::weapon::WeaponViewDef& params, const assets::zone::ZoneWeaponDef& weapon);

}  // namespace viewmodel
