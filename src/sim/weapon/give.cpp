// Giving, taking and choosing weapons, and the pickup rules.
#include <algorithm>
#include <cmath>

#include "sim/weapon/inventory.h"

namespace sim::weapon::inventory {
namespace {

constexpr std::uint32_t kLastWeapon = 255;
constexpr std::uint8_t kMaxModelOption = 15;
constexpr std::uint32_t kWeaponUseBlocked = 0x80;
constexpr std::uint32_t kStandForced = 0x100000;
constexpr std::uint8_t kOwnerClient = 1;

std::int64_t rounds(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  // The first operand is 64 bits wide, so the sum is taken in 64 bits.
  return std::int64_t{inv.clip[def.clip_index]} + inv.stock[def.ammo_index];
}

bool has_rounds(const WeaponTable& table, const Inventory& inv, std::uint32_t w) { return rounds(table, inv, w) != 0; }

bool is_offhand_or_item(const WeaponDef& def) {
  return def.inventory_type == InventoryType::Offhand || def.inventory_type == InventoryType::Item;
}

bool is_held_primary(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  return inv.held.has(w) && table.def(w).inventory_type == InventoryType::Primary;
}

}  // namespace

// Adds the weapon without filling its ammunition. The refusals come before the first write, so a
// false return leaves the inventory and the player state as they were. A weapon already held is
// refused too and keeps its marks and model option.
bool add_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option) {
  if (w == 0 || inv.held.has(w) || !table.contains(w) || option > kMaxModelOption) return false;
  const WeaponDef& def = table.def(w);
  if (def.weapon_class == WeaponClass::Turret || def.weapon_class == WeaponClass::NonPlayer) return false;
  // Bit number `option` of the mask allows that model: option 2 needs the mask to contain 4. The
  // range check above bounds the shift.
  if ((def.model_mask >> option & 1) == 0) return false;

  inv.held.set(w);
  // take_weapon leaves these marks alone, so they are reset here when a weapon comes back.
  inv.raised.clear(w);
  inv.needs_rechamber.clear(w);
  inv.model_options[w] = option;
  if (def.weapon_class == WeaponClass::Item) return true;

  if (def.offhand_class != OffhandClass::None) {
    // A selected offhand weapon stays while it has rounds. Once it is spent, the first match of
    // its class takes over, and the new weapon only if there is none. This runs before give_weapon
    // fills the ammunition, so the search sees the counters as they stand.
    const std::uint16_t current = ps.offhand_weapon;
    if (current == 0) {
      ps.offhand_weapon = static_cast<std::uint16_t>(w);
    } else if (rounds(table, inv, current) <= 0) {
      const std::uint16_t full = first_offhand_of_class(table, inv, ps, table.def(current).offhand_class);
      ps.offhand_weapon = full != 0 ? full : static_cast<std::uint16_t>(w);
    }
    return true;
  }
  // The alternate modes come with the weapon; table numbers keep the walk inside the sets.
  for (std::uint32_t a = def.alt_weapon; table.contains(a) && !inv.held.has(a); a = table.def(a).alt_weapon) {
    inv.held.set(a);
    inv.needs_rechamber.clear(a);
    inv.model_options[a] = option;
  }
  return true;
}

bool give_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option) {
  if (!add_weapon(table, inv, ps, w, option)) return false;
  fill_ammo(table, inv, ps, w, option);
  return true;
}

// With keep_shared the ammunition counters are cut as well; without it they stay untouched.
bool take_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, bool keep_shared) {
  if (!inv.held.has(w)) return false;
  inv.held.clear(w);
  const WeaponDef& def = table.def(w);
  if (keep_shared) {
    // The other holders of the ammunition keep what their own limits allow.
    std::int32_t& stock = inv.stock[def.ammo_index];
    // w has already left the held set at this point, so the limit is asked for without it.
    stock = std::min(stock, max_ammo(table, inv, w, w));
    inv.clip[def.clip_index] = 0;
  }
  // Clearing each mode on the way ends the walk even if the alternates form a ring: it stops at w
  // or at a mode no longer held.
  for (std::uint32_t a = def.alt_weapon; a != w && inv.held.has(a); a = table.def(a).alt_weapon) {
    inv.held.clear(a);
    if (keep_shared) {
      inv.stock[table.def(a).ammo_index] = 0;
      inv.clip[table.def(a).clip_index] = 0;
    }
  }
  if (ps.weapon == w) ps.weapon = 0;
  if (inv.spawn_weapon == w) inv.spawn_weapon = 0;
  return true;
}

