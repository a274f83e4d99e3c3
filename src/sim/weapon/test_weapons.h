// Weapon tables for the weapon tests, built the way a map start builds them: from zone records.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace sim::weapon {

inline WeaponTable table_of(const std::vector<testkit::WeaponRecord>& records) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone;
  for (const auto& r : records) zone.push_back(r.shared());
  auto table = weapon_table::build_from_list(zone);
  EXPECT_TRUE(table.has_value());
  return table ? std::move(*table) : WeaponTable{};
}

inline std::uint16_t number_of(const WeaponTable& table, std::string_view name) {
  const std::uint16_t n = weapon_table::weapon_index(table, name);
  EXPECT_NE(n, 0) << name;
  return n;
}

// One player's inventory and player state against a table, with its weapons named.
struct Player {
  explicit Player(const WeaponTable& weapons) : table(weapons) {}

  const WeaponTable& table;
  Inventory inv;
  PlayerState ps;

  std::uint16_t n(std::string_view name) const { return number_of(table, name); }
  bool holds(std::string_view name) const { return inv.held.has(n(name)); }
  void hold(std::string_view name) { inv.held.set(n(name)); }
  std::int32_t& stock(std::string_view name) { return inv.stock[table.def(n(name)).ammo_index]; }
  std::int32_t& clip(std::string_view name) { return inv.clip[table.def(n(name)).clip_index]; }
  bool give(std::string_view name, std::uint8_t option = 0) {
    return inventory::give_weapon(table, inv, ps, n(name), option);
  }
};

}  // namespace sim::weapon
