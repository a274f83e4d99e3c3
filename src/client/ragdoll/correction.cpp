#include <cmath>

#include "client/ragdoll/ragdoll.h"

namespace ragdoll {
namespace {

// v turned by the quaternion (u, s): 2(u·v)u + (s² − u·u)v + 2s(u × v). Out of line, the array it
// returns went through memory and the step took twice as long.
[[gnu::always_inline]] inline Vec3 rotated(const Quat& q, const Vec3& v) {
  const Vec3 u{q[0], q[1], q[2]};
  const float s = q[3];
  const Vec3 along = sim::scale(u, 2 * sim::dot(u, v));
  const Vec3 kept = sim::scale(v, s * s - sim::dot(u, u));
  const Vec3 turned = sim::scale(sim::cross(u, v), 2 * s);
  return sim::add(sim::add(along, kept), turned);
}

}  // namespace

void apply_correction(RagdollBody& body, const Vec3& r, const Vec3& p) {
  body.position = sim::add_scaled(body.position, body.inv_mass, p);

  const Quat& q = body.orientation;
  const Vec3 moment = rotated(sim::skel::quat_conjugate(q), sim::cross(r, p));
  const Vec3 scaled{body.inv_inertia[0] * moment[0], body.inv_inertia[1] * moment[1], body.inv_inertia[2] * moment[2]};
  const Vec3 omega = rotated(q, scaled);

  const float s = sim::dot(omega, omega);
  Quat turn{0, 0, 0, 1};
  // Only an exact zero is no turn: a NaN goes on and shows in the orientation instead of being hidden.
  if (s != 0) {
    const float theta = std::sqrt(s);
    const float half = theta / 2;
    const float k = std::sin(half) / theta;
    turn = {omega[0] * k, omega[1] * k, omega[2] * k, std::cos(half)};
  }
  const Quat turned = sim::skel::quat_multiply(turn, q);
  const float length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2] +
                                 turned[3] * turned[3]);
  body.orientation = {turned[0] / length, turned[1] / length, turned[2] / length, turned[3] / length};
}

}  // namespace ragdoll
