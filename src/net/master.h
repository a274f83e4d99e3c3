// Master servers by name: a public dedicated server sends its heartbeats to the masters it is given
// (sv_master1 to sv_master5), and the server browser asks masters for their lists of servers. Both take a
// master's name as a user wrote it and resolve it by the one rule here. The lookup may block: callers run
// it where waiting does no harm (the heartbeat's resolver threads).
//
//   if (const auto master = net::resolve_master("master.example.net")) transport.send(*master, bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/address.h"

namespace net {

inline constexpr std::uint16_t kMasterPort = 28950;

// The name without surrounding white space, as written when it ends in ":<port>" (digits, an optional
// '+', at most 65,535), else with ":28950" appended; the first IPv4 answer of the system's lookup. None
// for an empty name or one that does not resolve.
std::optional<Address> resolve_master(std::string_view name);

}  // namespace net
