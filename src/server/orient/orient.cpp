/*
 * Converts pitch, yaw and roll in degrees to three axis vectors and back, and carries points and
 * frames from one frame to another. A local point (x, y, z) means x*forward + y*left + z*up, and
 * both the point transform and the composition keep to that. An orientation adds an origin to the
 * axes, and its inverse leads back out of the frame.
 */
#include "server/orient/orient.h"

#include <cmath>

#include "sim/skel/math.h"

namespace server::orient {
namespace {

constexpr double kRadToDeg = 57.29577951308232;

// The shared simulation's arc tangent (the same bits on every machine), in degrees rounded to f32.
float atan2_degrees(double y, double x) { return static_cast<float>(sim::skel::atan2(y, x) * kRadToDeg); }

}  // namespace

Axes axes_from_angles(const Vec3& angles) {
  // The simulation yields a right axis while Axes keeps left, hence the negated row.
  const sim::skel::Axes axes = sim::skel::angle_vectors(angles);
  return {axes.forward, {-axes.right[0], -axes.right[1], -axes.right[2]}, axes.up};
}

Axes compose(const Axes& a, const Axes& b) {
  const auto row = [&](const Vec3& w) {
    Vec3 out;
    // Each axis of `a` is read as a vector local to `b`, so the result turns by `a` first and then
    // by `b`; swapping them generally gives another rotation.
    for (int j = 0; j < 3; ++j) out[j] = w[0] * b.forward[j] + w[1] * b.left[j] + w[2] * b.up[j];
    return out;
  };
  return {row(a.forward), row(a.left), row(a.up)};
}

Orientation from_angles(const Vec3& angles, const Vec3& origin) { return {axes_from_angles(angles), origin}; }

Vec3 transform_point(const Vec3& p, const Orientation& frame) {
  const Axes& a = frame.axes;
  Vec3 out;
  // With yaw 90 and origin (10, 0, 0), the point (1, 0, 0) lands on (10, 1, 0).
  for (int j = 0; j < 3; ++j) out[j] = p[0] * a.forward[j] + p[1] * a.left[j] + p[2] * a.up[j] + frame.origin[j];
  return out;
}

Orientation compose_transposed(const Orientation& a, const Orientation& b) {
  return {compose(a.axes, b.axes), transform_point(a.origin, b)};
}

Orientation inverse(const Orientation& b) {
  const Axes& a = b.axes;
  // Swapping rows and columns undoes a rotation only while the axes are perpendicular and of unit
  // length; scaled axes would need a real inverse.
  const Axes t{{a.forward[0], a.left[0], a.up[0]}, {a.forward[1], a.left[1], a.up[1]}, {a.forward[2], a.left[2], a.up[2]}};
  const auto dot = [](const Vec3& u, const Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  return {t, {-dot(a.forward, b.origin), -dot(a.left, b.origin), -dot(a.up, b.origin)}};
}

Vec3 relative_angles(const Axes& axes) {
  const Vec3& f = axes.forward;
  float yaw = 0.0f;
  float pitch = 0.0f;
  // Looking straight up or down leaves yaw undefined, so it stays 0.
  if (f[0] == 0.0f && f[1] == 0.0f) {
    pitch = f[2] > 0.0f ? 270.0f : 90.0f;
  } else {
    // Yaw and pitch do not depend on each other: their arc tangents run together.
    const double flat = std::sqrt(static_cast<double>(f[0]) * f[0] + static_cast<double>(f[1]) * f[1]);
    const auto [yaw_radians, pitch_radians] = sim::skel::atan2_pair(f[1], f[0], f[2], flat);
    yaw = static_cast<float>(yaw_radians * kRadToDeg);
    if (yaw < 0.0f) yaw += 360.0f;
    const auto p0 = static_cast<float>(pitch_radians * kRadToDeg);
    // Pitch grows downwards: 30 degrees up becomes 330, 45 down becomes 45.
    pitch = p0 > 0.0f ? 360.0f - p0 : 0.0f - p0;  // level gives 0, not -0
  }

  // The left axis taken back through the yaw and then the pitch leaves the roll in its y and z.
  const Vec3& l = axes.left;
  const auto [sy, cy] = sim::skel::sin_cos_deg(-yaw);
  const float x1 = l[0] * cy - l[1] * sy;
  const float y1 = l[1] * cy + l[0] * sy;
  const auto [sp, cp] = sim::skel::sin_cos_deg(-pitch);
  const float x2 = x1 * cp + l[2] * sp;
  const float z2 = l[2] * cp - x1 * sp;
  float r = 0.0f;
  if (x2 == 0.0f && y1 == 0.0f) {
    r = z2 > 0.0f ? -90.0f : 90.0f;
  } else {
    r = -atan2_degrees(z2, std::sqrt(static_cast<double>(x2) * x2 + static_cast<double>(y1) * y1));
  }
  // The arc tangent only reaches 90 degrees either way, so the sign of y1 picks the half. Roll 120
  // gives y1 = -0.5 and r = -60, hence 180 - 60 = 120.
  const float roll = y1 >= 0.0f ? -r : (r < 0.0f ? r + 180.0f : r - 180.0f);
  return {pitch, yaw, roll};
}

}  // namespace server::orient
