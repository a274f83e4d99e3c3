#include "server/orient/orient.h"

#include <cmath>

namespace server::orient {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

struct SinCos {
  float s;
  float c;
};

SinCos sin_cos(double degrees) {
  const double radians = degrees * kDegToRad;
  return {static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
}

float degrees_of(double radians) { return static_cast<float>(radians * kRadToDeg); }

}  // namespace

Axes axes_from_angles(const Vec3& angles) {
  const auto [sp, cp] = sin_cos(angles[0]);
  const auto [sy, cy] = sin_cos(angles[1]);
  const auto [sr, cr] = sin_cos(angles[2]);
  return {
      {cp * cy, cp * sy, -sp},
      {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
      {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp},
  };
}

Vec3 relative_angles(const Axes& axes) {
  const Vec3& f = axes.forward;
  float yaw = 0.0f;
  float pitch = 0.0f;
  if (f[0] == 0.0f && f[1] == 0.0f) {
    pitch = f[2] > 0.0f ? 270.0f : 90.0f;
  } else {
    yaw = degrees_of(std::atan2(static_cast<double>(f[1]), static_cast<double>(f[0])));
    if (yaw < 0.0f) yaw += 360.0f;
    const double flat = std::sqrt(static_cast<double>(f[0]) * f[0] + static_cast<double>(f[1]) * f[1]);
    const float p0 = degrees_of(std::atan2(static_cast<double>(f[2]), flat));
    pitch = p0 > 0.0f ? 360.0f - p0 : 0.0f - p0;  // level gives 0, not -0
  }

  // The left axis taken back through the yaw and then the pitch leaves the roll in its y and z.
  const Vec3& l = axes.left;
  const auto [sy, cy] = sin_cos(-static_cast<double>(yaw));
  const float x1 = l[0] * cy - l[1] * sy;
  const float y1 = l[1] * cy + l[0] * sy;
  const auto [sp, cp] = sin_cos(-static_cast<double>(pitch));
  const float x2 = x1 * cp + l[2] * sp;
  const float z2 = l[2] * cp - x1 * sp;
  float r = 0.0f;
  if (x2 == 0.0f && y1 == 0.0f) {
    r = z2 > 0.0f ? -90.0f : 90.0f;
  } else {
    const double rest = std::sqrt(static_cast<double>(x2) * x2 + static_cast<double>(y1) * y1);
    r = -degrees_of(std::atan2(static_cast<double>(z2), rest));
  }
  const float roll = y1 >= 0.0f ? -r : (r < 0.0f ? r + 180.0f : r - 180.0f);
  return {pitch, yaw, roll};
}

}  // namespace server::orient
