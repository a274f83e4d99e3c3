#include "client/ragdoll/floor_lift.h"

#include <cmath>

namespace ragdoll {
namespace {

// The world height of a body point: z of the point turned by the quaternion, plus the body's height.
float point_height(const Body& body, const sim::Vec3& p) {
  const auto [x, y, z, w] = body.orientation;
  const sim::Vec3 v{x, y, z};
  const float turned = 2 * sim::dot(v, p) * z + (w * w - sim::dot(v, v)) * p[2] + 2 * w * sim::cross(v, p)[2];
  return turned + body.position[2];
}

}  // namespace

float floor_lift(std::span<const Body> bodies, float reference) {
  float lift = 0;
  for (const Body& body : bodies) {
    for (const sim::Vec3& p : body.points) {
      const float candidate = reference - point_height(body, p) + body.radius + kFloorMargin;
      // A NaN compares false and so leaves the lift as it was.
      if (candidate > lift) lift = candidate;
    }
  }
  return lift;
}

}  // namespace ragdoll
