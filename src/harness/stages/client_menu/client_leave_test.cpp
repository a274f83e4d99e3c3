/*
 * Drives the leave stage from its launched client to its verdict against a scripted client, and
 * checks its pure helpers on tables of cases. LeavePaths turns clicks, key binds and captures into
 * changes of one shared state document; LeaveRun joins it to a StepClient in a temporary folder
 * and puts recorders in place of the two ways to end the client. A test sets both up before play,
 * because play moves the session into the stage. Afterwards it reads the report, the recorded ends
 * and the run record on disk.
 */
#include "harness/stages/client_menu/client_leave.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/stages/common/testing/step_client.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

namespace harness::client_leave {
namespace {

using Json = nlohmann::json;
using stage_testing::menu_item;
using stage_testing::StepClient;

TEST(LeaveLitShare, APixelIsLitAboveASumOf24) {
  struct Case {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width;
    double share;
  };
  // Three bytes make a pixel. 8 + 8 + 8 is exactly 24 and stays dark, one more is lit. In the row
  // of four the red 255 and the blue 25 count, so 2 / 4 = 0.5, which a double holds exactly and
  // EXPECT_EQ can compare.
  const Case cases[] = {
      {{8, 8, 8}, 1, 0.0},
      {{8, 8, 9}, 1, 1.0},
      {{0, 0, 0, 255, 0, 0, 0, 0, 25, 0, 0, 0}, 4, 0.5},
      {{}, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Width 0 goes with height 0: a picture without pixels, whose share must be 0 and not the
    // result of 0 / 0.
    EXPECT_EQ(lit_share({c.width, c.width == 0 ? 0u : 1u, c.pixels}), c.share);
  }
}

// A picture of 100 x 20 pixels of which the first `lit` in a hundred are lit and the rest nearly black, in
// varied colours so that the file keeps the size of a real capture.
std::vector<std::uint8_t> picture(std::uint32_t lit) {
  testkit::DecodedPng png{100, 20, {}};
  // A fixed start value gives the same picture on each run; the unsigned product below wraps
  // around, which is well defined.
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    seed = seed * 1103515245 + 12345;
    // At most 7, so a dark pixel adds up to no more than 7 + 7 + 3 = 17 and stays under the limit
    // of 24.
    const auto noise = static_cast<std::uint8_t>((seed >> 16) % 8);
    // The picture is 100 wide, so i % 100 is the column and `lit` counts lit columns: 1 gives 20
    // of 2000 pixels, a share of 0.010. The red of a lit pixel lies between 60 and 209, above the
    // limit alone and within a byte.
    const auto base = static_cast<std::uint8_t>(i % 100 < lit ? 60 + (seed >> 8) % 150 : noise);
    png.rgba.insert(png.rgba.end(), {base, static_cast<std::uint8_t>(noise), static_cast<std::uint8_t>(noise / 2), 255});
  }
  return testkit::encode_png(png);
}

// The stock front end and match as the leave stage walks them, each item at a place of its own.
struct LeavePaths {
  // False leaves the player unspawned and dead after the class pick, so the spawn step runs out of
  // time.
  bool spawns = true;
  std::uint32_t home_lit = 100;   // of 100 pixels
  // True answers the button release on the quit popup with a connection error, as a client that is
  // already ending would.
  bool quit_closes_channel = false;

