// Spherical interpolation of rotations, for what turns smoothly from one orientation to another (movers).
#pragma once

#include <array>

#include "sim/skel/math.h"

namespace server::script {

using Quat = sim::skel::Quat;

// Along the shorter arc; nearly equal rotations blend linearly. The result is normalised unless it is zero.
using sim::skel::quat_slerp;

}  // namespace server::script
