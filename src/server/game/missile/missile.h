// Missiles and grenades: game entities that carry a missile record. Launching fills the record and the
// entity (rockets fly linearly, moved by the runner or guided; grenades fall or tumble under gravity with a
// fuse); once a frame game::run_missile flies each one (motor, drift, wobble, attractors, homing, top
// attack), moves it through water and glass, lets a grenade settle, and bounces, duds or explodes it where
// it strikes. game::register_model, the precache behind setmodel, lives here too.
//
//   auto n = missile::launch_rocket(ctx, weapons, {.owner = client, .weapon = w, .start = muzzle, .direction = d});
//   if (!n) server::queue_print(...n.error()...);
//   game::run_missile(ctx, n);  // the entity run, every frame
//
// The record is owned by its entity and moved out for a run and back afterwards, never copied.
//
// testing/range.h flies them on the test kit's missile range.
//
// Belongs to the game rules (src/server/game/): above the entity side and temporary events, below weapon fire and the
// script host.
#pragma once

#include <array>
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
  std::uint8_t surface = 0;  // of the last impact, at most 28
  std::optional<std::uint16_t> guidance_target;  // missile_settarget
  Vec3 guidance_offset{};
  float travelled = 0.0f;  // kept when the weapon has an arming distance; a dud's is -1e10
  std::int32_t wobble_period = 0;  // ms to the next wobble step
  std::uint8_t top_attack_stage = 0;  // 0 before the climb, 1 climbing, 2 diving
};

namespace missile {

inline constexpr std::uint32_t kClipMask = 0x2806891;
inline constexpr std::uint32_t kRocketOwnerFlag = 0x20000;
// Entity flags: a stable missile neither wobbles nor feels attractors; wobbling is set at its first step.
inline constexpr std::uint32_t kStableMissileFlag = kRocketOwnerFlag;
inline constexpr std::uint32_t kWobblingFlag = 0x10000;
inline constexpr std::uint32_t kGrenadeTouchFlag = 0x4000;
inline constexpr std::uint32_t kAttractorFlag = 0x1000000;
inline constexpr std::uint32_t kWaterContents = 0x20;
inline constexpr std::uint8_t kGlassSurface = 9;
inline constexpr std::uint8_t kWaterSurface = 20;
inline constexpr std::uint32_t kSkySurfaceFlag = 0x4;
inline constexpr std::uint8_t kMaxSurface = 28;
inline constexpr float kDudDistance = -10000000000.0f;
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

// The bounce of a grenade (or slow rocket) whose move hit something: reflects and damps the velocity,
// comes to rest on a floor (or anything, when sticky) and raises the bounce event.
void grenade_think(game::GameContext& ctx, std::uint16_t entity, MissileRecord& record, const game::GameTrace& trace);
// The timed explosion: "explode", the visible part, radius damage, flash, "death"; then the entity is freed,
// at once or, while script calls are pending, after them.
void explode(game::GameContext& ctx, std::uint16_t entity, MissileRecord& record);
// The visible part of an explosion: a smoke entity, or the explosion event (and, for kind 4, the dud).
void smoke_explode(game::GameContext& ctx, const MissileRecord& record, const Vec3& point, const Vec3& normal,
                   std::uint8_t surface);
// Explodes the entity's missile now (script detonate); nothing for a free entity or one without a record.
void detonate(game::GameContext& ctx, std::uint16_t entity);

// The horizontal steering acceleration of direct homing toward a target `along` ahead and `cross` aside.
std::array<float, 2> homing_steer(float projectile_speed, float max_acceleration, const std::array<float, 2>& lateral,
                                  float along, float cross, float horizontal_speed);
// The pull of the level's attractors and repulsors on a rocket at `position` flying `velocity` (its
// projectile speed `speed` along its heading): the new velocity, the same one when nothing pulls.
Vec3 apply_attractors(const Server& server, const Vec3& position, const Vec3& velocity, float speed);
// The unstable rocket's wobble step and the attractor pull, on a frame its move hit nothing.
void wobble_and_attract(game::GameContext& ctx, std::uint16_t entity, MissileRecord& record);

}  // namespace missile

namespace game {
// One frame of a missile entity: its flight to where it wants to be at the level time, the move there and
// what it strikes. The entity run calls it for every entity that carries a missile record; the record is
// dropped when the entity was freed or is waiting to be freed, or was given another record meanwhile.
void run_missile(GameContext& ctx, std::uint16_t entity);

// Precaches a model for setmodel and the map's entities; inline brush models ("*N") are left alone. A
// failure is one "setmodel: " line in the queued console prints.
void register_model(Server& server, std::string_view name);
}  // namespace game

}  // namespace server
