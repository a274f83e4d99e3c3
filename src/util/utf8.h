// UTF-8 from bytes that should be UTF-8 but may not be (file names, archive entries, control lines,
// scripts). Ill-formed input is never an error here: each maximal ill-formed subpart becomes one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

struct Utf8Char {
  char32_t code;       // U+FFFD for an ill-formed sequence
  std::size_t length;  // bytes taken: at least 1, 0 only for empty input
};

// The first character of the bytes.
Utf8Char decode_one(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);
// Removes Unicode white space at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);

}  // namespace util
