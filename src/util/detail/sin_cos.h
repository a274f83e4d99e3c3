// The pieces of the rounded sine and cosine, open to their tests: the series in double precision and the
// check that decides whether its result rounds to the same float as the C library's.
#pragma once

#include <bit>
#include <cstdint>

namespace util::detail {

// Quadrant counts stay below 2^20 up to here, which keeps the range reduction exact enough.
inline constexpr double kSeriesLimit = 0x1p20;

struct SeriesSinCos {
  double sin;
  double cos;
  // Whether whole quadrants were taken off the argument; without, the series saw the argument itself.
  bool reduced;
};

// For |radians| <= kSeriesLimit: within a few double ulps of the true values.
SeriesSinCos series_sin_cos(double radians);

// Double ulps the series result may be off by, and then some: its own error is below 8 ulps, the C
// library's below 1.
inline constexpr std::int64_t kRoundingGuard = 64;

// The least binary exponent of a result the check below accepts: floats are subnormal below 2^-126, and
// after a reduction its absolute error of about 2^-100 counts relative to results below 2^-30.
inline constexpr int kLeastExponent = -126;
inline constexpr int kLeastReducedExponent = -30;

// True when every double within kRoundingGuard ulps of v rounds to the same float as v: v is at least
// 2^least_exponent in size and the 29 bits that rounding to float drops lie far from the half-way pattern.
constexpr bool rounds_like_neighbours(double v, int least_exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (exponent < least_exponent) return false;
  const auto dropped = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 29) - 1));
  const std::int64_t from_half = dropped - (std::int64_t{1} << 28);
  return from_half > kRoundingGuard || from_half < -kRoundingGuard;
}

}  // namespace util::detail
