/*
 * Removes ammunition from an inventory, spending the stock before the clip and writing both back
 * through the inventory setters.
 */
#include "server/game/ammo.h"

#include <algorithm>

#include "sim/weapon/inventory.h"

namespace server::game {

void take_ammo(sim::state::Inventory& inventory, const sim::weapon::WeaponTable& table, std::uint32_t weapon,
               std::int32_t amount) {
  namespace inv = sim::weapon::inventory;
  const sim::weapon::WeaponDef& def = table.def(weapon);
  const std::int64_t remaining = std::int64_t{inventory.stock[def.ammo_index]} - amount;
  if (remaining >= 0) {
    inv::set_stock_ammo(table, inventory, weapon, static_cast<std::int32_t>(remaining));
    return;
  }
  // Here `remaining` is the negative shortfall: stock 10, clip 30 and amount 25 give -15, so the
  // clip drops to 15 and the stock to 0.
  const std::int64_t clip = std::max<std::int64_t>(0, std::int64_t{inventory.clip[def.clip_index]} + remaining);
  inv::set_clip_ammo(table, inventory, weapon, static_cast<std::int32_t>(std::min<std::int64_t>(clip, INT32_MAX)));
  inv::set_stock_ammo(table, inventory, weapon, 0);
}

}  // namespace server::game
