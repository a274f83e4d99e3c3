// The server-control stage's checks over a fake server's channel, its address file wait, and whole runs
// with a stand-in server program (a shell script that writes the fake's address as its own).
#include "harness/stages/server/server_control.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stage/testing/live_install.h"
#include "harness/stages/common/testing/stage_child.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"
#include <optional>
#include <set>
#include <string_view>
#include <nlohmann/json.hpp>

namespace harness::server_control {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using Words = std::vector<std::string>;

// The conversation of a run in which nothing fails, in the order it is sent. A case's request
// count selects a prefix of it: 5 means ping, state map, cvar sv_public, exec and wait. A request
// added to the checks or moved shifts these counts, so the list and the cases change together.
const Words kEveryRequest = {"ping",  "state map", "cvar sv_public", "exec",  "wait",
                             "state clients", "assert", "state script",   "quit"};

// One player object of the client list: bot(2) has slot 2, the name bot2 and bot true. Passing
// false makes a player that the checks take for a human.
Json bot(int slot, bool is_bot = true) { return {{"slot", slot}, {"bot", is_bot}, {"name", fmt::format("bot{}", slot)}}; }

// The state of a dedicated server that has its three bots and no script errors.
Json healthy_server() {
  // The client list sits inside an object of the same name, hence the path clients.clients.2 in
  // the wait: section, list, third element. The cvar's value is the text 0, not a number.
  return {{"map", {{"map", "mp_ruins"}, {"running", true}}},
          {"clients", {{"clients", Json::array({bot(0), bot(1), bot(2)})}}},
          {"script", {{"errors", Json::array()}, {"frag_suicides", 0}}},
          {"cvars", {{"sv_public", "0"}}}};
}

// Answers ping as orvik-server does and takes "assert" and "quit"; the rest comes from the document.
FakeClient::Hook server_hook(Json pong = {{"server", "orvik-server"}}, Json assert_reply = Json::object(),
                             Json quit_reply = {{"quitting", true}}) {
  // Captures by copy, because the hook is called after this function's parameters are gone.
  return [=](const Json& request, Json&) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "ping") return pong;
    if (cmd == "assert") return assert_reply;
    if (cmd == "quit") return quit_reply;
    return std::nullopt;
  };
}

