// A network state for tests: a NetServer over a recording transport and a manual clock, and peers that
// speak the real client protocol into it. A peer's datagrams are queued on the server's transport as if
// they came from the peer's address; what the server sends lands in `transport->sent`.
//
//   NetFixture f;
//   auto& peer = f.connect(0, f.address("203.0.113.5:5000"), 77);
//   f.send_usercmds(peer, 3);
//   f.pass();
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/oob.h"
#include "net/session.h"
#include "net/testing/transport.h"
#include "platform/clock.h"
#include "server/net/netsv.h"

namespace server::testing {

class FixedInfo final : public net::netsv::InfoSource {
 public:
  net::InfoList server_info() const override { return info; }
  net::InfoList info = {{"sv_hostname", "test"}};
};

class FixedStatus final : public StatusSource {
 public:
  net::oob::StatusResponse status() const override {
    ++calls;
    return answer;
  }
  net::oob::StatusResponse answer{{{"sv_hostname", "test"}}, {{5, 40, "player"}}};
  mutable int calls = 0;
};

// A recording transport whose receive waits out its time-out on the manual clock when nothing is queued.
class ClockedTransport final : public net::testing::RecordingTransport {
 public:
  explicit ClockedTransport(platform::ManualClock& clock) : clock_(clock) {}
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) override {
    auto got = RecordingTransport::recv(buffer, timeout);
    if (got && !*got && timeout) clock_.advance(*timeout);
    return got;
  }

 private:
  platform::ManualClock& clock_;
};

struct NetPeer {
  net::Address from;
  net::ClientSession session;
  net::testing::RecordingTransport out;  // where the peer's own datagrams go before the fixture moves them
};

struct NetFixture {
  explicit NetFixture(std::size_t slots = 16) {
    auto recording = std::make_unique<ClockedTransport>(clock);
    transport = recording.get();
    net = netsv::make(std::move(recording), slots, clock);
  }

  static net::Address address(std::string_view text) {
    auto parsed = net::parse_address(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(net::Address{});
  }

  // A client accepted into the slot, with a session of its own to send from.
  NetPeer& connect(std::uint16_t slot, const net::Address& from, std::uint16_t qport = 1,
                   std::string_view userinfo = "\\name\\player") {
    netsv::accept_connection(net, slot, net::netsv::Connect{"player", "", 0, qport, from}, userinfo);
    peers.push_back(std::make_unique<NetPeer>(NetPeer{from, net::session::new_client_session(transport->local, qport), {}}));
    return *peers.back();
  }

  void receive(const net::Address& from, std::vector<std::uint8_t> bytes) {
    transport->inbound.push_back({from, std::move(bytes)});
  }
  void receive(const net::Address& from, const net::OobMessage& message) { receive(from, net::oob::encode(message)); }

  // One client packet from the peer (from its own address unless another is given).
  void send_packet(NetPeer& peer, std::optional<net::Address> from = std::nullopt) {
    net::session::send_client_packet(peer.session, peer.out);
    for (auto& datagram : peer.out.sent) receive(from.value_or(peer.from), std::move(datagram.bytes));
    peer.out.sent.clear();
  }

  // `count` packets of one new usercmd each.
  void send_usercmds(NetPeer& peer, int count) {
    for (int i = 0; i < count; ++i) {
      UserCmd command;
      command.time = ++usercmd_time;
      net::session::push_usercmd(peer.session, command);
      send_packet(peer);
    }
  }

  std::vector<PacketEvent> pass(std::chrono::milliseconds first_wait = std::chrono::milliseconds(0)) {
    return netsv::process_packets(net, first_wait, info, status);
  }

  // The connectionless messages sent to `to`, decoded, in order.
  std::vector<net::OobMessage> sent_to(const net::Address& to) const {
    std::vector<net::OobMessage> messages;
    for (const auto& datagram : transport->sent) {
      if (datagram.to != to) continue;
      if (auto message = net::oob::decode(datagram.bytes)) messages.push_back(std::move(*message));
    }
    return messages;
  }

  std::uint32_t challenge_for(const net::Address& from) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - net.started_at).count();
    return net::oob::make_challenge(net.challenge_keys, from, static_cast<std::uint64_t>(seconds));
  }

  NetClient& client(std::uint16_t slot) { return net.clients.at(slot).value(); }

  platform::ManualClock clock{std::chrono::seconds(1000)};
  ClockedTransport* transport = nullptr;
  NetServer net;
  FixedInfo info;
  FixedStatus status;
  std::vector<std::unique_ptr<NetPeer>> peers;
  std::int32_t usercmd_time = 0;
};

}  // namespace server::testing
