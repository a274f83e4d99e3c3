#include "util/sin_cos.h"
#include "util/sin_cos_wide.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "util/cpu.h"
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

// The same values as (sine, cosine) side by side, so that one 16-byte load fetches both for a lane: the
// wide forms build their lanes from those, which beats gathering on the machines at hand.
struct alignas(16) SinCosEntry {
  double sin;
  double cos;
};
constexpr std::array<SinCosEntry, 64> kSinCosEntries = [] {
  std::array<SinCosEntry, 64> entries{};
  for (std::size_t k = 0; k < 64; ++k) entries[k] = {kSinTable.sin[k], kSinTable.cos[k]};
  return entries;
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

namespace detail {
namespace {

// The scalar series again, four lanes to an AVX2 register, operation for operation and without fused
// multiply-adds (intrinsics, and no FMA target), so that each lane holds the scalar's bits. A lane whose
// check fails, or whose argument lies outside the series range, is done again by the single form.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d splat4(double v) { return _mm256_set1_pd(v); }

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lanes_round_to_one_float(__m256d v) {
  const __m256i from =
      _mm256_sub_epi64(_mm256_castpd_si256(v), _mm256_set1_epi64x((std::int64_t{1} << 28) - kRoundingGuard));
  const __m256i window = _mm256_and_si256(from, _mm256_set1_epi64x((std::int64_t{1} << 29) - 1));
  return _mm256_cmpgt_epi64(window, _mm256_set1_epi64x(2 * kRoundingGuard));
}

// The table's sines and cosines of four lanes, indexed by the low six bits of each lane of `shifted`.
[[gnu::target("avx2"), gnu::always_inline]] inline void table_lanes(__m256d shifted, __m256d& sines, __m256d& cosines) {
  // The counts stay in registers: a wide store read back in parts can miss the store forwarding.
  const __m128i low = _mm256_castsi256_si128(_mm256_castpd_si256(shifted));
  const __m128i high = _mm256_extracti128_si256(_mm256_castpd_si256(shifted), 1);
  const std::uint64_t steps[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
                                  static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))};
  const auto entry = [&steps](int lane) { return &kSinCosEntries[steps[lane] & 63].sin; };
  const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(entry(0))), _mm_load_pd(entry(2)), 1);
  const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(entry(1))), _mm_load_pd(entry(3)), 1);
  sines = _mm256_unpacklo_pd(even, odd);
  cosines = _mm256_unpackhi_pd(even, odd);
}

// The floats of every lane into `out`, and the mask of lanes whose results stand. The callers build `x`
// from arguments in registers: a wide load of doubles the caller has just stored one by one would wait for
// the stores instead of taking them forwarded. Inlined, so that the callers clear the upper halves of the
// registers on the way out: the SSE code after them runs slower otherwise.
[[gnu::target("avx2"), gnu::always_inline]] inline int avx2_series(__m256d x, FloatSinCos* out) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d in_range = _mm256_cmp_pd(_mm256_and_pd(x, magnitude), splat4(kSeriesLimit), _CMP_LE_OQ);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, splat4(kThirtyTwoOverPi)), splat4(kRoundingShift));
  const __m256d k = _mm256_sub_pd(shifted, splat4(kRoundingShift));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, splat4(kPiOver32Head))),
                                                _mm256_mul_pd(k, splat4(kPiOver32Middle))),
                                  _mm256_mul_pd(k, splat4(kPiOver32Tail)));
  const __m256d z = _mm256_mul_pd(r, r);
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d ps = _mm256_add_pd(_mm256_add_pd(splat4(kS3), _mm256_mul_pd(z, splat4(kS5))),
                                   _mm256_mul_pd(z2, _mm256_add_pd(splat4(kS7), _mm256_mul_pd(z, splat4(kS9)))));
  const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), ps));
  const __m256d c_high =
      _mm256_add_pd(splat4(kC4), _mm256_mul_pd(z, _mm256_add_pd(splat4(kC6), _mm256_mul_pd(z, splat4(kC8)))));
  const __m256d c = _mm256_add_pd(_mm256_sub_pd(splat4(1.0), _mm256_mul_pd(splat4(0.5), z)), _mm256_mul_pd(z2, c_high));
  __m256d sk;
  __m256d ck;
  table_lanes(shifted, sk, ck);
  const __m256d zero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
  const __m256d sin = _mm256_blendv_pd(_mm256_add_pd(_mm256_mul_pd(sk, c), _mm256_mul_pd(ck, s)), x, zero);
  const __m256d cos = _mm256_blendv_pd(_mm256_sub_pd(_mm256_mul_pd(ck, c), _mm256_mul_pd(sk, s)), splat4(1.0), zero);

  const __m256d reduced = _mm256_cmp_pd(k, _mm256_setzero_pd(), _CMP_NEQ_UQ);
  const __m256d least = _mm256_blendv_pd(splat4(0x1p-126), splat4(0x1p-30), reduced);
  const __m256d large = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(sin, magnitude), least, _CMP_GE_OQ),
                                      _mm256_cmp_pd(_mm256_and_pd(cos, magnitude), least, _CMP_GE_OQ));
  const __m256d clear =
      _mm256_castsi256_pd(_mm256_and_si256(lanes_round_to_one_float(sin), lanes_round_to_one_float(cos)));
  const __m256d safe = _mm256_and_pd(in_range, _mm256_or_pd(zero, _mm256_and_pd(large, clear)));

  const __m128 sines = _mm256_cvtpd_ps(sin);
  const __m128 cosines = _mm256_cvtpd_ps(cos);
  _mm_storeu_ps(&out[0].sin, _mm_unpacklo_ps(sines, cosines));
  _mm_storeu_ps(&out[2].sin, _mm_unpackhi_ps(sines, cosines));
  return _mm256_movemask_pd(safe);
}

