// The bullet tracer. One shot becomes a list of hit records: for each ray the bullet is followed through
// the world and the bodies in it, and every damaging hit and every exit hole is recorded in the order met.
// The simple path runs on through what has contents bit 0x10 and, for rifle bullets, through players (at
// most 12 segments a ray); the penetration path passes through surfaces and bodies while the bullet's power
// lasts (at most five passes a ray). The fire code applies the list. The map's penetration table comes from
// its zones (bullet_penetration_table).
//
//   std::vector<game::BulletHit> hits;
//   game::trace_bullet(ctx, {.weapon = def, .params = params, .penetration = *table, .shooter = n}, frame,
//                      spread, shot_time, hits);
//
// Belongs to the game rules (src/server/game/): above the entity side and the server core, below weapon fire and the
// vehicles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/game/context.h"
#include "server/game/entity.h"
#include "sim/pm/params.h"
#include "sim/pm/spread.h"
#include "sim/weapon/info.h"

namespace server::game {

struct BulletHit {
  static constexpr std::uint8_t kImpactOnly = 0x1;
  static constexpr std::uint8_t kEndOfList = 2;

  Vec3 normal{};
  Vec3 start{};  // of the traced segment
  Vec3 point{};
  Vec3 direction{};
  std::int32_t damage = 0;
  std::uint32_t damage_flags = 0;
  std::uint16_t entity = kWorldEntity;
  std::uint8_t surface = 0;
  std::uint8_t means_of_death = 0;
  std::uint8_t hit_location = 0;  // 2: head
  std::uint8_t to_be_damaged = 0;
  std::uint8_t no_impact = 0;
  std::uint8_t kind = 0;
};

inline constexpr std::uint32_t kBulletMask = 0x2806831;
inline constexpr std::size_t kSimpleSegments = 12;
inline constexpr std::size_t kPenetrationPasses = 5;

// What the caller knows of the shot besides its rays.
struct BulletContext {
  const sim::weapon::WeaponDef& weapon;
  const sim::pm::MoveParams& params;  // the penetration switch and the deep-penetration scale
  const sim::pm::PenetrationTable& penetration;
  std::uint32_t perks = 0;
  std::uint16_t shooter = kNoEntity;
  bool friendly_fire = false;
};

struct BulletSegment {
  Vec3 start{};
  Vec3 end{};  // always the ray's end
  Vec3 direction{};
  Vec3 origin{};  // the ray's start: damage falls off from here
  float power = 1.0f;
  std::uint16_t pass = kNoEntity;
  std::uint8_t means_of_death = 0;
};

struct BulletTrace {
  enum Kind : std::uint16_t { kWorld = 0, kEntity = 1, kNothing = 2 };
  GameTrace trace;
  std::uint8_t surface = 0;
  Vec3 point{};
  Kind kind = kNothing;
  std::uint16_t entity = kNoEntity;
};

// The weapon's bullet kind (1: rifle) and its extra damage flag, as the zone record holds them.
std::uint8_t bullet_kind(const sim::weapon::WeaponDef& weapon);
bool adds_damage_flag(const sim::weapon::WeaponDef& weapon);

BulletTrace trace_bullet_segment(const GameContext& ctx, const BulletSegment& segment,
                                 const sim::weapon::WeaponDef& weapon, std::uint8_t default_surface);
void record_bullet_hit(const LevelState& level, const BulletTrace& hit, const BulletSegment& segment,
                       const sim::weapon::WeaponDef& weapon, std::uint32_t damage_flags, bool impact,
                       std::vector<BulletHit>& hits);
// Appends the shot's records to `hits`. Seeds are the shot time plus the ray index.
void trace_bullet(const GameContext& ctx, const BulletContext& bullet, const sim::pm::FireFrame& frame, float spread,
                  std::int32_t shot_time, std::vector<BulletHit>& hits);

// The map's penetration depths, read from "info/bullet_penetration_mp" (the map's zone, then the common
// ones) at the first shot and kept for the server's life.
std::shared_ptr<const sim::pm::PenetrationTable> bullet_penetration_table(const GameContext& ctx);

}  // namespace server::game
