// The pieces of the rounded sine and cosine, open to their tests: the series in double precision and the
// check that decides whether its result rounds to the same float as the C library's.
#pragma once

#include <array>
#include <cstdint>

#include "util/float_rounding.h"
#include "util/sin_cos.h"

namespace util::detail {

// Counts of 32nds of a half turn stay below 2^20 up to here, which keeps the range reduction exact enough.
inline constexpr double kSeriesLimit = 0x1p16;

struct SeriesSinCos {
  double sin;
  double cos;
  // Whether whole steps were taken off the argument; without, the series saw the argument itself.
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

// The result rounds to float like the library's.
constexpr bool rounds_like_neighbours(double v, int least_exponent) {
  return rounds_to_one_float(v, kRoundingGuard, least_exponent);
}

// The lanes the wide forms can run in. The widest the machine has is chosen once; tests force each.
enum class Lanes { Sse2, Avx2 };
bool lanes_available(Lanes lanes);
std::array<FloatSinCos, 4> sin_cos_to_float_in(Lanes lanes, const std::array<double, 4>& radians);
std::array<FloatSinCos, 8> sin_cos_to_float_in(Lanes lanes, const std::array<double, 8>& radians);

}  // namespace util::detail
