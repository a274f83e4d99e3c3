/*
 * Rewrites text byte by byte for display, either escaping what would break a quoted message or
 * dropping colour escapes.
 */
#include "util/escape.h"

#include <fmt/format.h>

namespace util {

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as controls
        // without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
}

std::string strip_color_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // In "^^1" the first '^' stays and the second goes with its digit, leaving "^".
    if (text[at] == '^' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      ++at;
      continue;
    }
    out += text[at];
  }
  return out;
}

}  // namespace util
