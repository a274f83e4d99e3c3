// The angle and rotation math that skeletons, movement, weapons and the game code share. Angles are
// (pitch, yaw, roll) in degrees: pitch positive looking down, yaw counter-clockwise from +x seen from above,
// roll about the forward axis. Quaternions are (x, y, z, w). Every sine and cosine is taken in double
// precision and rounded once to f32, and the arc tangent is a fixed series rather than the C library's, so
// server and client compute the same bits on any machine.
//
//   const sim::skel::Axes axes = sim::skel::angle_vectors({pitch, yaw, 0});
//   const float yaw = sim::skel::vector_yaw(sim::sub(target, origin));
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "sim/cm/vec3.h"
#include "util/sin_cos.h"

namespace sim::skel {

// (x, y, z, w)
using Quat = std::array<float, 4>;
using Angles = std::array<float, 3>;

inline constexpr std::uint8_t kNoBone = 255;
inline constexpr Quat kIdentityQuat{0, 0, 0, 1};
inline constexpr double kPi = 3.14159265358979323846;

// Angles in degrees (pitch, yaw, roll): roll about the forward axis first, yaw about the vertical axis last.
Quat angles_to_quat(const Angles& angles);

// The first bone whose name equals the given one ignoring ASCII case, or kNoBone.
std::uint8_t bone_index_by_name(std::span<const std::string_view> bone_names, std::string_view name);

using SinCos = util::FloatSinCos;
SinCos sin_cos_deg(float degrees);
// Two at once, for about the cost of one.
std::array<SinCos, 2> sin_cos_deg(float degrees0, float degrees1);

struct Axes {
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
};
// At zero angles forward is +x, right is -y and up is +z.
Axes angle_vectors(const Angles& angles);
// Two sets at once, for less than twice the cost.
std::array<Axes, 2> angle_vectors(const Angles& angles0, const Angles& angles1);

// Radians, from a fixed 13-term series; the same bits everywhere.
double atan2(double y, double x);
// atan2(y, x) in degrees rounded to f32: static_cast<float>(atan2(y, x) * 180 / π) bit for bit, mostly
// without the series' long chain of divisions and roots.
float atan2_degrees(double y, double x);
// Two at once, for little more than the cost of one.
std::array<float, 2> atan2_degrees(double y0, double x0, double y1, double x1);
// Yaw of a direction, 0 to 360; 0 for a vertical or zero vector.
float vector_yaw(const Vec3& v);
// Pitch of a direction, 0 to 360 (270 straight up, 90 straight down or zero).
float vector_pitch(const Vec3& v);
// Degrees; the argument is clamped to -1 to 1.
float acos_deg(float x);
// The slope of a surface seen along a yaw, -90 to 90 degrees (270 for a vertical surface).
float surface_pitch_along_yaw(float yaw, const Vec3& normal);
// base + the offset turned by the yaw about the vertical axis.
Vec3 offset_by_yaw(const Vec3& offset, const Vec3& base, float yaw);
// The position moved sideways by a lean fraction (-1 full left, 1 full right).
Vec3 apply_lean(const Vec3& position, float yaw, float lean, float roll_scale, float distance_scale);

// Pitch and yaw offsets of the angles from the centre, each wrapped into -180 to 180 and clamped into its
// arc; the third component is 0. Every minimum must not exceed its maximum.
struct Arcs {
  std::array<float, 2> min{};  // pitch, yaw
  std::array<float, 2> max{};
};
Vec3 clamp_angles_to_arcs(const Angles& angles, const Angles& centre, const Arcs& arcs);

// Quaternion helpers, inline: poses call them for every bone. Hamilton product a × b.
inline Quat quat_multiply(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
inline Quat quat_conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }
inline float quat_dot(const Quat& a, const Quat& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
// The unit quaternion, or the identity when the length is 0.
inline Quat quat_normalized(const Quat& q) {
  const float length_sq = quat_dot(q, q);
  if (!(length_sq > 0)) return kIdentityQuat;
  const float inverse = 1.0f / std::sqrt(length_sq);
  return {q[0] * inverse, q[1] * inverse, q[2] * inverse, q[3] * inverse};
}
// The columns of the rotation matrix of a unit quaternion: the rotated x, y and z axes.
inline std::array<Vec3, 3> quat_axes(const Quat& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
  return {{{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)},
           {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)},
           {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)}}};
}
// Spherical interpolation of rotations along the shorter arc; nearly equal rotations blend linearly. The
// result is normalised unless it is zero.
Quat quat_slerp(const Quat& a, const Quat& b, float t);
// v turned by the unit quaternion q.
inline Vec3 quat_rotate(const Quat& q, const Vec3& v) {
  const auto m = quat_axes(q);
  return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2], m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
          m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}
// v turned back by the unit quaternion q (its transposed matrix).
inline Vec3 quat_unrotate(const Quat& q, const Vec3& v) {
  const auto m = quat_axes(q);
  return {dot(m[0], v), dot(m[1], v), dot(m[2], v)};
}

}  // namespace sim::skel
