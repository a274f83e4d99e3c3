// Floats as messages and config strings write them when no script number format applies: the shortest
// decimal digits that read back as the same 32-bit float, never an exponent, and no fraction part for
// whole numbers ("0.5", "1024", "0.00001"); "NaN", "inf" and "-inf" for the others.
#pragma once

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace util {

inline std::string shortest_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation, shortest round trip: the largest float is 39 digits, the smallest subnormal 47 places.
  char digits[96];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed);
  return std::string(digits, written.ptr);
}

}  // namespace util
