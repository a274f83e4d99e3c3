#include "platform/dialogs.h"

namespace platform {

std::expected<void, std::string> show_message_box(std::string_view, std::string_view) {
  return std::unexpected(std::string(kDialogUnavailable));
}

std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::string_view) {
  return std::unexpected(std::string(kDialogUnavailable));
}

}  // namespace platform
