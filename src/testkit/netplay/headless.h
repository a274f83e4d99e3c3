// Clients of the game protocol without a game, for tests and stages: each owns a real UDP socket (on
// loopback by default) and speaks to a server exactly as a player's client does.
//
// `HeadlessClient` runs the connect handshake with a `Connector` and then a `ClientSession`: it queues
// usercmds, reliable commands and voice blocks, sends them in client packets, and keeps what the server
// sends (decoded messages, connectionless replies). `RawSender` sends single connectionless messages or
// raw bytes and collects the replies. Neither has a thread: the test drives the server and the clients in
// turn, and every receive waits at most the time it is given.
//
//   auto client = testkit::HeadlessClient::open(server_address, {.qport = 7, .name = "alice"});
//   while (client->waiting()) { serve_a_little(); client->pump(); }
//   client->send_command("say hi");
//   client->flush();
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/connect.h"
#include "net/oob.h"
#include "net/session.h"
#include "net/transport.h"
#include "platform/clock.h"

namespace testkit {

struct HeadlessOptions {
  std::uint16_t qport = 1;
  std::string name = "player";
  std::string password = {};
  std::int32_t checksum = 1;  // the pure checksum of a search path without archives
  std::string local = "127.0.0.1:0";
  const platform::Clock* clock = &platform::system_clock();
};

class HeadlessClient {
 public:
  static std::expected<HeadlessClient, std::string> open(const net::Address& server, HeadlessOptions options = {});

  // Sends the handshake's request when due and reads what arrived (waiting at most `wait` for the first
  // datagram); once accepted, every datagram from the server goes to the session.
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  bool waiting() const { return !session_ && connector_.is_waiting(); }
  bool connected() const { return session_ != nullptr; }
  // The server's refusal text, once refused.
  std::optional<std::string> refusal() const;

  // Queued for the next flush; each command is sent reliably until the server acknowledges it.
  void send_usercmd(const net::UserCmd& command);
  void send_command(std::string_view text);
  void send_voice(const net::VoiceBlock& block);
  // One client packet with the newest usercmds, the unacknowledged commands and the queued voice.
  void flush();

  // Sends the same connect again, as a client that missed the answer would.
  void resend_connect();

  std::vector<net::ServerMessage> take_messages() { return std::exchange(messages_, {}); }
  // Every connectionless message from the server's address, in order.
  std::vector<net::OobMessage> take_replies() { return std::exchange(replies_, {}); }
  // Every command text the server sent, over all messages so far.
  const std::vector<std::string>& commands() const { return commands_; }
  std::vector<net::ServerVoice> take_voice() { return std::exchange(voice_, {}); }

  net::Address local() const { return socket_->local_addr(); }
  const net::Connector& connector() const { return connector_; }
  net::ClientSession* session() { return session_.get(); }

 private:
  HeadlessClient(std::unique_ptr<net::UdpTransport> socket, net::Connector connector, const platform::Clock& clock)
      : socket_(std::move(socket)), connector_(std::move(connector)), clock_(&clock) {}
  std::uint32_t now_ms() const;

  std::unique_ptr<net::UdpTransport> socket_;
  net::Connector connector_;
  const platform::Clock* clock_;
  std::unique_ptr<net::ClientSession> session_;
  std::optional<std::uint32_t> challenge_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(net::kRecvBufferBytes);
  std::vector<net::ServerMessage> messages_;
  std::vector<net::OobMessage> replies_;
  std::vector<std::string> commands_;
  std::vector<net::ServerVoice> voice_;
  std::vector<std::string> pending_commands_;  // queued before the session exists
};

class RawSender {
 public:
  static std::expected<RawSender, std::string> open(const net::Address& server, std::string_view local = "127.0.0.1:0");

  void send(const net::OobMessage& message);
  void send_bytes(std::span<const std::uint8_t> bytes);
  // Asks for a challenge, lets `serve` run the server, and waits up to `wait` for the answer.
  std::optional<std::uint32_t> challenge(const std::function<void()>& serve, std::chrono::milliseconds wait);
  // The connectionless messages that arrived within `wait` (only the first receive waits).
  std::vector<net::OobMessage> receive(std::chrono::milliseconds wait);

  net::Address local() const { return socket_->local_addr(); }
  // Every datagram from the server that `receive` took so far, whether it decoded or not.
  std::uint64_t received_bytes() const { return received_bytes_; }
  std::size_t largest_received() const { return largest_received_; }

 private:
  RawSender(std::unique_ptr<net::UdpTransport> socket, net::Address server)
      : socket_(std::move(socket)), server_(server) {}

  std::unique_ptr<net::UdpTransport> socket_;
  net::Address server_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(net::kRecvBufferBytes);
  std::uint64_t received_bytes_ = 0;
  std::size_t largest_received_ = 0;
};

}  // namespace testkit
