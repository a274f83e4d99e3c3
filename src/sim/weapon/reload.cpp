/*
 * Decides whether weapon w can take rounds, checking stock and clip room first and a segmented
 * weapon's cycle size after that.
 */
#include "sim/weapon/reload.h"

namespace sim::weapon {

bool can_reload(const WeaponTable& table, const state::Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  const std::int32_t clip = inv.clip[def.clip_index];
  if (inv.stock[def.ammo_index] == 0 || clip >= def.clip_size) return false;
  if (!def.segmented_reload) return true;
  if (def.reload_amount != 0 && def.reload_amount < def.clip_size) {
    // Widened so that a negative clip cannot overflow the subtraction.
    return static_cast<std::int64_t>(def.clip_size) - clip >= def.reload_amount;
  }
  return clip == 0;
}

}  // namespace sim::weapon
