/*
 * Turns a weapon's flat kick parameters into five view-kick numbers. The WeaponDef overload
 * unpacks the ranges and forwards to the other one, which interpolates within the chosen groups
 * using fractions from the caller's KickRandom, whose position moves on with each draw.
 */
#include "sim/weapon/kick.h"

namespace sim::weapon {
namespace {

enum Group : std::size_t { kFullyAimed = 0, kNotFullyAimed = 1, kAiming = 2, kHip = 3 };

float between(float low, float high, float r) { return low + (high - low) * r; }

}  // namespace

float KickRandom::draw() {
  if (count == 0) return 0.0f;
  if (position >= count) position = 0;
  return values[position++];
}

KickRanges kick_ranges(const WeaponDef& weapon) {
  namespace roles = assets::zone::weapon_roles;
  KickRanges r;
  const auto& values = roles::view_kick_ranges(weapon.params);
  for (std::size_t g = 0; g < 4; ++g) {
    for (std::size_t i = 0; i < 4; ++i) r.groups[g][i] = values[g * 4 + i];
  }
  r.aiming_percent = roles::view_kick_scales(weapon.params)[0];
  r.hip_percent = roles::view_kick_scales(weapon.params)[1];
  return r;
}

std::array<float, 5> view_kick(const KickRanges& ranges, float f, std::int32_t scale_switch, KickRandom& random) {
  const bool fully_aimed = f == 1.0f;
  const float s = scale_switch < 1 ? 1.0f : (fully_aimed ? ranges.aiming_percent : ranges.hip_percent) * 0.01f;
  const auto& ab = ranges.groups[fully_aimed ? kFullyAimed : kNotFullyAimed];
  // The order of the draws is part of the result: r1 to r4 must keep feeding a, b, c and d in
  // turn.
  const float r1 = random.draw();
  const float a = between(ab[0], ab[1], r1);
  const float r2 = random.draw();
  const float b = between(ab[2], ab[3], r2);
  // The two pairs test f differently: at f = 0.5, a and b use kNotFullyAimed with the hip
  // percentage while c and d use kAiming.
  const auto& cd = ranges.groups[f > 0.0f ? kAiming : kHip];
  const float r3 = random.draw();
  const float c = between(cd[0], cd[1], r3);
  const float r4 = random.draw();
  const float d = between(cd[2], cd[3], r4);
  return {c * s, d * s, -s * a, s * b, -0.5f * s * b};
}

std::array<float, 5> view_kick(const WeaponDef& weapon, float aim_fraction, std::int32_t scale_switch,
                               KickRandom& random) {
  return view_kick(kick_ranges(weapon), aim_fraction, scale_switch, random);
}

}  // namespace sim::weapon
