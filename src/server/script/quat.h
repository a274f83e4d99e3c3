// Spherical interpolation of rotations, for what turns smoothly from one orientation to another (movers).
#pragma once

#include <array>

namespace server::script {

using Quat = std::array<float, 4>;

// Along the shorter arc; nearly equal rotations blend linearly. The result is normalised unless it is zero.
Quat quat_slerp(const Quat& a, const Quat& b, float t);

}  // namespace server::script
