/*
 * Drives the client side of the protocol over a UDP socket, one call at a time.
 * HeadlessClient::pump first feeds connectionless replies to the connector; when that reaches its
 * connected state a session is created, and sequenced datagrams are decoded through it from then
 * on. Outgoing usercmds, commands and voice collect in the session until flush sends a packet, so
 * a test alternates pump, the send calls and flush with running the server. RawSender skips the
 * handshake and exchanges single messages with one server address.
 */
#include "testkit/netplay/headless.h"

#include <algorithm>

#include <fmt/format.h>

#include "net/connection.h"

namespace testkit {
namespace {

std::expected<std::unique_ptr<net::UdpTransport>, std::string> bind_local(std::string_view local) {
  const auto address = net::parse_address(local);
  if (!address) return std::unexpected(fmt::format("not a socket address: {}", local));
  auto socket = net::transport::bind_socket(*address);
  if (!socket) return std::unexpected(fmt::format("cannot bind {}: {}", local, socket.error().message()));
  return std::make_unique<net::UdpTransport>(std::move(*socket));
}

// Four 0xFF bytes mark a datagram outside the sequenced stream. The size test comes first, so an
// empty or three-byte datagram yields false without a byte being read.
bool is_connectionless(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= 4 && datagram[0] == 0xFF && datagram[1] == 0xFF && datagram[2] == 0xFF && datagram[3] == 0xFF;
}

}  // namespace

// The clock is dereferenced here and kept as a pointer, so options.clock must not be null and must
// outlive the client.
std::expected<HeadlessClient, std::string> HeadlessClient::open(const net::Address& server, HeadlessOptions options) {
  auto socket = bind_local(options.local);
  if (!socket) return std::unexpected(socket.error());
  net::Connector connector =
      net::connect::new_connector(server, options.qport, std::move(options.name), std::move(options.password));
  connector.checksum = options.checksum;
  return HeadlessClient(std::move(*socket), std::move(connector), *options.clock);
}

// Keeps the low 32 bits of the millisecond count, so the value wraps to 0 after 4294967295, about
// 49.7 days' worth.
std::uint32_t HeadlessClient::now_ms() const {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now()).count());
}

std::optional<std::string> HeadlessClient::refusal() const {
  if (const auto* refused = std::get_if<net::Connector::Refused>(&connector_.state)) return refused->reason;
  return std::nullopt;
}

void HeadlessClient::pump(std::chrono::milliseconds wait) {
  if (!session_) net::connect::resend(connector_, now_ms(), *socket_);
  // Only the first receive may wait; later ones poll until the socket is empty. A datagram that is
  // then ignored still uses up that wait.
  for (bool first = true;; first = false) {
    const auto got = socket_->recv(buffer_, first ? wait : std::chrono::milliseconds(0));
    if (!got || !*got) break;
    const std::span<const std::uint8_t> datagram(buffer_.data(), (*got)->size);
    const net::Address from = net::unmapped((*got)->from);
    if (from != connector_.server) continue;
    if (is_connectionless(datagram)) {
      auto message = net::oob::decode(datagram);
      if (!message) continue;
      replies_.push_back(*message);
      // The challenge is saved before handle_reply can replace the Connecting state that holds it;
      // resend_connect needs it even after the connection is made.
      if (const auto* connecting = std::get_if<net::Connector::Connecting>(&connector_.state)) {
        challenge_ = connecting->challenge;
      }
      // With a session present, replies are still recorded above but no longer reach the
      // connector, so a repeated answer cannot start a second session.
      if (!session_) net::connect::handle_reply(connector_, from, std::move(*message));
      if (!session_ && std::holds_alternative<net::Connector::Connected>(connector_.state)) {
        session_ = std::make_unique<net::ClientSession>(net::session::new_client_session(connector_.server, connector_.qport));
        // Commands given before acceptance enter the reliable queue in their original order, ahead
        // of any sent later. The exchange leaves the waiting list empty.
        for (const std::string& text : std::exchange(pending_commands_, {})) {
          net::client::queue_command(session_->reliable, text);
        }
      }
      continue;
    }
    // A sequenced datagram that arrives before the session exists is dropped.
    if (!session_) continue;
    if (auto message = net::session::receive_server_message(*session_, datagram)) {
      // Command texts and voice are copied out before the message is moved away, so they appear
      // both in their own lists and in the stored message.
      commands_.insert(commands_.end(), message->command_texts.begin(), message->command_texts.end());
      voice_.insert(voice_.end(), message->voice.begin(), message->voice.end());
      messages_.push_back(std::move(*message));
    }
  }
}

// Without a session the usercmd is dropped, as send_voice drops its block; only send_command holds
// its input for later.
void HeadlessClient::send_usercmd(const net::UserCmd& command) {
  if (session_) net::session::push_usercmd(*session_, command);
}

void HeadlessClient::send_command(std::string_view text) {
  if (!session_) {
    pending_commands_.emplace_back(text);
    return;
  }
  net::client::queue_command(session_->reliable, text);
}

void HeadlessClient::send_voice(const net::VoiceBlock& block) {
  if (session_) net::session::queue_voice(*session_, block);
}

void HeadlessClient::flush() {
  if (session_) net::session::send_client_packet(*session_, *socket_);
}

// Does nothing until pump has seen a challenge. The packet is built directly from the connector's
// fields, so the connector's state stays as it is and the call also works once connected.
void HeadlessClient::resend_connect() {
  if (!challenge_) return;
  socket_->send(connector_.server, net::oob::encode(net::oob::Connect{*challenge_, net::oob::kProtocol, connector_.qport,
                                                                      static_cast<std::uint32_t>(connector_.checksum),
                                                                      connector_.name, connector_.password}));
}

std::expected<RawSender, std::string> RawSender::open(const net::Address& server, std::string_view local) {
  auto socket = bind_local(local);
  if (!socket) return std::unexpected(socket.error());
  return RawSender(std::move(*socket), server);
}

void RawSender::send(const net::OobMessage& message) { socket_->send(server_, net::oob::encode(message)); }

void RawSender::send_bytes(std::span<const std::uint8_t> bytes) { socket_->send(server_, bytes); }

// The request must go out before `serve` runs, and `serve` before the receive, since nothing else
// runs the server in between. Other messages drained along with the challenge are discarded.
std::optional<std::uint32_t> RawSender::challenge(const std::function<void()>& serve, std::chrono::milliseconds wait) {
  send(net::oob::GetChallenge{});
  if (serve) serve();
  for (const net::OobMessage& message : receive(wait)) {
    if (const auto* challenge = std::get_if<net::oob::Challenge>(&message)) return challenge->challenge;
  }
  return std::nullopt;
}

std::vector<net::OobMessage> RawSender::receive(std::chrono::milliseconds wait) {
  std::vector<net::OobMessage> messages;
  for (bool first = true;; first = false) {
    const auto got = socket_->recv(buffer_, first ? wait : std::chrono::milliseconds(0));
    if (!got || !*got) break;
    // server_ is compared as it was stored, so open needs the address in its unmapped form for
    // replies to match.
    if (net::unmapped((*got)->from) != server_) continue;
    received_bytes_ += (*got)->size;
    largest_received_ = std::max(largest_received_, (*got)->size);
    if (auto message = net::oob::decode(std::span<const std::uint8_t>(buffer_.data(), (*got)->size))) {
      messages.push_back(std::move(*message));
    }
  }
  return messages;
}

}  // namespace testkit
