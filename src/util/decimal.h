// Numbers in decimal as protocols and config strings write them. Whole numbers: ASCII digits after an
// optional '+', or a '-' for signed types, and nothing else (no spaces, no second sign); a value outside
// the type is no number at all, never a clamped or wrapped one. Floats: the shortest digits that read back
// as the same float, never with an exponent. Doubles: the shortest digits that read back as the same
// double, with an exponent only far from 1.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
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

// A whole number as assembly listings write it: an optional sign, then decimal digits or "0x" and hex digits;
// the whole word and nothing else. A magnitude above 63 bits wraps as unsigned arithmetic does, so
// "0xffffffffffffffff" is -1.
std::optional<std::int64_t> parse_listing_integer(std::string_view word);

// A decimal float with optional sign, fraction and exponent, or inf, infinity, nan in any case; the whole
// word and nothing else. A decimal beyond the float range reads as the infinity (or the zero) it rounds to.
std::optional<float> parse_float(std::string_view word);
// The same words as doubles; a decimal beyond the double range reads as the infinity (or the zero) it rounds to.
std::optional<double> parse_double(std::string_view word);

namespace detail {

// Lays out the shortest digits of a float or double, which `scientific` holds as std::to_chars writes them
// ("-1.2345e+07"): plainly when `is_plain` says so for the count of digits before the point, else with an
// exponent ("1.5e-7").
template <class IsPlain>
std::string lay_out_shortest(std::string_view scientific, IsPlain is_plain) {
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (!is_plain(point)) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  } else if (point > 0) {
    if (count <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  }
  return out;
}

}  // namespace detail

// "0.5", "2500" (no fraction for whole numbers), "0.0006931472", "10000000000000000" (1e16 as a float, whose
// exact value has other digits); "NaN", "inf" and "-inf".
inline std::string shortest_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest digits come from the scientific form: the fixed form gives the exact digits of large floats.
  char scientific[32];
  const auto written = std::to_chars(std::begin(scientific), std::end(scientific), value, std::chars_format::scientific);
  return detail::lay_out_shortest(std::string_view(scientific, written.ptr), [](int) { return true; });
}

// Finite doubles as JSON writers lay them out: plain decimals from 1e-5 up to below 1e16 ("250",
// "0.001234", "123456.789"), an exponent beyond ("1e16", "1.5e-7", "-2.5e300"). "NaN", "inf" and "-inf"
// for the others, which JSON has no form for.
inline std::string shortest_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char scientific[32];
  const auto written = std::to_chars(std::begin(scientific), std::end(scientific), value, std::chars_format::scientific);
  return detail::lay_out_shortest(std::string_view(scientific, written.ptr),
                                  [](int point) { return point > -5 && point <= 16; });
}

}  // namespace util
