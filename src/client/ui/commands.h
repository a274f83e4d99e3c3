// The menu-script executor: one command of a menu or item script (its words, as the script parser split
// them) acts on the current menu and item, and on the rest of the client through UiEnv. The command word
// ignores ASCII case, its arguments keep theirs; a word outside the vocabulary is reported once.
//
// A mod's menu may have come by download: the console text it hands on runs with the mod origin, and the
// commands that write files, start programs or reach a server's console are refused here with a warning.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/env.h"
#include "client/ui/state.h"

namespace ui {

inline constexpr std::array<std::string_view, 7> kModRefusedCommands = {
    "writeconfig", "writedefaults", "r_savesun", "record", "rcon", "startsingleplayer", "setenv"};

void run_command(UiState& ui, UiEnv& env, std::size_t menu, std::optional<std::size_t> item,
                 const std::vector<std::string>& words);

// The console text a menu's script hands on, as it reaches UiEnv::run_command_text: a mod menu's text without
// its refused commands (none left: nothing is run).
void exec_menu_text(UiState& ui, UiEnv& env, std::size_t menu, std::string_view text);

}  // namespace ui
