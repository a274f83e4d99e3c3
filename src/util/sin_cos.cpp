#include "util/sin_cos.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "util/detail/sin_cos.h"
#include "util/lanes.h"

namespace util {
namespace detail {
namespace {

// Arguments are reduced by whole 32nds of a half turn: x = k π/32 + r with |r| <= π/64, and
// sin x = sin(k π/32) cos r + cos(k π/32) sin r from a table of 64 and two short series.
constexpr double kThirtyTwoOverPi = 0x1.45f306dc9c883p+3;
// π/32 in three parts. The first two carry 33 significant bits, so their products with a count below
// 2^20 are exact and so is the first subtraction; the tail leaves an error near 2^-126 per step.
constexpr double kPiOver32Head = 0x1.921fb544p-4;
constexpr double kPiOver32Middle = 0x1.0b4611a6p-38;
constexpr double kPiOver32Tail = 0x1.3198a2e037073p-73;
// Adding and taking away 1.5 × 2^52 rounds to the nearest integer, ties to even.
constexpr double kRoundingShift = 0x1.8p52;

constexpr double inverse_factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return 1 / f;
}

// Taylor terms up to r^9 and r^8: for |r| <= π/64 the first term left out is below 2^-70 of the result.
constexpr double kS3 = -inverse_factorial(3), kS5 = inverse_factorial(5), kS7 = -inverse_factorial(7),
                 kS9 = inverse_factorial(9);
constexpr double kC4 = inverse_factorial(4), kC6 = -inverse_factorial(6), kC8 = inverse_factorial(8);

// sin(k π/32) for k = 0 to 63, and the cosines as the sines a quarter turn on. The first quadrant is
// sin(j π/32) correctly rounded, written out so that every compiler builds the same table before any
// static initialiser can ask for a sine; the others are its mirror images, so the table holds exact
// zeros and ones where the angle is a multiple of a right angle.
struct SinTable {
  double sin[64];
  double cos[64];
};
constexpr SinTable kSinTable = [] {
  const double quarter[17] = {
    0,
    0x1.917a6bc29b42cp-4, 0x1.8f8b83c69a60ap-3, 0x1.294062ed59f05p-2, 0x1.87de2a6aea963p-2,
    0x1.e2b5d3806f63bp-2, 0x1.1c73b39ae68c8p-1, 0x1.44cf325091dd6p-1, 0x1.6a09e667f3bccp-1,
    0x1.8bc806b151741p-1, 0x1.a9b66290ea1a3p-1, 0x1.c38b2f180bdbp-1, 0x1.d906bcf328d46p-1,
    0x1.e9f4156c62ddbp-1, 0x1.f6297cff75cbp-1, 0x1.fd88da3d12525p-1,
    1};
  SinTable table{};
  for (int k = 0; k < 64; ++k) {
    const int j = k % 16;
    const double v = (k / 16) % 2 == 0 ? quarter[j] : quarter[16 - j];
    table.sin[k] = k < 32 ? v : -v;
  }
  for (int k = 0; k < 64; ++k) table.cos[k] = table.sin[(k + 16) % 64];
  return table;
}();

}  // namespace

SeriesSinCos series_sin_cos(double x) {
  const double shifted = x * kThirtyTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto step = static_cast<std::size_t>(std::bit_cast<std::uint64_t>(shifted) & 63);
  const double r = ((x - k * kPiOver32Head) - k * kPiOver32Middle) - k * kPiOver32Tail;
  const double z = r * r;
  const double s = r + (r * z) * ((kS3 + z * kS5) + (z * z) * (kS7 + z * kS9));
  const double c = (1 - 0.5 * z) + (z * z) * (kC4 + z * (kC6 + z * kC8));
  const double sk = kSinTable.sin[step];
  const double ck = kSinTable.cos[step];
  return {sk * c + ck * s, ck * c - sk * s, k != 0};
}

}  // namespace detail

