/*
 * Turns game happenings into entity states that clients receive as one-shot events. Each public
 * producer passes raise a code and a small fill callback. raise claims the slot, stamps the
 * sequence, runs the callback and stores the quantised result with its expiry. Missile and fire
 * producers go through a shared helper first, so they differ only in code, angles or one extra
 * field. The ring passed in is the only state kept between calls, and its next index and sequence
 * advance together on each raise.
 */
#include "server/game/tempev/tempev.h"

#include <algorithm>
#include <cmath>

#include "net/field_tables.h"

namespace server::tempev {
namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// Any number above kNoEntity collapses to kNoEntity, so an out-of-range owner reads as no owner;
// lower numbers pass unchanged.
std::uint16_t owner_or_none(std::uint16_t owner) { return std::min<std::uint16_t>(owner, kNoEntity); }

void set_vec(float (&out)[3], const Vec3& v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// Fills the next slot: zeroed state, number 960 + s, the temporary-event type, the code and the next
// sequence value, then the producer's fields; the stored state is quantised as the clients will decode it.
template <class Fill>
void raise(TempEventRing& ring, std::int32_t time, std::uint8_t code, Fill&& fill) {
  // The slots are allocated on the first raise, so a ring that has raised nothing has an empty
  // vector and readers must allow for that.
  if (ring.slots.empty()) ring.slots.resize(kTempEventSlots);
  const std::uint16_t s = ring.next % kTempEventSlots;
  ring.next = static_cast<std::uint16_t>((ring.next + 1) % kTempEventSlots);
  // Zero stands only for a ring that has raised nothing: 254 steps to 255, and 255 steps to 1. The
  // sequence runs independently of the slot index, so a reused slot still shows a changed
  // sequence.
  ring.sequence = ring.sequence == 0 || ring.sequence == 255 ? 1 : static_cast<std::uint8_t>(ring.sequence + 1);
  net::EntityState state = net::snapshot::new_entity_state(static_cast<std::uint16_t>(kFirstTempEventEntity + s));
  state.type = net::entity_type::kTempEvent;
  state.event = code;
  state.event_sequence = ring.sequence;
  // The callback runs on a local state after the type, code and sequence are set, so it must leave
  // those three alone. Fields it does not write keep their initial values.
  fill(state);
  TempEvent& slot = ring.slots[s];
  slot.state = net::field::quantize_entity_state(state);
  slot.in_use = 1;
  // Level times near the top of the range keep the slot for the last representable moment.
  slot.expires_at = time > INT32_MAX - kLifetimeMs ? INT32_MAX : time + kLifetimeMs;
}

}  // namespace

// Pitch is negative for upward directions: {0, 0, 1} gives -90 and yaw 0, while {0, 1, 0} gives
// yaw 90. Only ratios matter, so the direction need not be unit length, and a zero vector yields
// zero angles.
Vec3 angles_of(const Vec3& d) {
  return {-std::atan2(d[2], std::hypot(d[0], d[1])) * kDegreesPerRadian, std::atan2(d[1], d[0]) * kDegreesPerRadian,
          0.0f};
}

void bullet_impact(TempEventRing& ring, std::int32_t time, const BulletImpact& hit) {
  raise(ring, time, kBulletImpact, [&](net::EntityState& s) {
    set_vec(s.origin, hit.point);
    set_vec(s.angles, angles_of(hit.normal));
    s.event_parm = hit.surface;
    s.weapon = hit.weapon;
    s.other_num = owner_or_none(hit.shooter);
    // A non-zero hit kind takes precedence over a head hit, so a hit with both set carries 1, not
    // 2.
    s.flags = hit.hit_kind != 0 ? 1u : hit.head ? 2u : 0u;
  });
}

void explosion(TempEventRing& ring, std::int32_t time, const Explosion& e) {
  raise(ring, time, kExplosion, [&](net::EntityState& s) {
    set_vec(s.origin, e.origin);
    // With no surface normal to use, the effect is pointed straight up, which is pitch -90.
    set_vec(s.angles, angles_of({0.0f, 0.0f, 1.0f}));
    s.event_parm = e.parameter;
    s.weapon = e.weapon;
  });
}

namespace {

// The missile events differ only in their code and in where their angles come from.
void missile_event(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MissileEvent& e,
                   const Vec3& angles) {
  raise(ring, time, code, [&](net::EntityState& s) {
    set_vec(s.origin, e.origin);
    set_vec(s.angles, angles);
    s.event_parm = e.surface;
    s.weapon = e.weapon;
    s.other_num = owner_or_none(e.owner);
  });
}

}  // namespace

void missile_explosion(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MissileEvent& e) {
  missile_event(ring, time, code, e, e.angles);
}

void missile_bounce(TempEventRing& ring, std::int32_t time, const MissileEvent& e) {
  missile_event(ring, time, kMissileBounce, e, angles_of(e.direction));
}

void dud(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MissileEvent& e) {
  missile_event(ring, time, code, e, angles_of(e.direction));
}

void play_fx(TempEventRing& ring, std::int32_t time, const Vec3& origin, const Vec3& angles, std::int32_t effect) {
  raise(ring, time, kPlayFx, [&](net::EntityState& s) {
    set_vec(s.origin, origin);
    set_vec(s.angles, angles);
    // Clamping precedes the narrowing cast, which would otherwise wrap: 5000 becomes 1023 and -3
    // becomes 0.
    s.model = static_cast<std::uint16_t>(std::clamp(effect, 0, 1023));
    s.other_num = kNoEntity;
  });
}

void player_death(TempEventRing& ring, std::int32_t time, const Vec3& origin, std::uint16_t client,
                  const Vec3& direction) {
  raise(ring, time, kPlayerDeath, [&](net::EntityState& s) {
    set_vec(s.origin, origin);
    s.other_num = owner_or_none(client);
    // Velocity carries the damage direction scaled to length 240; a zero direction stays zero.
    set_vec(s.velocity, {direction[0] * 240.0f, direction[1] * 240.0f, direction[2] * 240.0f});
  });
}

namespace {

// The fire events: muzzle, angles, weapon and shooter, and what each kind adds.
template <class Extra>
void fire_event(TempEventRing& ring, std::int32_t time, std::uint8_t code, const WeaponFire& e, Extra&& extra) {
  raise(ring, time, code, [&](net::EntityState& s) {
    set_vec(s.origin, e.origin);
    set_vec(s.angles, e.angles);
    s.weapon = e.weapon;
    s.other_num = owner_or_none(e.shooter);
    extra(s);
  });
}

}  // namespace

void weapon_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e) {
  fire_event(ring, time, kWeaponFire, e, [&](net::EntityState& s) { s.event_parm = e.parameter; });
}

