// The client's side of the connect handshake. A `Connector` asks the server for a challenge, then sends
// the connect message with the challenge, the protocol number, its qport, pure checksum, name and
// password, and repeats its current request every 500 ms until the server accepts or refuses. Only
// replies from the server's exact address (port, flow information and scope included) count, so nobody
// else can end or steer the attempt. The connector has no time-out of its own: its caller gives up by
// `sends`.
//
//   auto connector = net::connect::new_connector(server, qport, name, password);
//   each pass: net::connect::resend(connector, now_ms, transport);
//   each connectionless reply: net::connect::handle_reply(connector, from, std::move(message));
//   std::holds_alternative<net::Connector::Connected>(connector.state) -> make the session
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "net/address.h"
#include "net/oob.h"
#include "net/transport.h"

namespace net {

inline constexpr std::uint32_t kConnectResendMs = 500;

struct Connector {
  struct Challenging {
    bool operator==(const Challenging&) const = default;
  };
  struct Connecting {
    std::uint32_t challenge = 0;
    bool operator==(const Connecting&) const = default;
  };
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using State = std::variant<Challenging, Connecting, Connected, Refused>;

  std::optional<std::uint32_t> last_sent;  // on the caller's millisecond clock, which may wrap
  std::string name;
  std::string password;
  State state;
  Address server;
  std::int32_t checksum = 0;
  std::uint32_t sends = 0;  // requests sent, of either kind
  std::uint16_t qport = 0;

  bool is_waiting() const { return std::holds_alternative<Challenging>(state) || std::holds_alternative<Connecting>(state); }
};

namespace connect {

Connector new_connector(const Address& server, std::uint16_t qport, std::string name, std::string password);

// Sends the current request when 500 ms have passed since the last one (or none went yet); nothing once
// connected or refused.
void resend(Connector& connector, std::uint32_t now_ms, Transport& transport);

// Takes one connectionless message and moves the handshake on when it comes from the server and fits.
void handle_reply(Connector& connector, const Address& from, OobMessage message);

}  // namespace connect
}  // namespace net
