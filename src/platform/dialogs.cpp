/*
 * Passes message boxes to the handler held in one process-wide atomic pointer, and answers
 * "unavailable" while that is null. The folder picker has no handler and gives that answer each
 * time.
 */
#include "platform/dialogs.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<MessageBoxHandler> message_box_handler{nullptr};

}  // namespace

void set_message_box_handler(MessageBoxHandler handler) { message_box_handler.store(handler); }

std::expected<void, std::string> show_message_box(std::string_view title, std::string_view text) {
  // Loaded once, so the pointer tested is the one called even if another thread swaps the handler
  // in between.
  if (const MessageBoxHandler handler = message_box_handler.load()) return handler(title, text);
  return std::unexpected(std::string(kDialogUnavailable));
}

std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::string_view) {
  return std::unexpected(std::string(kDialogUnavailable));
}

}  // namespace platform
