/*
 * Runs the error popup checks, steps and scenarios of the stage against a scripted client instead
 * of the game. The client's state is one JSON document: console lines, clicks, key presses and
 * server lines reach hooks that edit it, and the code under test sees the result through its
 * control session. ErrorPaths installs those hooks, Fixture pairs one such script with one client,
 * and run_fake_stage makes a new client for each launch that succeeds. The last test uses real
 * loopback sockets to talk to the mute server.
 */
#include "harness/stages/client_menu/client_error.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/common/testing/step_client.h"
#include "net/oob.h"
#include "testkit/temp_dir.h"
#include "util/utf8.h"

namespace harness::client_error {
namespace {

using control::Json;
using stage_testing::StepClient;
using namespace std::chrono_literals;

// The idle state at the main menu, with no match and an empty reason. Items of the two join menus
// are listed from the start because the hooks of ErrorPaths change only which menus are open, not
// the items.
Json main_menu_document() {
  return Json{{"client", Json{{"in_world", false}}},
              {"console", Json{{"open", false}, {"lines", Json::array()}}},
              {"cvars", Json{{"com_errorMessage", ""}}},
              {"menu", Json{{"open", Json::array({"main"})},
                            {"items", Json::array({stage_testing::menu_item("team_marinesopfor", "auto_assign", "Auto-Assign", 0, 0),
                                                   stage_testing::menu_item("changeclass", "class_assault", "Assault", 20, 0)})}}},
              {"net", nullptr},
              {"player", Json{{"alive", false}}}};
}

// Leaves the document as a failed map, connect or kick does: popup above the main menu, reason
// set, no connection and no world. A test that wants a match still running must set in_world after
// this call, since it is cleared here.
void show_error(Json& document, std::string_view reason) {
  document["menu"]["open"] = Json::array({"main", "error_popmenu"});
  document["cvars"]["com_errorMessage"] = reason;
  document["net"] = nullptr;
  document["client"]["in_world"] = false;
}

// The client as the stock game behaves on each error path, with hooks for the faults a test wants.
struct ErrorPaths {
  // Must equal the address handed to the scenario or step, because play() compares the typed line
  // with "connect " plus this text.
  std::string mute_address = "127.0.0.1:5";
  // When true, a kick still opens the popup with its reason, but the client stays in the world, so
  // the wait for the main menu runs out.
  bool keep_world_after_kick = false;
  // Each line sent to the server, stored before it is judged, so a refused kick can be seen here
  // too.
  std::vector<std::string> server_lines;
  // The client's clock at the moment "map mp_ruins" opened the team menu; the click hook measures
  // the menu's age from it.
  std::chrono::nanoseconds team_menu_since{};

  // Resets the document and installs the four hooks. They keep a pointer to this object and, in
  // two cases, a reference to the client, so both must stay alive and in place while the client is
  // in use.
  void play(StepClient& c) {
    c.client.document = main_menu_document();
    c.on_console = [this, &c](std::string_view line, Json& doc) {
      if (line == "map nosuchmap" || line == "devmap nosuchmap") show_error(doc, missing_map_text("nosuchmap"));
      // The doubled space and the tab are deliberate: the reason has to match word by word, not
      // character by character.
      if (line == "connect 127.0.0.1:28999") show_error(doc, "127.0.0.1:28999  did\tnot answer");
      if (line == "set cl_allowDownload 0") doc["cvars"]["cl_allowDownload"] = "0";
      // As the client joins: with downloads on it first asks the server for its file list.
      if (line == "connect " + mute_address) {
        // An unset cl_allowDownload reads as the empty text and so counts as downloads on. Only a
        // "set cl_allowDownload 0" typed before the connect leads to the time-out reason.
        show_error(doc, doc["cvars"].value("cl_allowDownload", "") == "0"
                            ? "Server connection timed out"
                            : "Could not download from the server: The server does not answer");
      }
      if (line == "map mp_ruins") {
        team_menu_since = c.clock.now();
        doc["client"]["in_world"] = true;
        doc["net"] = Json{{"spawned", false}};
        doc["menu"]["open"] = Json::array({"team_marinesopfor"});
      }
    };
    c.on_click = [this, &c](std::string_view item, Json& doc) {
      // As the real client: the team menu the server just opened takes no click until it has been up 0.5 s.
      if (item == "auto_assign" && c.clock.now() - team_menu_since >= std::chrono::milliseconds(500)) {
        doc["menu"]["open"] = Json::array({"changeclass"});
      }
      // Picking the class closes all menus and marks the player both spawned and alive in the same
      // step.
      if (item == "class_assault") {
        doc["menu"]["open"] = Json::array();
        doc["net"]["spawned"] = true;
        doc["player"]["alive"] = true;
      }
    };
    // Escape edits the document but still returns no reply of its own. It removes the popup and
    // the reason together, which is what a clean close looks like to close_error_popup.
    c.on_request = [](const Json& request, Json& doc) -> std::optional<Json> {
      if (request.value("cmd", "") == "key" && request.value("name", "") == "escape") {
        doc["menu"]["open"] = Json::array({"main"});
        doc["cvars"]["com_errorMessage"] = "";
      }
      return std::nullopt;
    };
    c.on_server = [this](const Json& request, Json& doc) {
      server_lines.push_back(request.value("line", ""));
      // The listen server knows the player by the client's name, "player" when it has none.
      const Json& given = doc["cvars"]["name"];
      std::string name = given.is_string() ? std::string(util::trim_unicode(given.get_ref<const std::string&>())) : "";
      if (name.empty()) name = "player";
      // Only the exact line sent with the op "exec" counts. For the name "  lead " that is "kick
      // lead"; "kick   lead " gets the error reply and the document stays as it was.
      if (request.value("line", "") != "kick " + name || request.value("op", "") != "exec") return Json{{"error", "refused"}};
      show_error(doc, "Player kicked");
      if (keep_world_after_kick) doc["client"]["in_world"] = true;
      return Json{{"ok", true}};
    };
  }
};

// The paths are declared before the client, so they are built first and destroyed last, and the
// hooks' pointer to them holds for the client's whole life. The session is a reference into that
// same client.
struct Fixture {
  ErrorPaths paths;
  StepClient c;
  control::ControlSession& session = c.session;

