// Rounding an estimate to f32 without knowing it exactly. Where a quick double estimate lies within a
// known number of ulps of the value a slower, specified evaluation gives, both round to the same float
// unless the estimate lies near the midpoint between two floats; this says when it does not, so that the
// quick estimate can stand for the specified value bit for bit and the slow one runs only near midpoints.
//
//   if (util::rounds_to_one_float(estimate, 64, -126)) return static_cast<float>(estimate);
#pragma once

#include <bit>
#include <cstdint>

namespace util {

// True when every double within guard_ulps ulps of v rounds to the same float as v: v is at least
// 2^least_exponent in size (no lower than -126, where floats turn subnormal) and the 29 bits that
// rounding to float drops lie farther than guard_ulps from the half-way pattern. Infinities and NaN give
// false.
constexpr bool rounds_to_one_float(double v, std::int64_t guard_ulps, int least_exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (exponent < least_exponent || exponent > 127) return false;
  const auto dropped = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 29) - 1));
  const std::int64_t from_half = dropped - (std::int64_t{1} << 28);
  return from_half > guard_ulps || from_half < -guard_ulps;
}

}  // namespace util