void vehicle_weapon_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e) {
  // Shares the code of weapon_fire but adds nothing, so event_parm keeps its initial value and
  // e.parameter is ignored.
  fire_event(ring, time, kWeaponFire, e, [](net::EntityState&) {});
}

void turret_fire(TempEventRing& ring, std::int32_t time, const WeaponFire& e) {
  // The model field carries the gunner here, while other_num names the turret as the shooter.
  fire_event(ring, time, kTurretFire, e, [&](net::EntityState& s) { s.model = e.gunner; });
}

void eject_brass(TempEventRing& ring, std::int32_t time, std::uint16_t weapon, std::uint16_t client) {
  raise(ring, time, kEjectBrass, [&](net::EntityState& s) {
    s.weapon = weapon;
    s.other_num = owner_or_none(client);
  });
}

void melee_hit(TempEventRing& ring, std::int32_t time, std::uint8_t code, const MeleeHit& e) {
  raise(ring, time, code, [&](net::EntityState& s) {
    set_vec(s.origin, e.origin);
    set_vec(s.angles, angles_of(e.normal));
    // As with turret fire, model is borrowed for an entity number, here the one that was struck.
    s.model = e.hit_entity;
    s.weapon = e.weapon;
    s.other_num = owner_or_none(e.attacker);
    s.event_parm = e.parameter;
  });
}

void earthquake(TempEventRing& ring, std::int32_t time, const Vec3& origin, const Earthquake& e) {
  raise(ring, time, kEarthquake, [&](net::EntityState& s) {
    set_vec(s.origin, origin);
    // Velocity is reused for three scalars. Scale travels in sixteenths, so 2.0 is sent as 32, and
    // 2000 would be 32000 but is capped at 16383.
    s.velocity[0] = std::min(e.scale * 16.0f, 16383.0f);
    s.velocity[1] = static_cast<float>(std::min(e.duration_ms, 16383));
    s.velocity[2] = std::min(e.radius, 16383.0f);
  });
}

void physics_event(TempEventRing& ring, std::int32_t time, const PhysicsRequest& r) {
  // Both the code and the field layout come from the network module, which also holds the decoder,
  // so the two directions must change together there.
  raise(ring, time, net::tempev::physics_code(r), [&](net::EntityState& s) { net::tempev::write_physics(r, s); });
}

}  // namespace server::tempev