FloatSinCos sin_cos_to_float(double radians) {
  if (radians == 0) return {static_cast<float>(radians), 1.0f};  // keeps the sign of a zero
  if (std::fabs(radians) <= detail::kSeriesLimit) {
    const detail::SeriesSinCos v = detail::series_sin_cos(radians);
    const int least = v.reduced ? detail::kLeastReducedExponent : detail::kLeastExponent;
    const bool sin_safe = detail::rounds_like_neighbours(v.sin, least);
    const bool cos_safe = detail::rounds_like_neighbours(v.cos, least);
    if (sin_safe && cos_safe) [[likely]] {
      return {static_cast<float>(v.sin), static_cast<float>(v.cos)};
    }
    return {sin_safe ? static_cast<float>(v.sin) : static_cast<float>(std::sin(radians)),
            cos_safe ? static_cast<float>(v.cos) : static_cast<float>(std::cos(radians))};
  }
  // NaN, infinities and far-off arguments.
  return {static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
}

// The scalar series in both lanes of an SSE2 register, operation for operation, so that each lane holds the
// scalar's bits; the rounding checks go by masks instead of branches.
std::array<FloatSinCos, 2> sin_cos_to_float(double radians0, double radians1) {
  const auto in_range = [](double x) { return std::fabs(x) <= detail::kSeriesLimit; };
  if (!in_range(radians0) || !in_range(radians1)) return {sin_cos_to_float(radians0), sin_cos_to_float(radians1)};
  const auto mul = [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); };
  const auto add = [](__m128d a, __m128d b) { return _mm_add_pd(a, b); };
  const auto sub = [](__m128d a, __m128d b) { return _mm_sub_pd(a, b); };

  const __m128d x = _mm_set_pd(radians1, radians0);
  const __m128d shifted = add(mul(x, splat<lane_bits(detail::kThirtyTwoOverPi)>()), splat<lane_bits(detail::kRoundingShift)>());
  const __m128d k = sub(shifted, splat<lane_bits(detail::kRoundingShift)>());
  const __m128d r = sub(sub(sub(x, mul(k, splat<lane_bits(detail::kPiOver32Head)>())), mul(k, splat<lane_bits(detail::kPiOver32Middle)>())),
                        mul(k, splat<lane_bits(detail::kPiOver32Tail)>()));
  using detail::kS3, detail::kS5, detail::kS7, detail::kS9, detail::kC4, detail::kC6, detail::kC8;
  const __m128d z = mul(r, r);
  const __m128d z2 = mul(z, z);
  const __m128d ps = add(add(splat<lane_bits(kS3)>(), mul(z, splat<lane_bits(kS5)>())), mul(z2, add(splat<lane_bits(kS7)>(), mul(z, splat<lane_bits(kS9)>()))));
  const __m128d s = add(r, mul(mul(r, z), ps));
  const __m128d c = add(sub(splat<lane_bits(1.0)>(), mul(splat<lane_bits(0.5)>(), z)),
                        mul(z2, add(splat<lane_bits(kC4)>(), mul(z, add(splat<lane_bits(kC6)>(), mul(z, splat<lane_bits(kC8)>()))))));
  const __m128i step = _mm_and_si128(_mm_castpd_si128(shifted), _mm_set1_epi64x(63));
  const auto step0 = static_cast<std::size_t>(_mm_cvtsi128_si64(step));
  const auto step1 = static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(step, step)));
  const __m128d sk = _mm_set_pd(detail::kSinTable.sin[step1], detail::kSinTable.sin[step0]);
  const __m128d ck = _mm_set_pd(detail::kSinTable.cos[step1], detail::kSinTable.cos[step0]);
  // A zero keeps its sign as the sine and has the cosine 1, as in the single form.
  const __m128d zero = _mm_cmpeq_pd(x, _mm_setzero_pd());
  const __m128d sin = _mm_or_pd(_mm_and_pd(zero, x), _mm_andnot_pd(zero, add(mul(sk, c), mul(ck, s))));
  const __m128d cos = _mm_or_pd(_mm_and_pd(zero, splat<lane_bits(1.0)>()), _mm_andnot_pd(zero, sub(mul(ck, c), mul(sk, s))));

  // The single form's checks on all four; a zero needs none.
  static_assert(detail::kLeastReducedExponent == -30 && detail::kLeastExponent == -126);
  const __m128d reduced = _mm_cmpneq_pd(k, _mm_setzero_pd());
  const __m128d least = _mm_or_pd(_mm_and_pd(reduced, splat<lane_bits(0x1p-30)>()), _mm_andnot_pd(reduced, splat<lane_bits(0x1p-126)>()));
  const __m128d safe = _mm_or_pd(zero, _mm_and_pd(rounds_to_one_float(sin, least, detail::kRoundingGuard),
                                                  rounds_to_one_float(cos, least, detail::kRoundingGuard)));
  if (_mm_movemask_pd(safe) != 3) [[unlikely]] return {sin_cos_to_float(radians0), sin_cos_to_float(radians1)};
  alignas(16) float sines[4];
  alignas(16) float cosines[4];
  _mm_store_ps(sines, _mm_cvtpd_ps(sin));
  _mm_store_ps(cosines, _mm_cvtpd_ps(cos));
  return {FloatSinCos{sines[0], cosines[0]}, FloatSinCos{sines[1], cosines[1]}};
}

float sin_to_float(double radians) { return sin_cos_to_float(radians).sin; }

float cos_to_float(double radians) { return sin_cos_to_float(radians).cos; }

}  // namespace util
