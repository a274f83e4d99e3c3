// The hand-over to the game's own single-player program: the client plays multiplayer only, so the menu's
// single-player entry checks that the install still holds that program before the client closes and the
// app starts it. Nothing here starts anything.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace configure {

inline constexpr std::string_view kSinglePlayerProgram = "da3ru.exe";
inline constexpr std::string_view kSinglePlayerNotWindows = "Single Player can only be launched on Windows.";
inline constexpr std::string_view kSinglePlayerMissing =
    "Single Player is unavailable because da3ru.exe was not found in the game install.";

// The program's path in the install, or the text the player is shown. The program is a Windows one, so a
// client on another system refuses before looking; a folder of that name, or a path whose attributes
// cannot be read, counts as missing.
std::expected<std::filesystem::path, std::string> launch_single_player(const std::filesystem::path& install_root,
                                                                       bool on_windows);

}  // namespace configure
