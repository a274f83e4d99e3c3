// Where the server listens: the UDP port from net_port, the browser endpoint from net_wt, and the small
// JSON file that tells a web page how to reach that endpoint. Construction binds them; what it prints and
// logs when a bind fails lives there too.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/address.h"
#include "net/transport.h"
#include "net/wt_identity.h"

namespace server {

struct Server;

// net_port as the UDP port: out of 0..65535 falls back to the standard one.
std::uint16_t udp_port(std::int64_t net_port);
// A socket address ("127.0.0.1:28961", "[::1]:28961"), or a bare port meaning 0.0.0.0 with it.
std::expected<net::Address, std::string> parse_wt_bind(std::string_view text);
// "https://host:port/": the unspecified address reads "localhost", IPv6 is bracketed.
std::string wt_url(const net::Address& bound);
// One line of JSON, `url` first, the digest only for a certificate the endpoint made itself.
std::string wt_info_json(const net::Address& bound, const std::optional<net::wt::CertHash>& made_hash);

struct Listening {
  std::unique_ptr<net::Transport> transport;
  std::optional<std::string> wt_url;
};

// Binds UDP and, when net_wt is set, starts the browser endpoint beside it. Every failure is printed and
// logged here and gives none: the server then has no network at all.
std::optional<Listening> open_transports(Server& server);

}  // namespace server