static_assert(sizeof(FloatSinCos) == 2 * sizeof(float) && alignof(FloatSinCos) == alignof(float),
              "the wide forms store lanes of sine, cosine pairs straight into the results");
static_assert(kLeastReducedExponent == -30 && kLeastExponent == -126);

// The lanes whose checks failed, or whose arguments lie outside the series range, again by the single form.
template <std::size_t N>
void redo_failed_lanes(const std::array<double, N>& radians, int safe, std::array<FloatSinCos, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    if ((safe & (1 << i)) == 0) out[i] = sin_cos_to_float(radians[i]);
  }
}

[[gnu::target("avx2")]] std::array<FloatSinCos, 4> avx2_four(double r0, double r1, double r2, double r3) {
  std::array<FloatSinCos, 4> out;
  const int safe = avx2_series(_mm256_set_pd(r3, r2, r1, r0), out.data());
  if (safe != 15) [[unlikely]] redo_failed_lanes(std::array{r0, r1, r2, r3}, safe, out);
  return out;
}

// Two independent chains side by side; on the machines at hand AVX-512 lanes were no faster than these.
[[gnu::target("avx2")]] std::array<FloatSinCos, 8> avx2_eight(double r0, double r1, double r2, double r3, double r4,
                                                               double r5, double r6, double r7) {
  std::array<FloatSinCos, 8> out;
  const int safe = avx2_series(_mm256_set_pd(r3, r2, r1, r0), out.data()) |
                   avx2_series(_mm256_set_pd(r7, r6, r5, r4), out.data() + 4) << 4;
  if (safe != 255) [[unlikely]] redo_failed_lanes(std::array{r0, r1, r2, r3, r4, r5, r6, r7}, safe, out);
  return out;
}

std::array<FloatSinCos, 4> sse2_four(double r0, double r1, double r2, double r3) {
  const auto [a, b] = sin_cos_to_float(r0, r1);
  const auto [c, d] = sin_cos_to_float(r2, r3);
  return {a, b, c, d};
}

std::array<FloatSinCos, 8> sse2_eight(double r0, double r1, double r2, double r3, double r4, double r5, double r6,
                                      double r7) {
  const auto [a, b, c, d] = sse2_four(r0, r1, r2, r3);
  const auto [e, f, g, h] = sse2_four(r4, r5, r6, r7);
  return {a, b, c, d, e, f, g, h};
}

Lanes widest_lanes() { return has_avx2() ? Lanes::Avx2 : Lanes::Sse2; }

// Zero, the SSE2 path, for a static initialiser of another file that runs first: slower, never wrong.
const Lanes kWidestLanes = widest_lanes();

}  // namespace

bool lanes_available(Lanes lanes) { return lanes <= kWidestLanes; }

std::array<FloatSinCos, 4> sin_cos_to_float_in(Lanes lanes, const std::array<double, 4>& r) {
  return lanes == Lanes::Sse2 ? sse2_four(r[0], r[1], r[2], r[3]) : avx2_four(r[0], r[1], r[2], r[3]);
}

std::array<FloatSinCos, 8> sin_cos_to_float_in(Lanes lanes, const std::array<double, 8>& r) {
  return lanes == Lanes::Sse2 ? sse2_eight(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7])
                              : avx2_eight(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
}

}  // namespace detail

// The arguments stay in registers on the way to the lanes.
std::array<FloatSinCos, 4> sin_cos_to_float(double r0, double r1, double r2, double r3) {
  if (detail::kWidestLanes == detail::Lanes::Avx2) return detail::avx2_four(r0, r1, r2, r3);
  return detail::sse2_four(r0, r1, r2, r3);
}

std::array<FloatSinCos, 8> sin_cos_to_float(double r0, double r1, double r2, double r3, double r4, double r5,
                                            double r6, double r7) {
  if (detail::kWidestLanes == detail::Lanes::Avx2) return detail::avx2_eight(r0, r1, r2, r3, r4, r5, r6, r7);
  return detail::sse2_eight(r0, r1, r2, r3, r4, r5, r6, r7);
}

float sin_to_float(double radians) { return sin_cos_to_float(radians).sin; }

float cos_to_float(double radians) { return sin_cos_to_float(radians).cos; }

}  // namespace util
