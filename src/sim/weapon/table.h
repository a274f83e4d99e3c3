// The weapon table of a loaded map: every weapon definition sorted by name and numbered from 1 (0 is
// "none"), with the ammunition types, clip types and shared ammunition pools numbered beside them. Weapons,
// inventories, player states and network fields name weapons and ammunition only by these numbers, so the
// server and the client build the same table from the same zone records. Lookups never fail: an unknown
// name gives 0, an unknown number the default definition or "none".
//
// Beside it: the checked definitions (info.h) with their view parameters (view_params.h), the inventory and
// ammunition rules with giving, taking and choosing weapons (inventory.h), the reload rule (reload.h), and
// the weapon states and events (events.h).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/weapon/info.h"

namespace sim::weapon {

inline constexpr std::size_t kMaxWeapons = 255;
inline constexpr std::size_t kMaxAmmoTypes = 128;  // type 0 ("none") included; the same for clip types

struct WeaponTableError {
  enum class Kind : std::uint8_t { TooManyWeapons, TooManyAmmoTypes, TooManyClipTypes };
  Kind kind;
  std::size_t count;
  // "TooManyWeapons (300)"; callers put "weapon table: " before it.
  std::string text() const;
  bool operator==(const WeaponTableError&) const = default;
};

struct MissingAlt {
  std::string weapon;
  std::string alt;
  bool operator==(const MissingAlt&) const = default;
};

struct WeaponTable {
  std::vector<WeaponDef> weapons;   // weapon n is weapons[n - 1]
  std::vector<std::string> names;   // lower-case copies, the search index
  std::vector<std::int32_t> pool_caps;  // by pool number
  std::vector<MissingAlt> missing_alts;
  WeaponDef default_def = weapon_info::default_def();
  std::uint32_t ammo_type_count = 1;  // types plus "none"
  std::uint32_t clip_type_count = 1;

  std::size_t count() const { return weapons.size(); }
  // The definition of weapon n, or the default definition for 0 and any number past the table.
  const WeaponDef& def(std::uint32_t n) const { return n >= 1 && n <= weapons.size() ? weapons[n - 1] : default_def; }
  bool contains(std::uint32_t n) const { return n >= 1 && n <= weapons.size(); }
};

namespace weapon_table {

std::expected<WeaponTable, WeaponTableError> build(std::vector<WeaponDef> defs);
std::expected<WeaponTable, WeaponTableError> build_from_list(
    std::span<const std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone);

// Stable sort by lower-cased name, then the first of each run of equal names (ASCII case ignored) stays.
void sort_and_dedup(std::vector<WeaponDef>& defs);
std::vector<std::string> lower_names(std::span<const WeaponDef> defs);
void resolve_alt_weapons(WeaponTable& table);

std::string_view weapon_name(const WeaponTable& table, std::uint16_t index);
std::uint16_t weapon_index(const WeaponTable& table, std::string_view name);

}  // namespace weapon_table
}  // namespace sim::weapon
