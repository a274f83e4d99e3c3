// The helpers the client stages share, each once against the real orvik on the synthetic install: the
// client listening on mp_tiny with two bots, on a private X display over the software GPU. The fakes of
// the helpers' own tests answer as this client and its listen server do; here those answers are checked at
// their source. One launch serves the suite; its cases run in order and the last ends the client.
#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/console.h"
#include "harness/control/input.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_helpers_live {
namespace {

using namespace std::chrono_literals;
using control::Json;

class ClientHelpersLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new control::testing::LiveClient(ORVIK_CLIENT_BINARY,
                                             {"--listen", "--map", "mp_tiny", "--bots", "2", "--duration", "300"});
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }
  static std::vector<std::string> lines() {
    auto read = client_commands::console_lines(session());
    EXPECT_TRUE(read) << read.error().message;
    return read ? std::move(*read) : std::vector<std::string>{};
  }
  // The index of the last line equal to `line`, or the list's length.
  static std::size_t last_index_of(const std::vector<std::string>& lines, std::string_view line) {
    const auto found = std::ranges::find(lines.rbegin(), lines.rend(), line);
    return found == lines.rend() ? lines.size() : static_cast<std::size_t>(lines.rend() - found - 1);
  }

  static control::testing::LiveClient* live_;
};

control::testing::LiveClient* ClientHelpersLive::live_ = nullptr;

TEST_F(ClientHelpersLive, ThePlayerSpawns) {
  const auto spawned = client_commands::wait_spawn(session(), 120s);
  EXPECT_TRUE(spawned) << spawned.error().message;
}

// The typed line comes back as "] {line}", and the unknown word's answer is a line after it. In a match the
// client hands a word it does not know to the server, whose answer the synthetic install has no text for:
// the key stays, the word after it.
TEST_F(ClientHelpersLive, AnUnknownWordIsAnsweredAfterItsEcho) {
  constexpr std::string_view kAnswer = "GAME_UNKNOWNCLIENTCOMMANDorvik_helpers_word";
  const auto answered = client_commands::console_reply(session(), "orvik_helpers_word", "GAME_UNKNOWNCLIENTCOMMAND");
  ASSERT_TRUE(answered) << answered.error().message;
  const std::vector<std::string> now = lines();
  const std::size_t echo = last_index_of(now, "] orvik_helpers_word");
  const std::size_t answer = last_index_of(now, kAnswer);
  ASSERT_LT(echo, now.size()) << ::testing::PrintToString(now);
  ASSERT_LT(answer, now.size()) << ::testing::PrintToString(now);
  EXPECT_GT(answer, echo) << ::testing::PrintToString(now);
}

// The echo holds the expected word too; with echo lines skipped only the answer meets the wait.
TEST_F(ClientHelpersLive, AReplyWaitPassesOverTheEcho) {
  const auto answered =
      client_commands::await_reply_line(session(), "orvik_helpers_other", "orvik_helpers_other", true, 5s);
  EXPECT_TRUE(answered) << answered.error().message;
  // A word the console never prints but in its echo is not answered.
  const auto echoed_only = client_commands::await_reply_line(session(), "set orvik_helpers_quiet 1",
                                                             "orvik_helpers_quiet", true, 1s);
  ASSERT_FALSE(echoed_only);
  EXPECT_TRUE(echoed_only.error().message.starts_with(
      "no new console reply line with \"orvik_helpers_quiet\" within 1 s; last lines ["))
      << echoed_only.error().message;
}

