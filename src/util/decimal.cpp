/*
 * Reads numbers from whole words with std::from_chars, which by itself would accept a valid prefix
 * and stop. Each reader therefore takes off one sign, parses the rest and compares the end pointer
 * with the end of the word. The sign is applied last, to the float value or the unsigned
 * magnitude.
 */
#include "util/decimal.h"

#include <limits>
#include <type_traits>

namespace util {

namespace {

// The word without its sign. A decimal beyond T's range reads as the infinity, or the zero, it rounds to;
// a float beyond its own range goes through double so that the rounding happens once.
template <class Real>
std::optional<Real> read_unsigned(std::string_view word) {
  // The caller has already removed one sign. from_chars accepts a '-' itself, so without this
  // "--1" would read as 1.
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  const char* const first = word.data();
  const char* const last = first + word.size();
  Real value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    if constexpr (std::is_same_v<Real, float>) {
      // 1e40 is an ordinary double that the cast below turns into infinity, and 1e-50 becomes
      // zero. Trailing text is refused by the inner call.
      const auto wide = read_unsigned<double>(word);
      if (!wide) return std::nullopt;
      return static_cast<float>(*wide);
    } else {
      if (end != last) return std::nullopt;
      const std::size_t exponent = word.find_first_of("eE");
      const bool tiny = exponent != std::string_view::npos && exponent + 1 < word.size() && word[exponent + 1] == '-';
      return tiny ? Real{0} : std::numeric_limits<Real>::infinity();
    }
  }
  if (error != std::errc{} || end != last) return std::nullopt;
  return value;
}

template <class Real>
std::optional<Real> read_signed(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '+' || negative)) word.remove_prefix(1);
  const auto value = read_unsigned<Real>(word);
  if (!value) return std::nullopt;
  // Negating even a zero keeps its sign: "-1e-50" gives -0.
  return negative ? -*value : *value;
}

}  // namespace

std::optional<std::int64_t> parse_listing_integer(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '+' || negative)) word.remove_prefix(1);
  int base = 10;
  // A bare "0x" is too short to match, so it is read in base 10, stops at the 'x' and is refused.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  // Unsigned subtraction wraps without undefined behaviour: "-0x10" becomes 2^64 - 16, which
  // converts to -16.
  return static_cast<std::int64_t>(negative ? std::uint64_t{0} - magnitude : magnitude);
}

std::optional<float> parse_float(std::string_view word) { return read_signed<float>(word); }

std::optional<double> parse_double(std::string_view word) { return read_signed<double>(word); }

}  // namespace util
