// The network protocol stages end to end on the synthetic install: each runs its servers inside the test
// process and talks to them over loopback UDP, as the stage child does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/stages/client_hud/client_hud.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/net/net_hardening.h"
#include "harness/stages/net/net_info.h"
#include "harness/stages/net/net_master.h"
#include "harness/stages/net/net_rcon.h"
#include "net/transport.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

// A temporary folder with a freshly built synthetic install inside it. The folder itself serves as
// the stage's working folder. Each test makes its own, so no files are shared between tests.
struct Install {
  // Members are set up before the constructor body runs, so the folder already exists when the
  // install is written, although dir is declared last.
  Install() { testkit::synthetic_install(dir / "install"); }
  StageCtx ctx() const { return {.stage_dir = dir.path(), .install = dir / "install"}; }
  testkit::TempDir dir;
};

// One note to a line, for the message of a failed expectation.
std::string notes_of(const StageReport& report) {
  std::string out;
  for (const std::string& note : report.notes) out += note + "\n";
  return out;
}

// The assertion leaves only this helper, not the test that called it. A caller that reads the
// report afterwards has to check again that there is one.
void expect_passed(const util::Result<StageReport>& report) {
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("") << "\n" << notes_of(*report);
}

TEST(NetStages, WithoutAnInstallEachSkips) {
  const StageCtx ctx{.stage_dir = "/nonexistent", .install = std::nullopt};
  // The stages share one function type, so a single loop can hold them all to the same skip.
  for (const StageFn stage : {net_hardening::run, net_rcon::run, net_master::run, net_info::run}) {
    const auto report = stage(ctx);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST(NetStages, HardeningPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_hardening::run(install.ctx());
  expect_passed(report);
}

TEST(NetStages, RconPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_rcon::run(install.ctx());
  expect_passed(report);
}

TEST(NetStages, MasterPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_master::run(install.ctx());
  expect_passed(report);
  // Needed because expect_passed returns to here even when the stage gave an error and no report.
  if (report) {
    EXPECT_EQ(report->notes.size(), 2u);
  }
}

TEST(NetStages, InfoPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_info::run(install.ctx());
  expect_passed(report);
  if (report) {
    // The notes are printed on a mismatch, as a bare count would not show which one is extra or
    // absent.
    EXPECT_EQ(report->notes.size(), 8u) << notes_of(*report);
  }
}

// Follows one voice client through its whole stay on a server that the test steps by hand. The
// waits are bounded loops, so a bot that gets stuck fails the test instead of hanging it.
TEST(NetStages, TheVoiceBotJoinsLearnsItsNumberTalksAndLeavesWhenStopped) {
  const Install install;
  // Port 0 lets the system choose a free port, so the real address has to be asked for once the
  // server is up.
  const std::vector<std::string> words = {"+set", "net_port", "0", "+set", "sv_voice", "1"};
  auto made = stages::new_server(install.dir / "install", words, install.dir.path());
  ASSERT_TRUE(made.has_value()) << made.error();
  server::Server& server = **made;
  ASSERT_EQ(server::exec_text(server, "map mp_ruins"), std::nullopt);
  const auto address = stages::local_address(server);
  ASSERT_TRUE(address.has_value());
  auto bot = client_hud::voice_bot(*address, install.dir / "install");
  ASSERT_TRUE(bot.has_value()) << bot.error();
  // The number is unknown at first, and the bot can learn it only while the server is being run.
  EXPECT_EQ(bot->client_number(), client_hud::kNoClientNumber);
  // At most 2,000 steps of 16 ms, which is 32 seconds of server time, and the loop ends as soon as
  // the number is known.
  for (int pass = 0; pass < 2'000 && bot->client_number() == client_hud::kNoClientNumber; ++pass) server::run_for(server, 16ms);
  // Must hold before the next line, which uses the number as an index into the client list.
  ASSERT_NE(bot->client_number(), client_hud::kNoClientNumber) << "the bot never saw its own player";
  const server::GameClient& record = server.level.clients[bot->client_number()];
  EXPECT_EQ(record.name, "voicebot");
  // talking_until stays 0 until voice from this client has arrived. The limit is 200 steps, or 3.2
  // seconds.
  for (int pass = 0; pass < 200 && record.talking_until == 0; ++pass) server::run_for(server, 16ms);
  EXPECT_GT(record.talking_until, 0) << "no voice reached the server once the bot knew itself";
  bot->stop();
  // The server has to keep running after the stop, since it drops the client only when it handles
  // the bot's goodbye.
  for (int pass = 0; pass < 200 && stages::client_count(server) != 0; ++pass) server::run_for(server, 16ms);
  EXPECT_EQ(stages::client_count(server), 0u) << "the stopped bot said goodbye";
}

TEST(NetStages, TheServersOfTheStagesListenOnLoopbackOnly) {
  const Install install;
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  auto made = stages::new_server(install.dir / "install", words, install.dir.path());
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto traffic = (*made)->network->traffic();
  ASSERT_TRUE(traffic.has_value());
  // The expected address borrows the port that was actually bound, so only the host part is
  // judged.
  EXPECT_EQ(traffic->address, net::Address::v4({127, 0, 0, 1}, traffic->address.port));
}

// Stopping has to work while the connection is still being asked for, when there is no server to
// say goodbye to.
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
  // A zero timeout takes only what is already waiting, and the loop ends at the first empty read
  // or error.
  while (true) {
    const auto got = silent->recv(buffer, std::chrono::milliseconds(0));
    if (!got || !*got) break;
    ++heard;
  }
  EXPECT_LE(heard, 2u) << "a connect request or two, no disconnect";
  // An install folder whose main folder is empty cannot be opened, and this shows when the bot is
  // made, before any traffic.
  install.dir.mkdir("empty/main");
  const auto refused = client_hud::voice_bot(silent->local_addr(), install.dir / "empty");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("cannot open the install: ")) << refused.error();
}

// No answer from the master is a successful query with no names, not an error.
TEST(NetStages, ASilentMasterGivesAnEmptyListAndTheListPrintsQuoted) {
  auto silent = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(silent.has_value());
  const auto names = net_master::master_query(silent->local_addr());
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
  EXPECT_EQ(net_master::list_text(*names), "[]");
  // Each name is in double quotes with a comma and a space between, and an empty list is just the
  // brackets.
  EXPECT_EQ(net_master::list_text({"Alpha", "Bravo", "Hidden"}), R"(["Alpha", "Bravo", "Hidden"])");
}

}  // namespace
}  // namespace harness
