#include "sim/orient/orient.h"

#include <cmath>

#include "sim/skel/math.h"
#include "util/sin_cos_wide.h"

namespace sim::orient {
namespace {

// The shared simulation's arc tangent (the same bits on every machine), in degrees rounded to f32.
using sim::skel::atan2_degrees;

}  // namespace


Orientation from_angles(const Vec3& angles, const Vec3& origin) { return {axes_from_angles(angles), origin}; }

Vec3 transform_point(const Vec3& p, const Orientation& frame) {
  const Axes& a = frame.axes;
  Vec3 out;
  for (int j = 0; j < 3; ++j) out[j] = p[0] * a.forward[j] + p[1] * a.left[j] + p[2] * a.up[j] + frame.origin[j];
  return out;
}

Orientation compose_transposed(const Orientation& a, const Orientation& b) {
  return {compose(a.axes, b.axes), transform_point(a.origin, b)};
}

Orientation inverse(const Orientation& b) {
  const Axes& a = b.axes;
  const Axes t{{a.forward[0], a.left[0], a.up[0]}, {a.forward[1], a.left[1], a.up[1]}, {a.forward[2], a.left[2], a.up[2]}};
  const auto dot = [](const Vec3& u, const Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  return {t, {-dot(a.forward, b.origin), -dot(a.left, b.origin), -dot(a.up, b.origin)}};
}

Vec3 relative_angles(const Axes& axes) {
  const Vec3& f = axes.forward;
  float yaw = 0.0f;
  float pitch = 0.0f;
  if (f[0] == 0.0f && f[1] == 0.0f) {
    pitch = f[2] > 0.0f ? 270.0f : 90.0f;
  } else {
    const double flat = std::sqrt(static_cast<double>(f[0]) * f[0] + static_cast<double>(f[1]) * f[1]);
    const auto [yaw0, p0] = atan2_degrees(f[1], f[0], f[2], flat);
    yaw = yaw0 < 0.0f ? yaw0 + 360.0f : yaw0;
    pitch = p0 > 0.0f ? 360.0f - p0 : 0.0f - p0;  // level gives 0, not -0
  }

  // The left axis taken back through the yaw and then the pitch leaves the roll in its y and z.
  const Vec3& l = axes.left;
  // Four lanes for two angles: in AVX2 registers they come back sooner than the pair form's.
  constexpr double kDegree = sim::skel::kPi / 180.0;
  const auto [back_yaw, back_pitch, unused0, unused1] =
      util::sin_cos_to_float(-yaw * kDegree, -pitch * kDegree, 0.0, 0.0);
  const auto [sy, cy] = back_yaw;
  const float x1 = l[0] * cy - l[1] * sy;
  const float y1 = l[1] * cy + l[0] * sy;
  const auto [sp, cp] = back_pitch;
  const float x2 = x1 * cp + l[2] * sp;
  const float z2 = l[2] * cp - x1 * sp;
  float r = 0.0f;
  if (x2 == 0.0f && y1 == 0.0f) {
    r = z2 > 0.0f ? -90.0f : 90.0f;
  } else {
    r = -atan2_degrees(z2, std::sqrt(static_cast<double>(x2) * x2 + static_cast<double>(y1) * y1));
  }
  const float roll = y1 >= 0.0f ? -r : (r < 0.0f ? r + 180.0f : r - 180.0f);
  return {pitch, yaw, roll};
}

}  // namespace sim::orient
