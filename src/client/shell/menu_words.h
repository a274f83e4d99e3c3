// The shell's menu-script words: what a menu's "uiScript" names that only the shell can do (refresh, sort
// and join in the server browser, favourites, votes, starting a server, mods, languages, player profiles,
// the recommended settings) and the menu system's own "getautoupdate". Words match after ASCII lower-casing;
// arguments keep their case. Every selection a word uses is checked against its list when the word runs,
// and a map or game-type name from a table goes into a command or request only when it is a plain name.
//
//   shell::menu_action(env, ui, "joinServer", {});   // ShellUiEnv::menu_action's body
//
// Client only; main thread, inside a menu-script run.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "client/shell/ui_env.h"
#include "client/ui/state.h"

namespace shell {

// True for every word of the shell, whatever it then found to do; false, and nothing changed, otherwise.
bool menu_action(ShellUiEnv& env, ui::UiState& ui, std::string_view word, std::span<const std::string> args);

}  // namespace shell
