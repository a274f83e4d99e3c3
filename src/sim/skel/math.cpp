/*
 * Converts between angles in degrees, quaternions, axes and directions, and blends or limits them.
 * Sines and cosines of degrees are computed in double and rounded to float at the end. Arc
 * tangents take one of two routes: a quick table lookup with a short correction, or a slower fixed
 * series that decides whenever the quick angle lies too near a midpoint between two floats. The
 * two-lane atan2_degrees repeats the single form step by step, and yaw, pitch and arc cosine build
 * on the single form. No function keeps state between calls.
 */
#include "sim/skel/math.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "sim/skel/detail/quick_atan.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/float_rounding.h"
#include "util/lanes.h"
#include "util/sin_cos_wide.h"

namespace sim::skel {
namespace {

constexpr double kDegree = kPi / 180.0;
constexpr double kToDegrees = 180.0 / kPi;

// The arc tangent of r >= 0 by the series: the angle is halved twice so that the 13 terms converge to
// double precision over the whole range, and arguments above 1 are mirrored about 45 degrees.
double atan_of_ratio(double r) {
  const bool inverted = r > 1;
  if (inverted) r = 1 / r;
  // Each step uses tan(a / 2) = r / (sqrt(r * r + 1) + 1). For r = 1 it gives 0.4142 and then
  // 0.1989, the largest value that reaches the series; the factor 4 below undoes both halvings.
  for (int i = 0; i < 2; ++i) r = r / (std::sqrt(r * r + 1) + 1);
  const double s = r * r;
  double series = 1.0 / 25.0;
  // Evaluates 1 - s/3 + s*s/5 - ... from the smallest term inward. The order of operations fixes
  // the last bits of the result.
  for (int k = 11; k >= 0; --k) series = 1.0 / (2 * k + 1) - s * series;
  double a = 4 * r * series;
  if (inverted) a = kPi / 2 - a;
  return a;
}

// The signed way from centre to angle, from -180 up to but not including 180. For 350 and 10 the
// quotient is 0.944, floor(1.444) takes off 1, and -0.056 of a turn is -20 degrees; exactly 180
// comes out as -180.
float wrapped_offset(float angle, float centre) {
  float d = (angle - centre) / 360.0f;
  d = (d - std::floor(d + 0.5f)) * 360.0f;
  return d;
}

}  // namespace

// Multiplies the half-angle rotations of yaw, pitch and roll into (x, y, z, w). Zero angles give
// (0, 0, 0, 1), and a yaw of 90 alone gives (0, 0, 0.7071, 0.7071).
Quat angles_to_quat(const Angles& angles) {
  constexpr double kHalfDegree = kPi / 360.0;
  // Sines and cosines in double precision, each rounded once.
  const auto [pitch, yaw] = util::sin_cos_to_float(angles[0] * kHalfDegree, angles[1] * kHalfDegree);
  const auto [sp, cp] = pitch;
  const auto [sy, cy] = yaw;
  const auto [sr, cr] = util::sin_cos_to_float(angles[2] * kHalfDegree);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

std::uint8_t bone_index_by_name(std::span<const std::string_view> bone_names, std::string_view name) {
  // Names from position kNoBone on are not searched, so a found index can't be mistaken for the
  // "not found" value. Among equal names the first wins, whatever the letter case.
  const std::size_t count = bone_names.size() < kNoBone ? bone_names.size() : kNoBone;
  for (std::size_t i = 0; i < count; ++i) {
    if (util::iequals(bone_names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return kNoBone;
}

SinCos sin_cos_deg(float degrees) { return util::sin_cos_to_float(degrees * kDegree); }

std::array<SinCos, 2> sin_cos_deg(float degrees0, float degrees1) {
  return util::sin_cos_to_float(degrees0 * kDegree, degrees1 * kDegree);
}

namespace {

// With all angles zero, forward is +x, right is -y and up is +z. A positive pitch tips forward
// downward, hence the -sp.
Axes axes_of(const SinCos& pitch, const SinCos& yaw, const SinCos& roll) {
  const auto [sp, cp] = pitch;
  const auto [sy, cy] = yaw;
  const auto [sr, cr] = roll;
  Axes axes;
  axes.forward = {cp * cy, cp * sy, -sp};
  axes.right = {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
  axes.up = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
  return axes;
}

}  // namespace

Axes angle_vectors(const Angles& angles) {
  const auto [pitch, yaw] = sin_cos_deg(angles[0], angles[1]);
  return axes_of(pitch, yaw, sin_cos_deg(angles[2]));
}

// All six angles in one go; the two lanes left over take zeros, which cost nothing.
std::array<Axes, 2> angle_vectors(const Angles& angles0, const Angles& angles1) {
  const std::array<SinCos, 8> sc =
      util::sin_cos_to_float(angles0[0] * kDegree, angles0[1] * kDegree, angles0[2] * kDegree, angles1[0] * kDegree,
                             angles1[1] * kDegree, angles1[2] * kDegree, 0.0, 0.0);
  return {axes_of(sc[0], sc[1], sc[2]), axes_of(sc[3], sc[4], sc[5])};
}

// The fixed series over all four quadrants: the angle comes from |y / x|, takes the sign of the
// ratio, and moves by half a turn when x is negative. For (1, -1) that is 45, then -45, then 135
// degrees, in radians. A zero x is settled first, before the division.
double atan2(double y, double x) {
  if (x == 0) return y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0.0;
  const double ratio = y / x;
  double a = atan_of_ratio(std::fabs(ratio));
  if (ratio < 0) a = -a;
  if (x > 0) return a;
  return y >= 0 ? a + kPi : a - kPi;
}

namespace detail {
namespace {

// atan(i / 32) for i = 0 to 32, correctly rounded and written out so that every compiler builds the same
// table; zeros up to 63 for the lanes' index masks, which never reach past 32.
constexpr std::array<double, 64> kAtanOf32nds = {
    0x0p+0, 0x1.ffd55bba97625p-6, 0x1.ff55bb72cfdeap-5, 0x1.7ee182602f10fp-4,
    0x1.fd5ba9aac2f6ep-4, 0x1.3d6eee8c6626cp-3, 0x1.7b97b4bce5b02p-3, 0x1.b90d7529260a2p-3,
    0x1.f5b75f92c80ddp-3, 0x1.18bf5a30bf178p-2, 0x1.362773707ebccp-2, 0x1.530ad9951cd4ap-2,
    0x1.6f61941e4def1p-2, 0x1.8b24d394a1b25p-2, 0x1.a64eec3cc23fdp-2, 0x1.c0db4c94ec9fp-2,
    0x1.dac670561bb4fp-2, 0x1.f40dd0b541418p-2, 0x1.0657e94db30dp-1, 0x1.1255d9bfbd2a9p-1,
    0x1.1e00babdefeb4p-1, 0x1.2958e59308e31p-1, 0x1.345f01cce37bbp-1, 0x1.3f13fb89e96f4p-1,
    0x1.4978fa3269ee1p-1, 0x1.538f57b89061fp-1, 0x1.5d58987169b18p-1, 0x1.66d663923e087p-1,
    0x1.700a7c5784634p-1, 0x1.78f6bbd5d315ep-1, 0x1.819d0b7158a4dp-1, 0x1.89ff5ff57f1f8p-1,
    0x1.921fb54442d18p-1,
};

}  // namespace

// Folds the direction into the first eighth of a turn, looks up the nearest table angle, corrects
// it by a short series and unfolds it. Both arguments must be finite and nonzero, as its callers
// see to.
double quick_atan2(double y, double x) {
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const bool steep = ay > ax;
  const double t = (steep ? ax : ay) / (steep ? ay : ax);  // 0 to 1
  // t = c + d with c the nearest 32nd: atan t = atan c + atan((t - c) / (1 + t c)), the last within ±1/64.
  const double shifted = t * 32 + 0x1.8p52;
  // Adding 1.5 * 2^52 leaves no room for fraction bits, so the sum rounds to a whole number that
  // sits in its low bits. For t = 0.4, 12.8 becomes 13 and c is 0.40625. This relies on
  // round-to-nearest and on the compiler not simplifying the add and subtract away.
  const auto index = static_cast<std::size_t>(std::bit_cast<std::uint64_t>(shifted) & 63);
  const double c = (shifted - 0x1.8p52) * (1.0 / 32);
  const double u = (t - c) / (1 + t * c);
  const double z = u * u;
  // The grouping into two pairs is part of the result: the two-lane form repeats it, and another
  // grouping could change the last bits.
  const double series = (-1.0 / 3 + z * (1.0 / 5)) + (z * z) * (-1.0 / 7 + z * (1.0 / 9));
  // The octant by selects on the bits: branches would mispredict for directions that keep changing.
  const auto pick = [](bool condition, double if_true, double if_false) {
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(condition);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(if_true) & mask) |
                                 (std::bit_cast<std::uint64_t>(if_false) & ~mask));
  };
  double a = kAtanOf32nds[index] + (u + (u * z) * series);
  // Unfolding must run in reverse order of folding: the steep swap, then the side of x, then the
  // sign of y. For y = 2 and x = -1, t = 0.5 gives 26.57 degrees, then 63.43, then 116.57.
  a = pick(steep, kPi / 2 - a, a);
  a = pick(x < 0, kPi - a, a);
  return std::copysign(a, y);
}

}  // namespace detail

// Tries the quick angle first and falls back to the fixed series, so the choice of route affects
// speed and not the float returned.
float atan2_degrees(double y, double x) {
  const bool finite = std::fabs(x) <= std::numeric_limits<double>::max() &&
                      std::fabs(y) <= std::numeric_limits<double>::max();
  if (finite && x != 0) {
    // The series gives +0 for either zero over a positive x and π over a negative one.
    if (y == 0) return x > 0 ? 0.0f : static_cast<float>(kPi * kToDegrees);
    const double quick = detail::quick_atan2(y, x) * kToDegrees;
    // The quick angle is accepted only if every double within the guard rounds to the same float;
    // the fixed series then has to round there too.
    if (util::rounds_to_one_float(quick, detail::kQuickAtanGuard, -126)) [[likely]] {
      return static_cast<float>(quick);
    }
  }
  // Reached with a zero x, an argument that is not finite, or an angle too close to a rounding
  // boundary.
  return static_cast<float>(skel::atan2(y, x) * kToDegrees);
}

// quick_atan2 in both lanes of an SSE2 register, operation for operation, with its checks as masks.
std::array<float, 2> atan2_degrees(double y0, double x0, double y1, double x1) {
  using util::lane_bits;
  using util::splat;
  const auto usable = [](double y, double x) {
    return x != 0 && std::fabs(x) <= std::numeric_limits<double>::max() &&
           std::fabs(y) <= std::numeric_limits<double>::max();
  };
  // One unsuitable lane sends both through the single form, since the lanes share every
  // instruction below.
  if (!usable(y0, x0) || !usable(y1, x1)) return {atan2_degrees(y0, x0), atan2_degrees(y1, x1)};
  const auto pick = [](__m128d mask, __m128d if_set, __m128d if_clear) {
    return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
  };
  const __m128d sign = splat<lane_bits(-0.0)>();
  // The second argument goes to the low lane, so pair 0 is low and pair 1 high throughout.
  const __m128d y = _mm_set_pd(y1, y0);
  const __m128d x = _mm_set_pd(x1, x0);
  const __m128d ax = _mm_andnot_pd(sign, x);
  const __m128d ay = _mm_andnot_pd(sign, y);
  const __m128d steep = _mm_cmpgt_pd(ay, ax);
  const __m128d t = _mm_div_pd(pick(steep, ax, ay), pick(steep, ay, ax));
  const __m128d shifted = _mm_add_pd(_mm_mul_pd(t, splat<lane_bits(32.0)>()), splat<lane_bits(0x1.8p52)>());
  const __m128d c = _mm_mul_pd(_mm_sub_pd(shifted, splat<lane_bits(0x1.8p52)>()), splat<lane_bits(1.0 / 32)>());
  const __m128d u = _mm_div_pd(_mm_sub_pd(t, c), _mm_add_pd(splat<lane_bits(1.0)>(), _mm_mul_pd(t, c)));
  const __m128d z = _mm_mul_pd(u, u);
  const __m128d low = _mm_add_pd(splat<lane_bits(-1.0 / 3)>(), _mm_mul_pd(z, splat<lane_bits(1.0 / 5)>()));
  const __m128d high = _mm_add_pd(splat<lane_bits(-1.0 / 7)>(), _mm_mul_pd(z, splat<lane_bits(1.0 / 9)>()));
  const __m128d series = _mm_add_pd(low, _mm_mul_pd(_mm_mul_pd(z, z), high));
  const __m128i index = _mm_and_si128(_mm_castpd_si128(shifted), _mm_set1_epi64x(63));
  const auto index0 = static_cast<std::size_t>(_mm_cvtsi128_si64(index));
  // Copies the high lane down, as the conversion reads only the low one.
  const auto index1 = static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
  const __m128d table = _mm_set_pd(detail::kAtanOf32nds[index1], detail::kAtanOf32nds[index0]);
  __m128d a = _mm_add_pd(table, _mm_add_pd(u, _mm_mul_pd(_mm_mul_pd(u, z), series)));
  a = pick(steep, _mm_sub_pd(splat<lane_bits(kPi / 2)>(), a), a);
  a = pick(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_sub_pd(splat<lane_bits(kPi)>(), a), a);
  a = _mm_or_pd(_mm_andnot_pd(sign, a), _mm_and_pd(sign, y));  // copysign
  // Either zero for y gives +0 over a positive x and π over a negative one, as in the single form.
  const __m128d flat = _mm_cmpeq_pd(y, _mm_setzero_pd());
  const __m128d along = pick(_mm_cmpgt_pd(x, _mm_setzero_pd()), _mm_setzero_pd(), splat<lane_bits(kPi * kToDegrees)>());
  const __m128d degrees = pick(flat, along, _mm_mul_pd(a, splat<lane_bits(kToDegrees)>()));

  // Flat lanes hold constants, 0 or 180 degrees, and need no rounding test.
  const __m128d safe = _mm_or_pd(flat, util::rounds_to_one_float(degrees, splat<lane_bits(0x1p-126)>(), detail::kQuickAtanGuard));
  // Both mask bits must be set. Redoing the two lanes singly gives the same values, only slower.
  if (_mm_movemask_pd(safe) != 3) [[unlikely]] return {atan2_degrees(y0, x0), atan2_degrees(y1, x1)};
  // The store writes four floats and needs 16-byte alignment, though only the lower two carry
  // results.
  alignas(16) float out[4];
  _mm_store_ps(out, _mm_cvtpd_ps(degrees));
  return {out[0], out[1]};
}

// A vector with no horizontal part has no heading and gets 0. Negative angles move up a full turn:
// (0, -1) gives -90 and so 270.
float vector_yaw(const Vec3& v) {
  if (v[0] == 0 && v[1] == 0) return 0;
  float yaw = atan2_degrees(v[1], v[0]);
  if (yaw < 0) yaw += 360.0f;
  return yaw;
}

// Upward counts as negative pitch, so (1, 0, 1) gives -45 and then 315. Straight up is 270;
// straight down is 90, which the zero vector also gets.
float vector_pitch(const Vec3& v) {
  if (v[0] == 0 && v[1] == 0) return v[2] > 0 ? 270.0f : 90.0f;
  const float flat_squared = v[0] * v[0] + v[1] * v[1];
  float pitch = -atan2_degrees(v[2], std::sqrt(static_cast<double>(flat_squared)));
  if (pitch < 0) pitch += 360.0f;
  return pitch;
}

float acos_deg(float x) {
  // Clamping keeps 1 - c * c from going negative when rounding has pushed a cosine slightly past
  // 1. For 0.5 the call below becomes atan2(0.866, 0.5), or 60 degrees.
  const double c = x < -1.0f ? -1.0 : x > 1.0f ? 1.0 : x;
  return atan2_degrees(std::sqrt(1 - c * c), c);
}

float surface_pitch_along_yaw(float yaw, const Vec3& normal) {
  if (normal[2] == 0) return 270.0f;
  const auto [sy, cy] = sin_cos_deg(yaw);
  // The horizontal part of the normal along yaw over its height. For normal (0.6, 0, 0.8) and yaw
  // 0 it is 0.75, a pitch of 36.87 degrees: downhill is positive. The series takes no negative
  // ratio, so the sign is put back afterwards.
  const float slope = (sy * normal[1] + cy * normal[0]) / normal[2];
  const double a = atan_of_ratio(std::fabs(static_cast<double>(slope))) * kToDegrees;
  return static_cast<float>(slope < 0 ? -a : a);
}

// Turns only x and y about the z axis; at yaw 90 an offset of (1, 0, 5) adds (0, 1, 5) to the
// base.
Vec3 offset_by_yaw(const Vec3& offset, const Vec3& base, float yaw) {
  const auto [sy, cy] = sin_cos_deg(yaw);
  return {base[0] + offset[0] * cy - offset[1] * sy, base[1] + offset[0] * sy + offset[1] * cy, base[2] + offset[2]};
}

Vec3 apply_lean(const Vec3& position, float yaw, float lean, float roll_scale, float distance_scale) {
  if (lean == 0) return position;
  // Rises quickly and flattens toward full lean: 0.5 gives 0.75, 1 gives 1, and -0.5 gives -0.75.
  // Beyond ±1 the value falls back again, so lean is expected within that range.
  const float eased = (2.0f - std::fabs(lean)) * lean;
  // The roll tilts the right vector, so the shift has a vertical part as well as a sideways one.
  const Vec3 right = angle_vectors({0, yaw, roll_scale * eased}).right;
  return add_scaled(position, eased * distance_scale, right);
}

Vec3 clamp_angles_to_arcs(const Angles& angles, const Angles& centre, const Arcs& arcs) {
  // The results are offsets from the centre, not absolute angles, and the third stays 0. With
  // centre 10 and an arc of -15 to 15, an angle of 350 is offset by -20 and comes out as -15.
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
  // Above 0.95 the angle is so small that plain linear weights serve, and the division by a sine
  // near zero is avoided. At t = 0.5 and a right angle both weights are 0.7071.
  if (cos_theta <= 0.95f) {
    const float theta = std::acos(cos_theta);
    const float sin_theta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sin_theta;
    wb = std::sin(t * theta) / sin_theta;
  }
  // q and -q are the same rotation; turning b's sign makes the blend take the shorter way.
  if (c < 0.0f) wb = -wb;
  Quat r;
  for (int i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
  const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  // The linear weights shorten the result, so it is scaled back to unit length. A zero sum is
  // returned as it is.
  if (length != 0.0f) {
    for (float& x : r) x /= length;
  }
  return r;
}


}  // namespace sim::skel
