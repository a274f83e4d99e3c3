// Floats to 32-bit integers for values that come from scripts, files and far-off coordinates: a plain
// cast of a value outside the range (or NaN) is undefined behaviour, so every such conversion goes here.
#pragma once

#include <cstdint>
#include <limits>

namespace util {

// Toward zero, saturated at the signed 32-bit limits; NaN gives 0.
constexpr std::int32_t saturating_int(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

static_assert(saturating_int(3.9) == 3 && saturating_int(-3.9) == -3 && saturating_int(1e20) == 2147483647 &&
              saturating_int(-1e20) == -2147483647 - 1);

}  // namespace util
