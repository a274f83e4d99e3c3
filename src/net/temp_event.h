// Temporary events as the network carries them: an entity state of type entity_type::kTempEvent whose
// `event` byte is one of the codes here, sent to every client for a moment and then dropped. The server
// raises them (bullet impacts, explosions, weapon fire, deaths, physics pushes, earthquakes) and the client
// plays them; both take the codes from here. A physics event asks each client's physics to push its loose
// objects: its request is written into the state and read back out of it by the one field layout here.
//
//   net::tempev::write_physics(request, state);                        // the server, raising the event
//   if (const auto push = net::tempev::fx_event_request(state)) ...   // the client, playing it
#pragma once

#include <cstdint>
#include <optional>

#include "net/entity_state.h"
#include "sim/cm/vec3.h"

namespace net::tempev {

// The event codes as the client decodes them.
enum Code : std::uint8_t {
  kBulletImpact = 128,
  kExplosion = 129,
  kMissileBounce = 130,
  kPlayFx = 131,
  kPlayerDeath = 132,
  kPhysicsSphere = 134,
  kWeaponFire = 135,
  kPhysicsCylinder = 136,
  kPhysicsJolt = 137,
  kPhysicsJitter = 138,
  kEarthquake = 139,
  kDud = 140,
  kDudAlone = 141,
  kEjectBrass = 142,
  kMeleeHitPlayer = 143,
  kMeleeHitOther = 144,
  kTurretFire = 145,
  // Carried only in an ordinary entity's event slots, never as a temp event.
  kPlayFxOnTag = 146,
};

// What the physics builtins ask for, and what the client reads back out of a physics event.
struct PhysicsRequest {
  enum Kind : std::uint8_t { kExplode = 0, kJolt = 1, kJitter = 2 };
  Kind kind = kExplode;
  bool cylinder = false;
  float range_a = 0.0f;
  float range_b = 0.0f;
  sim::Vec3 origin{};
  float magnitude = 0.0f;  // explosions
  sim::Vec3 vector{};      // jolts; jitters use the first two values
  bool operator==(const PhysicsRequest&) const = default;
};

// The code the request travels under: a jolt, a jitter, or an explosion in a cylinder or a sphere.
Code physics_code(const PhysicsRequest& request);
// The request's fields in the event's state: the origin; both ranges in the flags, 12 bits each, rounded
// and held within 0 to 4095; a jolt's vector (a jitter's first two values) × 16 in the velocity, or an
// explosion's magnitude × 10, rounded and held within 0 to 511, in the weapon. Nothing else is touched.
void write_physics(const PhysicsRequest& request, EntityState& state);
// None for every code but the physics ones (134, 136, 137, 138).
std::optional<PhysicsRequest> fx_event_request(const EntityState& state);

}  // namespace net::tempev