// Each failing case departs from the healthy server in one place, either in its document or in one
// reply. The number of requests sent then proves where the sequence stopped, which the failure
// text alone would not.
TEST(ServerControl, ChannelChecksStopAtTheFirstFailure) {
  struct Case {
    std::string label;
    Json document;
    FakeClient::Hook hook;
    std::optional<std::string> failure;  // the start of the failure text; none: everything held
    std::size_t requests;                // how many of kEveryRequest were sent
  };
  Json other_map = healthy_server();
  other_map["map"]["map"] = "mp_yard";
  Json stopped = healthy_server();
  stopped["map"]["running"] = false;
  Json no_cvar = healthy_server();
  no_cvar["cvars"] = Json::object();
  Json two = healthy_server();
  // Drops the element at index 2, so clients.clients.2 never resolves and the wait fails before
  // the list is counted.
  two["clients"]["clients"].erase(2);
  Json a_person = healthy_server();
  // With a fourth bot the wait succeeds, since index 2 exists, and the count of three is what
  // refuses the list.
  a_person["clients"]["clients"].push_back(bot(3));
  Json one_human = healthy_server();
  // Replaces slot 1 and keeps the length at three, so only the bot flag can cause the failure.
  one_human["clients"]["clients"][1] = bot(1, false);
  Json errors_object = healthy_server();
  // An object is no error list; the case expects the largest 64-bit count for it, so that such a
  // reply is not taken for zero errors.
  errors_object["script"]["errors"] = Json::object();
  Json two_errors = healthy_server();
  two_errors["script"]["errors"] = Json::array({"a", "b"});
  // The counts follow kEveryRequest: a wrong map shows in the reply to the second request, so 2,
  // and bad script errors in the reply to the eighth, so 8. Texts that end in an open brace are
  // followed by the JSON that was observed.
  const Case cases[] = {
      {"a healthy server", healthy_server(), server_hook(), std::nullopt, 9},
      {"another program", healthy_server(), server_hook({{"server", "orvik"}}),
       "the dedicated server did not answer ping: {", 1},
      {"another map", other_map, server_hook(), R"(the server is not running mp_ruins: {"map":"mp_yard","running":true})", 2},
      {"a map that does not run", stopped, server_hook(), "the server is not running mp_ruins: ", 2},
      {"no sv_public", no_cvar, server_hook(), "the server did not report sv_public: {", 3},
      // The third slot never appears: the wait times out and reports what it saw.
      {"two clients", two, server_hook(),
       R"(three bots did not arrive on the dedicated server: not within 120 s; observed {"clients.clients.2":null})", 5},
      {"four clients", a_person, server_hook(), "the authoritative client list is not three bots: {", 6},
      {"one is not a bot", one_human, server_hook(), "the authoritative client list is not three bots: {", 6},
      {"the assertion is refused", healthy_server(), server_hook({{"server", "orvik-server"}}, {{"error", "clients.clients: len 2 != 3"}}),
       "clients.clients: len 2 != 3", 7},
      {"errors that are no list", errors_object, server_hook(), "the server reported 18446744073709551615 script errors", 8},
      {"two script errors", two_errors, server_hook(), "the server reported 2 script errors", 8},
      {"quit refused", healthy_server(), server_hook({{"server", "orvik-server"}}, Json::object(), {{"error", "not now"}}),
       "not now", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClient client;
    client.document = c.document;
    client.hook = c.hook;
    // Made anew for each case, after the document and the hook are set, so that the recorded
    // requests belong to this case alone.
    FakeProgram program(control::testing::client_script(client));
    testkit::TempDir dir;
    auto session = control::connect(program.address(), dir.path());
    ASSERT_TRUE(session.has_value()) << session.error().message;
    StageReport report = StageReport::make("server-control", Status::Passed);
    const auto failure = check_channel(*session, report);
    if (c.failure) {
      // Has to be an ASSERT, as the next line dereferences the optional.
      ASSERT_TRUE(failure.has_value());
      EXPECT_TRUE(failure->starts_with(*c.failure)) << *failure;
    } else {
      // What is streamed here is evaluated only when the expectation fails, which is exactly when
      // the optional holds a text.
      EXPECT_EQ(failure, std::nullopt) << *failure;
    }
    // The observing state read of a timed-out wait is one request more than the sequence's own.
    Words sent = control::testing::request_words(program.requests());
    if (c.label == "two clients") {
      // Guards back() and pop_back(), which are undefined on an empty vector.
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), "state clients");
      sent.pop_back();
    }
    // Compares with the first c.requests words of the list. The count must stay within its 9
    // entries, or the iterator would run past the end.
    EXPECT_EQ(sent, Words(kEveryRequest.begin(), kEveryRequest.begin() + static_cast<std::ptrdiff_t>(c.requests)));
  }
}

