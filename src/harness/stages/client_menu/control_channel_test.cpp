// The control-channel stage: its checks against a fake client whose console, menus and scoreboard answer
// the player's keys, its verdict, and the whole stage with the fake client program in the real one's place.
#include "harness/stages/client_menu/control_channel.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/common/testing/stage_child.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/temp_dir.h"

namespace harness::control_channel {
namespace {

using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using Words = std::vector<std::string>;

// The default kind makes an entity that counts as a player; any other kind gives the same shape
// with a kind that count_players has to pass over.
Json player(std::string kind = "player") { return Json{{"kind", std::move(kind)}, {"origin", Json{0, 0, 0}}}; }

// What the fake client answers and how it plays.
struct Play {
  std::string console_key = "backquote";  // the key name that opens its console
  // Four entities of which three are players, so the entities metric (4) and the player_entities
  // metric (3) cannot stand in for each other.
  Json entities = Json{{"count", 4}, {"list", Json{player(), player(), player(), player("item")}}};
  Json server = Json{{"clients", Json{{"clients", Json{1, 2, 3, 4}}}}};
  // The rectangle is left, top, width and height. The odd sizes put the centre on halves, 60.5 and
  // 40.5, which shows where the stage rounds and where it does not.
  Json focused = Json{{"item", "Axis"}, {"rect", Json{10, 20, 101, 41}}};
  Json items = nullptr;  // the menu section's item list, when the client gives one
  // When false, holding the scoreboard key leaves the section an empty object, so
  // scoreboard.rows.0 never exists.
  bool scoreboard_arrives = true;
  std::string ping_counter = "frames";  // the member that carries the frame counter in the ping reply
};

// A fake client and a session connected to it. The members are built in the order they stand and
// lean on the earlier ones: the program's script is made from client, and the session connects to
// the program's address. They are destroyed in reverse, so the session goes before the program and
// the folder goes last.
struct Fixture {
  testkit::TempDir dir;
  // Where the client keeps its captures: the session's folder.
  std::filesystem::path shot = dir.write("control/frame.png", std::string(4096, 'p'));
  FakeClient client;
  // The script is made before the constructor's body fills in the document and the hook, so it has
  // to refer to this same client object and see what is set on it later.
  FakeProgram program{control::testing::client_script(client)};
  control::ControlSession session = std::move(*control::connect(program.address(), dir / "control"));
  StageReport report = StageReport::make("control-channel", Status::Passed);

