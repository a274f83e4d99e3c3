// A weapon whose view keeps moving: blended aiming, damped springs, an idle sway and a turning sway, for
// tests and benchmarks of the weapon view that need nothing to settle. Callers change single values from
// there.
//
//   sim::weapon::WeaponViewDef weapon = testkit::swaying_view_weapon();
//   weapon.params.aim_idle_sway = true;
#pragma once

#include "sim/weapon/view_params.h"

namespace testkit {

sim::weapon::WeaponViewDef swaying_view_weapon();

}  // namespace testkit