  Fixture() { paths.play(c); }
};

// Runs of white space count as one separator and those at the ends are dropped, while letter case
// and punctuation must match.
TEST(ErrorPopup, TheReasonIsComparedWordByWord) {
  struct Case {
    Json value;
    std::string wanted;
    std::optional<std::string> error;
  };
  // The first value has two spaces, a tab and a newline, yet equals the wanted text. Null and the
  // number 7 both read as the empty text, so 7 fails against "Player kicked" and is reported as
  // "". Quotes and backslashes are escaped in the message.
  const Case cases[] = {
      {"Can't  find\tmap\n\"x\".", "Can't find map \"x\".", std::nullopt},
      {"can't find map", "Can't find map", R"(com_errorMessage is "can't find map", want "Can't find map")"},
      {" \t\n", "", std::nullopt},
      {nullptr, "", std::nullopt},
      {7, "Player kicked", R"(com_errorMessage is "", want "Player kicked")"},
      {"say \"hi\"\\", "", R"(com_errorMessage is "say \"hi\"\\", want "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Fixture f;
    f.c.client.document["cvars"]["com_errorMessage"] = c.value;
    const auto checked = check_error_message(f.session, c.wanted);
    if (c.error) {
      // An ASSERT, because error() may only be read when there is no value. In the other branch
      // the streamed error() is evaluated only if the expectation fails.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message, *c.error);
    } else {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    }
  }
}

// The wait has two parts with their own limits: the popup gets the 30 s passed in, then the return
// to the main menu gets 5 s. The first client has the popup but is still in the world, the second
// has no popup at all, and the messages tell the two apart.
TEST(ErrorPopup, APopupOverARunningMatchFailsOnTheMainMenu) {
  Fixture f;
  show_error(f.c.client.document, "Player kicked");
  f.c.client.document["client"]["in_world"] = true;
  const auto waited = wait_error_popup(f.session, "Player kicked", 30s);
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(waited.error().message.starts_with(
      "the client is not back at the main menu with no match left: not within 5 s; observed"))
      << waited.error().message;

  Fixture none;
  const auto missing = wait_error_popup(none.session, "Player kicked", 30s);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("the error popup did not open: not within 30 s; observed"));
}

// A popup that is gone is not enough, as the reason must be empty too. When the open menus are no
// array, the popup does not count as open and the reason alone decides.
TEST(ErrorPopup, ClosingNeedsThePopupGoneAndTheReasonCleared) {
  struct Case {
    std::string label;
    Json open_after;
    Json reason_after;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"closed", Json::array({"main"}), "", std::nullopt},
      {"still open", Json::array({"main", "error_popmenu"}), "", "Escape did not close the error popup"},
      {"no list: the reason decides", "main", "", std::nullopt},
      {"reason left", Json::array({"main"}), "Player kicked", R"(com_errorMessage is "Player kicked", want "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // Replaces the hook play() installed, so Escape leaves exactly the menus and the reason of the
    // row instead of closing cleanly.
    f.c.on_request = [&](const Json& request, Json& doc) -> std::optional<Json> {
      if (request.value("name", "") == "escape") {
        doc["menu"]["open"] = c.open_after;
        doc["cvars"]["com_errorMessage"] = c.reason_after;
      }
      return std::nullopt;
    };
    const auto closed = close_error_popup(f.session);
    EXPECT_EQ(closed.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(closed.error().message, *c.error);
    }
  }
}

// The reason is looked at before the popup: with both present the message names the reason, and
// the popup is reported only when the reason is empty.
TEST(ErrorSteps, ABareMapFailsOnItsReasonBeforeTheMenus) {
  struct Case {
    std::string label;
    bool opens_popup;
    std::string reason;
    std::string error;
  };
  const Case cases[] = {
      {"nothing happens", false, "", ""},
      {"a reason and the popup", true, "no map", R"(bare map: com_errorMessage is "no map", want "")"},
      {"only the popup", true, "", "bare map: a bare map opened the error popup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.c.on_console = [&](std::string_view line, Json& doc) {
      if (line != "map") return;
      if (c.opens_popup) doc["menu"]["open"] = Json::array({"main", "error_popmenu"});
      doc["cvars"]["com_errorMessage"] = c.reason;
    };
    const auto ran = step::bare_map(f.session);
    EXPECT_EQ(ran.has_value(), c.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(ran.error().message, c.error);
    }
    // A step that fails is recorded as well, so each row leaves one entry.
    ASSERT_EQ(f.session.steps().size(), 1u);
    EXPECT_EQ(f.session.steps()[0]["step"], "bare map");
  }
}

// Both scenarios share one client, so the second begins from the state the first left behind.
// Seven steps type six lines: the two "main menu" steps type none, the last step types two and the
// other four one each.
TEST(ErrorSteps, EachScenarioRunsItsStepsInOrder) {
  Fixture f;
  ASSERT_TRUE(frontend_scenario(f.session));
  ASSERT_TRUE(timeout_scenario(f.session, f.paths.mute_address));
  std::vector<std::string> names;
  for (const Json& step : f.session.steps()) names.push_back(step["step"]);
  EXPECT_EQ(names, (std::vector<std::string>{"main menu", "bare map", "map of a missing map", "devmap of a missing map",
                                             "connect to nobody", "main menu", "connect never answered"}));
  EXPECT_EQ(f.c.typed, (std::vector<std::string>{"map", "map nosuchmap", "devmap nosuchmap", "connect 127.0.0.1:28999",
                                                 "set cl_allowDownload 0", "connect 127.0.0.1:5"}));
  EXPECT_TRUE(std::filesystem::exists(f.c.dir / "badmap.png"));
  EXPECT_TRUE(std::filesystem::exists(f.c.dir / "refused.png"));
  EXPECT_TRUE(std::filesystem::exists(f.c.dir / "timeout.png"));
}

// The install holds the mute server's map: with downloads on, the client would wait on the server's file list
// and fail on that before it ever sent the connect whose time-out the step wants.
TEST(ErrorSteps, TheConnectNeverAnsweredIsSentWithDownloadsOff) {
  Fixture f;
  // The document starts without cl_allowDownload, so a connect sent first would get the download
  // reason and the step would fail.
  const auto ran = step::connect_never_answered(f.session, f.paths.mute_address);
  EXPECT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(f.c.typed, (std::vector<std::string>{"set cl_allowDownload 0", "connect 127.0.0.1:5"}));
}

// The kick names the player as the client's profile does; the stage's own name only when the client has none.
TEST(ErrorSteps, TheKickNamesThePlayerAsTheClientsProfileDoes) {
  struct Case {
    Json name;
    std::string line;
  };
  // The name is trimmed before use, so "  lead " is kicked as "lead", while a null name and one of
  // white space fall back to "player". Inner spaces stay, as in "Harness One".
  const Case cases[] = {
      {nullptr, "kick player"},
      {"Harness One", "kick Harness One"},
      {" \t", "kick player"},
      {"  lead ", "kick lead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.dump());
    Fixture f;
    // Set after the fixture is built, because play() replaces the whole document.
    f.c.client.document["cvars"]["name"] = c.name;
    const auto kicked = step::kicked_by_the_server(f.session);
    EXPECT_TRUE(kicked.has_value()) << kicked.error().message;
    EXPECT_EQ(f.paths.server_lines, (std::vector<std::string>{c.line}));
  }
}

// The stage's scenarios against one fake client each; `fail_launch` and `exit_codes` per scenario index.
StageReport run_fake_stage(const testkit::TempDir& dir, ErrorPaths& paths, std::set<int> fail_launch,
                           std::vector<int> exit_codes = {0, 0, 0}) {
  // Holds the clients until the run ends, since the hooks refer to them. The pointers keep each
  // client at a fixed address while the vector grows.
  std::vector<std::unique_ptr<StepClient>> clients;
  // Counts launch attempts, failed ones included, so it equals the scenario index; launched lists
  // only the attempts that gave a client.
  int index = 0;
  std::vector<int> launched;
  const ClientHost host{
      .launch = [&](const std::filesystem::path& folder) -> util::Result<control::ControlSession> {
        const int at = index++;
        if (fail_launch.contains(at)) return util::fail("the client exited exit code: 2 before opening its control channel");
        auto& client = clients.emplace_back(std::make_unique<StepClient>(folder));
        paths.play(*client);
        launched.push_back(at);
        return std::move(client->session);
      },
      .quit = [&](control::ControlSession&&) {
        // Takes the exit code of the latest client launched, which relies on each client being
        // quit before the next is launched. With launch 0 failing and codes {0, 1, 0}, the two
        // quits return 1 and then 0.
        return control::ExitOutcome{.exited = true, .code = exit_codes[static_cast<std::size_t>(launched.back())]};
      },
  };
  return run_scenarios(StageCtx{.stage_dir = dir.path(), .install = dir / "install"}, host, paths.mute_address);
}

TEST(ErrorStage, AllScenariosPassWithTheirRecordsAndScreenshots) {
  const testkit::TempDir dir;
  ErrorPaths paths;
  const StageReport report = run_fake_stage(dir, paths, {});
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  // The order is part of the check: scenario by scenario, with the record ahead of its
  // screenshots.
  EXPECT_EQ(report.files, (std::vector<std::string>{"frontend/control-run.json", "frontend/badmap.png", "frontend/refused.png",
                                                    "timeout/control-run.json", "timeout/timeout.png",
                                                    "kicked/control-run.json", "kicked/kicked.png"}));
  EXPECT_EQ(report.notes.size(), 1u);
}

// Each scenario fails for a different cause: the first at launch, the second only by its exit
// code, the third because the world stays after the kick. The reason joins all three with "; " in
// scenario order.
TEST(ErrorStage, AScenarioThatFailsLeavesTheOthersToRun) {
  const testkit::TempDir dir;
  ErrorPaths paths;
  paths.keep_world_after_kick = true;
  const StageReport report = run_fake_stage(dir, paths, {0}, {0, 1, 0});
  EXPECT_EQ(report.status, Status::Failed);
  ASSERT_TRUE(report.reason.has_value());
  EXPECT_TRUE(report.reason->starts_with("frontend: the client exited exit code: 2 before opening its control channel; "
                                         "timeout: the client exited exit code: 1; kicked: kicked by the server: the "
                                         "client is not back at the main menu with no match left: not within 5 s"))
      << *report.reason;
  // The first scenario had no client and so lists no file. The third has its record but no
  // kicked.png.
  EXPECT_EQ(report.files, (std::vector<std::string>{"timeout/control-run.json", "timeout/timeout.png", "kicked/control-run.json"}));
  EXPECT_EQ(report.notes.size(), 1u);
}

TEST(MuteServer, AnswersQueriesButNeverAConnect) {
  auto mute = MuteServer::start();
  ASSERT_TRUE(mute.has_value()) << mute.error().message;
  auto socket = net::transport::bind_socket(*net::parse_address("127.0.0.1:0"));
  ASSERT_TRUE(socket.has_value());
  const auto server = *net::parse_address(mute->address());
  // The connect and the challenge request go out before the info query. Had either been answered,
  // that answer would arrive first and would not decode as an InfoResponse.
  socket->send(server, net::oob::encode(net::oob::Connect{.challenge = 1, .protocol = 28, .qport = 2, .pure = 0,
                                                          .name = "p", .password = ""}));
  socket->send(server, net::oob::encode(net::oob::GetChallenge{}));
  socket->send(server, net::oob::encode(net::oob::GetInfo{.challenge = 77}));
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  // Datagrams on the loopback keep their order: the first answer is the one to the query.
  auto got = socket->recv(buffer, std::chrono::milliseconds(10'000));
  ASSERT_TRUE(got.has_value() && got->has_value());
  const auto answer = net::oob::decode(std::span(buffer).first((*got)->size));
  ASSERT_TRUE(answer.has_value());
  const auto* info = std::get_if<net::oob::InfoResponse>(&*answer);
  ASSERT_NE(info, nullptr);
  // The challenge 77 comes back from the query, which ties this answer to it.
  EXPECT_EQ(info->info, (net::InfoList{{"challenge", "77"}, {"protocol", "28"}, {"hostname", "mute"}, {"mapname", "mp_ruins"},
                                       {"gametype", "war"}, {"sv_maxclients", "8"}}));
}

}  // namespace
}  // namespace harness::client_error
