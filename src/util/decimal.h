// Numbers in decimal as protocols and config strings write them. Whole numbers: ASCII digits after an
// optional '+', or a '-' for signed types, and nothing else (no spaces, no second sign); a value outside
// the type is no number at all, never a clamped or wrapped one. Floats: the shortest digits that read back
// as the same float, never with an exponent.
#pragma once

#include <charconv>
#include <concepts>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace util {

template <std::integral Int>
std::optional<Int> parse_decimal(std::string_view text) {
  const bool has_plus = !text.empty() && text.front() == '+';
  if (has_plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  if (text.front() == '-' && (has_plus || !std::is_signed_v<Int>)) return std::nullopt;
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal float with optional sign, fraction and exponent, or inf, infinity, nan in any case; the whole
// word and nothing else. A decimal beyond the float range reads as the infinity (or the zero) it rounds to.
std::optional<float> parse_float(std::string_view word);

// "0.5", "2500" (no fraction for whole numbers), "0.0006931472"; "NaN", "inf" and "-inf".
inline std::string shortest_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest float is 39 digits, the smallest subnormal 47 places.
  char digits[96];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed);
  return std::string(digits, written.ptr);
}

}  // namespace util
