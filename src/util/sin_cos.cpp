#include "util/sin_cos.h"

#include <cmath>

#include "util/detail/sin_cos.h"

namespace util {
namespace detail {
namespace {

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// π/2 in three parts. The first two carry 33 significant bits, so their products with a quadrant count
// below 2^20 are exact and so is the first subtraction; the tail leaves an error near 2^-122 per quadrant.
constexpr double kHalfPiHead = 0x1.921fb544p+0;
constexpr double kHalfPiMiddle = 0x1.0b4611a6p-34;
constexpr double kHalfPiTail = 0x1.3198a2e037073p-69;
// Adding and taking away 1.5 × 2^52 rounds to the nearest integer, ties to even.
constexpr double kRoundingShift = 0x1.8p52;

constexpr double inverse_factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;  // exact up to 18!
  return 1 / f;
}

// Taylor terms up to r^17 and r^16: on [-π/4, π/4] the first term left out is below 2^-58 of the result.
constexpr double kS3 = -inverse_factorial(3), kS5 = inverse_factorial(5), kS7 = -inverse_factorial(7),
                 kS9 = inverse_factorial(9), kS11 = -inverse_factorial(11), kS13 = inverse_factorial(13),
                 kS15 = -inverse_factorial(15), kS17 = inverse_factorial(17);
constexpr double kC4 = inverse_factorial(4), kC6 = -inverse_factorial(6), kC8 = inverse_factorial(8),
                 kC10 = -inverse_factorial(10), kC12 = inverse_factorial(12), kC14 = -inverse_factorial(14),
                 kC16 = inverse_factorial(16);

}  // namespace

SeriesSinCos series_sin_cos(double x) {
  const double shifted = x * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto quadrant = static_cast<unsigned>(std::bit_cast<std::uint64_t>(shifted)) & 3;
  const double r = ((x - k * kHalfPiHead) - k * kHalfPiMiddle) - k * kHalfPiTail;

  const double z = r * r;
  const double ps = kS3 + z * (kS5 + z * (kS7 + z * (kS9 + z * (kS11 + z * (kS13 + z * (kS15 + z * kS17))))));
  const double pc = kC4 + z * (kC6 + z * (kC8 + z * (kC10 + z * (kC12 + z * (kC14 + z * kC16)))));
  const double s = r + (r * z) * ps;
  const double c = (1 - 0.5 * z) + (z * z) * pc;
  const bool reduced = k != 0;
  switch (quadrant) {
    case 0: return {s, c, reduced};
    case 1: return {c, -s, reduced};
    case 2: return {-s, -c, reduced};
    default: return {-c, s, reduced};
  }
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

float sin_to_float(double radians) { return sin_cos_to_float(radians).sin; }

float cos_to_float(double radians) { return sin_cos_to_float(radians).cos; }

}  // namespace util