  explicit Fixture(Play play) {
    // The main menu is open at the start, so the first tap of the menu key closes it and only the
    // second one opens the class menu.
    client.document = Json{{"console", Json{{"open", false}}},
                           {"entities", Json{{"count", 0}}},
                           {"menu", Json{{"open", Json{"main"}}, {"focused", play.focused}}},
                           {"scoreboard", Json::object()}};
    // Has to come before play is moved into the hook. Without a list the section has no items
    // member at all, and the pointer is placed from the focus's own rectangle.
    if (!play.items.is_null()) client.document["menu"]["items"] = play.items;
    // Sees each request before the usual answer is given: a returned value is the reply, and
    // changes to document stay for the state and wait requests that follow. Play and the path are
    // held by value, as the constructor's argument is gone by then.
    client.hook = [play = std::move(play), shot = shot.string()](const Json& request,
                                                                 Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      const std::string name = request.value("name", "");
      const std::string bind = request.value("bind", "");
      const std::string action = request.value("action", "");
      if (cmd == "ping") return Json{{"client", "orvik"}, {play.ping_counter, 812}};
      // Any other key name leaves the console as it is, which is how a key the client does not
      // know looks to the stage.
      if (cmd == "key" && name == play.console_key) document["console"]["open"] = !document["console"]["open"].get<bool>();
      // The entities and clients appear on the typed text itself, not on the enter key after it,
      // and only while the console is open; typed into a closed console, the line changes nothing.
      if (cmd == "text" && request.value("text", "") == "bots 3" && document["console"]["open"] == true) {
        document["entities"] = play.entities;
        document["server"] = play.server;
      }
      if (cmd == "capture") return Json{{"path", shot}};
      // Told apart by bind, not by key name. An open list of any content is emptied and an empty
      // one gets the class menu, so three taps from the start give closed, class, closed.
      if (cmd == "key" && bind == "togglemenu") {
        Json& open = document["menu"]["open"];
        open = open.empty() ? Json{"class"} : Json::array();
      }
      // The rows are there only while the key is held: down puts five of them in, and any other
      // action clears the section again.
      if (cmd == "key" && bind == "+scores") {
        document["scoreboard"] = action == "down" && play.scoreboard_arrives ? Json{{"rows", Json{1, 2, 3, 4, 5}}}
                                                                            : Json::object();
      }
      return std::nullopt;
    };
  }
  Words words() const { return control::testing::request_words(program.requests()); }
};

// Holds the stage to the exact sequence of requests, then to what it recorded, then to the request
// fields that the short word form leaves out.
TEST(ControlChannelStage, TheChecksInTheirOrder) {
  Fixture f{Play{}};
  const auto steps = run_steps(f.session, f.report);
  ASSERT_TRUE(steps) << steps.error().message;
  // The exec and mouse entries carry no arguments in this form, so their full requests are
  // compared further down.
  const Words expected = {"ping",
                          "key backquote tap",
                          "wait",
                          "wait",
                          "text bots 3",
                          "key enter tap",
                          "key backquote tap",
                          "wait",
                          "state entities",
                          "state server",
                          "capture",
                          "exec",
                          "state menu",
                          "key togglemenu tap",
                          "wait",
                          "key togglemenu tap",
                          "wait",
                          "state menu",
                          "mouse",
                          "state menu",
                          "key togglemenu tap",
                          "wait",
                          "key +scores down",
                          "wait",
                          "state scoreboard",
                          "key +scores up"};
  EXPECT_EQ(f.words(), expected);
  // capture_bytes is the size of the 4096-byte file the fixture wrote, player_entities leaves out
  // the item, and server_clients is the length of the nested clients list.
  const std::map<std::string, double, std::less<>> metrics = {
      {"capture_bytes", 4096}, {"entities", 4},        {"frames_at_ping", 812},
      {"player_entities", 3},  {"scoreboard_rows", 5}, {"server_clients", 4}};
  EXPECT_EQ(f.report.metrics, metrics);
  // 10 + 101 / 2 and 20 + 41 / 2, ties to even.
  EXPECT_EQ(f.report.notes, Words{"clicked Axis at 60,40"});
  // The fake client named its capture frame.png; the stage has to leave it in the session's folder
  // as control.png and list it relative to the stage's folder.
  EXPECT_EQ(f.report.files, Words{"control/control.png"});
  EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "control/control.png"));
  const auto requests = f.program.requests();
  // Ids count from 1 in sending order, so the request at index 11 has id 12.
  EXPECT_EQ(requests[11], (Json{{"cmd", "exec"}, {"id", 12}, {"line", "set g_scriptMainMenu class"}}));
  // The pointer is sent to the unrounded centre; only the note rounds it.
  EXPECT_EQ(requests[18], (Json{{"cmd", "mouse"}, {"id", 19}, {"x", 60.5}, {"y", 40.5}}));
  // A lower bound, so a client with more than four entities also ends the wait.
  EXPECT_EQ(requests[7]["state"], (Json{{"entities.count", Json{{"ge", 4}}}}));
  EXPECT_EQ(requests[7]["timeout_ms"], 120000);
  EXPECT_EQ(requests[16]["state"], (Json{{"menu.open.0", Json{{"exists", true}}}}));
  EXPECT_EQ(requests[21]["state"], (Json{{"menu.open", Json{{"len", 0}}}}));
}

TEST(ControlChannelStage, ThePingsFrameCounterIsReadUnderEitherName) {
  // orvik's control host names the counter "frame"; the stage's own reading names it "frames".
  for (const std::string name : {"frames", "frame"}) {
    Fixture f{Play{.ping_counter = name}};
    ASSERT_TRUE(run_steps(f.session, f.report));
    EXPECT_EQ(f.report.metrics.at("frames_at_ping"), 812) << name;
  }
}

// orvik gives the focus's rectangle in its menus' 640 x 480 units and the item list in window pixels, where
// the pointer moves: the listed item places the pointer, a same-named item of another menu does not.
TEST(ControlChannelStage, ThePointerGoesToTheFocusedItemOfTheItemList) {
  Play play;
  play.focused = Json{{"menu", "class"}, {"item", "choose_class"}, {"rect", Json{56, 124, 260, 24}}};
  const auto item = [](std::string menu, Json rect) {
    return Json{{"menu", std::move(menu)}, {"name", "choose_class"}, {"text", "Choose Class"}, {"rect", std::move(rect)}};
  };
  // The main menu's item comes first, so a match by name alone would click at 5,5, and the focus's
  // own rectangle would give 186,136. The class menu's item gives 244 + 390 / 2 = 439 and 186 + 36
  // / 2 = 204.
  play.items = Json{item("main", Json{0, 0, 10, 10}), item("class", Json{244, 186, 390, 36})};
  Fixture f{play};
  const auto steps = run_steps(f.session, f.report);
  ASSERT_TRUE(steps) << steps.error().message;
  EXPECT_EQ(f.program.requests()[18], (Json{{"cmd", "mouse"}, {"id", 19}, {"x", 439.0}, {"y", 204.0}}));
  EXPECT_EQ(f.report.notes, Words{"clicked choose_class at 439,204"});
}