TEST(ServerControl, MetricsOfTheClientListAndTheScriptErrors) {
  struct Case {
    Json errors;
    // The comparator is part of the map's type, and == takes two maps of one type, so it has to
    // match the report's.
    std::map<std::string, double, std::less<>> metrics;
  };
  // The third case gives a text where a list belongs. The largest 64-bit count,
  // 18446744073709551615, has no exact double and becomes 18446744073709551616; the expected value
  // goes through the same conversion, so plain equality holds.
  const Case cases[] = {
      {Json::array(), {{"clients", 3}, {"script_errors", 0}}},
      {Json::array({"x"}), {{"clients", 3}, {"script_errors", 1}}},
      {"none", {{"clients", 3}, {"script_errors", static_cast<double>(std::numeric_limits<std::uint64_t>::max())}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors.dump());
    FakeClient client;
    client.document = healthy_server();
    client.document["script"]["errors"] = c.errors;
    client.hook = server_hook();
    FakeProgram program(control::testing::client_script(client));
    testkit::TempDir dir;
    auto session = control::connect(program.address(), dir.path());
    ASSERT_TRUE(session.has_value()) << session.error().message;
    StageReport report = StageReport::make("server-control", Status::Passed);
    (void)check_channel(*session, report);
    // Compares the whole map, so a metric too many fails as well as a wrong one. The check's own
    // result was dropped above, because the metrics must be filled whatever it says.
    EXPECT_EQ(report.metrics, c.metrics);
  }
}

TEST(ServerControl, AddressFileFirstLineWithAColon) {
  struct Case {
    std::string_view text;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"127.0.0.1:50123\n", "127.0.0.1:50123"},
      {"127.0.0.1:50123\r\nmore\n", "127.0.0.1:50123"},
      {"127.0.0.1:50123", "127.0.0.1:50123"},  // no line end yet
      {"127.0.0.1", std::nullopt},             // still being written
      {"", std::nullopt},
      {"\n127.0.0.1:1\n", std::nullopt},        // only the first line counts
  };
  for (const Case& c : cases) EXPECT_EQ(address_of(c.text), c.address) << c.text;
}

TEST(ServerControl, AnAddressFileWithoutAColonIsReadUntilTheDeadline) {
  testkit::TempDir dir;
  const auto file = dir.write("control.addr", "127.0.0.1");
  // Ten seconds pass at every look at the clock: the 30 s run out after a few reads.
  const platform::SteppingClock clock(10s);
  // The file exists but its text has no colon, so each read is turned down until the limit has
  // passed.
  const auto waited = wait_for_address(file, clock);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().message, fmt::format("the server never wrote {}", file.string()));
  // A file that is not there is waited for in the same way and ends in the same message, not in a
  // read error of its own.
  EXPECT_EQ(wait_for_address(dir / "missing", clock).error().message,
            fmt::format("the server never wrote {}", (dir / "missing").string()));
  dir.write("control.addr", "127.0.0.1:4000\n");
  // The clock is the one the two earlier waits moved forward by 30 s or more, and the wait still
  // succeeds.
  EXPECT_EQ(wait_for_address(file, clock), "127.0.0.1:4000");
}

// The stage in a child process with ORVIK_SERVER set; its report comes back on the child's output.
StageReport run_stage(const StageCtx& ctx, const std::string& server) {
  // The variable is set for the child only, so one case's server path cannot leak into the next or
  // into the test process.
  testkit::ChildEnv env;
  env.set = {{"ORVIK_SERVER", server}};
  return stage_testing::run_stage_in_child(run, env, ctx);
}

