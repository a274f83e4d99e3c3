// The dvars that follow two of the shell's lists, kept here below the shell so that its menu words can
// call them: the menu language among the languages the install has, and the count of player profiles.
// The shell-side forms in shell_settings.h forward here. Client main thread only.
//
//   configure::verify_language(shell.languages, input);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/input/state.h"
#include "client/profile/profile.h"

namespace configure {

// `ui_language` := the first of the languages, starting at its own number and wrapping, that the install
// has (0 for none); `ui_languagechanged` := whether it differs from `loc_language`.
void verify_language(std::span<const std::uint8_t> languages, input::InputState& input);
// `names` := the profile's list; `ui_playerProfileCount` := its size.
void refresh_profile_count(const profile::Profile& profile, std::vector<std::string>& names, input::InputState& input);

}  // namespace configure