  // The callbacks keep `this` and a reference to `c`, so both must outlive the stage's run.
  void play(StepClient& c) {
    Json items = Json::array();
    double x = 0;
    for (const auto& [menu, name, text] : std::initializer_list<std::array<const char*, 3>>{
             {"main", "start_new_server", "Start New Server"}, {"createserver", "start", "Start"},
             {"team_marinesopfor", "auto_assign", "Auto-Assign"}, {"changeclass", "class_assault", "Assault"},
             {"ingame", "leave", "Leave Game"}, {"popup_leavegame", "leave_yes", "Yes"}, {"main", "quit", "Quit"},
             {"quit_popmenu", "quit_yes", "Yes"}}) {
      items.push_back(menu_item(menu, name, text, x, 0));
      x += 20;
    }
    // The items stay the same for the whole run; the clicks below change only which menus are open
    // and the client, net and player state.
    c.client.document = Json{{"client", Json{{"gpu_health", Json{{"errors", Json::array()}}}, {"in_world", false}}},
                             {"console", Json{{"open", false}, {"lines", Json::array()}}},
                             {"menu", Json{{"open", Json::array({"main"})}, {"items", items}}},
                             {"net", nullptr},
                             {"player", Json{{"alive", false}}}};
    c.on_click = [this](std::string_view item, Json& doc) {
      // Stays valid while other members of the document are replaced, since a json object does not
      // move its remaining members.
      Json& open = doc["menu"]["open"];
      if (item == "start_new_server") open = Json::array({"main", "createserver"});
      if (item == "start") {
        open = Json::array({"team_marinesopfor"});
        doc["client"]["in_world"] = true;
        doc["net"] = Json{{"spawned", false}};
      }
      if (item == "auto_assign") open = Json::array({"changeclass"});
      if (item == "class_assault") {
        open = Json::array();
        // "net" is an object by now: the click on "start" made it one, with "spawned" false.
        doc["net"]["spawned"] = spawns;
        doc["player"]["alive"] = spawns;
      }
      if (item == "leave") open = Json::array({"ingame", "popup_leavegame"});
      if (item == "leave_yes") {
        // The three things a finished leave must show: the main menu open, no world and no
        // connection.
        open = Json::array({"main"});
        doc["client"]["in_world"] = false;
        doc["net"] = nullptr;
      }
      if (item == "quit") open = Json::array({"main", "quit_popmenu"});
    };
    // Captures go where the client keeps them, the session's folder (read before the stage takes the session).
    c.on_request = [this, &c, shots = c.session.folder()](const Json& request, Json& doc) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      // The in-game menu opens on the key bind, not on a click, so it is handled here and not in
      // on_click.
      if (cmd == "key" && request.value("bind", "") == "togglemenu") doc["menu"]["open"] = Json::array({"ingame"});
      if (cmd == "capture") {
        // The counter gives each capture a file of its own, so the in-game and the home picture do
        // not overwrite each other.
        const auto file = shots / fmt::format("shot-{}.png", c.captures++);
        const std::vector<std::uint8_t> bytes = picture(home_lit);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Json{{"path", file.string()}};
      }
      const Json& open = doc["menu"]["open"];
      // Only a release with the quit popup on top fails; earlier clicks go through. The empty
      // check must come before back(), which is undefined on an empty array.
      if (quit_closes_channel && cmd == "button" && !open.empty() && open.back() == "quit_popmenu" &&
          request.value("action", "") == "up") {
        return Json{{"error", "Connection reset by peer"}, {"ok", false}};
      }
      return std::nullopt;
    };
  }
};

// The order of the members matters: `dir` is built before the client whose folder lies in it, and
// is destroyed after it.
struct LeaveRun {
  testkit::TempDir dir;
  StepClient c{dir / "control"};
  std::vector<std::string> ends;
  control::ExitOutcome exit{.exited = true, .code = 0};

  // Good for one call: the scripts are installed first, since they read the session's folder, and
  // then the session is moved away.
  StageReport play(LeavePaths& paths) {
    paths.play(c);
    const ClientEnd end{
        .wait_exit = [this](control::ControlSession&&, std::chrono::nanoseconds) {
          ends.emplace_back("wait");
          return exit;
        },
        .quit = [this](control::ControlSession&&, std::chrono::nanoseconds) {
          ends.emplace_back("quit");
          return control::ExitOutcome{.exited = true, .code = 0};
        },
    };
    return run_session(std::move(c.session), end);
  }
  Json record() const {
    return Json::parse(testkit::read_text(dir / "control/control-run.json"));
  }
};

TEST(LeaveStage, LeavingAndQuittingPass) {
  LeaveRun leave;
  LeavePaths paths;
  const StageReport report = leave.play(paths);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.notes, (std::vector<std::string>{std::string(kPassedNote)}));
  EXPECT_EQ(report.files, (std::vector<std::string>{"control/control-run.json", "control/ingame.png", "control/home.png"}));
  // With home_lit at 100 each column is lit, hence exactly 1.0.
  EXPECT_EQ(report.metrics.at("home.lit_fraction"), 1.0);
  // After a successful Quit click the stage only waits; asking the client to quit as well would
  // show up here as a second entry.
  EXPECT_EQ(leave.ends, (std::vector<std::string>{"wait"}));
  const Json record = leave.record();
  EXPECT_EQ(record["quit"], true);
  std::vector<std::string> names;
  for (const Json& step : record["steps"]) names.push_back(step["step"]);
  EXPECT_EQ(names, (std::vector<std::string>{"stock menu spawn", "ingame", "click=Leave Game", "menu=popup_leavegame:5",
                                             "home=20", "shot=home", "click=Quit"}));
  // Index 5 is "shot=home" in the list of names above.
  EXPECT_EQ(record["steps"][5]["lit_fraction"], 1.0);
}

