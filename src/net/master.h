// Servers and masters by name: a public dedicated server sends its heartbeats to the masters it is given
// (sv_master1 to sv_master5), the server browser asks masters for their lists of servers, and the client
// joins, pings and keeps favourites of servers the player typed. All of them take "host[:port]" as a user
// wrote it and resolve it by the one rule here, each with its own default port. The lookup may block:
// callers run it where waiting does no harm (the heartbeat's resolver threads, the browser's master worker,
// the join path).
//
//   if (const auto master = net::resolve_master("master.example.net")) transport.send(*master, bytes);
//   auto server = net::resolve_ipv4("10.0.0.5", net::kGamePort);  // 10.0.0.5:28960, or why not
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace net {

inline constexpr std::uint16_t kMasterPort = 28950;
inline constexpr std::uint16_t kGamePort = 28960;

struct ResolveError {
  enum class Kind : std::uint8_t { NoIpv4, Lookup };
  Kind kind = Kind::Lookup;
  std::string detail;  // the lookup's own text, for Lookup
  // "no IPv4 address", or the lookup's text.
  std::string text() const;
};

// The system's name lookup: every address of the host in the system's order, each with the port, or the
// lookup's error text.
using HostLookup = std::function<std::expected<std::vector<Address>, std::string>(const std::string& host,
                                                                                  std::uint16_t port)>;
std::expected<std::vector<Address>, std::string> system_lookup(const std::string& host, std::uint16_t port);

// Whether the text is a port as a user writes one: decimal digits with an optional leading '+', 0 to 65,535.
bool is_port_text(std::string_view text);

// The text as written when it ends in ":<port>", else with ":<default_port>" appended (so "host:" and
// "host:99999" keep their colon and fail to resolve); the first IPv4 answer of the lookup.
std::expected<Address, ResolveError> resolve_ipv4(std::string_view text, std::uint16_t default_port,
                                                  const HostLookup& lookup = system_lookup);

// The name without surrounding white space through resolve_ipv4 with port 28950. None for an empty name or
// one that does not resolve.
std::optional<Address> resolve_master(std::string_view name);

}  // namespace net
