/*
 * Turns a "host[:port]" text into an address. resolve_ipv4 splits off the port, hands host and
 * port to a lookup and keeps the first IPv4 answer; resolve_master trims the name first and
 * reduces every failure to an empty result. The lookup is a parameter, with system_lookup as the
 * default, so callers can put their own in its place.
 */
#include "net/master.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>

#include "util/ascii.h"
#include "util/decimal.h"

namespace net {

std::string ResolveError::text() const { return kind == Kind::NoIpv4 ? "no IPv4 address" : detail; }

bool is_port_text(std::string_view text) {
  // Turned away before parsing, so that "-0" cannot count as port 0.
  if (text.starts_with('-')) return false;
  return util::parse_decimal<std::uint16_t>(text).has_value();
}

std::expected<std::vector<Address>, std::string> system_lookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // Asking for both families lets a host with IPv6 addresses alone be reported as NoIpv4 instead
  // of as a failed lookup.
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* answers = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &answers); failed != 0) {
    return std::unexpected(std::string(::gai_strerror(failed)));
  }
  std::vector<Address> found;
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in v4{};
      // Copied out instead of read through a cast pointer, after the length check has shown that
      // enough bytes are there.
      std::memcpy(&v4, a->ai_addr, sizeof(v4));
      std::array<std::uint8_t, 4> ip{};
      std::memcpy(ip.data(), &v4.sin_addr.s_addr, ip.size());
      // The address bytes stay in network order; only the port is converted.
      found.push_back(Address::v4(ip, ntohs(v4.sin_port)));
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 v6{};
      std::memcpy(&v6, a->ai_addr, sizeof(v6));
      std::array<std::uint8_t, 16> ip{};
      std::memcpy(ip.data(), &v6.sin6_addr, ip.size());
      found.push_back(Address::v6(ip, ntohs(v6.sin6_port), ntohl(v6.sin6_flowinfo), v6.sin6_scope_id));
    }
  }
  ::freeaddrinfo(answers);
  return found;
}

std::expected<Address, ResolveError> resolve_ipv4(std::string_view text, std::uint16_t default_port,
                                                  const HostLookup& lookup) {
  std::string host(text);
  std::uint16_t port = default_port;
  // "host:+7" gives "host" and 7. In "host:65536" the end is no port, so the whole text goes to
  // the lookup with the default port.
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos && is_port_text(text.substr(colon + 1))) {
    host.resize(colon);
    port = *util::parse_decimal<std::uint16_t>(text.substr(colon + 1));
  }
  auto answers = lookup(host, port);
  if (!answers) return std::unexpected(ResolveError{ResolveError::Kind::Lookup, std::move(answers.error())});
  for (const Address& answer : *answers) {
    if (answer.family == Address::Family::V4) return answer;
  }
  return std::unexpected(ResolveError{ResolveError::Kind::NoIpv4, {}});
}

std::optional<Address> resolve_master(std::string_view name) {
  name = util::trim(name);
  if (name.empty()) return std::nullopt;
  auto resolved = resolve_ipv4(name, kMasterPort);
  if (!resolved) return std::nullopt;
  return *resolved;
}

}  // namespace net
