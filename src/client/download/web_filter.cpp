/*
 * Resolves a host name and drops the answers that lead to private, local or reserved addresses,
 * save the game server's own. check_web_address runs the resolver it is given and puts its answers
 * through is_allowed_address, which first reduces both the answer and the server to one comparable
 * form and then tests the IPv4 or IPv6 ranges. No state is kept between calls. The verdict holds
 * for the returned addresses and not for the name, so a caller must connect to those addresses: a
 * second lookup of the name may answer differently.
 */
#include "client/download/web_filter.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "util/text_form.h"

namespace client::download {
namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

// Tests the half-open range [from, to): all_zero(ip, 4, 12) reads bytes 4 to 11. An empty range
// counts as zero.
bool all_zero(const Bytes16& ip, std::size_t from, std::size_t to) {
  return std::all_of(ip.begin() + static_cast<std::ptrdiff_t>(from), ip.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0; });
}

// Reads four bytes from `at`, so `at` may be 12 at most.
net::Address v4_from(const Bytes16& ip, std::size_t at) {
  return net::Address::v4({ip[at], ip[at + 1], ip[at + 2], ip[at + 3]}, 0);
}

// The IPv4 address an IPv6 address stands for, when it is one of the forms that tunnel or embed one.
std::optional<net::Address> carried_v4(const Bytes16& ip) {
  // 2002:0a01:0203:: has 0a 01 02 03 in bytes 2 to 5 and so yields 10.1.2.3.
  if (ip[0] == 0x20 && ip[1] == 0x02) return v4_from(ip, 2);                                        // 6to4
  // The zero test on bytes 4 to 11 keeps 64:ff9b:1::/48 out of this form, as its byte 5 is 1;
  // is_public_v6 refuses that prefix instead.
  if (ip[0] == 0x00 && ip[1] == 0x64 && ip[2] == 0xFF && ip[3] == 0x9B && all_zero(ip, 4, 12)) {  // NAT64
    return v4_from(ip, 12);
  }
  if (all_zero(ip, 0, 10) && ip[10] == 0xFF && ip[11] == 0xFF) return v4_from(ip, 12);  // mapped
  if (all_zero(ip, 0, 12) && !(all_zero(ip, 12, 15) && ip[15] <= 1)) return v4_from(ip, 12);  // compatible, not :: or ::1
  return std::nullopt;
}

bool is_public_v4(const std::array<std::uint8_t, 16>& ip) {
  const unsigned a = ip[0], b = ip[1], c = ip[2];
  const bool dropped = a == 0 || a == 10 || (a == 100 && b >= 64 && b <= 127) || a == 127 ||
                       (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
                       (a == 192 && b == 0 && c == 2) || (a == 198 && (b == 18 || b == 19)) ||
                       (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113) || a >= 224;
  return !dropped;
}

bool is_public_v6(const Bytes16& ip) {
  if (all_zero(ip, 0, 15) && (ip[15] == 0 || ip[15] == 1)) return false;  // :: and ::1
  // The mask keeps the top two bits of the second byte, so the /10 runs from fe80 to febf: 0xBF &
  // 0xC0 is still 0x80.
  if (ip[0] == 0xFE && (ip[1] & 0xC0) == 0x80) return false;              // fe80::/10 link-local
  if (ip[0] == 0xFE && (ip[1] & 0xC0) == 0xC0) return false;              // fec0::/10 old site-local
  if (ip[0] == 0xFF) return false;                                        // ff00::/8 multicast
  // Clearing the lowest bit makes fc and fd match alike.
  if ((ip[0] & 0xFE) == 0xFC) return false;                               // fc00::/7 unique local
  if (ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x0D && ip[3] == 0xB8) return false;  // 2001:db8::/32
  // Teredo tunnels to whatever its server relays, and the local-use NAT64 prefix translates into the
  // operator's own network: neither can be judged from here.
  if (ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x00 && ip[3] == 0x00) return false;  // 2001::/32
  if (ip[0] == 0x00 && ip[1] == 0x64 && ip[2] == 0xFF && ip[3] == 0x9B && ip[4] == 0x00 && ip[5] == 0x01) {
    return false;  // 64:ff9b:1::/48
  }
  return true;
}

// The address as it is judged: with the port and IPv6 extras cleared, IPv4 when it carries one.
net::Address judged(const net::Address& address) {
  if (address.family == net::Address::Family::V6) {
    if (auto v4 = carried_v4(address.ip)) return *v4;
    return net::Address::v6(address.ip, 0);
  }
  return net::Address::v4({address.ip[0], address.ip[1], address.ip[2], address.ip[3]}, 0);
}

}  // namespace

std::expected<std::vector<net::Address>, std::string> system_resolve(std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address once per type, and the repeats
  // would use up places under kMaxResolved.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A string_view need not end in a null character, which getaddrinfo requires.
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  if (const int code = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found); code != 0) {
    return std::unexpected(std::string(::gai_strerror(code)));
  }
  // Takes ownership before the vector grows, so the list is freed even if an allocation throws.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<net::Address> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // Entries of other families or with too short an address are skipped, so a successful result
    // can be empty.
    if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in{};
      std::memcpy(&in, at->ai_addr, sizeof in);
      std::array<std::uint8_t, 4> ip{};
      // sin_addr is in network byte order, so a plain copy gives the bytes as they are written,
      // first octet first.
      std::memcpy(ip.data(), &in.sin_addr, 4);
      addresses.push_back(net::Address::v4(ip, port));
    } else if (at->ai_family == AF_INET6 && at->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, at->ai_addr, sizeof in6);
      Bytes16 ip{};
      std::memcpy(ip.data(), &in6.sin6_addr, 16);
      // The scope id is kept because a link-local address can't be connected to without it; judged
      // leaves it out of the comparison.
      addresses.push_back(net::Address::v6(ip, port, 0, in6.sin6_scope_id));
    }
  }
  return addresses;
}

bool is_allowed_address(const net::Address& address, const net::Address& server) {
  const net::Address seen = judged(address);
  const net::Address own = judged(server);
  if (seen.family == own.family && seen.ip == own.ip) return true;
  return seen.family == net::Address::Family::V4 ? is_public_v4(seen.ip) : is_public_v6(seen.ip);
}

std::expected<std::vector<net::Address>, std::string> check_web_address(const PublicOnly& resolver,
                                                                        std::string_view host, std::uint16_t port) {
  auto resolved = resolver.inner(host, port);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::vector<net::Address> kept;
  for (const net::Address& address : *resolved) {
    // The limit counts kept addresses, not examined ones: refused answers at the front take no
    // place from later good ones.
    if (kept.size() == kMaxResolved) break;
    if (is_allowed_address(address, resolver.server)) kept.push_back(address);
  }
  // An empty answer from the resolver ends here too, with the same message as one whose addresses
  // were all refused.
  if (kept.empty()) return std::unexpected(std::string(kPrivateAddress));
  return kept;
}

std::string public_only_form(const PublicOnly& resolver) {
  using SystemResolve = decltype(&system_resolve);
  // target gives null when the function object holds another type, such as a lambda. The pointer
  // comparison below then tells system_resolve from other functions with the same signature.
  const SystemResolve* target = resolver.inner.target<SystemResolve>();
  const bool system = target != nullptr && *target == &system_resolve;
  return util::TextRecord("PublicOnly")
      .field("inner", system ? "SystemResolver" : "Resolver")
      .field("server", net::format_address(resolver.server))
      .text();
}

}  // namespace client::download
