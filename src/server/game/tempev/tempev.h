// Temporary events: bullet impacts, explosions, weapon fire, grenade bounces, effects, deaths, physics
// pushes and earthquakes that every client must see wherever it stands. Raising one fills the next of the
// ring's 62 slots (round robin, so the 63rd event within 300 ms takes the oldest slot) with a complete,
// quantised temporary-event entity state; the snapshot pass sends every slot until its `expires_at`. Every
// producer of the event codes 128 to 145 is here; the codes and the client's reading of the physics events
// are the network's (net/temp_event.h).
//
//   tempev::weapon_fire(level.temp_events, level.level_time, {.origin = muzzle, .angles = view, ...});
//   for (const TempEvent& e : level.temp_events.slots) if (tempev::is_sent(e, level.level_time)) ...
//
// Belongs to the game rules (src/server/game/): above the server core, below the entity side, so that a player's
// death raises its event itself.
#pragma once

#include <cstdint>

#include "net/entity_state.h"
#include "net/temp_event.h"
#include "server/core/game.h"

namespace server::tempev {

inline constexpr std::int32_t kLifetimeMs = 300;

// The codes and the physics request are the network's; the producers here name them as their own.
using net::tempev::Code;
using enum net::tempev::Code;
using net::tempev::PhysicsRequest;

// Whether the snapshot pass sends the slot at this level time.
inline bool is_sent(const TempEvent& slot, std::int32_t level_time) {
  return slot.in_use == 1 && level_time < slot.expires_at;
}

// Angles (pitch, yaw, 0) in degrees of a direction, as the events carry them.
Vec3 angles_of(const Vec3& direction);

struct BulletImpact {
  Vec3 point{};
  Vec3 normal{};
  std::uint8_t hit_kind = 0;  // the hit record's kind byte; non-zero: impact only
  std::uint8_t surface = 0;
  std::uint16_t weapon = 0;
  std::uint16_t shooter = kNoEntity;
  bool head = false;
};
void bullet_impact(TempEventRing& ring, std::int32_t time, const BulletImpact& hit);

struct Explosion {
  Vec3 origin{};
  std::uint8_t parameter = 0;
  std::uint16_t weapon = 0;
};
void explosion(TempEventRing& ring, std::int32_t time, const Explosion& e);

struct MissileEvent {
  Vec3 origin{};
  Vec3 angles{};  // for missile_explosion; missile_bounce and dud take `direction`
  Vec3 direction{};
  std::uint8_t surface = 0;
  std::uint16_t weapon = 0;
  std::uint16_t owner = kNoEntity;
};
// Code 129, or 140 for the dud that follows an explosion.
void missile_explosion(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MissileEvent& e);
void missile_bounce(TempEventRing& ring, std::int32_t time, const MissileEvent& e);
// Code 140 or 141.
void dud(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MissileEvent& e);

void play_fx(TempEventRing& ring, std::int32_t time, const Vec3& origin, const Vec3& angles, std::int32_t effect);

// `direction` is the unit damage direction, zero when the damage had none.
void player_death(TempEventRing& ring, std::int32_t time, const Vec3& origin, std::uint16_t client,
                  const Vec3& direction);

struct WeaponFire {
  Vec3 origin{};
  Vec3 angles{};
  std::uint16_t weapon = 0;
  std::uint16_t shooter = kNoEntity;  // the client, vehicle or turret
  std::uint8_t parameter = 0;
  std::uint16_t gunner = 0;  // turret fire only
};
void weapon_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e);
void vehicle_weapon_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e);
void turret_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e);

void eject_brass(TempEventRing& ring, std::int32_t time, std::uint16_t weapon, std::uint16_t client);

struct MeleeHit {
  Vec3 origin{};
  Vec3 normal{};
  std::uint16_t hit_entity = 0;
  std::uint16_t weapon = 0;
  std::uint16_t attacker = 0;
  std::uint8_t parameter = 0;
};
// Code 143 for a live player, else 144.
void melee_hit(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MeleeHit& e);

struct Earthquake {
  float scale = 0.0f;
  std::int32_t duration_ms = 0;
  float radius = 0.0f;
};
void earthquake(TempEventRing& ring, std::int32_t time, const Vec3& origin, const Earthquake& e);

// The client reads the event back with net::tempev::fx_event_request.
void physics_event(TempEventRing& ring, std::int32_t time, const PhysicsRequest& request);

}  // namespace server::tempev
