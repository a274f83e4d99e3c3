// Where this program keeps its own files and where it was started from.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/env.h"

namespace platform {

// The per-user configuration root: APPDATA when set (as on Windows), else $XDG_CONFIG_HOME, else
// ~/.config. Programs keep their files in its "orvik" subfolder.
std::filesystem::path config_root(const Environment& env = system_environment());

// The running executable and its folder; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> executable_folder();

// Whether `path` lies in `folder` (or is the folder) once both are resolved: links followed, "." and ".."
// gone, as far as the parts exist. A name that looks inside may still point out through a link, so a file
// named by someone else is checked this way before it is read or copied. The resolution's error otherwise.
std::expected<bool, std::error_code> lies_inside(const std::filesystem::path& path,
                                                 const std::filesystem::path& folder);

}  // namespace platform
