// Helpers for SSE2 code that works on two doubles at once. A splatted constant lives in memory as 16
// bytes, so arithmetic reads it as an operand instead of building it in a register on every call.
//
//   const __m128d scaled = _mm_mul_pd(x, util::splat<util::lane_bits(0.5)>());
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

namespace util {

// Not const: a compiler that sees the value of a constant array rebuilds it in a register after all.
// The bits of a double, as a template argument: splat<lane_bits(0.5)>().
constexpr std::uint64_t lane_bits(double v) { return std::bit_cast<std::uint64_t>(v); }

template <std::uint64_t Bits>
struct SplatLanes {
  alignas(16) static inline double lanes[2] = {std::bit_cast<double>(Bits), std::bit_cast<double>(Bits)};
};

template <std::uint64_t Bits>
inline __m128d splat() {
  return _mm_load_pd(SplatLanes<Bits>::lanes);
}

// rounds_to_one_float (float_rounding.h) in both lanes, as a mask that is all ones where it holds:
// each lane at least `least` in size and its dropped bits farther than guard_ulps from the half-way
// pattern. The values must lie below 2^128.
inline __m128d rounds_to_one_float(__m128d v, __m128d least, std::int64_t guard_ulps) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d large = _mm_cmpge_pd(_mm_and_pd(v, magnitude), least);
  // (bits - (2^28 - guard)) mod 2^29 <= 2 guard is the window around half-way; it fits the low half of
  // each lane, where the comparison is made and then copied to the high half.
  const __m128i from = _mm_sub_epi64(_mm_castpd_si128(v), _mm_set1_epi64x((std::int64_t{1} << 28) - guard_ulps));
  const __m128i window = _mm_and_si128(from, _mm_set1_epi64x((std::int64_t{1} << 29) - 1));
  const __m128i clear = _mm_cmpgt_epi32(window, _mm_set1_epi64x(2 * guard_ulps));
  return _mm_and_pd(large, _mm_castsi128_pd(_mm_shuffle_epi32(clear, _MM_SHUFFLE(2, 2, 0, 0))));
}

}  // namespace util
