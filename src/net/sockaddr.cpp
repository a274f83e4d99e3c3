/*
 * Converts between Address and the system's socket structures, swapping ports and the flow label
 * to and from network byte order. An IPv4 address on an IPv6 socket travels in its mapped form and
 * is turned back on the way in, so a peer has the same Address whichever socket it came through.
 */
#include "net/detail/sockaddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace net::detail {
namespace {

constexpr std::array<std::uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

}  // namespace

SocketAddress to_socket_address(const Address& address, bool socket_is_v6) {
  SocketAddress out;
  if (address.family == Address::Family::V4 && !socket_is_v6) {
    auto& in = reinterpret_cast<sockaddr_in&>(out.storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(address.port);
    std::memcpy(&in.sin_addr, address.ip.data(), 4);
    out.size = sizeof in;
    return out;
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(out.storage);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(address.port);
  if (address.family == Address::Family::V4) {
    std::memcpy(in6.sin6_addr.s6_addr, kV4MappedPrefix.data(), 12);
    std::memcpy(in6.sin6_addr.s6_addr + 12, address.ip.data(), 4);
  } else {
    std::memcpy(in6.sin6_addr.s6_addr, address.ip.data(), 16);
    in6.sin6_flowinfo = htonl(address.flow_info);
    in6.sin6_scope_id = address.scope_id;
  }
  out.size = sizeof in6;
  return out;
}

Address from_socket_address(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return Address::v4(ip, ntohs(in.sin_port));
  }
  // Every family but AF_INET is read as IPv6, so the caller must pass one of the two.
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
  std::array<std::uint8_t, 16> ip;
  std::memcpy(ip.data(), in6.sin6_addr.s6_addr, 16);
  // Without this check an IPv4 peer on an IPv6 socket would not compare equal to its plain IPv4
  // address.
  if (std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), ip.begin())) {
    return Address::v4({ip[12], ip[13], ip[14], ip[15]}, ntohs(in6.sin6_port));
  }
  return Address::v6(ip, ntohs(in6.sin6_port), ntohl(in6.sin6_flowinfo), in6.sin6_scope_id);
}

}  // namespace net::detail
