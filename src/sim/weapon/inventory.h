// The rules of one player's inventory: how much ammunition fits, how it is added, given and dropped, which
// weapons are held and which one comes next, and the network form. Every operation reads definitions
// through the weapon table's rule, so weapon 0 or a stale number reads the default definition and never
// fails. Of the player state they touch only the current weapon, the current offhand and the fields the
// pickup rules read.
//
//   inventory::give_weapon(table, inv, ps, weapon_table::weapon_index(table, "rifle_mp"), 0);  // with ammunition
//   inventory::max_ammo(table, inv, w, 0);  // the stock limit of w's ammunition
#pragma once

#include <array>
#include <cstdint>

#include "sim/state/inventory.h"
#include "sim/state/inventory_words.h"
#include "sim/state/player_state.h"
#include "sim/weapon/table.h"

namespace sim::weapon {

using state::Inventory;
using state::InventoryWords;
using state::PlayerState;

namespace inventory {

void clear(Inventory& inv);

std::int32_t max_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w, std::uint32_t skip);
// Rounds that still fit into w's ammunition; negative when over the limit.
std::int32_t stock_room(const WeaponTable& table, const Inventory& inv, std::uint32_t w);
// How much of its start ammunition w still lacks.
std::int32_t ammo_room(const WeaponTable& table, const Inventory& inv, std::uint32_t w);
// Adds rounds to w's stock, and into its clip when asked or when the weapon has only a clip; gives a
// clip-only weapon. Returns the net change of clip plus stock.
std::int32_t add_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w,
                      std::uint8_t option, std::int32_t amount, bool fill_clip);
// Gives w and its alt-weapon chain their start ammunition.
void fill_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option);
void refill_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w);
void give_max_ammo(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w);
void set_clip_ammo(const WeaponTable& table, Inventory& inv, std::uint32_t w, std::int32_t rounds);
void set_stock_ammo(const WeaponTable& table, Inventory& inv, std::uint32_t w, std::int32_t rounds);
bool has_any_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w);
// Some held weapon, w included, uses w's ammunition type.
bool shares_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w);
bool drop_has_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w);

// What a dropped weapon takes along: for the weapon and for its alt weapon, the clip, the stock beyond what
// the other holders keep, and the number. A missing weapon reads clip -1, excess 0, number 0.
struct DropAmmo {
  std::int32_t clip = -1;
  std::int32_t excess = 0;
  std::uint16_t weapon = 0;
  std::int32_t alt_clip = -1;
  std::int32_t alt_excess = 0;
  std::uint16_t alt_weapon = 0;
  bool operator==(const DropAmmo&) const = default;
};
DropAmmo drop_ammo(const WeaponTable& table, const Inventory& inv, std::uint32_t w);

InventoryWords pack(const Inventory& inv);
// Weapon 0 is never a member, whatever the words say.
Inventory unpack(const InventoryWords& words);

// Giving and taking.
bool add_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option);
bool give_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, std::uint8_t option);
bool take_weapon(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w, bool keep_shared);
void take_all_weapons(const WeaponTable& table, Inventory& inv, PlayerState& ps);
// Takes a clip-only weapon whose rounds are gone; true when it did.
bool take_if_empty(const WeaponTable& table, Inventory& inv, PlayerState& ps, std::uint32_t w);

// Choosing.
struct Choice {
  bool found = false;
  std::uint16_t weapon = 0;
  bool operator==(const Choice&) const = default;
};
Choice next_weapon(const WeaponTable& table, const Inventory& inv, std::uint32_t cur, std::uint32_t req,
                   bool forward, bool need_ammo);
Choice switch_target(const WeaponTable& table, const Inventory& inv, bool active, std::uint32_t cur, bool keep,
                     std::uint32_t req, bool forward, bool need_ammo);
std::uint16_t alt_weapon_for(const WeaponTable& table, const Inventory& inv, std::uint32_t w);
std::uint16_t first_offhand_of_class(const WeaponTable& table, const Inventory& inv, const PlayerState& ps,
                                     OffhandClass offhand_class);
std::uint32_t primary_count(const WeaponTable& table, const Inventory& inv);
bool holds_two_primaries(const WeaponTable& table, const Inventory& inv);

// Item pickups. `owner_kind` 1 with the player's own client number marks an item the player dropped.
bool can_take_item(const WeaponTable& table, const Inventory& inv, const PlayerState& ps, bool frag_ok,
                   std::uint8_t owner_kind, std::uint32_t owner_num, bool need_room, std::uint32_t w);
bool can_take_weapon(const WeaponTable& table, const Inventory& inv, std::uint8_t secondary_class, bool frag_ok,
                     bool need_room, std::uint32_t w);
// The use hint of a weapon item in reach: 0 for none, else the low byte of w + 4.
std::uint8_t pickup_hint(const WeaponTable& table, const Inventory& inv, std::uint32_t cur, std::uint32_t w);

}  // namespace inventory

namespace weapon_pickup {
// The item-touch test around the player's origin: 36 units either way across, from 18 below to 88 above.
bool within_reach(const std::array<float, 3>& position, const std::array<float, 3>& item);
}  // namespace weapon_pickup

}  // namespace sim::weapon