// Between two reads the bots' fire may print too: the new lines hold the typed line's echo and its answer
// after it, and what comes before them in the later read is the tail of the earlier one.
TEST_F(ClientHelpersLive, TheNewLinesOfTwoReadsHoldTheTypedLineAndItsAnswer) {
  const std::vector<std::string> before = lines();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(control::console_command(session(), "orvik_helpers_third"));
  ASSERT_TRUE(control::wait_frames(session(), 500ms));
  const std::vector<std::string> after = lines();
  const auto fresh = client_commands::new_lines_after(before, after);
  const auto echo = std::ranges::find(fresh, "] orvik_helpers_third");
  ASSERT_NE(echo, fresh.end()) << ::testing::PrintToString(after);
  EXPECT_NE(std::find(echo, fresh.end(), "GAME_UNKNOWNCLIENTCOMMANDorvik_helpers_third"), fresh.end())
      << ::testing::PrintToString(after);
  ASSERT_EQ(fresh.data() + fresh.size(), after.data() + after.size()) << "a view of the later read's tail";
  const std::size_t kept = after.size() - fresh.size();
  ASSERT_LE(kept, before.size());
  EXPECT_TRUE(std::ranges::equal(std::span(after).first(kept), std::span(before).last(kept)))
      << ::testing::PrintToString(before) << "\n" << ::testing::PrintToString(after);
  EXPECT_TRUE(client_commands::new_lines_after(after, after).empty());
}

TEST_F(ClientHelpersLive, AMenuOpensOnTopAndCloses) {
  ASSERT_TRUE(control::console_command(session(), "openmenu quickmessage"));
  const auto shown = stages::wait_top_menu(session(), "quickmessage", 10s);
  ASSERT_TRUE(shown) << shown.error().message;
  const auto top = client_commands::top_menu(session());
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(*top, "quickmessage");
  ASSERT_TRUE(control::console_command(session(), "closemenu quickmessage"));
  const auto closed = client_commands::wait_menu_count(session(), 10s, "quickmessage stayed open");
  EXPECT_TRUE(closed) << closed.error().message;
}

TEST_F(ClientHelpersLive, TheServersCheatsReachTheClient) {
  for (const char value : {'1', '0'}) {
    SCOPED_TRACE(value);
    const auto taken = client_commands::set_server_cheats(session(), value);
    EXPECT_TRUE(taken) << taken.error().message;
  }
}

TEST_F(ClientHelpersLive, TheListenServersCountersRead) {
  // The refusal the counter read takes its number from, as the client hands it on.
  const auto probe = client_hardpoint::server_request(session(), "exec", Json{{"line", "expect kills 1000000000"}});
  ASSERT_FALSE(probe);
  EXPECT_TRUE(client_hardpoint::count_in_refusal("kills", probe.error().message)) << probe.error().message;
  const auto kills = client_hardpoint::server_exec(session(), "kills");
  ASSERT_TRUE(kills) << kills.error().message;
  EXPECT_LT(*kills, client_hardpoint::kProbeMinimum);

  const auto playing = client_hardpoint::server_exec_until(session(), "playing", 1, 30s);
  ASSERT_TRUE(playing) << playing.error().message;
  EXPECT_GE(*playing, 1u);
  EXPECT_LT(*playing, client_hardpoint::kProbeMinimum);
}

