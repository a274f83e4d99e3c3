// A player factory for tests of the game rules (header only, included by *_test.cpp files only): puts
// humans or bots in game and playing at given places on the server fixture's started map, with the player
// entity shaped, solid, damageable and linked, as a spawn leaves them.
//
//   ServerFixture f;
//   f.start_map();
//   const auto shooter = testing::place_player(f, 0, {.origin = {0, 0, 0}});
//   const auto target = testing::place_player(f, 1, {.bot = true, .origin = {200, 0, 0}, .team = 2});
#pragma once

#include <cstdint>

#include "server/client.h"
#include "server/game/entity.h"
#include "server/server_fixture_for_tests.h"

namespace server::game::testing {

struct PlayerSpec {
  bool bot = false;
  Vec3 origin{};
  std::uint8_t team = GameClient::kTeamNone;
  float yaw = 0.0f;
  std::int32_t health = 100;
  std::uint32_t move_flags = 0;  // 0x1 prone, 0x2 crouched
  float maxs_z = 70.0f;          // 30 and 50 give the prone and crouched boxes
};

inline std::uint16_t place_player(server::testing::ServerFixture& f, std::uint16_t number, const PlayerSpec& spec) {
  GameClient& client = spec.bot ? f.bot_in_game(number) : f.client_in_game(number);
  client.session_state = GameClient::kPlaying;
  client.team = spec.team;
  client.ps.move_type = static_cast<std::uint8_t>(PlayerType::Normal);
  client.ps.move_flags = spec.move_flags;
  client.ps.view_angles[1] = spec.yaw;
  for (int axis = 0; axis < 3; ++axis) client.ps.origin[axis] = spec.origin[axis];
  client.origin = spec.origin;
  GameEntity& entity = f.server->level.entities.at(number);
  entity.origin = spec.origin;
  entity.mins = client::kPlayerMins;
  entity.maxs = {client::kPlayerMaxs[0], client::kPlayerMaxs[1], spec.maxs_z};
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
