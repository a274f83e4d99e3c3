/*
 * Overwrites the whole of params with sim's conversion of the weapon's number block.
 */
#include "client/viewmodel/params.h"

#include "sim/weapon/info.h"

namespace viewmodel {

void copy_weapon_params(sim::weapon::WeaponViewDef& params, const assets::zone::ZoneWeaponDef& weapon) {
  params = sim::weapon::weapon_info::view_def(weapon.numbers);
}

}  // namespace viewmodel
