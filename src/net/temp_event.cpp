/*
 * Packs physics requests into the fields of an entity state and unpacks them again. physics_code
 * picks the event code and write_physics fills the fields; fx_event_request later uses the code to
 * decide how those fields are read, so the state's event must be set to match.
 */
#include "net/temp_event.h"

#include <algorithm>
#include <cmath>

namespace net::tempev {
namespace {

// Where a physics event keeps its request; the writer and the reader below both follow these.
constexpr unsigned kRangeBits = 12;
constexpr std::uint32_t kRangeMask = (1u << kRangeBits) - 1;
constexpr float kRangeMax = static_cast<float>(kRangeMask);
constexpr float kVectorScale = 16.0f;
constexpr float kMagnitudeScale = 10.0f;
constexpr float kMagnitudeMax = 511.0f;  // the weapon field's 9 bits

void set_vec(float (&out)[3], const sim::Vec3& v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// Rounded to the nearest integer and held within 0..high; NaN gives 0.
std::uint32_t round_clamped(float value, float high) {
  // Written as a negated test so that NaN, which fails every comparison, also ends up here and
  // never reaches lround.
  if (!(value > 0.0f)) return 0;
  return static_cast<std::uint32_t>(std::lround(std::min(value, high)));
}

}  // namespace

Code physics_code(const PhysicsRequest& r) {
  return r.kind == PhysicsRequest::kJolt     ? kPhysicsJolt
         : r.kind == PhysicsRequest::kJitter ? kPhysicsJitter
         : r.cylinder                        ? kPhysicsCylinder
                                             : kPhysicsSphere;
}

void write_physics(const PhysicsRequest& r, EntityState& s) {
  set_vec(s.origin, r.origin);
  // Ranges 100 and 200 give 100 + 200 × 4096 = 819300. Clamping to 4095 keeps range_a from
  // spilling into range_b's bits.
  s.flags = round_clamped(r.range_a, kRangeMax) | (round_clamped(r.range_b, kRangeMax) << kRangeBits);
  if (r.kind == PhysicsRequest::kJolt) {
    set_vec(s.velocity, {r.vector[0] * kVectorScale, r.vector[1] * kVectorScale, r.vector[2] * kVectorScale});
  } else if (r.kind == PhysicsRequest::kJitter) {
    set_vec(s.velocity, {r.vector[0] * kVectorScale, r.vector[1] * kVectorScale, 0.0f});
  } else {
    // A magnitude of 12.34 becomes 123 and reads back as 12.3; anything above 51.1 is held at 511.
    s.weapon = static_cast<std::uint16_t>(round_clamped(r.magnitude * kMagnitudeScale, kMagnitudeMax));
  }
}

std::optional<PhysicsRequest> fx_event_request(const EntityState& s) {
  // The physics codes run from 134 to 138 with weapon fire, 135, in their midst, so it is excluded
  // by name.
  if (s.event < kPhysicsSphere || s.event > kPhysicsJitter || s.event == kWeaponFire) return std::nullopt;
  PhysicsRequest r;
  r.origin = {s.origin[0], s.origin[1], s.origin[2]};
  r.range_a = static_cast<float>(s.flags & kRangeMask);
  // The mask after the shift drops the top 8 bits of the flags, which belong to neither range.
  r.range_b = static_cast<float>((s.flags >> kRangeBits) & kRangeMask);
  if (s.event == kPhysicsSphere || s.event == kPhysicsCylinder) {
    r.kind = PhysicsRequest::kExplode;
    r.cylinder = s.event == kPhysicsCylinder;
    r.magnitude = static_cast<float>(s.weapon) / kMagnitudeScale;
  } else if (s.event == kPhysicsJolt) {
    r.kind = PhysicsRequest::kJolt;
    r.vector = {s.velocity[0] / kVectorScale, s.velocity[1] / kVectorScale, s.velocity[2] / kVectorScale};
  } else {
    r.kind = PhysicsRequest::kJitter;
    r.vector = {s.velocity[0] / kVectorScale, s.velocity[1] / kVectorScale, 0.0f};
  }
  return r;
}

}  // namespace net::tempev
