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
// logged here and gives none: the server then has no network at all. A socket held for the port on this
// thread (HeldUdpPort) is taken instead of binding a new one.
std::optional<Listening> open_transports(Server& server);

// A UDP socket its owner bound before it constructs a server on the same thread, for the construction that
// binds this socket's port and address to take. A listen server holds its port from the moment it knows the
// port is free until its server binds it: another program starting at the same time cannot take it
// meanwhile, so the server never finds its port taken. The socket is closed with the holder when no
// construction took it.
class HeldUdpPort {
 public:
  explicit HeldUdpPort(net::UdpTransport socket);
  ~HeldUdpPort();
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;

  // The held socket when it is bound to `address`, taken out; none otherwise.
  static std::optional<net::UdpTransport> take(const net::Address& address);
};

}  // namespace server