void take_all_weapons(const WeaponTable& table, Inventory& inv, PlayerState& ps) {
  ps.weapon = 0;
  for (std::uint32_t w = 1; w <= table.count(); ++w) take_weapon(table, inv, ps, w, true);
}

bool take_if_empty(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  // A weapon with remote detonation stays held even with no rounds left.
  if (!inv.held.has(w) || !def.clip_only || def.remote_detonate) return false;
  if (inv.clip[def.clip_index] != 0 || inv.stock[def.ammo_index] != 0) return false;
  return take_weapon(table, inv, ps, w, false);
}

Choice next_weapon(const WeaponTable& table, const Inventory& inv, std::uint32_t cur, std::uint32_t req,
                   bool forward, bool need_ammo) {
  const auto n = static_cast<std::uint32_t>(table.count());
  if (n < 2) return {};
  const WeaponDef& current = table.def(cur);
  // An alternate mode leads only to its own alt_weapon, or to 0 when that is not held; the walk
  // below is not tried.
  if (current.inventory_type == InventoryType::AltMode) {
    return {true, inv.held.has(current.alt_weapon) ? current.alt_weapon : std::uint16_t{0}};
  }
  if (is_offhand_or_item(current) && inv.held.has(req)) return {true, static_cast<std::uint16_t>(req)};

  const std::uint32_t start = std::max(cur, 1u);
  std::uint32_t c = start;
  // A stale number past the table never comes round again; the walk ends after one lap.
  for (std::uint32_t steps = 0; steps < n; ++steps) {
    // Weapon numbers run from 1 to n, so the step goes through a ring that counts from 0. With n =
    // 5, forward takes 5 to 5 % 5 + 1 = 1, and backward takes 1 to (1 + 5 - 2) % 5 + 1 = 5. Adding
    // n first keeps the unsigned value from dropping below 0.
    c = forward ? c % n + 1 : (c + n - 2) % n + 1;
    if (c == start) break;
    if (is_held_primary(table, inv, c) && (!need_ammo || has_rounds(table, inv, c))) {
      return {true, static_cast<std::uint16_t>(c)};
    }
  }
  return {};
}

Choice switch_target(const WeaponTable& table, const Inventory& inv, bool active, std::uint32_t cur, bool keep,
                     std::uint32_t req, bool forward, bool need_ammo) {
  if (!active) return {};
  // Empty hands are handled before `keep` is looked at, so it holds back a switch only when a
  // weapon is in hand.
  if (cur == 0) {
    if (inv.held.has(req)) return {true, static_cast<std::uint16_t>(req)};
    return next_weapon(table, inv, 0, req, forward, need_ammo);
  }
  if (keep) return {};
  return next_weapon(table, inv, cur, req, forward, need_ammo);
}

// The weapon's own alternate wins without a check that it is held. Otherwise the walk looks for a
// held primary that has an alternate, and returns that alternate, not the primary.
std::uint16_t alt_weapon_for(const WeaponTable& table, const Inventory& inv, std::uint32_t w) {
  if (const std::uint16_t alt = table.def(w).alt_weapon; alt != 0) return alt;
  const auto n = static_cast<std::uint32_t>(table.count());
  if (n < 2) return 0;
  const std::uint32_t start = std::max(w, 1u);
  // The second lap drops the ammunition test, so an empty weapon is chosen only when no loaded one
  // qualifies.
  for (const bool need_ammo : {true, false}) {
    std::uint32_t b = start;
    for (std::uint32_t steps = 0; steps < n; ++steps) {
      b = b % n + 1;
      const WeaponDef& def = table.def(b);
      if (is_held_primary(table, inv, b) && def.alt_weapon != 0 && (!need_ammo || has_rounds(table, inv, b))) {
        return def.alt_weapon;
      }
      // Checked after the candidate, so the starting weapon gets its turn last.
      if (b == start) break;
    }
  }
  return 0;
}

