// Test helpers for the manifest fetch and the in-game download: an in-memory wire whose waits move a fake
// clock, and a file server on loopback UDP behind the lossy relay, answered through the server's own
// connectionless dispatch, manifest page and file reader.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/connectionless.h"
#include "net/download.h"
#include "net/manifest.h"
#include "net/oob.h"
#include "net/transport.h"
#include "net/testing/transport.h"
#include "platform/clock.h"
#include "testkit/lossy_relay.h"

namespace net::testing {

// Datagrams the test puts in arrive in order; a receive that finds none and may wait moves the clock by
// the wait instead of waiting. `on_recv` runs before every receive (to answer what was sent, or to cancel).
class Wire final : public Transport {
 public:
  explicit Wire(platform::ManualClock& clock, Address server = Address::v4({192, 0, 2, 1}, 28960))
      : clock_(clock), server(server) {}

  Address local_addr() const override { return Address::v4({192, 0, 2, 2}, 40000); }
  void send(const Address& to, std::span<const std::uint8_t> bytes) override {
    EXPECT_EQ(to, server);
    auto message = oob::decode(bytes);
    EXPECT_TRUE(message);
    sent.push_back(message ? std::move(*message) : OobMessage{});
  }
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) override {
    if (on_recv) on_recv();
    if (recv_error) return std::unexpected(*recv_error);
    if (incoming.empty()) {
      if (timeout) clock_.advance(*timeout);
      return std::nullopt;
    }
    auto [from, bytes] = std::move(incoming.front());
    incoming.pop_front();
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return Received{bytes.size(), from};
  }
  bool owns(const Address&) const override { return false; }
  std::vector<Address> take_closed() override { return {}; }

  void push(const OobMessage& message) { push_from(server, message); }
  void push_from(const Address& from, const OobMessage& message) { incoming.emplace_back(from, oob::encode(message)); }

  // How many of the messages sent so far are of the kind.
  template <class Kind>
  std::size_t sent_count() const {
    std::size_t count = 0;
    for (const OobMessage& m : sent) count += std::holds_alternative<Kind>(m) ? 1 : 0;
    return count;
  }

  platform::ManualClock& clock_;
  Address server;
  std::deque<std::pair<Address, std::vector<std::uint8_t>>> incoming;
  std::vector<OobMessage> sent;
  std::function<void()> on_recv;
  std::optional<IoError> recv_error;
};

class NoInfo final : public netsv::InfoSource {
 public:
  InfoList server_info() const override { return {}; }
};

// Offers files read from disk at the paths given, as a game server does, on its own loopback socket.
// `now` for its challenges is the fake clock's.
class FileServer {
 public:
  struct Offer {
    File file;
    std::filesystem::path path;
  };

  FileServer(const platform::Clock& clock, std::vector<Offer> offers, std::string www = {})
      : clock_(clock), www_(std::move(www)) {
    for (Offer& offer : offers) {
      files_.push_back(offer.file);
      paths_.push_back(std::move(offer.path));
    }
  }

  std::uint16_t port() const { return socket_.local_addr().port; }
  std::size_t requests() const { return requests_; }
  // Answers a request of this kind with the error instead of serving it.
  void refuse_with(std::function<std::optional<std::string>(const OobMessage&)> refuse) { refuse_ = std::move(refuse); }

  // Answers every request that has arrived.
  void serve() {
    std::array<std::uint8_t, kRecvBufferBytes> buffer{};
    netsv::ServerFacts facts{key_, info_, files_, limiter_, netsv::QueryRate{}};
    for (;;) {
      const auto got = socket_.recv(buffer, std::nullopt);
      if (!got || !*got) return;
      ++requests_;
      const Address from = (*got)->from;
      const auto bytes = std::span(buffer).first((*got)->size);
      if (refuse_) {
        if (auto message = oob::decode(bytes)) {
          if (auto refusal = refuse_(*message)) {
            socket_.send(from, oob::encode(oob::Error{*refusal}));
            continue;
          }
        }
      }
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now());
      auto action = netsv::handle_datagram(facts, from, now, bytes);
      if (auto* reply = std::get_if<netsv::Reply>(&action)) {
        socket_.send(from, oob::encode(reply->message));
      } else if (auto* file = std::get_if<netsv::GetFile>(&action)) {
        auto chunks = download::open_served_file(paths_[file->entry], file->offset);
        ASSERT_TRUE(chunks) << chunks.error().message();
        for (const oob::FileChunk& chunk : *chunks) socket_.send(from, oob::encode(chunk));
      } else if (std::holds_alternative<netsv::GetManifest>(action)) {
        for (const oob::Manifest& m : manifest::answer_page(files_, www_)) socket_.send(from, oob::encode(m));
      }
    }
  }

 private:
  const platform::Clock& clock_;
  std::string www_;
  std::vector<File> files_;
  std::vector<std::filesystem::path> paths_;
  oob::ChallengeKey key_{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
  NoInfo info_;
  netsv::QueryLimiter limiter_{key_};
  UdpTransport socket_ = bind_loopback();
  std::function<std::optional<std::string>(const OobMessage&)> refuse_;
  std::size_t requests_ = 0;
};

// The client's socket, reaching the file server through the lossy relay. Every receive first moves what
// is under way (client to server, the server's answers, server to client); a receive that then finds
// nothing moves the fake clock by its wait instead of waiting.
class RelayedSocket final : public Transport {
 public:
  RelayedSocket(FileServer& server, testkit::RelayFaults faults, platform::ManualClock& clock)
      : server_(server), relay_(*testkit::LossyRelay::open(server.port(), faults)), clock_(clock) {}

  // The address the client knows the server by.
  Address server_address() const { return loopback_v4(relay_.port()); }
  const testkit::RelayCounts& counts() const { return relay_.counts(); }

  Address local_addr() const override { return socket_.local_addr(); }
  void send(const Address& to, std::span<const std::uint8_t> bytes) override { socket_.send(to, bytes); }
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) override {
    for (int leg = 0; leg < 2; ++leg) {
      relay_.pump(std::chrono::milliseconds(1));
      server_.serve();
    }
    relay_.pump(std::chrono::milliseconds(1));
    RecvResult got = socket_.recv(buffer, std::nullopt);
    if (got && !*got && timeout) clock_.advance(*timeout);
    return got;
  }
  bool owns(const Address&) const override { return false; }
  std::vector<Address> take_closed() override { return {}; }

 private:
  FileServer& server_;
  testkit::LossyRelay relay_;
  platform::ManualClock& clock_;
  UdpTransport socket_ = bind_loopback();
};

}  // namespace net::testing