TEST(LeaveStage, WhatEndsTheRunAndHowTheClientIsEnded) {
  struct Case {
    std::string label;
    LeavePaths paths;
    control::ExitOutcome exit;
    std::string reason;  // its start
    std::vector<std::string> ends;
    bool quit;
  };
  // A failed spawn stops before the Quit click, so the client has to be asked to quit. A black
  // home screen does not stop the run: Quit is still clicked and the client still exits, and only
  // the verdict fails. A client that does not exit, or exits with 3, leaves "quit" false in the
  // record. An empty reason marks a run that must pass.
  const Case cases[] = {
      {"no spawn", {.spawns = false}, {true, 0}, "stock menu spawn: the player did not spawn: not within 120 s; observed",
       {"quit"}, false},
      {"a black home screen", {.home_lit = 1}, {true, 0}, "the screen after leaving is black (lit 0.010)", {"wait"}, true},
      {"a slow exit", {}, {false, 0}, "Quit never reached the exit", {"wait"}, false},
      {"an exit code", {}, {true, 3}, "Quit never reached the exit", {"wait"}, false},
      {"quit closes the channel", {.quit_closes_channel = true}, {true, 0}, "", {"wait"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LeaveRun leave;
    leave.exit = c.exit;
    LeavePaths paths = c.paths;
    const StageReport report = leave.play(paths);
    if (c.reason.empty()) {
      EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
    } else {
      EXPECT_EQ(report.status, Status::Failed);
      // Only the start is compared, because a failed wait goes on with the state it observed.
      EXPECT_TRUE(report.reason.value_or("").starts_with(c.reason)) << report.reason.value_or("");
    }
    EXPECT_EQ(leave.ends, c.ends);
    EXPECT_EQ(leave.record()["quit"], c.quit);
  }
}

// The empty ClientEnd is part of the check: calling one of its functions would throw
// std::bad_function_call, so without a session neither may be used.
TEST(LeaveStage, ALaunchThatFailsIsTheReason) {
  const StageReport report = run_session(util::fail("the client exited exit code: 1 before opening its control channel"),
                                         ClientEnd{});
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "the client exited exit code: 1 before opening its control channel");
  EXPECT_TRUE(report.files.empty());
}

}  // namespace
}  // namespace harness::client_leave

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

TEST(SelectionHelpers, MissingStepsKeepTheExpectedOrder) {
  const std::string_view expected[] = {"main menu", "leave", "click=Quit"};
  struct Case {
    std::string_view name;
    json steps;
    Texts missing;
  };
  // Only an object whose "step" is exactly the expected text counts. The number 3, the bare text,
  // the record with "name" and the capital L of "Leave" therefore leave all three names missing.
  const Case cases[] = {
      {"no steps", json::array(), {"main menu", "leave", "click=Quit"}},
      {"no array", json(nullptr), {"main menu", "leave", "click=Quit"}},
      {"one recorded",
       json::array({{{"step", "leave"}, {"ok", true}}}),
       {"main menu", "click=Quit"}},
      {"a step that is no text or no object does not count",
       json::array({{{"step", 3}}, json("main menu"), {{"name", "click=Quit"}}, {{"step", "Leave"}}}),
       {"main menu", "leave", "click=Quit"}},
      {"all recorded, any order",
       json::array({{{"step", "click=Quit"}}, {{"step", "main menu"}}, {{"step", "leave"}}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_leave::missing_steps(expected, c.steps), c.missing);
  }
}

TEST(SelectionHelpers, ClickQuitKnowsTheClosedChannelErrors) {
  struct Case {
    std::string error;
    bool closed;
  };
  // The mixed and upper case texts show that case is ignored, and "connection aborted" matches
  // through the shorter "connection abort". A refused connection and a timeout say nothing of a
  // client that ended after the click, so they stay errors.
  const Case cases[] = {
      {"key: the channel closed", true},
      {"Connection Reset by peer", true},
      {"write: BROKEN PIPE", true},
      {"recv: connection aborted", true},
      {"timed out after 5 s", false},
      {"", false},
      // The system's own texts of a channel that ended, as a read or a write of the socket words them.
      {std::generic_category().message(ECONNABORTED), true},
      {std::generic_category().message(ECONNRESET), true},
      {std::generic_category().message(EPIPE), true},
      {"the channel at 127.0.0.1:5 did not answer: " + std::generic_category().message(ECONNREFUSED), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(client_leave::click_quit(c.error), c.closed);
  }
}

}  // namespace
}  // namespace harness::selection_helpers
