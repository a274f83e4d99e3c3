#include "util/decimal.h"

#include <limits>

namespace util {

std::optional<float> parse_float(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  const char* const first = word.data();
  const char* const last = first + word.size();
  float value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    const auto wide_read = std::from_chars(first, last, wide, std::chars_format::general);
    end = wide_read.ptr;
    error = wide_read.ec;
    if (error == std::errc{}) {
      value = static_cast<float>(wide);
    } else if (error == std::errc::result_out_of_range) {
      const std::size_t exponent = word.find_first_of("eE");
      const bool tiny = exponent != std::string_view::npos && exponent + 1 < word.size() && word[exponent + 1] == '-';
      value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      error = std::errc{};
    }
  }
  if (error != std::errc{} || end != last) return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> parse_double(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  const char* const first = word.data();
  const char* const last = first + word.size();
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    const std::size_t exponent = word.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < word.size() && word[exponent + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    error = std::errc{};
  }
  if (error != std::errc{} || end != last) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace util
