// The vector arithmetic of the effect system and its rigid bodies, z up: the simulation's three-float vector
// and its products, with the operators, quaternions and matrices the bodies need. Every operation rounds the
// same way on every build (no contraction, see the module's flags).
#pragma once

#include <array>
#include <cmath>

#include "sim/cm/vec3.h"

namespace fx {

using sim::cross;
using sim::dot;
using sim::length;
using sim::Vec3;
// Unit quaternion (x, y, z, w).
using Quat = std::array<float, 4>;
// Rows: axis 0, axis 1, axis 2.
using Axes = std::array<Vec3, 3>;
// Row-major 3x3.
using Mat3 = std::array<std::array<float, 3>, 3>;

inline constexpr Axes kWorldAxes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator-(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return a * s; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }


// The inverse length when it is a positive finite number: a vector that has a direction.
inline bool usable_inverse_length(const Vec3& a, float& inverse) {
  inverse = 1.0f / length(a);
  return std::isfinite(inverse) && inverse > 0;
}
// The vector scaled to unit length, or `fallback` when it has no direction.
inline Vec3 normalise_or(const Vec3& a, const Vec3& fallback) {
  float inverse = 0;
  return usable_inverse_length(a, inverse) ? a * inverse : fallback;
}
// Normalised; a vector without direction stays as it is (zero).
inline Vec3 normalise(const Vec3& a) { return normalise_or(a, a); }

inline Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// v turned by the unit quaternion q.
inline Vec3 rotate(const Quat& q, const Vec3& v) {
  const Vec3 u{q[0], q[1], q[2]};
  const float w = q[3];
  return 2.0f * dot(u, v) * u + (w * w - dot(u, u)) * v + 2.0f * w * cross(u, v);
}
inline Quat conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }

}  // namespace fx
