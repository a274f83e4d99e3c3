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
};

// For |radians| <= kSeriesLimit: within a few double ulps of the true values.
SeriesSinCos series_sin_cos(double radians);

// Double ulps the series result may be off by, and then some: its own error is below 8 ulps, the C
// library's below 1.
inline constexpr std::int64_t kRoundingGuard = 64;

// True when every double within kRoundingGuard ulps of v rounds to the same float as v: v is at least
// 2^-30 in size (the reduction's absolute error stays negligible and no float is subnormal) and the 29
// bits that rounding to float drops lie far from the half-way pattern.
constexpr bool rounds_like_neighbours(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto exponent = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  if (exponent < 1023 - 30) return false;
  const auto dropped = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 29) - 1));
  const std::int64_t from_half = dropped - (std::int64_t{1} << 28);
  return from_half > kRoundingGuard || from_half < -kRoundingGuard;
}

}  // namespace util::detail
