// The voice bot against the real server inside the test process, over loopback UDP.
#include "harness/stages/client_hud/client_hud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/common/net_server.h"
#include "net/transport.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
using Install = stage_testing::TestInstall;

TEST(NetStages, TheVoiceBotJoinsLearnsItsNumberTalksAndLeavesWhenStopped) {
  const Install install;
  // Port 0 asks for whatever port is free, so the test cannot collide with another server on the
  // machine. The address is therefore read back from the running server before the bot is given
  // it.
  const std::vector<std::string> words = {"+set", "net_port", "0", "+set", "sv_voice", "1"};
  auto made = stages::new_server(install.dir / "install", words, install.dir.path());
  ASSERT_TRUE(made.has_value()) << made.error();
  server::Server& server = **made;
  ASSERT_EQ(server::exec_text(server, "map mp_ruins"), std::nullopt);
  const auto address = stages::local_address(server);
  ASSERT_TRUE(address.has_value());
  auto bot = client_hud::voice_bot(*address, install.dir / "install");
  ASSERT_TRUE(bot.has_value()) << bot.error();
  EXPECT_EQ(bot->client_number(), client_hud::kNoClientNumber);
  // The server has to be run from this thread for the join to go on. At 16 ms a pass, 2,000 passes
  // allow 32 s of running, and the loop ends early once the bot knows its number.
  for (int pass = 0; pass < 2'000 && bot->client_number() == client_hud::kNoClientNumber; ++pass) server::run_for(server, 16ms);
  ASSERT_NE(bot->client_number(), client_hud::kNoClientNumber) << "the bot never saw its own player";
  // Indexing with the number relies on the assertion just above having ruled out kNoClientNumber.
  // The record is a reference into the server's level, so the next loop sees talking_until change
  // while the server runs.
  const server::GameClient& record = server.level.clients[bot->client_number()];
  EXPECT_EQ(record.name, "voicebot");
  for (int pass = 0; pass < 200 && record.talking_until == 0; ++pass) server::run_for(server, 16ms);
  EXPECT_GT(record.talking_until, 0) << "no voice reached the server once the bot knew itself";
  bot->stop();
  // The server must keep running after the stop, since it notices the departure only while it
  // handles its traffic.
  for (int pass = 0; pass < 200 && stages::client_count(server) != 0; ++pass) server::run_for(server, 16ms);
  EXPECT_EQ(stages::client_count(server), 0u) << "the stopped bot said goodbye";
}

TEST(NetStages, ABotStoppedBeforeItJoinedEndsAtOnce) {
  const Install install;
  // Nobody answers on this socket's port.
  auto silent = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(silent.has_value());
  auto bot = client_hud::voice_bot(silent->local_addr(), install.dir / "install");
  ASSERT_TRUE(bot.has_value()) << bot.error();
  bot->stop();
  EXPECT_EQ(bot->client_number(), client_hud::kNoClientNumber);
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  std::size_t heard = 0;
  // With a wait of 0 ms each call takes only what has already arrived. An error and an empty
  // result both end the drain, so heard counts the packets sent before the stop returned.
  while (true) {
    const auto got = silent->recv(buffer, std::chrono::milliseconds(0));
    if (!got || !*got) break;
    ++heard;
  }
  EXPECT_LE(heard, 2u) << "a connect request or two, no disconnect";
  install.dir.mkdir("empty/main");
  const auto refused = client_hud::voice_bot(silent->local_addr(), install.dir / "empty");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("cannot open the install: ")) << refused.error();
}

}  // namespace
}  // namespace harness
