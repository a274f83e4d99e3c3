// Where this program keeps its own files and where it was started from.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/env.h"

namespace platform {

// The per-user configuration root: APPDATA when set (as on Windows), else $XDG_CONFIG_HOME, else
// ~/.config. Programs keep their files in its "orvik" subfolder.
std::filesystem::path config_root(const Environment& env = system_environment());

// The running executable and its folder; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> executable_folder();

}  // namespace platform
