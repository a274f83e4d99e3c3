// A player factory for tests of the game rules (included by *_test.cpp files only): puts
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
void use_weapons(server::testing::ServerFixture& f, const std::vector<testkit::WeaponRecord>& records);

std::uint16_t place_player(server::testing::ServerFixture& f, std::uint16_t number, const PlayerSpec& spec);

// A general entity (a script model unless named otherwise) spawned at a place, damageable with `health`.
std::uint16_t place_entity(server::testing::ServerFixture& f, const Vec3& origin, std::int32_t health = 100,
                           std::string_view classname = "script_model");

}  // namespace server::game::testing
