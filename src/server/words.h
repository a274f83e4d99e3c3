// Small rules about names and words that the server's console, info answers and control channel share.
#pragma once

#include <string>
#include <string_view>

namespace server {

// The cvars that hold passwords (g_password, rcon_password, sv_privatePassword, any case): never
// published, and masked wherever cvars are listed.
bool is_password_key(std::string_view key);

// The text without its colour codes: a caret followed by a digit.
std::string strip_color_codes(std::string_view text);

}  // namespace server
