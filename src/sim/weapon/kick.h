// The view kick of one shot: four random fractions pick the kick within the weapon's ranges, from the group
// that fits how far the player has aimed down the sights, scaled by the weapon's kick percentages when the
// player's kick-scale switch is on. The server kicks the shooter's view with it and the client kicks its own
// view with the same function, so both sides agree on every shot.
//
//   weapon::KickRandom r{{r1, r2, r3, r4}, 4};
//   const auto k = weapon::view_kick(def, ps.ads_fraction, kick_scale_switch, r);  // k[0] pitch, k[1] yaw
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/weapon/info.h"

namespace sim::weapon {

// Up to four values drawn in turn, starting again at the first once used up; none gives 0.
struct KickRandom {
  std::array<float, 4> values{};
  std::size_t count = 0;
  std::size_t position = 0;
  float draw();
};

// The weapon's kick ranges: four groups (fully aimed, not fully aimed, aiming, hip), each two (min, max)
// pairs, and the percentages for aiming and for the hip.
struct KickRanges {
  std::array<std::array<float, 4>, 4> groups{};
  float aiming_percent = 0.0f;
  float hip_percent = 0.0f;
};
KickRanges kick_ranges(const WeaponDef& weapon);

std::array<float, 5> view_kick(const KickRanges& ranges, float aim_fraction, std::int32_t scale_switch,
                               KickRandom& random);
std::array<float, 5> view_kick(const WeaponDef& weapon, float aim_fraction, std::int32_t scale_switch,
                               KickRandom& random);

}  // namespace sim::weapon
