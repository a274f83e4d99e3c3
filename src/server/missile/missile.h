// Missiles and grenades: game entities that carry a missile record. Launching fills the record and the
// entity (rockets fly linearly or are moved by the runner, grenades fall under gravity with a fuse); the
// per-frame missile runner steps them and uses the impact trace and the climb rule here.
//
//   auto n = missile::launch_rocket(ctx, weapons, {.owner = client, .weapon = w, .start = muzzle, .direction = d});
//   if (!n) server::queue_print(...n.error()...);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/game/context.h"
#include "server/game/entity.h"
#include "sim/trajectory.h"
#include "sim/weapon/table.h"

namespace server {

struct MissileRecord {
  sim::weapon::WeaponDef weapon_def;
  std::optional<std::uint16_t> owner;        // credited with kills
  std::optional<std::uint16_t> rest_entity;  // what a grenade came to rest on
  sim::world::Trajectory pos;  // a guided rocket's duration word becomes 1 once its climb is over
  sim::world::Trajectory apos;
  std::int32_t explode_time = 0;  // level time; 0: at once
  std::int32_t steer_time = 0;    // level time from which the runner steers a non-linear rocket
  Vec3 rest_normal{};
  std::uint32_t clip_mask = 0x2806891;
  Vec3 destabilise{};
  std::int32_t activation_delay = 0;  // ms
  std::int32_t launch_time = 0;
  float acceleration = 0.0f;
  std::uint16_t weapon = 0;
  std::uint8_t is_rocket = 0;
  std::uint8_t bounces = 0;
  std::uint8_t team = 0;
  std::uint8_t surface = 0;
};

namespace missile {

inline constexpr std::uint32_t kClipMask = 0x2806891;
inline constexpr std::uint32_t kRocketOwnerFlag = 0x20000;
inline constexpr std::int32_t kLongestFlightMs = 60000;
inline constexpr std::int32_t kUnfusedMs = 30000;

struct RocketLaunch {
  std::uint16_t owner = 0;
  std::uint16_t weapon = 0;
  Vec3 start{};
  Vec3 direction{};
};

struct GrenadeLaunch {
  std::uint16_t client = 0;
  std::uint16_t weapon = 0;
  Vec3 start{};
  Vec3 velocity{};
  Vec3 inherited{};
  bool tumble = false;
  std::int32_t fuse_ms = 0;  // below 0: at once; 0: the weapon's own rule
  // Whose grenade the player state says the client holds (kNoEntity: none).
  std::uint16_t grenade_owner = kNoEntity;
};

// The steer offset of a launch: clamp(trunc(85 - 35 * speed / 600), 20, 50) ms.
std::int32_t steer_offset(float speed);

// The new entity's number, or "unknown weapon {}" or spawn_entity's text.
std::expected<std::uint16_t, std::string> launch_rocket(game::GameContext& ctx, const sim::weapon::WeaponTable& weapons,
                                                        const RocketLaunch& launch);
// Notifies "grenade_fire" on the owner when the weapon arms at once.
std::expected<std::uint16_t, std::string> launch_grenade(game::GameContext& ctx, const sim::weapon::WeaponTable& weapons,
                                                         const GrenadeLaunch& launch);

game::GameTrace trace_impact(const game::GameContext& ctx, std::uint32_t clip_mask, std::uint16_t missile,
                             const Vec3& start, const Vec3& end);

// The vertical acceleration of a guided rocket toward a target offset (forward, lateral, height) at the
// given horizontal speed; ends a climbing rocket's climb in its record.
float limit_speed(MissileRecord& record, const Vec3& offset, float horizontal_speed);

}  // namespace missile

namespace game {
// Precaches a model for setmodel and the map's entities; inline brush models ("*N") are left alone. A
// failure is one "setmodel: " line in the queued console prints.
void register_model(Server& server, std::string_view name);
}  // namespace game

}  // namespace server
