/*
 * Puts players, entities and weapon tables into a server fixture directly, so rule tests can start
 * from a chosen situation. A player's data lives in its client record, its player state and its
 * entity, and place_player writes all three so that they agree. Weapons are looked up by name in
 * the server's table, so use_weapons must run before a player is placed with weapons from it.
 */
#include "server/game/testing/players.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace server::game::testing {

void use_weapons(server::testing::ServerFixture& f, const std::vector<testkit::WeaponRecord>& records) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone;
  for (const testkit::WeaponRecord& record : records) zone.push_back(record.shared());
  auto table = sim::weapon::weapon_table::build_from_list(zone);
  // A failed assertion returns from this function only: the server keeps its former table and the
  // calling test carries on.
  ASSERT_TRUE(table.has_value());
  f.server->weapons = std::move(*table);
}

std::uint16_t place_player(server::testing::ServerFixture& f, std::uint16_t number, const PlayerSpec& spec) {
  GameClient& client = spec.bot ? f.bot_in_game(number) : f.client_in_game(number);
  client.session_state = GameClient::kPlaying;
  client.team = spec.team;
  client.ps.move_type = static_cast<std::uint8_t>(PlayerType::Normal);
  client.ps.move_flags = spec.move_flags;
  float maxs_z = spec.maxs_z;
  if (spec.stance) {
    // The stance value indexes the table, so the rows must keep the enum's order. A stance
    // overrides move_flags and maxs_z from the spec: Prone gives view height 11, move flags 0x1
    // and a box top of 30.
    const StanceRow& row = kStanceRows[static_cast<std::size_t>(*spec.stance)];
    client.ps.view_height_target = row.view_height_target;
    client.ps.view_height = static_cast<float>(row.view_height_target);
    client.ps.move_flags = row.move_flags;
    client.ps.player_flags = row.player_flags;
    maxs_z = row.maxs_z;
  }
  client.ps.view_angles[1] = spec.yaw;
  for (int axis = 0; axis < 3; ++axis) {
    client.ps.origin[axis] = spec.origin[axis];
    client.ps.velocity[axis] = spec.velocity[axis];
    client.command.angles[axis] = spec.command_angles[axis];
  }
  client.origin = spec.origin;
  client.buttons = spec.buttons;
  client.command.buttons = spec.buttons;
  for (const std::string_view name : spec.weapons) {
    const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(f.server->weapons, name);
    // Index 0 means the name was not found. EXPECT is used because gtest's ASSERT macros cannot
    // return from a function with a result.
    EXPECT_NE(weapon, 0) << "no weapon " << name << " in the server's table";
    sim::weapon::inventory::give_weapon(f.server->weapons, client.inventory, client.ps, weapon, 0);
  }
  GameEntity& entity = f.server->level.entities.at(number);
  entity.origin = spec.origin;
  entity.mins = client::kPlayerMins;
  entity.maxs = {client::kPlayerMaxs[0], client::kPlayerMaxs[1], maxs_z};
  entity.contents = kBodyContents;
  entity.takes_damage = 1;
  entity.health = spec.health;
  // The mark is one past the highest number in use: player 3 needs at least 4. Taking the maximum
  // keeps it from dropping when a lower number is placed later.
  f.server->level.entity_high_water = std::max<std::uint64_t>(f.server->level.entity_high_water, number + 1u);
  // Linking comes last, once the origin, box and contents it should reflect are in place.
  link_entity(f.server->level, *f.game, number);
  return number;
}

std::uint16_t place_entity(server::testing::ServerFixture& f, const Vec3& origin, std::int32_t health,
                           std::string_view classname) {
  GameEntity entity = new_entity(EntityKind::General, classname);
  entity.origin = origin;
  entity.mins = {-8.0f, -8.0f, -8.0f};
  entity.maxs = {8.0f, 8.0f, 8.0f};
  entity.health = health;
  entity.takes_damage = 1;
  const auto number = spawn_entity(f.server->level, std::move(entity));
  EXPECT_TRUE(number.has_value());
  // A failed spawn is reported by the expectation above and returns 0, which is also a valid
  // player number.
  return number.value_or(0);
}

}  // namespace server::game::testing
