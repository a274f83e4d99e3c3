/*
 * Turns typed text into one IPv4 address and asks the server there for its info until it answers
 * or time runs out. The probe is a loop of short socket waits, timed by the socket's own clock, so
 * a manual clock can drive it.
 */
#include "client/serverlist/probe.h"

#include <algorithm>
#include <string>
#include <variant>

#include "util/utf8.h"

namespace client::serverlist {

std::expected<net::Address, std::string> resolve_address(std::string_view text, const net::HostLookup& lookup) {
  const std::string_view trimmed = util::trim_unicode(text);
  // A leading colon means a port without a host, so there is nothing to look up.
  if (trimmed.empty() || trimmed.starts_with(':')) return std::unexpected(std::string("no server address"));
  auto resolved = net::resolve_ipv4(trimmed, net::kGamePort, lookup);
  if (!resolved) return std::unexpected("cannot resolve " + std::string(trimmed) + ": " + resolved.error().text());
  return *resolved;
}

std::expected<ServerEntry, std::string> probe_server(BrowserSocket& socket, const net::Address& address,
                                                     std::chrono::nanoseconds timeout) {
  const std::chrono::nanoseconds deadline = socket.now() + timeout;
  // Due now, so the first pass sends a query without waiting.
  std::chrono::nanoseconds next_query = socket.now();
  for (;;) {
    const std::chrono::nanoseconds now = socket.now();
    if (now >= next_query) {
      send_getinfo(socket, address);
      next_query = now + kProbeResend;
    }
    // The step's wait is spent on the socket, so an answer ends it at once.
    for (BrowserEvent& event : receive(socket, kProbeStep)) {
      auto* info = std::get_if<InfoEvent>(&event);
      // Answers from other addresses and other kinds of event are passed over.
      if (info != nullptr && info->entry.address == address) return std::move(info->entry);
    }
    // Tested after the receive, so even a zero time-out sends one query and reads once.
    if (socket.now() >= deadline) return std::unexpected(net::format_address(address) + " did not answer");
  }
}

std::expected<ServerEntry, std::string> probe_server(const net::Address& address, std::chrono::nanoseconds timeout) {
  auto socket = BrowserSocket::open();
  if (!socket) return std::unexpected("cannot open a UDP socket: " + socket.error().message());
  return probe_server(*socket, address, timeout);
}

}  // namespace client::serverlist
