/*
 * Drives the client's handshake as a state machine with no thread or timer of its own: the
 * caller's loop calls resend with its clock and handle_reply with the messages it has decoded. The
 * state picks the request, and fitting replies change the state. The two functions also meet in
 * last_sent, which resend sets and an accepted challenge clears, so the connect message need not
 * wait out the interval. Connected and Refused are final: neither function leaves them.
 */
#include "net/connect.h"

#include <utility>

#include "logging/log.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::connect";

}  // namespace

Connector connect::new_connector(const Address& server, std::uint16_t qport, std::string name,
                                 std::string password) {
  Connector connector;
  connector.name = std::move(name);
  connector.password = std::move(password);
  connector.server = server;
  connector.qport = qport;
  return connector;
}

void connect::resend(Connector& connector, std::uint32_t now_ms, Transport& transport) {
  // Unsigned difference: a clock that wraps past 2^32 ms keeps the 500 ms rhythm.
  if (connector.last_sent && now_ms - *connector.last_sent < kConnectResendMs) return;
  OobMessage message;
  if (std::holds_alternative<Connector::Challenging>(connector.state)) {
    message = oob::GetChallenge{};
  } else if (const auto* connecting = std::get_if<Connector::Connecting>(&connector.state)) {
    // The signed checksum goes out as its bit pattern, -5 as 0xFFFFFFFB. new_connector leaves it
    // at 0, so the caller has to set it before this request is sent.
    message = oob::Connect{connecting->challenge,
                           oob::kProtocol,
                           connector.qport,
                           static_cast<std::uint32_t>(connector.checksum),
                           connector.name,
                           connector.password};
  } else {
    // Final states leave before the send time and the count are touched.
    return;
  }
  connector.last_sent = now_ms;
  connector.sends += 1;
  const std::vector<std::uint8_t> datagram = oob::encode(message);
  transport.send(connector.server, datagram);
}

void connect::handle_reply(Connector& connector, const Address& from, OobMessage message) {
  if (from != connector.server) {
    // Static, so that the record of repeats lasts from one call to the next.
    static logging::dedup::DedupSite site;
    // Asked first, to spare formatting two addresses for each stray datagram when warnings are
    // off.
    if (!logging::enabled(logging::Level::Warn, kTarget)) return;
    const std::string from_text = format_address(from);
    const std::string server_text = format_address(connector.server);
    logging::warn(site, "connector-stranger", kTarget, "connect reply from an address other than the server dropped",
                  {{"from", logging::Display{from_text}}, {"server", logging::Display{server_text}}});
    return;
  }
  // A lambda, so the address is formatted only on the paths that log it.
  const auto server_text = [&] { return format_address(connector.server); };
  if (std::holds_alternative<Connector::Challenging>(connector.state)) {
    if (const auto* challenge = std::get_if<oob::Challenge>(&message)) {
      connector.state = Connector::Connecting{challenge->challenge};
      connector.last_sent.reset();
      return;
    }
  }
  if (std::holds_alternative<Connector::Connecting>(connector.state) &&
      std::holds_alternative<oob::ConnectResponse>(message)) {
    connector.state = Connector::Connected{};
    const std::string server = server_text();
    logging::info(kTarget, "connected", {{"server", logging::Display{server}}});
    return;
  }
  // A refusal can answer either request, so both waiting states take it.
  if (connector.is_waiting()) {
    if (auto* error = std::get_if<oob::Error>(&message)) {
      const std::string server = server_text();
      logging::error(kTarget, "connection refused", {{"server", logging::Display{server}}, {"reason", error->text}});
      // Moves the text out, so it has to come after the log call that still reads it.
      connector.state = Connector::Refused{std::move(error->text)};
      return;
    }
  }
  // A second challenge, a response before the challenge and whatever arrives in a final state end
  // up here.
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    const std::string server = server_text();
    logging::debug(kTarget, "connect packet that does not fit the state ignored", {{"server", logging::Display{server}}});
  }
}

}  // namespace net
