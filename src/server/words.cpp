/*
 * Compares cvar names with the password keys in any case, and copies text without its colour codes
 * in one pass.
 */
#include "server/words.h"

#include "util/ascii.h"

namespace server {

bool is_password_key(std::string_view key) {
  return util::iequals(key, "g_password") || util::iequals(key, "rcon_password") ||
         util::iequals(key, "sv_privatePassword");
}

std::string strip_color_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A final caret is kept; "^^11" gives "^1".
    if (text[at] == '^' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      ++at;
      continue;
    }
    out += text[at];
  }
  return out;
}

}  // namespace server
