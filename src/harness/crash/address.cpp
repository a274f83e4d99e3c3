/*
 * Builds a local socket's address. A path that fits the fixed-size field is copied as it is; a
 * longer one is reached through an open descriptor of its folder, which is returned with the
 * address and must stay open while the address is used.
 */
#include "harness/crash/detail/address.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace harness::crash::detail {

std::expected<SocketAddress, std::string> socket_address(const std::string& path) {
  SocketAddress out;
  out.address.sun_family = AF_UNIX;
  std::string reachable = path;
  if (path.size() >= sizeof out.address.sun_path) {
    const std::filesystem::path full(path);
    out.folder.reset(::open(full.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.folder) return std::unexpected(std::error_code(errno, std::system_category()).message());
    reachable = fmt::format("/proc/self/fd/{}/{}", out.folder.get(), full.filename().string());
  }
  // Even the short form fails when the file name alone is too long.
  if (reachable.size() >= sizeof out.address.sun_path) {
    return std::unexpected(fmt::format("socket path too long: {}", path));
  }
  std::memcpy(out.address.sun_path, reachable.data(), reachable.size());
  return out;
}

}  // namespace harness::crash::detail
