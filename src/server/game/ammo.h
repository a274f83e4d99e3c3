// Taking ammunition from a player: what the take cheat removes.
#pragma once

#include <cstdint>

#include "sim/state/inventory.h"
#include "sim/weapon/table.h"

namespace server::game {

// Takes `amount` rounds of weapon w's ammunition: from the stock first, then what is missing from the
// clip (never below 0). Weapon 0 uses the default definition's types.
void take_ammo(sim::state::Inventory& inventory, const sim::weapon::WeaponTable& table, std::uint32_t weapon,
               std::int32_t amount);

}  // namespace server::game
