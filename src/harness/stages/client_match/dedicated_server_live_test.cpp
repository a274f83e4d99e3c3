// The dedicated-server helpers with the real orvik-server on the synthetic install: started with bots and
// its control listener, console commands answered through the marker (after a name beyond ASCII too), and a
// clean quit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/client_match/client_dedicated.h"
#include "harness/stages/common/dedicated_server.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/match_report.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the base; it exists because the test framework takes the suite's name from the
// fixture class.
class ServerHelpersLive : public stage_testing::LiveInstall {};

TEST_F(ServerHelpersLive, TheRealServerStartsAnswersAndQuits) {
  const StageCtx stage = ctx("dedicated");
  auto server = stages::start_server({.program = ORVIK_SERVER_BINARY,
                                      .install = *stage.install,
                                      .folder = stage.stage_dir,
                                      .bot_count = 2,
                                      .log_file = stage.stage_dir / "server.log",
                                      .control_file = stage.stage_dir / "control.addr"});
  ASSERT_TRUE(server.has_value()) << server.error().message;
  // The log is read straight after the start with no waiting, so `start_server` may return only
  // once the map is loaded.
  EXPECT_TRUE(testkit::read_text(stage.stage_dir / "server.log").find("map mp_ruins loaded") != std::string::npos);

  const auto status = stages::server_command(*server, "status", 60s);
  ASSERT_TRUE(status.has_value());
  ASSERT_FALSE(status->empty());
  // The marker line that closes an answer is kept as its last element. A caller looking for the
  // command's own output must allow for it, and an answer is never empty.
  EXPECT_TRUE(status->back().starts_with("end-of-")) << status->back();
  EXPECT_NE(std::ranges::find(*status, "map: mp_ruins"), status->end()) << fmt::format("{}", fmt::join(*status, "\n"));

  const auto net_port = stages::server_command(*server, "net_port", 60s);
  ASSERT_TRUE(net_port.has_value());
  // Two lines are the least that can hold an answer: the cvar's own line and the closing marker.
  ASSERT_GE(net_port->size(), 2u);
  // Ties the port recorded in `server` to the one the running server reports; only the start of
  // the line is compared, as more text may follow the value.
  EXPECT_TRUE(net_port->front().starts_with(fmt::format("\"net_port\" is: \"{}\"", server->port))) << net_port->front();

  // A name beyond ASCII comes back whole, a byte that is not UTF-8 as U+FFFD, and later commands still get
  // their lines.
  const auto echoed = stages::server_command(*server, "echo Bj\xc3\xb6rn \xe2\x98\x85", 60s);
  // The whole line must come back byte for byte: the name holds a two-byte and a three-byte UTF-8
  // character, and the search compares complete lines.
  ASSERT_TRUE(echoed.has_value());
  EXPECT_NE(std::ranges::find(*echoed, "Bj\xc3\xb6rn \xe2\x98\x85"), echoed->end())
      << fmt::format("{}", fmt::join(*echoed, "\n"));
  // A hex escape takes in every hex digit that follows it, so the space after \xff is needed to
  // keep the "b" of "byte" out of the escape.
  const auto stray = stages::server_command(*server, "echo stray \xff byte", 60s);
  ASSERT_TRUE(stray.has_value());
  // One bad byte went in and the three bytes of the replacement character come out, with the text
  // on both sides intact.
  EXPECT_NE(std::ranges::find(*stray, "stray \xef\xbf\xbd byte"), stray->end())
      << fmt::format("{}", fmt::join(*stray, "\n"));
  const auto later = stages::server_command(*server, "status", 60s);
  ASSERT_TRUE(later.has_value());
  EXPECT_NE(std::ranges::find(*later, "map: mp_ruins"), later->end()) << fmt::format("{}", fmt::join(*later, "\n"));

  EXPECT_TRUE(testkit::read_text(stage.stage_dir / "control.addr").starts_with("127.0.0.1:"));
  // Has to be the last use of the server, because it is moved into the call. The 0 is the clean
  // exit expected after a quit.
  EXPECT_EQ(stages::stop_server(std::move(*server)), 0);
}

TEST_F(ServerHelpersLive, TheDedicatedStageJudgesAClientThatNeverJoined) {
  // The fake client leaves a passing report but never connects: the server saw nobody join or leave.
  const StageCtx stage = ctx("client-dedicated");
  const testkit::TempDir fake;
  // The client's own report is a passing one, so a failure can come only from what the server saw.
  // The fake client's folder is kept apart from the stage folder.
  const auto env = testkit::fake_orvik_autoplay_env(
      fake, ORVIK_FAKE_CLIENT, {.files = {{"client.json", testkit::passing_match_report().dump()}}});
  // The fake client is steered through the environment, which is set for this child process alone;
  // the report travels back over standard output.
  const testkit::ChildResult child = testkit::run_in_child(
      [&] {
        const auto report = client_dedicated::play(ORVIK_FAKE_CLIENT, ORVIK_SERVER_BINARY, *stage.install, stage.stage_dir);
        const std::string text = report ? report->to_pretty_json() : "error: " + report.error().message;
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
      },
      env);
  ASSERT_EQ(child.exit_code, 0) << child.err;
  const auto report = StageReport::from_json(child.out);
  ASSERT_TRUE(report.has_value()) << child.out;
  EXPECT_EQ(report->status, Status::Failed);
  // Two separate findings joined by a semicolon: no join was announced, and the slot was freed
  // without the player leaving.
  EXPECT_EQ(report->reason,
            "the server never announced the player joining; the player's slot was freed, but not by the player "
            "leaving (a timeout or a kick)");
  EXPECT_EQ(report->files,
            (std::vector<std::string>{"dedicated/server.log", "dedicated/client.log", "dedicated/client.json"}));
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_TRUE(report->notes[0].starts_with("server status at the end:\n")) << report->notes[0];
  // The port is known only at run time, so it is checked for being positive here and then used to
  // build the expected arguments below.
  EXPECT_GT(report->metrics.at("server.port"), 0);
  // No snapshot was ever received from the server, so this count can only stem from the prepared
  // client report.
  EXPECT_EQ(report->metrics.at("client.snapshots"), 1800);
  const std::string words = testkit::read_text(testkit::fake_orvik_dir(fake) / "args.txt");
  // The recorded arguments stand one to a line, so a single search checks the values, their order
  // and that nothing comes between them. It also proves that the client was sent to the port the
  // report names.
  EXPECT_NE(words.find(fmt::format("--connect\n127.0.0.1:{}\n--name\nDedicatedTest\n--autoplay\n--duration\n45\n",
                                   static_cast<int>(report->metrics.at("server.port")))),
            std::string::npos)
      << words;
}

}  // namespace
}  // namespace harness
