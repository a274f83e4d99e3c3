// The quick arc tangent behind atan2_degrees, open to its tests.
#pragma once

#include <cstdint>

namespace sim::skel::detail {

// atan2(y, x) in radians for finite, nonzero x and y, from a table of 33 arc tangents and a five-term
// series: within 8 double ulps of the true angle, against some 20 for the fixed series of atan2.
double quick_atan2(double y, double x);

// How far, in double ulps, the quick angle in degrees may lie from the fixed series' angle in degrees,
// with a wide margin: closer to a midpoint between two floats, the fixed series decides.
inline constexpr std::int64_t kQuickAtanGuard = 256;

}  // namespace sim::skel::detail
