// Angles and axis frames. Angles are degrees (pitch, yaw, roll): yaw turns from +x toward +y about +z, a
// positive pitch tips the forward axis down, roll turns about forward. Axes are (forward, left, up), left
// being the opposite of the right vector of the shared simulation's angle vectors, whose sines, cosines
// and arc tangent these use, so that every caller builds the same frames.
//
//   const sim::orient::Axes axes = sim::orient::axes_from_angles({-30, 90, 0});
//   const sim::orient::Vec3 angles = sim::orient::relative_angles(axes);  // (330, 90, 0)
//
// Also here: frames with an origin (Orientation), made from angles, composed, inverted and carrying points.
//
// Shared by client and server; depends on no server module.
#pragma once

#include <array>

#include "sim/skel/math.h"

namespace sim::orient {

using Vec3 = std::array<float, 3>;

struct Axes {
  Vec3 forward;
  Vec3 left;
  Vec3 up;
  bool operator==(const Axes&) const = default;
};

namespace detail {
inline Axes with_left(const sim::skel::Axes& axes) {
  return {axes.forward, {-axes.right[0], -axes.right[1], -axes.right[2]}, axes.up};
}
}  // namespace detail

// Inline, like compose: the weapon view builds and composes two frames every command.
inline Axes axes_from_angles(const Vec3& angles) { return detail::with_left(sim::skel::angle_vectors(angles)); }
// Two frames at once, for less than twice the cost.
inline std::array<Axes, 2> axes_from_angles(const Vec3& angles0, const Vec3& angles1) {
  const auto [axes0, axes1] = sim::skel::angle_vectors(angles0, angles1);
  return {detail::with_left(axes0), detail::with_left(axes1)};
}

// A frame with a place: a local point p lands at p.x·forward + p.y·left + p.z·up + origin.
struct Orientation {
  Axes axes;
  Vec3 origin{};
  bool operator==(const Orientation&) const = default;
};

inline constexpr Axes kIdentityAxes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr Orientation kIdentity{kIdentityAxes, {0, 0, 0}};

Orientation from_angles(const Vec3& angles, const Vec3& origin);
Vec3 transform_point(const Vec3& point, const Orientation& frame);
// The local frame A carried into B's frame: A's axes composed with B's, A's origin placed by B.
Orientation compose_transposed(const Orientation& a, const Orientation& b);
// The frame that undoes B: composing a world frame with it gives that frame as seen from B.
Orientation inverse(const Orientation& b);

// A·B: each axis of A, its components read as weights of B's axes, becomes a vector in B's frame.
inline Axes compose(const Axes& a, const Axes& b) {
  const auto row = [&](const Vec3& w) {
    Vec3 out;
    for (int j = 0; j < 3; ++j) out[j] = w[0] * b.forward[j] + w[1] * b.left[j] + w[2] * b.up[j];
    return out;
  };
  return {row(a.forward), row(a.left), row(a.up)};
}

// The angles of a frame, from its forward and left axes only: yaw in [0, 360), pitch in [0, 90] looking
// down and in (270, 360) looking up, roll in (-180, 180].
Vec3 relative_angles(const Axes& axes);

}  // namespace sim::orient
