// The top-menu checks, the menu and weapon waits, and the in-game menu's helpers against the fake client.
#include "harness/stages/client_menu/client_ingame_menu.h"

#include <fstream>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"

#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_ingame_menu {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

// Serves a fixed state document. Nothing in these tests changes it, so a wait either holds at once
// or runs to its limit.
struct Fixture : control::testing::ConsoleFixture {
  explicit Fixture(Json document) : ConsoleFixture({}, std::move(document)) {}
};

using control::testing::error_of;

TEST(IngameMenu, TheTopMenuWaitComparesTheLastEntryIgnoringCase) {
  struct Case {
    Json open;
    std::string_view wanted;
    std::string outcome;
  };
  // In the second case changeclass is open but quickmessage lies above it, so the wait fails: only
  // the last entry counts. An empty name asks for no open menu at all, which an empty list meets.
  const Case cases[] = {
      {Json{"main", "ChangeClass"}, "changeclass", "ok"},
      {Json{"changeclass", "quickmessage"}, "changeclass",
       "changeclass was not the top menu within 5 s; open [\"changeclass\",\"quickmessage\"]"},
      {Json::array(), "", "ok"},
      {Json::array(), "main_text", "main_text was not the top menu within 5 s; open []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.dump());
    Fixture f(Json{{"menu", Json{{"open", c.open}}}});
    EXPECT_EQ(error_of(stages::wait_top_menu(f.session, c.wanted, 5s)), c.outcome);
  }
}

TEST(IngameMenu, TheWeaponMustBeginWithThePrefixByteForByte) {
  struct Case {
    Json weapon;
    std::string_view prefix;
    std::string outcome;
  };
  // "P90_mp" is refused for its case alone. The last row has a quote and a backslash in the
  // prefix, to pin down that the message escapes them.
  const Case cases[] = {
      {"p90_mp", "p90", "ok"},
      {"P90_mp", "p90", "the weapon is String(\"P90_mp\"), not one beginning \"p90\""},
      {nullptr, "p90", "the weapon is Null, not one beginning \"p90\""},
      {5, "mp5", "the weapon is Number(5), not one beginning \"mp5\""},
      {"m16", "m\"1\\", "the weapon is String(\"m16\"), not one beginning \"m\\\"1\\\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon.dump());
    Json player = Json::object();
    // The null case leaves the key out of the document, so the row also shows that a missing
    // weapon is reported as Null.
    if (!c.weapon.is_null()) player["weapon"] = c.weapon;
    Fixture f(Json{{"player", player}});
    EXPECT_EQ(error_of(client_custom_class::wait_weapon(f.session, c.prefix, 5s)), c.outcome);
  }
}

TEST(IngameMenu, HelpersNameWhatDidNotHappen) {
  // The menu key has no effect on this document, so the list stays empty and `open_menu` has to
  // time out. Only the start of the message is compared, because the observed values follow it.
  Fixture closed(Json{{"menu", Json{{"open", Json::array()}}}});
  const std::string opened = error_of(open_menu(closed.session));
  EXPECT_TRUE(opened.starts_with("the in-game menu did not open on the menu key: not within 5 s")) << opened;
  Fixture open(Json{{"menu", Json{{"open", Json{"ingame"}}}}});
  const std::string still = error_of(wait_no_menu(open.session, "Escape did not close the in-game menu"));
  EXPECT_TRUE(still.starts_with("Escape did not close the in-game menu: not within 5 s")) << still;
  // The same document already has a menu open, so `open_menu` succeeds whatever the key did.
  EXPECT_TRUE(open_menu(open.session));
}

// The stock menus of a listen-server match as far as the steps walk them: clicks land on the item under
// the pointer, the menu key opens the in-game menu and Escape closes every menu.
struct MenuMatch {
  // When true, the first team menu also lists Spectator, which `create_server` must refuse.
  bool first_team_offers_spectator = false;
  // The path returned for every capture request, whichever shot is being taken.
  std::filesystem::path shot;
  // The last position sent with a mouse request; a button release is resolved against it.
  Json pointer = Json{0, 0};
  // Set by the first class pick. From then on the team menu shows its mid-match items.
  bool joined = false;

  // Stacks the items downwards as rows 20 high. The third one gets the rect [0, 40, 100, 20], so a
  // click at its centre has y 50.
  static Json items_of(std::string_view menu, std::initializer_list<std::string_view> texts) {
    Json items = Json::array();
    double y = 0;
    for (const std::string_view text : texts) {
      items.push_back(Json{{"menu", menu}, {"name", ""}, {"text", text}, {"visible", true}, {"decoration", false},
                           {"rect", Json{0, y, 100, 20}}});
      y += 20;
    }
    return items;
  }

  void show(Json& d, std::string_view menu) {
    // Replaces the whole list, so this fake never has more than one menu open. An empty list comes
    // only from Escape, a class pick or the start document.
    d["menu"]["open"] = Json::array({menu});
    if (menu == "main_text") d["menu"]["items"] = items_of(menu, {"Start New Server"});
    if (menu == "createserver") d["menu"]["items"] = items_of(menu, {"Start"});
    if (menu == "changeclass") {
      d["menu"]["items"] = items_of(menu, {"Assault", "Spec Ops", "Heavy Gunner", "Demolitions", "Sniper"});
    }
    if (menu == "ingame") {
      d["menu"]["items"] =
          items_of(menu, {"Choose Class", "Change Team", "Controls", "Options", "Call Vote", "Mute Players", "Leave Game"});
    }
    // `joined` chooses between the two forms of the team menu. Before joining, the spectator flag
    // decides whether the extra item is there.
    if (menu == "team_marinesopfor" && !joined) {
      d["menu"]["items"] = first_team_offers_spectator
                               ? items_of(menu, {"OpFor", "Marines", "Auto-Assign", "Controls", "Options", "Leave Game", "Spectator"})
                               : items_of(menu, {"OpFor", "Marines", "Auto-Assign", "Controls", "Options", "Leave Game"});
    } else if (menu == "team_marinesopfor") {
      d["menu"]["items"] = items_of(menu, {"Marines", "Auto-Assign", "Spectator"});
    }
  }

  // Changes the state document `d` as the game would. Only a capture gets its reply from here;
  // other requests return nullopt.
  std::optional<Json> on_request(const Json& request, Json& d) {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "capture") return Json{{"path", shot.string()}};
    // A mouse request without a position leaves the pointer where it was.
    if (cmd == "mouse" && request.contains("x")) pointer = Json{request["x"], request["y"]};
    if (cmd == "key" && request.value("bind", "") == "togglemenu") show(d, "ingame");
    if (cmd == "key" && request.value("name", "") == "escape") d["menu"]["open"] = Json::array();
    // A click acts on the release only, so a press followed by a release counts once.
    if (cmd != "button" || request.value("action", "") != "up") return std::nullopt;
    const Json open = d["menu"]["open"];
    // Escape empties the open list but leaves the old items in the document. With no menu open
    // `top` is empty and matches none of them, so a click on a closed menu does nothing.
    const std::string top = open.empty() ? "" : open.back().get<std::string>();
    std::string text;
    for (const Json& entry : d["menu"]["items"]) {
      const Json& rect = entry["rect"];
      // Only the height is compared, as the items form one column. Both edges are included and the
      // first hit wins: y 20 belongs to the first row, y 30 to the second.
      if (entry["menu"] == top && pointer[1].get<double>() >= rect[1].get<double>() &&
          pointer[1].get<double>() <= rect[1].get<double>() + rect[3].get<double>()) {
        text = entry["text"].get<std::string>();
        break;
      }
    }
    // Whole labels are compared, so "Start New Server" does not also count as "Start". A click
    // that hit nothing leaves `text` empty and matches no branch.
    if (text == "Start New Server") show(d, "createserver");
    if (text == "Start") show(d, "team_marinesopfor");
    // Picking a team always leads on to the class menu, before joining and in mid-match alike. The
    // numbers are the ones the steps wait for: 1 for OpFor, 2 for Marines.
    if (text == "OpFor" || text == "Marines") {
      d["player"]["team"] = text == "OpFor" ? 1 : 2;
      show(d, "changeclass");
    }
    if (text == "Choose Class") show(d, "changeclass");
    if (text == "Change Team") show(d, "team_marinesopfor");
    // The spawn is immediate, on the first pick and on every later one. The weapon names carry a
    // "_mp" ending because the steps compare prefixes only.
    if (text == "Assault" || text == "Spec Ops") {
      joined = true;
      d["menu"]["open"] = Json::array();
      d["net"]["spawned"] = true;
      d["player"]["alive"] = true;
      d["player"]["weapon"] = text == "Assault" ? "m16_gl_mp" : "mp5_mp";
    }
    return std::nullopt;
  }
};

// Member order matters. The session uses the program's address, the folder and the clock, so it is
// declared last: built after them and destroyed before them. The constructor body runs once the
// session has connected, so the document and the hook are set up for a live connection.
struct MatchFixture {
  explicit MatchFixture(bool spectator_first) {
    match.first_team_offers_spectator = spectator_first;
    match.shot = dir.path() / "shot.png";
    // The content is not an image. These tests check that the shots exist, not what they show.
    std::ofstream(match.shot) << std::string(2048, 'x');
    client.document = Json{{"menu", Json{{"open", Json::array()}}}, {"player", Json::object()}, {"net", Json::object()}};
    match.show(client.document, "main_text");
    client.hook = control::testing::console_hook({.next = [this](const Json& r, Json& d) { return match.on_request(r, d); }});
  }
  MenuMatch match;
  // The session takes its time from this clock instead of the system's.
  platform::SteppingClock clock{1s};
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));
};

