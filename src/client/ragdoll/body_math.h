// The rigid-body arithmetic that the ragdoll's construction, step, pose and explosions share: rotations by
// a rotation vector, a body's inverse inertia in world axes, and length limits. Every operation is spelled
// out in f32 in a fixed order.
#pragma once

#include <cmath>

#include "client/ragdoll/ragdoll.h"

namespace ragdoll::detail {

using sim::skel::quat_conjugate;
using sim::skel::quat_multiply;
using sim::skel::quat_normalized;
using sim::skel::quat_rotate;
using sim::skel::quat_unrotate;

// The rotation by |theta| about theta / |theta|; the identity for a zero vector.
inline Quat rotation_exp(const Vec3& theta) {
  const float angle = sim::length(theta);
  if (!(angle > 0)) return {0, 0, 0, 1};
  const float s = std::sin(angle * 0.5f) / angle;
  return {theta[0] * s, theta[1] * s, theta[2] * s, std::cos(angle * 0.5f)};
}

// W v, W being the body's inverse inertia in world axes: rotation × diag(inverse inertia) × conj(rotation).
inline Vec3 world_inverse_inertia(const RagdollBody& body, const Vec3& v) {
  const Vec3 local = quat_unrotate(body.orientation, v);
  return quat_rotate(body.orientation, {local[0] * body.inv_inertia[0], local[1] * body.inv_inertia[1],
                                        local[2] * body.inv_inertia[2]});
}

// v scaled down to `most` when longer.
inline Vec3 capped(const Vec3& v, float most) {
  const float len = sim::length(v);
  return len > most ? sim::scale(v, most / len) : v;
}

inline Vec3 world_point(const RagdollBody& body, const Vec3& local) {
  return sim::add(body.position, quat_rotate(body.orientation, local));
}

// The angles about x, y and z of q = Rz(psi) × Ry(theta) × Rx(phi).
inline Vec3 zyx_angles(const Quat& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float phi = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
  const float sine = 2 * (w * y - x * z);
  const float theta = std::asin(sine < -1 ? -1.0f : (sine > 1 ? 1.0f : sine));
  const float psi = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  return {phi, theta, psi};
}

}  // namespace ragdoll::detail
