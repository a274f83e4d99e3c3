// The play loop end to end: the dedicated server's own game rules and network state on a loopback port,
// a map started for real, and a headless client that joins and is sent the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "server/network.h"
#include "server/play/client_rules.h"
#include "server/play/play.h"
#include "server/server_fixture_for_tests.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/netplay/headless.h"

namespace server::play {
namespace {

using namespace std::chrono_literals;

struct PlayServer {
  PlayServer()
      : f({.startup_commands = {"set net_port 0"},
           .content = [](testing::FakeContent& content) { content.add_map(testkit::map_fixture("mp_ruins")); },
           .real_network = true,
           .game_rules = [] { return std::make_unique<PlayRules>(); }}) {
    f.load_map("mp_ruins");
    state = dynamic_cast<NetState*>(f.server->network.get());
  }
  net::Address address() const {
    return net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);
  }
  // One frame's worth: the client's packets in, a server frame, what it sent out.
  void step(testkit::HeadlessClient& client) {
    client.pump();
    state->handle_packet(*f.server, 1ms);
    f.server->level_time += f.server->frame_length;
    server_frame(*f.server);
    client.pump(2ms);
  }

  testing::ServerFixture f;
  NetState* state = nullptr;
};

TEST(PlayLoop, AHeadlessClientJoinsPlaysAndIsSentSnapshots) {
  PlayServer s;
  ASSERT_NE(s.state, nullptr);
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();

  for (int frame = 0; frame < 200 && !client->connected(); ++frame) s.step(*client);
  ASSERT_TRUE(client->connected()) << client->refusal().value_or("no answer");
  EXPECT_EQ(s.f.server->level.clients[0].name, "Alice") << "the game took the first slot";

  client->send_command("statsdone");
  int snapshots = 0;
  for (int frame = 0; frame < 200 && snapshots < 3; ++frame) {
    net::UserCmd command;
    command.time = s.f.server->level_time;
    client->send_usercmd(command);
    client->flush();
    s.step(*client);
    for (const net::ServerMessage& message : client->take_messages()) snapshots += message.snapshot.has_value();
  }
  EXPECT_EQ(s.f.server->level.clients[0].connection_state, GameClient::kInGame);
  EXPECT_GE(snapshots, 3);
}

}  // namespace
}  // namespace server::play
