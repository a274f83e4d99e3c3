// A server listening on a loopback UDP port of the system's choosing with its own network state and a map
// running, for tests that speak to it over real sockets (headless clients, raw senders). Nothing runs on
// its own: the test drives the server's polls between the clients' pumps, on the fixture's manual clock.
//
//   LoopbackServer s;
//   auto client = testkit::HeadlessClient::open(s.address(), {.qport = 7});
//   ASSERT_TRUE(s.until(*client, [&] { return client->connected(); }));
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "net/address.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/network.h"
#include "testkit/netplay/headless.h"

namespace server::testing {

struct LoopbackServer {
  explicit LoopbackServer(std::vector<std::string> startup = {}) : f(options(std::move(startup))) {
    f.start_map();
    state = dynamic_cast<NetState*>(f.server->network.get());
    port = state ? state->net->transport->local_addr().port : 0;
  }
  static ServerFixtureOptions options(std::vector<std::string> startup) {
    startup.insert(startup.begin(), "set net_port 0");
    return {.startup_commands = std::move(startup), .make_network = network_factory()};
  }
  net::Address address() const { return net::Address::v4({127, 0, 0, 1}, port); }
  void poll() { f.server->network->handle_packet(*f.server, std::chrono::milliseconds(2)); }
  // Polls and pumps the clients until `done` holds; false after `rounds` rounds.
  bool until(std::span<testkit::HeadlessClient* const> clients, const std::function<bool()>& done, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      for (testkit::HeadlessClient* client : clients) client->pump();
      poll();
      for (testkit::HeadlessClient* client : clients) client->pump(std::chrono::milliseconds(1));
      if (done()) return true;
    }
    return false;
  }
  bool until(testkit::HeadlessClient& client, const std::function<bool()>& done) {
    testkit::HeadlessClient* one[] = {&client};
    return until(one, done);
  }
  NetClient* record(std::uint16_t slot) {
    auto& slots = state->net->clients;
    return slot < slots.size() && slots[slot] ? &*slots[slot] : nullptr;
  }

  ServerFixture f;
  NetState* state = nullptr;
  std::uint16_t port = 0;
};

}  // namespace server::testing