TEST(IngameMenu, TheStepsWalkTheStockMenusOfAMatch) {
  MatchFixture f(false);
  ASSERT_EQ(error_of(run_steps(f.session)), "ok");
  std::vector<std::string> names;
  // The session records one entry for each step, so the names prove both that all six ran and in
  // which order.
  for (const Json& step : f.session.steps()) names.push_back(step["step"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"create server", "initial team and class", "Escape closes the in-game menu",
                                             "Escape closes the class menu", "class pick returns to the game",
                                             "team and class change"}));
  for (const char* shot : {"team_pre", "class_pre", "escape_menu", "class_in", "change_team", "changed"}) {
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / (std::string(shot) + ".png"))) << shot;
  }
}

TEST(IngameMenu, TheFirstTeamMenuMustNotOfferSpectator) {
  MatchFixture f(true);
  EXPECT_EQ(error_of(run_steps(f.session)),
            "create server: team_marinesopfor: unexpected Spectator; open [\"team_marinesopfor\"]");
  // A single entry shows that the first failure stopped the run: the five later steps were never
  // begun.
  ASSERT_EQ(f.session.steps().size(), 1u);
  EXPECT_EQ(f.session.steps()[0]["ok"], false);
}

TEST(IngameMenu, TheStageListsItsRunAndTheShotsItTook) {
  {
    // Every step passes, but the fake reports no GPU health: the run's report is what fails.
    MatchFixture f(false);
    // Copied before the session is moved into `finish`, to look into the folder afterwards.
    const std::filesystem::path folder = f.dir.path();
    const StageReport report = finish(std::move(f.session), folder);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, "the run's report could not be read: the state document has no client.gpu_health: null");
    EXPECT_EQ(report.files, (std::vector<std::string>{"control/control-run.json", "control/team_pre.png",
                                                      "control/class_pre.png", "control/escape_menu.png",
                                                      "control/class_in.png", "control/change_team.png",
                                                      "control/changed.png"}));
    // The run file is written and listed even though reading the report failed.
    EXPECT_TRUE(std::filesystem::exists(folder / "control-run.json"));
  }
  {
    MatchFixture f(true);
    const StageReport report = finish(std::move(f.session), f.dir.path());
    EXPECT_EQ(report.reason, "create server: team_marinesopfor: unexpected Spectator; open [\"team_marinesopfor\"]");
    // The item check comes before the team_pre capture, so no shot was taken. The fixture's own
    // shot.png is in the same folder but is not listed, because `finish` looks for fixed names.
    EXPECT_EQ(report.files, std::vector<std::string>{"control/control-run.json"});
  }
}

}  // namespace
}  // namespace harness::client_ingame_menu