TEST(ControlChannelStage, AConsoleUnderTheKeysOtherName) {
  Play play;
  play.console_key = "grave";
  Fixture f{play};
  ASSERT_TRUE(run_steps(f.session, f.report));
  const Words words = f.words();
  // The tap under the first name changes nothing, so its wait fails, and only then is the second
  // name tried.
  EXPECT_EQ(Words(words.begin(), words.begin() + 5), (Words{"ping", "key backquote tap", "wait", "key grave tap", "wait"}));
}

TEST(ControlChannelStage, WhatEndsTheChecks) {
  struct Case {
    std::string label;
    Play play;
    // Only the start of the message is compared, since some reasons go on with the rest of the
    // document that was seen.
    std::string reason_start;
    // Whether the run got far enough to record player_entities, which tells a failure before the
    // entities were counted from one after it.
    bool player_metric;
  };
  Play no_list;
  // The count of 4 satisfies the wait on entities.count, so the steps go on to the list, whose
  // length is what is measured.
  no_list.entities = Json{{"count", 4}};
  Play few_clients;
  few_clients.server = Json{{"clients", Json{{"clients", Json{1}}}}};
  Play five_numbers;
  five_numbers.focused = Json{{"item", "Axis"}, {"rect", Json{1, 2, 3, 4, 5}}};
  Play no_item;
  // The rectangle is good here, so it is the empty text alone that makes this no item to click.
  no_item.focused = Json{{"item", ""}, {"rect", Json{1, 2, 3, 4}}};
  Play no_scoreboard;
  no_scoreboard.scoreboard_arrives = false;
  Play no_console;
  no_console.console_key = "f1";
  const Case cases[] = {
      {"a list that is missing counts as none", no_list, "0 entities, want 4", false},
      {"too few clients on the listen server", few_clients,
       R"(1 clients in state.server, want 4: {"clients":{"clients":[1]}})", true},
      {"a rectangle of five numbers", five_numbers, R"(no focused menu item to click: {"focused":{"item":"Axis","rect":[1,2,3,4,5]})",
       true},
      {"an empty item text", no_item, "no focused menu item to click: ", true},
      {"a scoreboard that never comes", no_scoreboard,
       R"(the scoreboard did not arrive: not within 20 s; observed {"scoreboard.rows.0":null})", true},
      {"a console that opens under neither name", no_console,
       R"(the console did not open: not within 10 s; observed {"console.open":false})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f{c.play};
    const auto steps = run_steps(f.session, f.report);
    ASSERT_FALSE(steps);
    EXPECT_TRUE(steps.error().message.starts_with(c.reason_start)) << steps.error().message;
    EXPECT_EQ(f.report.metrics.contains("player_entities"), c.player_metric);
    // The held key is released even though the wait for the rows failed, so the client is not left
    // with the scoreboard key down.
    if (!c.play.scoreboard_arrives) {
      EXPECT_EQ(f.words().back(), "key +scores up");
    }
  }
}

TEST(ControlChannelStage, CountPlayers) {
  // Only the first and the last count: case and trailing spaces matter, a number is no kind, a
  // bare string is no object, and the last shows that an origin is not needed.
  const std::vector<Json> entities = {player(), player("Player"), player("player "), Json{{"kind", 1}}, Json("player"),
                                      Json{{"kind", "player"}}};
  EXPECT_EQ(count_players(entities), 2u);
  EXPECT_EQ(count_players({}), 0u);
}

TEST(ControlChannelStage, TheVerdictAfterTheQuit) {
  struct Case {
    std::string label;
    util::Result<void> steps;
    control::ExitOutcome exit;
    Status status;
    std::optional<std::string> reason;
  };
  // The killed cases carry code 0, so the verdict there can come only from exited being false.
  const Case cases[] = {
      {"all well", {}, {.exited = true, .code = 0}, Status::Passed, std::nullopt},
      {"a failed step wins over a killed client", util::fail("four players did not arrive"), {.exited = false, .code = 0},
       Status::Failed, "four players did not arrive"},
      {"killed", {}, {.exited = false, .code = 0}, Status::Failed, "the client did not quit and was killed"},
      {"a non-zero exit", {}, {.exited = true, .code = 3}, Status::Failed, "the client exited 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts as passed because settle only ever changes a report for a problem; the first case
    // must come out untouched.
    StageReport report = StageReport::make("control-channel", Status::Passed);
    settle(report, c.steps, c.exit);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
  }
}

// The stage in a child process whose environment points it at the fake client program.
StageReport run_stage(const testkit::ChildEnv& env, const StageCtx& ctx) {
  return stage_testing::run_stage_in_child(run, env, ctx);
}

testkit::FakeControl fake(std::string mode) {
  testkit::FakeControl control;
  control.mode = std::move(mode);
  return control;
}

TEST(ControlChannelStage, WhatTheStageNeedsBeforeItStarts) {
  const testkit::TempDir dir;
  dir.mkdir("install");
  testkit::ChildEnv no_client;
  // Takes the variable out of the child's environment, so a client set on the machine running the
  // tests cannot satisfy the check.
  no_client.unset = {"ORVIK_CLIENT"};
  struct Case {
    std::string label;
    testkit::ChildEnv env;
    std::optional<std::filesystem::path> install;
    std::string reason;
  };
  // No case has a client program, so the first two rows also show that the install is looked at
  // before the client.
  const Case cases[] = {
      {"no install", no_client, std::nullopt, "no install"},
      {"a missing install folder", no_client, dir / "missing", "install not found"},
      {"no client program", no_client, dir / "install", "no client binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StageReport report = run_stage(c.env, StageCtx{.stage_dir = dir / "stage", .install = c.install});
    EXPECT_EQ(report.name, "control-channel");
    EXPECT_EQ(report.status, Status::Skipped);
    EXPECT_EQ(report.reason, c.reason);
  }
}

TEST(ControlChannelStage, TheDisplayCheckComesFirst) {
  struct Case {
    std::string out;
    int exit_code;
    Status status;
    std::string reason;
  };
  // Both cases exit with 1, so the output decides: once the surrounding blanks are trimmed, a text
  // about no display skips the stage, while anything else is a failure.
  const Case cases[] = {
      {"\n  no display: the X server refused\n", 1, Status::Skipped, "no display: the X server refused"},
      {"vulkan: no device\n", 1, Status::Failed, "orvik --list-display-modes failed: vulkan: no device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const testkit::TempDir dir;
    dir.mkdir("install");
    testkit::FakeControl control = fake("exit 9");
    control.display_modes_out = c.out;
    control.display_modes_exit = c.exit_code;
    const StageReport report = run_stage(testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control),
                                         StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    // The client was never launched under control.
    EXPECT_FALSE(std::filesystem::exists(testkit::fake_orvik_dir(dir) / "args.txt"));
  }
}

TEST(ControlChannelStage, TheClientIsLaunchedOnItsListenServerAndToldToQuit) {
  {
    const testkit::TempDir dir;
    dir.mkdir("install");
    const StageReport report = run_stage(testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, fake("exit 1")),
                                         StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, "the client exited exit code: 1 before opening its control channel (see " +
                                 (dir / "stage/control").string() + "/client.log)");
  }
  {
    // A client that answers every request with a bare ok reports no entities: the steps end there, and the
    // client is still told to quit.
    const testkit::TempDir dir;
    dir.mkdir("install");
    const StageReport report = run_stage(testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, fake("listen")),
                                         StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
    EXPECT_EQ(report.status, Status::Failed);
    // The bare ok also passes for the waits, the one for four entities included, so it is the
    // count of the list that ends the steps.
    EXPECT_EQ(report.reason, "0 entities, want 4");
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_TRUE(report.notes[0].starts_with("channel 127.0.0.1:")) << report.notes[0];
    EXPECT_EQ(report.metrics.at("frames_at_ping"), 0);
    const auto args = testkit::read_text(testkit::fake_orvik_dir(dir) / "args.txt");
    // The arguments stand one to a line, and the newlines at both ends make the match cover whole
    // arguments in this order. The server starts with 0 bots because the stage adds them later
    // through the console.
    EXPECT_NE(args.find("\n--no-sound\n--listen\n--bots\n0\n--duration\n300\n--control\n0\n"), std::string::npos) << args;
  }
}

}  // namespace
}  // namespace harness::control_channel
