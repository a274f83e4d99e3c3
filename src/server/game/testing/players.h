// A player factory for tests of the game rules (header only, included by *_test.cpp files only): puts
// humans or bots in game and playing at given places on the server fixture's started map, with the player
// entity shaped, solid, damageable and linked, as a spawn leaves them: a team, a stance, a velocity, the
// latest command's buttons and angles, and weapons from the server's weapon table (with their ammunition).
//
//   ServerFixture f;
//   f.start_map();
//   const auto shooter = testing::place_player(f, 0, {.origin = {0, 0, 0}, .weapons = {"rifle_mp"}});
//   const auto target = testing::place_player(f, 1, {.bot = true, .origin = {200, 0, 0}, .team = 2,
//                                                    .stance = Stance::Prone});
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/client.h"
#include "server/game/entity.h"
#include "server/core/testing/server_fixture.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game::testing {

enum class Stance : std::uint8_t { Stand, Crouch, Prone };

struct PlayerSpec {
  bool bot = false;
  Vec3 origin{};
  std::uint8_t team = GameClient::kTeamNone;
  float yaw = 0.0f;
  std::int32_t health = 100;
  std::uint32_t move_flags = 0;  // 0x1 prone, 0x2 crouched
  float maxs_z = 70.0f;          // 30 and 50 give the prone and crouched boxes
  // Sets the view height, the movement and entity flags and the box together (over the two above).
  std::optional<Stance> stance = std::nullopt;
  Vec3 velocity{};
  std::uint32_t buttons = 0;  // of the current command
  std::array<std::uint32_t, 3> command_angles{};  // 16-bit angle codes of the latest command
  std::vector<std::string_view> weapons = {};     // given in order, with their start ammunition
};

struct StanceRow {
  std::int32_t view_height_target;
  std::uint32_t move_flags;
  std::uint32_t player_flags;
  float maxs_z;
};
inline constexpr StanceRow kStanceRows[] = {{60, 0, 0, 70.0f}, {40, 0x2, 0x4, 50.0f}, {11, 0x1, 0x8, 30.0f}};

// Gives the server a weapon table built from the records, as a map start does from its zones.
inline void use_weapons(server::testing::ServerFixture& f, const std::vector<testkit::WeaponRecord>& records) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone;
  for (const testkit::WeaponRecord& record : records) zone.push_back(record.shared());
  auto table = sim::weapon::weapon_table::build_from_list(zone);
  ASSERT_TRUE(table.has_value());
  f.server->weapons = std::move(*table);
}

inline std::uint16_t place_player(server::testing::ServerFixture& f, std::uint16_t number, const PlayerSpec& spec) {
  GameClient& client = spec.bot ? f.bot_in_game(number) : f.client_in_game(number);
  client.session_state = GameClient::kPlaying;
  client.team = spec.team;
  client.ps.move_type = static_cast<std::uint8_t>(PlayerType::Normal);
  client.ps.move_flags = spec.move_flags;
  float maxs_z = spec.maxs_z;
  if (spec.stance) {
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
  f.server->level.entity_high_water = std::max<std::uint64_t>(f.server->level.entity_high_water, number + 1u);
  link_entity(f.server->level, *f.game, number);
  return number;
}

// A general entity (a script model unless named otherwise) spawned at a place, damageable with `health`.
inline std::uint16_t place_entity(server::testing::ServerFixture& f, const Vec3& origin, std::int32_t health = 100,
                                  std::string_view classname = "script_model") {
  GameEntity entity = new_entity(EntityKind::General, classname);
  entity.origin = origin;
  entity.mins = {-8.0f, -8.0f, -8.0f};
  entity.maxs = {8.0f, 8.0f, 8.0f};
  entity.health = health;
  entity.takes_damage = 1;
  const auto number = spawn_entity(f.server->level, std::move(entity));
  EXPECT_TRUE(number.has_value());
  return number.value_or(0);
}

}  // namespace server::game::testing
