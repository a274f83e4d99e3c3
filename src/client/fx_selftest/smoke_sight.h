// How clear a line of sight is through smoke: each smoke sphere (a sight-blocking element as the effect
// system's last draw saw it) whose centre projects onto the line between its ends and lies closer to it than
// its radius multiplies the visibility by its transmittance. Only the client uses it.
#pragma once

#include <span>

#include "fx/vec.h"

namespace fx_selftest {

struct SmokeSphere {
  fx::Vec3 centre{};
  float radius = 0;
  float transmittance = 1;
};

// 1 for a line shorter than kShortSight, which smoke never hides.
inline constexpr float kShortSight = 80;
float sight_visibility(std::span<const SmokeSphere> spheres, const fx::Vec3& start, const fx::Vec3& end);

}  // namespace fx_selftest
