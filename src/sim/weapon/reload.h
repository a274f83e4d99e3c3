// Whether a weapon can take rounds now: the rule the weapon step asks before it starts or continues a
// reload. A shell-by-shell weapon that loads more than one round a cycle waits until a whole cycle fits.
#pragma once

#include <cstdint>

#include "sim/state/inventory.h"
#include "sim/weapon/table.h"

namespace sim::weapon {

bool can_reload(const WeaponTable& table, const state::Inventory& inv, std::uint32_t w);

}  // namespace sim::weapon
