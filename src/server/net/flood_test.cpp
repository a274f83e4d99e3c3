// A flood of forged connectionless requests over real loopback UDP: many ports of several 127.0.0.x
// addresses ask for every answer a peer can get without proving its address, while a real client joins.
// The server's budgets run on the fixture's manual clock, which the test moves; no test sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "server/net/testing/loopback_server.h"
#include "testkit/netplay/headless.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// What a forged sender asks for, in turn: each kind the server answers without a proven address.
void send_forged(testkit::RawSender& sender, int n) {
  switch (n % 7) {
    case 0: return sender.send(net::oob::GetStatus{static_cast<std::uint32_t>(n)});
    case 1: return sender.send(net::oob::GetChallenge{});
    case 2: return sender.send(net::oob::GetInfo{static_cast<std::uint32_t>(n)});
    case 3: return sender.send(net::oob::Connect{1, 27, 1, 0, "flood", ""});
    case 4: return sender.send(net::oob::Connect{1, net::oob::kProtocol, 1, 0, "flood", ""});
    case 5: return sender.send(net::oob::Rcon{"guess", "status"});
    default: {
      const std::vector<std::uint8_t> client_packet(48, 0x5A);  // a client packet from nobody's address
      return sender.send_bytes(client_packet);
    }
  }
}

TEST(LoopbackFlood, NoAddressGetsMoreThanItsBytesAndARealClientStillJoins) {
  LoopbackServer s({"set rcon_password hunter2"});
  ASSERT_NE(s.state, nullptr);
  constexpr int kAddresses = 4;  // 127.0.0.2 to 127.0.0.5; the real client is on 127.0.0.1
  constexpr int kPortsEach = 16;
  std::vector<std::vector<testkit::RawSender>> flood(kAddresses);
  for (int a = 0; a < kAddresses; ++a) {
    for (int p = 0; p < kPortsEach; ++p) {
      auto sender = testkit::RawSender::open(s.address(), fmt::format("127.0.0.{}:0", 2 + a));
      ASSERT_TRUE(sender.has_value()) << sender.error();
      flood[a].push_back(std::move(*sender));
    }
  }
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "late", .clock = &s.f.clock});
  ASSERT_TRUE(client.has_value()) << client.error();

  const auto start = s.f.clock.now();
  std::uint64_t asked = 0;
  bool joined_during_flood = false;
  for (int round = 0; round < 40; ++round) {
    // Seven waves of one datagram from every flooding port, the real client's own in the middle; the
    // server takes each wave in before the next, as its receive thread would from a steady flood.
    for (int wave = 0; wave < 7; ++wave) {
      for (auto& senders : flood) {
        for (std::size_t p = 0; p < senders.size(); ++p) {
          send_forged(senders[p], round + wave + static_cast<int>(p));
          ++asked;
        }
      }
      if (wave == 3) client->pump();
      s.poll();
    }
    client->pump(1ms);
    for (auto& senders : flood) {
      for (auto& sender : senders) (void)sender.receive(0ms);
    }
    joined_during_flood = joined_during_flood || client->connected();
    s.f.clock.advance(50ms);
  }
  for (int i = 0; i < 4; ++i) s.poll();
  for (auto& senders : flood) {
    for (auto& sender : senders) (void)sender.receive(5ms);
  }

  EXPECT_TRUE(joined_during_flood) << "the real client did not get in while the flood ran";
  ASSERT_NE(s.record(0), nullptr);
  EXPECT_EQ(s.record(0)->name, "late");
  EXPECT_EQ(s.record(1), nullptr) << "a forged request made a client";

  const double seconds = std::chrono::duration<double>(s.f.clock.now() - start).count();
  const auto& rate = netsv::kAnswerBytesPerAddress;
  for (int a = 0; a < kAddresses; ++a) {
    SCOPED_TRACE(fmt::format("127.0.0.{}", 2 + a));
    std::uint64_t bytes = 0;
    std::size_t largest = 0;
    for (const auto& sender : flood[a]) {
      bytes += sender.received_bytes();
      largest = std::max(largest, sender.largest_received());
    }
    const double bound = rate.burst + seconds * 1000.0 / static_cast<double>(rate.interval.count()) + largest;
    EXPECT_LE(static_cast<double>(bytes), bound) << asked << " requests in " << seconds << " s";
    // Answered up to its bound, not silenced: what the flood asked for is far more.
    EXPECT_GE(bytes, rate.burst);
  }
}

}  // namespace
}  // namespace server