std::uint16_t first_offhand_of_class(const WeaponTable& table, const Inventory& inv, const PlayerState& ps,
                                     OffhandClass offhand_class) {
  // An override of 1 or more lets an empty weapon match; either way the lowest number wins.
  const bool ignore_ammo = ps.offhand_override >= 1;
  for (std::uint32_t w = 1; w <= table.count(); ++w) {
    if (!inv.held.has(w) || table.def(w).offhand_class != offhand_class) continue;
    if (ignore_ammo || rounds(table, inv, w) > 0) return static_cast<std::uint16_t>(w);
  }
  return 0;
}

std::uint32_t primary_count(const WeaponTable& table, const Inventory& inv) {
  std::uint32_t count = 0;
  // is_held_primary tests the held set first, so a number that is not held never reaches the
  // table.
  for (std::uint32_t w = 1; w <= kLastWeapon; ++w) count += is_held_primary(table, inv, w) ? 1 : 0;
  return count;
}

bool holds_two_primaries(const WeaponTable& table, const Inventory& inv) { return primary_count(table, inv) > 1; }

bool can_take_weapon(const WeaponTable& table, const Inventory& inv, std::uint8_t secondary_class, bool frag_ok,
                     bool need_room, std::uint32_t w) {
  const WeaponDef& def = table.def(w);
  // Flash needs class 1 and smoke class 0, so another value refuses both. These tests come first,
  // so neither frag_ok nor free room can bypass them.
  if (def.offhand_class == OffhandClass::Flash && secondary_class != 1) return false;
  if (def.offhand_class == OffhandClass::Smoke && secondary_class != 0) return false;
  if (frag_ok && def.offhand_class == OffhandClass::Primary) return true;
  if (!need_room) return !inv.held.has(w);
  if (!shares_ammo(table, inv, w)) return false;
  if (def.ammo_name.empty()) return true;
  // Weapons with the same ammo_index draw on one stock, so room under the limit of a single one is
  // enough.
  for (std::uint32_t x = 1; x <= table.count(); ++x) {
    if (table.def(x).ammo_index == def.ammo_index && stock_room(table, inv, x) > 0) return true;
  }
  return false;
}

bool can_take_item(const WeaponTable& table, const Inventory& inv, const PlayerState& ps, bool frag_ok,
                   std::uint8_t owner_kind, std::uint32_t owner_num, bool need_room, std::uint32_t w) {
  if ((ps.weapon_flags & kWeaponUseBlocked) != 0 || (ps.move_flags & kStandForced) != 0) return false;
  // The number counts only for a client owner; the same number with another owner kind does not
  // refuse the item.
  if (owner_kind == kOwnerClient && owner_num == ps.client_num) return false;
  if (can_take_weapon(table, inv, ps.offhand_secondary, frag_ok, need_room, w)) return true;
  // A weapon refused for itself can still be taken for its alternate mode, for instance when only
  // that one has room for ammunition.
  const std::uint16_t alt = table.def(w).alt_weapon;
  return alt != 0 && can_take_weapon(table, inv, ps.offhand_secondary, frag_ok, need_room, alt);
}

std::uint8_t pickup_hint(const WeaponTable& table, const Inventory& inv, std::uint32_t cur, std::uint32_t w) {
  if (inv.held.has(w)) return 0;
  if (is_offhand_or_item(table.def(cur)) && !is_offhand_or_item(table.def(w)) && holds_two_primaries(table, inv)) {
    return 0;
  }
  // 0 means no hint, and weapon numbers are shifted by 4: weapon 10 gives 14.
  return static_cast<std::uint8_t>(w + 4);
}

}  // namespace sim::weapon::inventory

namespace sim::weapon::weapon_pickup {

bool within_reach(const std::array<float, 3>& position, const std::array<float, 3>& item) {
  // Positive when the position is above the item. The item may thus lie up to 88 units above the
  // position but only 18 below it, with both limits included.
  const float rise = position[2] - item[2];
  return std::fabs(position[0] - item[0]) <= 36.0f && std::fabs(position[1] - item[1]) <= 36.0f && rise >= -88.0f &&
         rise <= 18.0f;
}

}  // namespace sim::weapon::weapon_pickup
