/*
 * Tests the platform first and the install second, so off Windows the disk is never consulted, and
 * hands back either the path or a message as one `std::expected`.
 */
#include "client/configure/single_player.h"

#include <system_error>

namespace configure {

std::expected<std::filesystem::path, std::string> launch_single_player(const std::filesystem::path& install_root,
                                                                       bool on_windows) {
  if (!on_windows) return std::unexpected(std::string(kSinglePlayerNotWindows));
  std::filesystem::path program = install_root / kSinglePlayerProgram;
  std::error_code error;
  // The overload with an error code reports trouble through `error` instead of throwing.
  if (!std::filesystem::is_regular_file(program, error) || error) {
    return std::unexpected(std::string(kSinglePlayerMissing));
  }
  return program;
}

}  // namespace configure
