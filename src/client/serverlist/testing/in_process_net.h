// Test support for the server browser: an in-process network of game servers that answer the browser's
// info queries through the server's own connectionless dispatch (net::netsv::handle_datagram), on a fake
// clock. The browser's socket is a port of this network: what it sends is kept in order, datagrams the
// test pushes (a master's answers, strays, oversized or broken bytes) arrive first, then the servers'
// answers. A receive that finds nothing and may wait moves the clock by its wait instead of waiting. No
// datagram leaves the process, so a local refresh's broadcast reaches only the servers of this network.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/serverlist/browser_socket.h"
#include "client/serverlist/server_list.h"
#include "net/connectionless.h"
#include "net/oob.h"
#include "platform/clock.h"

namespace client::serverlist::testing {

// The test network's broadcast address (TEST-NET-1): what a local refresh sends to besides 127.0.0.1.
inline const net::Address kBroadcast = net::Address::v4({192, 0, 2, 255}, 0);
inline const net::Address kBrowserAddress = net::Address::v4({192, 0, 2, 100}, 40000);

inline net::Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port = 28960) {
  return net::Address::v4({a, b, c, d}, port);
}

class InProcessNet;

// A game server of the network: it answers from each of its addresses what is sent there, and a broadcast
// to its port from the first one.
struct InProcessServer {
  std::vector<net::Address> addresses;
  net::InfoList info = {{"hostname", "Test Server"}, {"mapname", "mp_tiny"}, {"gametype", "war"}};
  std::optional<net::oob::StatusResponse> status;  // answered to a status query when set
  bool answers_broadcast = true;
  bool silent = false;
};

struct SentMessage {
  net::Address to;
  net::OobMessage message;
};

class InProcessNet {
 public:
  explicit InProcessNet(platform::ManualClock& clock) : clock_(clock) {}

  platform::ManualClock& clock() { return clock_; }

  // Index of the server, for later changes.
  std::size_t add_server(InProcessServer server) {
    servers_.push_back(Hosted{std::move(server)});
    return servers_.size() - 1;
  }
  InProcessServer& server(std::size_t index) { return servers_[index].server; }

  void push(const net::Address& from, const net::OobMessage& message) { push_bytes(from, net::oob::encode(message)); }
  void push_bytes(const net::Address& from, std::vector<std::uint8_t> bytes) {
    incoming_.emplace_back(from, std::move(bytes));
  }
  // The next receive fails with this error, once.
  void fail_next_receive(net::IoError error) { recv_error_ = error; }
  // Every send fails with this error while set.
  std::optional<net::IoError> send_error;

  const std::vector<SentMessage>& sent() const { return sent_; }
  void clear_sent() { sent_.clear(); }
  template <class Kind>
  std::vector<net::Address> sent_of() const {
    std::vector<net::Address> to;
    for (const SentMessage& s : sent_) {
      if (std::holds_alternative<Kind>(s.message)) to.push_back(s.to);
    }
    return to;
  }

  // The browser's socket on this network.
  std::unique_ptr<DatagramPort> port();
  // A socket over port(), for BrowserSeams; counts the sockets opened.
  BrowserSeams seams() {
    BrowserSeams seams;
    seams.clock = &clock_;
    seams.broadcast = kBroadcast;
    seams.open_socket = [this](const platform::Clock& clock) -> std::optional<BrowserSocket> {
      ++opened;
      if (refuse_open) return std::nullopt;
      auto socket = BrowserSocket::over(port(), clock);
      if (!socket) return std::nullopt;
      return std::move(*socket);
    };
    seams.resolve = [](std::string_view, std::uint16_t) -> std::expected<net::Address, net::ResolveError> {
      return std::unexpected(net::ResolveError{net::ResolveError::Kind::Lookup, "no resolver in this test"});
    };
    return seams;
  }
  int opened = 0;
  bool refuse_open = false;

 private:
  class Port;
  struct Hosted {
    InProcessServer server;
    std::unique_ptr<net::netsv::QueryLimiter> limiter = std::make_unique<net::netsv::QueryLimiter>(kKey);
  };
  static constexpr net::oob::ChallengeKey kKey{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};

  void deliver(const net::Address& to, std::span<const std::uint8_t> bytes) {
    if (auto message = net::oob::decode(bytes)) sent_.push_back({to, std::move(*message)});
    const bool is_broadcast = to.family == kBroadcast.family && to.ip == kBroadcast.ip;
    for (Hosted& hosted : servers_) {
      const InProcessServer& server = hosted.server;
      if (server.silent || server.addresses.empty()) continue;
      std::optional<net::Address> from;
      if (is_broadcast && server.answers_broadcast && server.addresses.front().port == to.port) {
        from = server.addresses.front();
      } else if (std::ranges::find(server.addresses, to) != server.addresses.end()) {
        from = to;
      }
      if (from) answer(hosted, *from, bytes);
    }
  }

  void answer(Hosted& hosted, const net::Address& from, std::span<const std::uint8_t> bytes) {
    const auto message = net::oob::decode(bytes);
    if (message && std::holds_alternative<net::oob::GetStatus>(*message)) {
      // The server's intake answers status itself, its challenge pair last.
      if (!hosted.server.status) return;
      net::oob::StatusResponse answer = *hosted.server.status;
      answer.info.push_back({"challenge", std::to_string(std::get<net::oob::GetStatus>(*message).challenge)});
      push(from, answer);
      return;
    }
    struct Info final : net::netsv::InfoSource {
      const net::InfoList* info;
      net::InfoList server_info() const override { return *info; }
    } info;
    info.info = &hosted.server.info;
    net::netsv::ServerFacts facts{kKey, info, {}, *hosted.limiter, net::netsv::QueryRate{}};
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now());
    auto action = net::netsv::handle_datagram(facts, kBrowserAddress, now, bytes);
    if (auto* reply = std::get_if<net::netsv::Reply>(&action)) push(from, reply->message);
  }

  net::RecvResult receive(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) {
    if (recv_error_) return std::unexpected(*std::exchange(recv_error_, std::nullopt));
    if (incoming_.empty()) {
      if (timeout) clock_.advance(*timeout);
      return std::nullopt;
    }
    auto [from, bytes] = std::move(incoming_.front());
    incoming_.pop_front();
    // As a UDP socket does: a datagram longer than the buffer is dropped whole.
    if (bytes.size() > buffer.size()) return receive(buffer, std::nullopt);
    std::ranges::copy(bytes, buffer.begin());
    return net::Received{bytes.size(), from};
  }

  platform::ManualClock& clock_;
  std::vector<Hosted> servers_;
  std::deque<std::pair<net::Address, std::vector<std::uint8_t>>> incoming_;
  std::optional<net::IoError> recv_error_;
  std::vector<SentMessage> sent_;
};

class InProcessNet::Port final : public DatagramPort {
 public:
  explicit Port(InProcessNet& net) : net_(net) {}
  std::expected<void, net::IoError> send(const net::Address& to, std::span<const std::uint8_t> bytes) override {
    if (net_.send_error) return std::unexpected(*net_.send_error);
    net_.deliver(to, bytes);
    return {};
  }
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) override {
    return net_.receive(buffer, timeout);
  }

 private:
  InProcessNet& net_;
};

inline std::unique_ptr<DatagramPort> InProcessNet::port() { return std::make_unique<Port>(*this); }

}  // namespace client::serverlist::testing
