// Turrets: map or script entities that carry a bullet weapon of the turret class. A turret is set up from
// its spawn keys and weapon, may be used by one player at a time who stands in its yaw arc on the ground
// with no grenade in hand, holds its user's view in its arcs and gives the user back his place and stance
// when the use ends (also when the turret is freed). Mounting at the model's tag_player and firing from its
// tag_flash run every frame of a use, through the turret user's per-frame step.
//
//   if (auto error = game::spawn_turret(server, triggers, number, pairs)) return error;
//   if (game::turret_usable(server, turret, client)) game::turret_start_use(server, turret, client);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/core/entity_string.h"
#include "server/game/trigger_calls.h"
#include "server/core/server.h"

namespace server {

struct TurretInfo {
  bool has_use_hint = false;
  std::uint8_t use_hint = 0;
  bool has_second_hint = false;
  std::uint8_t second_hint = 0;
  float top_arc = 0.0f;     // 0 or negative: pitch up
  float right_arc = 0.0f;   // 0 or negative
  float bottom_arc = 0.0f;  // 0 or positive
  float left_arc = 0.0f;    // 0 or positive
  std::uint16_t in_use = 0;
  std::uint16_t user = 0;
  std::int32_t stance_kind = 0;  // 1 and 2 select one mounted stance bit, anything else both
  float player_spread = 0.0f;
  Vec3 saved_origin{};
  std::int32_t fire_timer = 0;  // ms until the next shot may fire
  Vec3 pose{};                  // the aim angles the tags are placed with
  std::uint8_t saved_stance_valid = 0;
  std::uint8_t saved_stance = 0;  // 0 stand, 1 crouch, 2 prone
  std::uint16_t weapon = 0;
  std::uint8_t trigger_held = 0;
};

inline constexpr std::uint32_t kTurretContents = 0x200000;
inline constexpr Vec3 kTurretMins = {-32.0f, -32.0f, 0.0f};
inline constexpr Vec3 kTurretMaxs = {32.0f, 32.0f, 56.0f};
// The player-state entity flags of a mounted stance.
inline constexpr std::uint32_t kTurretStanceBits = 0x300;

namespace game {

// Gives the entity its turret record from the keys (weaponinfo, the four arcs, playerSpread) and the
// weapon's defaults; the error texts name the weapon.
std::optional<std::string> spawn_turret(Server& server, TriggerCalls& triggers, std::uint16_t entity,
                                        const SpawnPairs& keys);

// Whether the horizontal direction from origin to point lies within the arc that runs from yaw + arc_a over
// |arc_a| + |arc_b| degrees. The turret use check passes its yaw, right and left limits, the turret's origin
// as the point and the player's as the origin.
bool within_yaw_arc(float yaw, float arc_a, float arc_b, const Vec3& point, const Vec3& origin);

bool turret_usable(const Server& server, std::uint16_t turret, std::uint16_t client);
void turret_start_use(Server& server, std::uint16_t turret, std::uint16_t client);
// Ends the use; with restore the user goes back where he stood, in his old stance.
void turret_dismount(Server& server, std::uint16_t turret, bool restore);

}  // namespace game
}  // namespace server
