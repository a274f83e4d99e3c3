#include "sim/skel/math.h"

#include <emmintrin.h>

#include <cmath>

#include "util/ascii.h"
#include "util/check.h"

namespace sim::skel {
namespace {

constexpr double kDegree = kPi / 180.0;
constexpr double kToDegrees = 180.0 / kPi;

// The arc tangent of r >= 0 by the series: the angle is halved twice so that the 13 terms converge to
// double precision over the whole range, and arguments above 1 are mirrored about 45 degrees.
double atan_of_ratio(double r) {
  const bool inverted = r > 1;
  if (inverted) r = 1 / r;
  for (int i = 0; i < 2; ++i) r = r / (std::sqrt(r * r + 1) + 1);
  const double s = r * r;
  double series = 1.0 / 25.0;
  for (int k = 11; k >= 0; --k) series = 1.0 / (2 * k + 1) - s * series;
  double a = 4 * r * series;
  if (inverted) a = kPi / 2 - a;
  return a;
}

float wrapped_offset(float angle, float centre) {
  float d = (angle - centre) / 360.0f;
  d = (d - std::floor(d + 0.5f)) * 360.0f;
  return d;
}

}  // namespace

Quat angles_to_quat(const Angles& angles) {
  constexpr double kHalfDegree = kPi / 360.0;
  // Sines and cosines in double precision, each rounded once.
  const auto [sp, cp] = util::sin_cos_to_float(angles[0] * kHalfDegree);
  const auto [sy, cy] = util::sin_cos_to_float(angles[1] * kHalfDegree);
  const auto [sr, cr] = util::sin_cos_to_float(angles[2] * kHalfDegree);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

std::uint8_t bone_index_by_name(std::span<const std::string_view> bone_names, std::string_view name) {
  const std::size_t count = bone_names.size() < kNoBone ? bone_names.size() : kNoBone;
  for (std::size_t i = 0; i < count; ++i) {
    if (util::iequals(bone_names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return kNoBone;
}

SinCos sin_cos_deg(float degrees) { return util::sin_cos_to_float(degrees * kDegree); }

Axes angle_vectors(const Angles& angles) {
  const auto [sp, cp] = sin_cos_deg(angles[0]);
  const auto [sy, cy] = sin_cos_deg(angles[1]);
  const auto [sr, cr] = sin_cos_deg(angles[2]);
  Axes axes;
  axes.forward = {cp * cy, cp * sy, -sp};
  axes.right = {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
  axes.up = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
  return axes;
}

double atan2(double y, double x) {
  if (x == 0) return y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0.0;
  const double ratio = y / x;
  double a = atan_of_ratio(std::fabs(ratio));
  if (ratio < 0) a = -a;
  if (x > 0) return a;
  return y >= 0 ? a + kPi : a - kPi;
}

// The same operations as atan2, one lane per pair of arguments, every branch taken in both lanes and the
// lane's own outcome selected: IEEE arithmetic gives the same bits in a lane as in a scalar register.
std::array<double, 2> atan2_pair(double y0, double x0, double y1, double x1) {
  const auto pick = [](__m128d mask, __m128d if_set, __m128d if_clear) {
    return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
  };
  const __m128d y = _mm_set_pd(y1, y0);
  const __m128d x = _mm_set_pd(x1, x0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d pi = _mm_set1_pd(kPi);

  const __m128d ratio = _mm_div_pd(y, x);
  __m128d r = _mm_andnot_pd(sign, ratio);
  const __m128d inverted = _mm_cmpgt_pd(r, one);
  r = pick(inverted, _mm_div_pd(one, r), r);
  for (int i = 0; i < 2; ++i) r = _mm_div_pd(r, _mm_add_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(r, r), one)), one));
  const __m128d s = _mm_mul_pd(r, r);
  __m128d series = _mm_set1_pd(1.0 / 25.0);
  for (int k = 11; k >= 0; --k) series = _mm_sub_pd(_mm_set1_pd(1.0 / (2 * k + 1)), _mm_mul_pd(s, series));
  __m128d a = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(4.0), r), series);
  a = pick(inverted, _mm_sub_pd(_mm_set1_pd(kPi / 2), a), a);
  a = pick(_mm_cmplt_pd(ratio, zero), _mm_xor_pd(a, sign), a);

  const __m128d behind = pick(_mm_cmpge_pd(y, zero), _mm_add_pd(a, pi), _mm_sub_pd(a, pi));
  const __m128d off_axis = pick(_mm_cmpgt_pd(x, zero), a, behind);
  const __m128d on_axis = pick(_mm_cmpgt_pd(y, zero), _mm_set1_pd(kPi / 2),
                               pick(_mm_cmplt_pd(y, zero), _mm_set1_pd(-kPi / 2), zero));
  const __m128d result = pick(_mm_cmpeq_pd(x, zero), on_axis, off_axis);
  return {_mm_cvtsd_f64(result), _mm_cvtsd_f64(_mm_unpackhi_pd(result, result))};
}

float vector_yaw(const Vec3& v) {
  if (v[0] == 0 && v[1] == 0) return 0;
  float yaw = static_cast<float>(skel::atan2(v[1], v[0]) * kToDegrees);
  if (yaw < 0) yaw += 360.0f;
  return yaw;
}

float vector_pitch(const Vec3& v) {
  if (v[0] == 0 && v[1] == 0) return v[2] > 0 ? 270.0f : 90.0f;
  const float flat_squared = v[0] * v[0] + v[1] * v[1];
  float pitch = static_cast<float>(-skel::atan2(v[2], std::sqrt(static_cast<double>(flat_squared))) * kToDegrees);
  if (pitch < 0) pitch += 360.0f;
  return pitch;
}

float acos_deg(float x) {
  const double c = x < -1.0f ? -1.0 : x > 1.0f ? 1.0 : x;
  return static_cast<float>(skel::atan2(std::sqrt(1 - c * c), c) * kToDegrees);
}

float surface_pitch_along_yaw(float yaw, const Vec3& normal) {
  if (normal[2] == 0) return 270.0f;
  const auto [sy, cy] = sin_cos_deg(yaw);
  const float slope = (sy * normal[1] + cy * normal[0]) / normal[2];
  const double a = atan_of_ratio(std::fabs(static_cast<double>(slope))) * kToDegrees;
  return static_cast<float>(slope < 0 ? -a : a);
}

Vec3 offset_by_yaw(const Vec3& offset, const Vec3& base, float yaw) {
  const auto [sy, cy] = sin_cos_deg(yaw);
  return {base[0] + offset[0] * cy - offset[1] * sy, base[1] + offset[0] * sy + offset[1] * cy, base[2] + offset[2]};
}

Vec3 apply_lean(const Vec3& position, float yaw, float lean, float roll_scale, float distance_scale) {
  if (lean == 0) return position;
  const float eased = (2.0f - std::fabs(lean)) * lean;
  const Vec3 right = angle_vectors({0, yaw, roll_scale * eased}).right;
  return add_scaled(position, eased * distance_scale, right);
}

Vec3 clamp_angles_to_arcs(const Angles& angles, const Angles& centre, const Arcs& arcs) {
  Vec3 out{};
  for (int i = 0; i < 2; ++i) {
    ORVIK_CHECK(arcs.min[i] <= arcs.max[i], "an angle arc's minimum lies above its maximum");
    const float d = wrapped_offset(angles[i], centre[i]);
    out[i] = d < arcs.min[i] ? arcs.min[i] : d > arcs.max[i] ? arcs.max[i] : d;
  }
  return out;
}

Quat quat_slerp(const Quat& a, const Quat& b, float t) {
  const float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const float cos_theta = std::fabs(c);
  float wa = 1.0f - t;
  float wb = t;
  if (cos_theta <= 0.95f) {
    const float theta = std::acos(cos_theta);
    const float sin_theta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sin_theta;
    wb = std::sin(t * theta) / sin_theta;
  }
  if (c < 0.0f) wb = -wb;
  Quat r;
  for (int i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
  const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  if (length != 0.0f) {
    for (float& x : r) x /= length;
  }
  return r;
}


}  // namespace sim::skel
