// Angles composed through their axis frames: one set of angles applied inside the frame of another, as
// the weapon view adds its view-model offset to the view angles.
#pragma once

#include <optional>

#include "sim/orient/orient.h"

namespace server::game {

// The angles of (axes of b) composed with (axes of a): b applied inside a's frame. Without b, a as it is.
sim::orient::Vec3 compose_angles(const sim::orient::Vec3& a, const std::optional<sim::orient::Vec3>& b);

}  // namespace server::game
