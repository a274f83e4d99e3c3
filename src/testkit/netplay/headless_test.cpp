/*
 * Checks the client side of the protocol against a loopback server that lives inside the test.
 * Both ends are stepped by hand: a client sends, the server is polled, and only then are replies
 * or server records read, so the order of calls within a test matters. Client slots follow the
 * order of connecting, which is why the first client is looked up as record 0 and the second as
 * record 1.
 */
#include "testkit/netplay/headless.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/net/testing/loopback_server.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;
using server::testing::LoopbackServer;

// EXPECT is used because the ASSERT macros return without a value and do not compile in a function
// that returns one. The error text is evaluated only when the check fails.
HeadlessClient open_client(const LoopbackServer& s, HeadlessOptions options = {}) {
  auto client = HeadlessClient::open(s.address(), std::move(options));
  EXPECT_TRUE(client.has_value()) << client.error();
  return std::move(*client);
}

TEST(HeadlessClient, ConnectsSendsUsercmdsCommandsAndVoice) {
  LoopbackServer s;
  ASSERT_NE(s.state, nullptr) << "the server built no network state of its own";
  server::cvar::set(s.f.server->cvars, "sv_voice", "1");
  HeadlessClient alice = open_client(s, {.qport = 11, .name = "Alice"});
  HeadlessClient bob = open_client(s, {.qport = 12, .name = "Bob"});
  HeadlessClient* both[] = {&alice, &bob};
  // Records 0 and 1 are dereferenced below, so a failed connect has to end the test here.
  ASSERT_TRUE(s.until(both, [&] { return alice.connected() && bob.connected(); }));
  EXPECT_EQ(s.record(0)->name, "Alice");
  EXPECT_TRUE(s.f.server->level.clients[0].from_loopback);

  // A connect sent again before any packet gets its answer again and stays one client.
  alice.resend_connect();
  s.poll();
  alice.pump(5ms);
  const auto replies = alice.take_replies();
  // One response belongs to the first handshake and one to the repeat; the empty record 2 then
  // shows that no further slot was taken.
  EXPECT_EQ(std::ranges::count_if(replies, [](const auto& m) { return std::holds_alternative<net::oob::ConnectResponse>(m); }), 2);
  EXPECT_EQ(s.record(2), nullptr);

  for (std::int32_t t = 1; t <= 3; ++t) {
    net::UserCmd command;
    command.time = t * 50;
    alice.send_usercmd(command);
    alice.flush();
  }
  alice.send_command("statsdone");
  bob.send_command("statsdone");
  alice.flush();
  bob.flush();
  ASSERT_TRUE(s.until(both, [&] {
    return s.f.server->level.clients[0].connection_state == server::GameClient::kInGame &&
           s.f.server->level.clients[1].connection_state == server::GameClient::kInGame;
  }));
  // Room for eight, so that a surplus command would show in the count instead of being cut off at
  // three.
  std::array<net::UserCmd, 8> taken;
  EXPECT_EQ(s.f.server->network->take_usercmds(0, taken), 3u);
  EXPECT_EQ(taken[2].time, 150);

  alice.send_voice(net::VoiceBlock{});
  alice.flush();
  ASSERT_TRUE(s.until(both, [&] { return !s.record(1)->session.voice_out.empty(); }));
  // The voice block reaches the other client marked with the sender's slot, 0, and is not echoed
  // into the sender's own queue.
  EXPECT_EQ(s.record(1)->session.voice_out.front().talker, 0);
  EXPECT_TRUE(s.record(0)->session.voice_out.empty());
}

TEST(HeadlessClient, MeetsTheServersRefusal) {
  LoopbackServer s({"set g_password secret"});
  HeadlessClient wrong = open_client(s, {.qport = 3, .name = "eve", .password = "guess"});
  // Waits for an answer of either kind, since a refused client does not become connected.
  ASSERT_TRUE(s.until(wrong, [&] { return !wrong.waiting(); }));
  EXPECT_EQ(wrong.refusal(), "Invalid password.");
  HeadlessClient right = open_client(s, {.qport = 4, .name = "amy", .password = "secret"});
  ASSERT_TRUE(s.until(right, [&] { return !right.waiting(); }));
  EXPECT_TRUE(right.connected());
}

TEST(RawSender, RemoteConsoleOverUdp) {
  LoopbackServer s({"set rcon_password hunter2"});
  auto sender = RawSender::open(s.address());
  ASSERT_TRUE(sender.has_value()) << sender.error();
  sender->send(net::oob::Rcon{"hunter2", "set sv_hostname relay"});
  s.poll();
  EXPECT_EQ(server::cvar::get_string(s.f.server->cvars, "sv_hostname"), "relay");
  (void)sender->receive(5ms);
  s.f.clock.advance(1s);
  sender->send(net::oob::Rcon{"nope", "quit"});
  s.poll();
  const auto replies = sender->receive(50ms);
  // The receive after the first command drained its output, so this single reply belongs to the
  // second one.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::get<net::oob::Print>(replies[0]).text, "Invalid password.\n");
  EXPECT_FALSE(s.f.server->quit);
  // A challenge answered through the poll.
  EXPECT_TRUE(sender->challenge([&] { s.poll(); }, 50ms).has_value());
}

}  // namespace
}  // namespace testkit
