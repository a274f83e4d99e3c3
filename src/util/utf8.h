// UTF-8 from bytes that should be UTF-8 but may not be (file names, archive entries, control lines,
// scripts). Ill-formed input is never an error here: each maximal ill-formed subpart becomes one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct Utf8Char {
  char32_t code;       // U+FFFD for an ill-formed sequence
  std::size_t length;  // bytes taken: at least 1, 0 only for empty input
};

// Whether every byte is below 0x80: the common case of names and lines, checked eight bytes at a step
// before anything slower looks at them.
inline bool is_ascii(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// The first character of the bytes.
Utf8Char decode_one(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);
// The bytes themselves when they are valid UTF-8, else their lossy copy, kept in `repaired`: a reader that
// takes either pays for the copy only when the bytes need it.
std::string_view as_utf8(std::string_view bytes, std::string& repaired);
// Unicode White_Space: tab to carriage return, blank, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);
// Removes Unicode white space at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);
// The runs of the text between Unicode white space, in order; ill-formed bytes belong to the words.
std::vector<std::string_view> split_white_space(std::string_view text);
// The next word of the text from byte `at` on, with `at` moved past it; none when only white space is left.
// The same words as split_white_space, one at a time, for callers that keep no list.
std::optional<std::string_view> next_word(std::string_view text, std::size_t& at);
// The longest start of the text of at most `max_bytes` that does not end inside a UTF-8 sequence (a cut
// in ill-formed bytes falls where it must).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// The control characters a player name may not carry: C0 (below U+0020), DEL and C1 (U+007F to U+009F).
// The message markers 0x14 to 0x16 are among them.
constexpr bool is_control_code(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// Appends the character in UTF-8; a surrogate or a code past U+10FFFF is appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace util
