// The address of the dump server's socket. sun_path holds 107 bytes, less than a scratch folder deep in a
// checkout may take: a longer path is reached through a descriptor of its folder, as
// "/proc/self/fd/{n}/{name}", which the address keeps open for as long as it is bound or connected with.
#pragma once

#include <sys/un.h>

#include <expected>
#include <string>

#include "platform/descriptor.h"

namespace harness::crash::detail {

struct SocketAddress {
  sockaddr_un address{};
  platform::Fd folder;  // open only when the path is reached through it
};

// Errors: "socket path too long: {path}" when even the short form does not fit, or the system's text when
// the folder cannot be opened.
std::expected<SocketAddress, std::string> socket_address(const std::string& path);

}  // namespace harness::crash::detail
