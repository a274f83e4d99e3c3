// The lift that keeps a new ragdoll out of the floor: each body is a capsule, and the ragdoll is raised until
// the three points along every body's axis stand at least the body's radius (and a small margin) above the
// height it starts from. Ragdoll creation adds the lift to every body's height before the physics sees it.
// Only the client uses it.
#pragma once

#include <array>
#include <span>

#include "sim/cm/vec3.h"

namespace ragdoll {

// One rigid capsule of a ragdoll: its orientation, a unit quaternion (x, y, z, w), its position, its radius
// and three points in its own frame: one end of its axis, its middle and its other end.
struct Body {
  std::array<float, 4> orientation{0, 0, 0, 1};
  sim::Vec3 position{};
  float radius = 0;
  std::array<sim::Vec3, 3> points{};
};

// Clearance kept above the radius.
inline constexpr float kFloorMargin = 0.05f;

// The height to add to every body so that none reaches below `reference`: 0 or more, 0 for no bodies. A
// body whose numbers make the needed lift not a number is passed over.
float floor_lift(std::span<const Body> bodies, float reference);

}  // namespace ragdoll
