// ASCII-only case folding. Game paths and names compare without regard to ASCII case; bytes above 127
// are compared as they are, never through the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util {

constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Eight bytes at once (any byte order): every byte 'A' to 'Z' gets 0x20 added; other bytes, those above 127
// too, stay. For comparisons that run on every name lookup.
constexpr std::uint64_t fold_ascii_word(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t low = w & kLow7;
  const std::uint64_t at_least_a = low + 0x3F3F3F3F3F3F3F3Full;  // high bit from 'A' (0x41) on
  const std::uint64_t past_z = low + 0x2525252525252525ull;      // high bit from '[' (0x5B) on
  const std::uint64_t upper = at_least_a & ~past_z & ~w & kHigh;
  return w | (upper >> 2);
}

std::string to_lower(std::string_view s);
void lower_in_place(std::string& s);

bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
bool iends_with(std::string_view s, std::string_view suffix);
// <0, 0, >0 like strcmp, comparing lower-cased bytes as unsigned.
int icompare(std::string_view a, std::string_view b);

// For unordered containers keyed by names that ignore case.
struct IHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
};
struct IEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return iequals(a, b); }
};
struct ILess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return icompare(a, b) < 0; }
};

// ASCII white space: space, tab, CR, LF, VT, FF.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims ASCII white space at both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

}  // namespace util
