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

// The pairs of an info text in order, as views of it: whatever precedes the first backslash is skipped, as
// is a last key without a value. `visit(key, value)` returns false to stop early. Every reader of the text
// form walks it here, so all of them see the same pairs.
template <class Visit>
void for_each_info(std::string_view text, Visit&& visit) {
  // Keys and values are short: eight bytes at a time in registers beats a library search call per field.
  const auto next_backslash = [&](std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    for (; std::endian::native == std::endian::little && from + 8 <= text.size(); from += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + from, sizeof word);
      word ^= kBackslashes;  // a backslash byte is now zero
      const std::uint64_t zero = (word - kOnes) & ~word & (kOnes << 7);
      if (zero != 0) return from + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
    }
    while (from < text.size() && text[from] != '\\') ++from;
    return from;
  };
  std::size_t at = next_backslash(0);
  if (at == text.size()) return;
  ++at;
  while (true) {
    const std::size_t key_end = next_backslash(at);
    if (key_end == text.size()) return;  // a key without a value
    const std::size_t value_end = next_backslash(key_end + 1);
    if (!visit(text.substr(at, key_end - at), text.substr(key_end + 1, value_end - key_end - 1))) return;
    if (value_end == text.size()) return;
    at = value_end + 1;
  }
}

// for_each_info's pairs as strings.
InfoList parse_info(std::string_view text);

// One value straight from the text, by parse_info's rules (what precedes the first backslash is skipped,
// a last key without a value ends the search) and without copying: the first pair whose key equals `key`
// ignoring ASCII case gives a view of its value in `text`; none when no pair matches.
std::optional<std::string_view> info_value(std::string_view text, std::string_view key);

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
