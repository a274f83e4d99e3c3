// Native message boxes and folder pickers. None exists until the client brings a window library, so both
// report "unavailable" and callers carry on without them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDialogUnavailable = "unavailable";

std::expected<void, std::string> show_message_box(std::string_view title, std::string_view text);

// A folder the user picked, nothing when the user cancelled.
std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::string_view title);

}  // namespace platform
