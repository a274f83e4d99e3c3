// Native message boxes and folder pickers. This layer brings no window library: a program that has one
// installs its message box at start-up (the client installs SDL's); until then, and for the folder picker,
// both report "unavailable" and callers carry on without them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDialogUnavailable = "unavailable";

using MessageBoxHandler = std::expected<void, std::string> (*)(std::string_view title, std::string_view text);

// Set once at start-up, before other threads run; nullptr goes back to "unavailable".
void set_message_box_handler(MessageBoxHandler handler);

std::expected<void, std::string> show_message_box(std::string_view title, std::string_view text);

// A folder the user picked, nothing when the user cancelled.
std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::string_view title);

}  // namespace platform
