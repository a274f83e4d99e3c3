// UTF-8 helpers for script texts: decoding with U+FFFD for every ill-formed sequence (one replacement per
// maximal ill-formed subpart), and the printable test that messages use when they quote characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gsc::utf8 {

struct Decoded {
  char32_t code;       // U+FFFD for an ill-formed sequence
  std::size_t length;  // bytes taken, at least 1 (0 only for empty input)
};

// The first character of the bytes.
Decoded decode_one(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string sanitize(std::string bytes);
std::string encode(char32_t code);
// False for control characters, the C1 controls, no-break space, soft hyphen and the invisible format marks.
bool is_printable(char32_t code);

}  // namespace gsc::utf8
