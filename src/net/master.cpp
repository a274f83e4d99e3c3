#include "net/master.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>

#include "util/ascii.h"

namespace net {
namespace {

bool is_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65'535) return false;
  }
  return true;
}

}  // namespace

std::optional<Address> resolve_master(std::string_view name) {
  name = util::trim(name);
  if (name.empty()) return std::nullopt;
  std::string text(name);
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || !is_port(std::string_view(text).substr(colon + 1))) {
    text += ':';
    text += std::to_string(kMasterPort);
  }
  const std::size_t split = text.rfind(':');
  const std::string host = text.substr(0, split);
  std::string port = text.substr(split + 1);
  if (port.starts_with('+')) port.erase(0, 1);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* answers = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &answers) != 0) return std::nullopt;
  std::optional<Address> found;
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in v4{};
    std::memcpy(&v4, a->ai_addr, sizeof(v4));
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &v4.sin_addr.s_addr, ip.size());
    found = Address::v4(ip, ntohs(v4.sin_port));
    break;
  }
  ::freeaddrinfo(answers);
  return found;
}

}  // namespace net
