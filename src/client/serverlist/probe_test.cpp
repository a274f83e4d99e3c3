/*
 * Checks the texts and addresses that resolve_address returns, then the probe's timing and its
 * choice of answer. A fake lookup stands in for the system's resolver, and an in-process network
 * with a manual clock for the real one, so two seconds of silence pass without a real wait. The
 * last test runs the whole path over a loopback UDP socket and a second thread.
 */
#include "client/serverlist/probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/serverlist/testing/in_process_net.h"
#include "net/transport.h"

namespace client::serverlist {
namespace {

using namespace std::chrono_literals;
using testing::InProcessNet;
using testing::InProcessServer;
using testing::v4;

// Numeric names as the system reads them, "v6.test" with only an IPv6 answer; anything else fails.
std::expected<std::vector<net::Address>, std::string> fake_lookup(const std::string& host, std::uint16_t port) {
  // The lookup itself succeeds here, so the error "no IPv4 address" has to come from the code that
  // picks an address.
  if (host == "v6.test") {
    std::array<std::uint8_t, 16> ip{0x20, 0x01, 0x0d, 0xb8};
    ip[15] = 1;
    return std::vector<net::Address>{net::Address::v6(ip, port)};
  }
  // The IPv6 address comes first, so taking simply the first answer would fail the test.
  if (host == "both.test") {
    std::array<std::uint8_t, 16> ip{0x20, 0x01, 0x0d, 0xb8};
    return std::vector<net::Address>{net::Address::v6(ip, port), v4(192, 0, 2, 7, port)};
  }
  if (auto parsed = net::parse_address(host + ":" + std::to_string(port)); parsed && parsed->family == net::Address::Family::V4) {
    return std::vector<net::Address>{*parsed};
  }
  return std::unexpected(std::string("Name or service not known"));
}

TEST(ResolveAddress, PortsDefaultsAndTexts) {
  struct Case {
    std::string_view text;
    std::expected<net::Address, std::string> result;
  };
  // A port with a plus sign is read as a number, and port 0 is let through, though a favourite may
  // not have it. A port that is too large or empty ends in the lookup's own error, not in the
  // default port.
  const Case cases[] = {
      {" 10.0.0.5 ", v4(10, 0, 0, 5, 28960)},
      {"10.0.0.5:28961", v4(10, 0, 0, 5, 28961)},
      {"10.0.0.5:+28961", v4(10, 0, 0, 5, 28961)},
      {"10.0.0.5:0", v4(10, 0, 0, 5, 0)},
      {"10.0.0.5:99999", std::unexpected("cannot resolve 10.0.0.5:99999: Name or service not known")},
      {"10.0.0.5:", std::unexpected("cannot resolve 10.0.0.5:: Name or service not known")},
      {":28960", std::unexpected("no server address")},
      {" \t ", std::unexpected("no server address")},
      {"", std::unexpected("no server address")},
      {"v6.test", std::unexpected("cannot resolve v6.test: no IPv4 address")},
      {"both.test:5", v4(192, 0, 2, 7, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resolve_address(c.text, fake_lookup), c.result);
  }
}

TEST(ResolveAddress, TheSystemResolverReadsNumericAddresses) {
  EXPECT_EQ(resolve_address("127.0.0.1:+5"), v4(127, 0, 0, 1, 5));
  EXPECT_EQ(resolve_address("127.0.0.1"), v4(127, 0, 0, 1, 28960));
}

// Clock, network and socket are declared in the order in which each needs the one before.
struct Probe {
  platform::ManualClock clock{50s};
  InProcessNet net{clock};
  BrowserSocket socket = *BrowserSocket::over(net.port(), clock);
};

TEST(ProbeServer, ASilentServerIsAskedEvery300MsAndGivenUpAtTheTimeOut) {
  Probe p;
  const auto result = probe_server(p.socket, v4(10, 0, 0, 5), 2s);
  EXPECT_EQ(result, std::unexpected(std::string("10.0.0.5:28960 did not answer")));
  // Sent at 0, 300, 600 and so on up to 1800 ms; the eighth would be due at 2100 ms, past the
  // time-out.
  EXPECT_EQ(p.net.sent_of<net::oob::GetInfo>().size(), 7u);
  EXPECT_EQ(p.clock.now(), 52s);
}

TEST(ProbeServer, OnlyTheAskedServersGoodAnswerEndsIt) {
  Probe p;
  const net::Address target = v4(10, 0, 0, 5);
  InProcessServer server;
  server.addresses = {target};
  server.info = {{"hostname", "Target"}, {"mapname", "mp_tiny"}, {"protocol", "28"}};
  p.net.add_server(server);
  // Two answers that must not count wait before the probe starts: one with the right challenge
  // from another address, one from the target with a challenge one too high. Neither has a host
  // name, so "Target" below can only come from the server's own answer.
  p.net.push(v4(10, 0, 0, 6), net::oob::InfoResponse{{{"challenge", std::to_string(p.socket.challenge)}, {"mapname", "mp_x"}}});
  p.net.push(target, net::oob::InfoResponse{{{"challenge", std::to_string(p.socket.challenge + 1)}, {"mapname", "mp_x"}}});
  const auto result = probe_server(p.socket, target, 2s);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->hostname, "Target");
  EXPECT_EQ(result->protocol, 28u);
  EXPECT_EQ(result->ping, 1);
}

TEST(ProbeServer, ARealServerOnLoopbackAnswersTheRealProbe) {
  // Port 0 lets the system choose a free port, which local_addr then reports. The socket is bound
  // before the thread starts, so an early query waits in it.
  auto server = net::transport::bind_socket(v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(server);
  // Joined when the test ends, before the socket it uses is destroyed. Its receive gives up after
  // 10 seconds, so the join cannot hang on a query that never comes.
  std::jthread answer([&] {
    std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
    const auto got = server->recv(buffer, 10000ms);
    if (!got || !*got) return;
    const auto query = net::oob::decode(std::span(buffer).first((*got)->size));
    if (!query || !std::holds_alternative<net::oob::GetInfo>(*query)) return;
    // The query's challenge is sent back because the probe accepts no answer without it.
    const std::string challenge = std::to_string(std::get<net::oob::GetInfo>(*query).challenge);
    server->send((*got)->from, net::oob::encode(net::oob::InfoResponse{{{"challenge", challenge}, {"mapname", "mp_real"}}}));
  });
  const auto result = probe_server(server->local_addr(), 10s);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mapname, "mp_real");
}

}  // namespace
}  // namespace client::serverlist
