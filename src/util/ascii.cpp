#include "util/ascii.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace util {
namespace {

// Eight bytes at a time, for the hash and the comparison that name lookups run on every probe.
std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
std::uint64_t load_tail(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}
constexpr std::uint64_t fold_word(std::uint64_t w) { return fold_ascii_word(w); }
}  // namespace

std::string to_lower(std::string_view s) {
  std::string out(s);
  lower_in_place(out);
  return out;
}

void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower(c);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    if (fold_word(load_word(a.data() + i)) != fold_word(load_word(b.data() + i))) return false;
  }
  const std::size_t rest = a.size() - i;
  return rest == 0 || fold_word(load_tail(a.data() + i, rest)) == fold_word(load_tail(b.data() + i, rest));
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

int icompare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Names that sort side by side share long starts ("^3Clan server #12"): words that fold alike are
  // passed over whole, and the bytes looked at one by one only from the first word that differs.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t folded_a = fold_word(load_word(a.data() + i));
    const std::uint64_t folded_b = fold_word(load_word(b.data() + i));
    if (folded_a == folded_b) continue;
    if constexpr (std::endian::native != std::endian::little) break;
    // The first byte that differs is the lowest set bit's: compared there, folded, without a walk to it.
    const int shift = std::countr_zero(folded_a ^ folded_b) & ~7;
    return static_cast<std::uint8_t>(folded_a >> shift) < static_cast<std::uint8_t>(folded_b >> shift) ? -1 : 1;
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (i < n && n >= 8) {
      // The rest as the last word, which overlaps words that folded alike: a byte that differs is one of the rest.
      const std::uint64_t folded_a = fold_word(load_word(a.data() + n - 8));
      const std::uint64_t folded_b = fold_word(load_word(b.data() + n - 8));
      if (folded_a != folded_b) {
        const int shift = std::countr_zero(folded_a ^ folded_b) & ~7;
        return static_cast<std::uint8_t>(folded_a >> shift) < static_cast<std::uint8_t>(folded_b >> shift) ? -1 : 1;
      }
      i = n;
    }
  }
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(to_lower(a[i]));
    const auto cb = static_cast<unsigned char>(to_lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::size_t IHash::operator()(std::string_view s) const {
  // A multiply-xorshift mix over the folded words, the length last.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0x243F6A8885A308D3ull;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    h = (h ^ fold_word(load_word(s.data() + i))) * kMul;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    h = (h ^ fold_word(load_tail(s.data() + i, s.size() - i))) * kMul;
    h ^= h >> 32;
  }
  h = (h ^ s.size()) * kMul;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace util