// The forms of the "server" request the world stages send, answered as they read them.
TEST_F(ClientHelpersLive, TheServerRequestsAnswerInTheFormsTheStagesRead) {
  const auto clients = client_hardpoint::server_request(session(), "state", Json{{"what", "clients"}});
  ASSERT_TRUE(clients) << clients.error().message;
  ASSERT_TRUE((*clients)["clients"].is_array()) << clients->dump();
  std::size_t bots = 0;
  for (const Json& client : (*clients)["clients"]) {
    ASSERT_TRUE(client["bot"].is_boolean()) << client.dump();
    EXPECT_TRUE(client["weapons"].is_array()) << client.dump();
    bots += client["bot"].get<bool>();
  }
  EXPECT_EQ(bots, 2u) << clients->dump();
  const auto person = client_hardpoint::airstrike_reward_setup(session());
  EXPECT_TRUE(person) << person.error().message;

  const auto entities = client_hardpoint::server_request(session(), "state", Json{{"what", "entities"}});
  ASSERT_TRUE(entities) << entities.error().message;
  ASSERT_TRUE((*entities)["value"].is_array()) << entities->dump().substr(0, 200);
  ASSERT_FALSE((*entities)["value"].empty());
  for (const Json& entity : (*entities)["value"]) {
    ASSERT_TRUE(entity["classname"].is_string()) << entity.dump();
    ASSERT_TRUE(entity["origin"].is_array()) << entity.dump();
    EXPECT_EQ(entity["origin"].size(), 3u) << entity.dump();
  }

  ASSERT_TRUE(client_hardpoint::server_request(session(), "exec", Json{{"line", "set orvik_helpers_server 5"}}));
  const auto cvar = client_hardpoint::server_request(session(), "cvar", Json{{"name", "orvik_helpers_server"}});
  ASSERT_TRUE(cvar) << cvar.error().message;
  EXPECT_EQ((*cvar)["value"], "5") << cvar->dump();
  const auto written =
      client_hardpoint::server_request(session(), "cvar", Json{{"name", "orvik_helpers_server"}, {"value", "6"}});
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ((*written)["value"], "6") << written->dump();

  const auto unknown = client_hardpoint::server_request(session(), "frobnicate", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no such server request: frobnicate");
}

TEST_F(ClientHelpersLive, TheClientsOwnCountersRead) {
  const auto report = control::state_value(session(), "report.projectiles_max_drawn");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->is_number_unsigned()) << report->dump();
  const auto most = client_hardpoint::wait_report_count(session(), "projectiles_max_drawn", 0, 2s);
  ASSERT_TRUE(most) << most.error().message;
  EXPECT_GE(*most, stages::count_or_zero(&*report)) << "the most projectiles drawn at once never falls";
  const auto missing = client_hardpoint::wait_report_count(session(), "orvik_helpers_nothing", 0, 1s);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(*missing, 0u);

  const auto drawn = control::state_value(session(), "hud.report.drawn");
  ASSERT_TRUE(drawn) << drawn.error().message;
  EXPECT_TRUE(drawn->is_object()) << drawn->dump();
  // The HUD of a listen game draws its compass arrow each frame, and the map pick's marker only while a strike
  // point is being picked; the full map (181) is on no menu shown.
  const auto arrow = client_hardpoint::state_at(session(), "150");
  ASSERT_TRUE(arrow) << arrow.error().message;
  EXPECT_GT(*arrow, 0u);
  const auto map_pick = client_hardpoint::state_at(session(), "186");
  ASSERT_TRUE(map_pick) << map_pick.error().message;
  EXPECT_EQ(*map_pick, 0u);
  const auto full_map = client_hardpoint::state_at(session(), "181");
  ASSERT_TRUE(full_map) << full_map.error().message;
  EXPECT_EQ(*full_map, 0u);
}

TEST_F(ClientHelpersLive, ABoundKeyRunsItsCommand) {
  const auto tapped = client_commands::bind_and_tap(session(), "f8", "set orvik_helpers_f8 tapped");
  ASSERT_TRUE(tapped) << tapped.error().message;
  const auto set = control::expect_within(session(), Json{{"cvars.orvik_helpers_f8", "tapped"}}, 5s,
                                          "f8 did not run its set");
  EXPECT_TRUE(set) << set.error().message;
}

TEST_F(ClientHelpersLive, TheRunClosesIntoItsSummary) {
  const auto summary = stages::finish_control_run(session(), control::kRunFile);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(live_->folder() / control::kRunFile));
  EXPECT_FALSE((*summary)["gpu_health"].is_null());
  EXPECT_TRUE((*summary)["net"].is_object()) << (*summary)["net"].dump().substr(0, 200);
  EXPECT_TRUE((*summary)["net"].contains("projectiles_max_drawn")) << "net is the report section";
  EXPECT_TRUE((*summary)["hud"].contains("drawn")) << (*summary)["hud"].dump().substr(0, 200);
  EXPECT_TRUE((*summary)["render"].is_object()) << (*summary)["render"].dump().substr(0, 200);
  EXPECT_TRUE((*summary)["steps"].is_array());
}

TEST_F(ClientHelpersLive, TheInstallLocalizesMenuStart) {
  const std::vector<std::string> names = {"MENU_START"};
  const auto strings = client_custom_class::localized_strings(live_->install(), names);
  ASSERT_TRUE(strings) << strings.error().message;
  EXPECT_EQ(strings->at("MENU_START"), "Start");
}

TEST_F(ClientHelpersLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(control::quit(std::move(session()), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::client_helpers_live
