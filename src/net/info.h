// Three small text codecs of connectionless messages and client commands. An info list is an ordered list
// of key/value texts ("\sv_hostname\My Server\g_gametype\dm" as text; keys may repeat or be empty). The
// argument splitter cuts a message's arguments into words, honouring double quotes and every Unicode white
// space. The userinfo command tells a server the player's name and rates. None of them can fail.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace net {

struct InfoPair {
  std::string key;
  std::string value;
  bool operator==(const InfoPair&) const = default;
};

using InfoList = std::vector<InfoPair>;

namespace oob {

// A backslash inside a key or value is written as a slash, so the text always parses back into the pairs.
std::string format_info(const InfoList& info);
void append_info(std::string& out, const InfoList& info);

namespace detail {

// The backslashes of an info text as a bit mask, 64 bytes at a time, handed out in order: each one costs a
// bit scan and clearing that bit, instead of a loop that ends at a byte no branch predictor can guess.
class BackslashScan {
 public:
  explicit BackslashScan(std::string_view text) : text_(text) { load(0); }

  // The next backslash's position, or false once there is none.
  bool next(std::size_t& position) {
    while (mask_ == 0) {
      if (base_ + 64 >= text_.size()) return false;
      load(base_ + 64);
    }
    position = base_ + static_cast<std::size_t>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return true;
  }

 private:
  void load(std::size_t base) {
    base_ = base;
    const std::size_t count = std::min<std::size_t>(64, text_.size() - base);
    const char* bytes = text_.data() + base;
    char last[64];
    if (count < 64) {
      // The text's end: the block is read from a copy, never past the text.
      std::memset(last, 0, sizeof last);
      if (count != 0) std::memcpy(last, bytes, count);
      bytes = last;
    }
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      const auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslashes)));
      mask |= std::uint64_t{hits} << (16 * i);
    }
#else
    for (std::size_t i = 0; i < 64; ++i) mask |= std::uint64_t{bytes[i] == '\\'} << i;
#endif
    mask_ = mask;
  }

  std::string_view text_;
  std::size_t base_ = 0;
  std::uint64_t mask_ = 0;
};

}  // namespace detail

// What an info text holds before its first backslash: skipped (the connectionless readers), or the first key
// when the text does not open with a backslash (the server's userinfo reader, whose senders may leave it off).
enum class InfoLead { skipped, key };

// The pairs of an info text in order, as views of it: whatever precedes the first backslash is skipped (or
// read as the first key, by `lead`), as is a last key without a value. `visit(key, value)` returns false to
// stop early. Every reader of the text form walks it here, so all of them see the same pairs.
template <class Visit>
void for_each_info(std::string_view text, Visit&& visit, InfoLead lead = InfoLead::skipped) {
  detail::BackslashScan scan(text);
  std::size_t at = 0;
  if (lead == InfoLead::skipped || text.starts_with('\\')) {
    if (!scan.next(at)) return;
    ++at;
  }
  while (true) {
    std::size_t key_end = 0;
    if (!scan.next(key_end)) return;  // a key without a value
    std::size_t value_end = 0;
    const bool is_last = !scan.next(value_end);
    if (is_last) value_end = text.size();
    // Both lie within the text by the scan's positions: no checked substr for every field.
    if (!visit(std::string_view(text.data() + at, key_end - at),
               std::string_view(text.data() + key_end + 1, value_end - key_end - 1))) {
      return;
    }
    if (is_last) return;
    at = value_end + 1;
  }
}

// for_each_info's pairs as strings.
InfoList parse_info(std::string_view text);

// One value straight from the text, by parse_info's rules (what precedes the first backslash is skipped
// unless `lead` reads it as a key, a last key without a value ends the search) and without copying: the
// first pair whose key equals `key` ignoring ASCII case gives a view of its value in `text`; none when no
// pair matches.
std::optional<std::string_view> info_value(std::string_view text, std::string_view key, InfoLead lead = InfoLead::skipped);

// The value of the first pair whose key equals `key` ignoring ASCII case; nothing when there is none.
const std::string* find_info(const InfoList& info, std::string_view key);
// That value trimmed of Unicode white space as a whole signed 32-bit decimal; 0 for a missing key or other text.
std::int32_t info_int(const InfoList& info, std::string_view key);

std::vector<std::string> split_args(std::string_view text);

// "userinfo "\name\<name>\rate\<rate>\snaps\<snaps>"", the name cleaned of backslashes, double quotes,
// semicolons and control characters (C0, DEL and C1), which would break the command or the info text.
std::string userinfo_command(std::string_view player_name, std::int32_t rate, std::int32_t snaps);

}  // namespace oob
}  // namespace net
