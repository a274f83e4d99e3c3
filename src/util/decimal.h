// Whole numbers in decimal as protocols and config strings write them: ASCII digits after an optional '+',
// or a '-' for signed types, and nothing else (no spaces, no second sign). A value outside the type is no
// number at all, never a clamped or wrapped one.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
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

}  // namespace util
