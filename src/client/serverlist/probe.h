// A server named by text, and asked once: the join path (--connect and the connect command) and the shell's
// ping, serverstatus and favourite commands resolve what the player typed to one IPv4 address, and the join
// path asks that server for its info before it connects, to refuse another protocol or fetch missing files.
// Both block the calling thread: the lookup on the system's resolver, the probe until the answer or its
// time-out. The probe is meant for a thread other than the frame's (the join path's worker), since two
// seconds of a silent server would otherwise freeze the window. Nothing here logs; the texts are returned.
//
//   auto address = serverlist::resolve_address(typed);        // "no server address", "cannot resolve ..."
//   auto entry = serverlist::probe_server(*address, std::chrono::seconds(2));
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "client/serverlist/browser_socket.h"
#include "net/address.h"
#include "net/master.h"

namespace client::serverlist {

inline constexpr std::chrono::milliseconds kProbeResend{300};
inline constexpr std::chrono::milliseconds kProbeStep{10};

// The trimmed text with port 28960 unless it names one.
std::expected<net::Address, std::string> resolve_address(std::string_view text,
                                                         const net::HostLookup& lookup = net::system_lookup);

// The server's row from its first info answer: a query every 300 ms until the time-out.
std::expected<ServerEntry, std::string> probe_server(const net::Address& address, std::chrono::nanoseconds timeout);
// The same over a socket already open (whose opening is the probe's start); its clock decides the time-out.
std::expected<ServerEntry, std::string> probe_server(BrowserSocket& socket, const net::Address& address,
                                                     std::chrono::nanoseconds timeout);

}  // namespace client::serverlist
