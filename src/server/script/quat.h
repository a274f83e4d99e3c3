// Spherical interpolation of rotations, for what turns smoothly from one orientation to another (movers),
// and the orientation a direction points along, for guided missiles.
#pragma once

#include <array>

#include "sim/skel/math.h"

namespace server::script {

using Quat = sim::skel::Quat;

// Along the shorter arc; nearly equal rotations blend linearly. The result is normalised unless it is zero.
using sim::skel::quat_slerp;

// The rotation that takes +x to the direction's pitch and yaw, with no roll; (1, 0, 0) gives the identity.
Quat direction_to_quat(const std::array<float, 3>& direction);

}  // namespace server::script