// Each case breaks one condition. The first two name /bin/sh, a program that exists, so only the
// install can cause the skip; the third has a real install folder and a missing server.
TEST(ServerControl, EarlyOutcomesSkip) {
  testkit::TempDir dir;
  const auto install = dir.mkdir("install");
  struct Case {
    std::optional<std::filesystem::path> install;
    std::string server;
    std::string reason;
  };
  const Case cases[] = {
      {std::nullopt, "/bin/sh", "no install"},
      {dir / "missing", "/bin/sh", "install not found"},
      {install, (dir / "no-server").string(), "orvik-server binary not found next to the harness"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const StageReport report = run_stage({.stage_dir = dir / "stage", .install = c.install}, c.server);
    EXPECT_EQ(report.name, "server-control");
    EXPECT_EQ(report.status, Status::Skipped);
    EXPECT_EQ(report.reason, c.reason);
  }
}

// A stand-in orvik-server: writes the fake program's address as its control address, reports a clean map
// and records its console; "quit" on the console ends it with `exit_code`.
std::filesystem::path stand_in(const testkit::TempDir& dir, const FakeProgram& program, int exit_code) {
  const std::string port = program.address().substr(program.address().find(':') + 1);
  // The empty for loop leaves the last argument in $last, which is used as the address file's
  // path, so the stage must pass that path last. The two placeholders take the port and then the
  // exit code. console.txt is a relative path and lands in the server's working directory.
  const auto path = dir.write("orvik-server", fmt::format("#!/bin/sh\n"
                                                          "for last; do :; done\n"
                                                          "printf '127.0.0.1:{}\\n' > \"$last\"\n"
                                                          "echo 'map mp_ruins loaded in 1 ms, 0 script errors'\n"
                                                          "while IFS= read -r line; do\n"
                                                          "  printf '%s\\n' \"$line\" >> console.txt\n"
                                                          "  [ \"$line\" = quit ] && exit {}\n"
                                                          "done\n",
                                                          port, exit_code));
  ::chmod(path.c_str(), 0755);
  // The mode was set before this, because the stage starts the file as a program and the system
  // then picks the shell from its first line.
  return path;
}

TEST(ServerControl, TheServerIsStoppedWhateverTheChecksSaid) {
  struct Case {
    std::string label;
    FakeClient::Hook hook;
    int exit_code;
    Status status;
    std::string reason;  // the start of it
  };
  const Case cases[] = {
      {"passes", server_hook(), 0, Status::Passed, ""},
      {"an unclean exit", server_hook(), 3, Status::Failed, "the dedicated server did not exit cleanly: exit code: 3"},
      // The ping failure stays the reason: the exit is not judged after a failed check.
      {"a failed ping", server_hook({{"server", "orvik"}}), 3, Status::Failed, "the dedicated server did not answer ping: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClient client;
    client.document = healthy_server();
    client.hook = c.hook;
    FakeProgram program(control::testing::client_script(client));
    testkit::TempDir dir;
    const auto install = dir.mkdir("install");
    const StageReport report = run_stage({.stage_dir = dir / "stage", .install = install}, stand_in(dir, program, c.exit_code).string());
    EXPECT_EQ(report.status, c.status) << report.reason.value_or("");
    EXPECT_TRUE(report.reason.value_or("").starts_with(c.reason)) << report.reason.value_or("");
    // The note is expected after a failed ping too, so it has to be written before the checks run.
    EXPECT_EQ(report.notes, Words{"channel " + program.address()});
    // The exact text also shows that nothing else was typed at the console: the bots are asked for
    // over the channel, with exec.
    EXPECT_EQ(testkit::read_text(dir / "stage/server/console.txt"), "quit\n") << "stopped through its console";
  }
}

// Adds nothing to LiveInstall; it gives the live test a suite name of its own, by which it can be
// selected.
class ServerControlLive : public stage_testing::LiveInstall {};

TEST_F(ServerControlLive, PassesOnTheRealServer) {
  const StageCtx stage = ctx("server-control");
  const StageReport report = run_stage(stage, ORVIK_SERVER_BINARY);
  EXPECT_EQ(report.status, Status::Passed) << stage_testing::describe(report);
  EXPECT_EQ(report.metrics.at("clients"), 3);
  EXPECT_EQ(report.metrics.at("script_errors"), 0);
  // Has to hold before notes[0] is read below.
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_TRUE(report.notes[0].starts_with("channel 127.0.0.1:")) << report.notes[0];
  EXPECT_NE(testkit::read_text(stage.stage_dir / "server/server.log").find("map mp_ruins loaded"), std::string::npos);
}

}  // namespace
}  // namespace harness::server_control

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Only the JSON value true marks a bot. The text "true", the value false and a missing member all
// leave the player a human, so an incomplete list is not mistaken for one of bots only.
TEST(SelectionHelpers, AHumanPlayerIsOneNotMarkedBotTrue) {
  struct Case {
    std::string_view name;
    std::vector<json> players;
    bool human;
  };
  // A braced list of name and value pairs becomes a JSON object, so each inner group is one
  // player.
  const Case cases[] = {
      {"only bots", {{{"bot", true}}, {{"bot", true}}}, false},
      {"no players", {}, false},
      {"a bot false", {{{"bot", true}}, {{"bot", false}}}, true},
      {"a missing member", {{{"bot", true}}, {{"name", "me"}}}, true},
      {"a text true is no bot", {{{"bot", "true"}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server_control::has_human_player(c.players), c.human);
  }
}

}  // namespace
}  // namespace harness::selection_helpers
