// Three-float vectors for the simulation. Plain std::array so that clip-map records, player state and the
// traces share one type; every operation is spelled out in f32 in a fixed order, so server and client
// compute the same bits.
#pragma once

#include <array>
#include <cmath>

#if defined(__FAST_MATH__)
#error "the simulation must not be built with fast-math: server and client have to compute the same floats"
#endif

namespace sim {

using Vec3 = std::array<float, 3>;

// Wire and entity records keep their vectors as plain float[3].
inline Vec3 to_vec3(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// a + s × b
inline Vec3 add_scaled(const Vec3& a, float s, const Vec3& b) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length_squared(const Vec3& a) { return dot(a, a); }
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// The unit vector, or the vector unchanged when its length is 0.
inline Vec3 normalized(const Vec3& a) {
  const float len = length(a);
  return len > 0 ? Vec3{a[0] / len, a[1] / len, a[2] / len} : a;
}

}  // namespace sim
