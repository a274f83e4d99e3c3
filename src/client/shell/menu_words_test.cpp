/*
 * Runs the shell's menu words against a test shell and checks what they leave behind: queued
 * requests, dvars, console lines, log warnings and list contents. Words is the common fixture;
 * Recommended adds an install with or without a preset table, and Profiles adds profiles in a
 * temporary directory. Most tests walk a table of cases and build a fresh fixture for each, so
 * that nothing carries over. Where one fixture serves a series of steps, the order of the steps
 * matters.
 */
#include "client/shell/menu_words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/ui/items.h"
#include "client/ui/state.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/shell/testing/browser_shell.h"
#include "client/profile/mpdata.h"
#include "content/game_files.h"
#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"
#include "testkit/preset_tables.h"
#include "testkit/temp_dir.h"

namespace shell {
namespace {

using client::serverlist::BrowserSource;
using client::serverlist::LastRefresh;
using client::serverlist::SortDirection;
using client::serverlist::testing::v4;
using ::testing::ElementsAre;
using testing::BrowserShell;
using Requests = std::vector<ShellRequest>;
using Args = std::vector<std::string>;

// A browser shell with shortcuts for running a word and looking at the menus. The words run on the
// shell's own UI state.
struct Words : BrowserShell {
  bool run(std::string_view word, const Args& args = {}) { return menu_action(env, shell.ui, word, args); }
  // A menu that does not exist counts as not open, so a misspelt name in an expectation of false
  // would pass.
  bool is_open(std::string_view name) const {
    const auto menu = ui::find_menu(shell.ui, name);
    return menu && std::ranges::find(shell.ui.open_stack, *menu) != shell.ui.open_stack.end();
  }
  // Replaces the whole UI state, so it has to come before any menu is opened.
  void with_menus(const std::vector<std::string>& names) {
    std::vector<ui::testing::MenuSpec> specs;
    for (const std::string& name : names) specs.push_back({.name = name});
    shell.ui = ui::build(ui::testing::store_of(specs), 640, 480);
  }
  // The index in the list is the client number. The own client 0 and the empty name of client 1
  // get no row, which leaves row 0 for client 2 and row 1 for client 3.
  void with_players() {
    shell.player_names = {"Me", "", "^1Red", "Blue"};
    shell.own_client = 0;
  }
};

// Keeps the messages of level Warn in their order and drops other levels, so a test can demand an
// exact list while other events are logged alongside.
std::vector<std::string> warnings(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn) out.push_back(e.message);
  }
  return out;
}

TEST(MenuAction, WordsMatchInAnyCaseOthersAreNotTheShells) {
  struct Case {
    const char* word;
    Requests queued;
  };
  const Case cases[] = {
      {"QUIT", {request::Quit{}}},
      {"startSinglePlayer", {request::StartSinglePlayer{}}},
      {"clearMods", {request::VidRestart{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Words w;
    EXPECT_TRUE(w.run(c.word));
    EXPECT_EQ(w.shell.requests, c.queued);
  }
  Words w;
  w.set("fs_game", "mods/x");
  // Words must match whole: "quitnow" only begins like one, and "open" is not in the shell's
  // table.
  EXPECT_FALSE(w.run("quitnow"));
  EXPECT_FALSE(w.run("open", {"main"}));
  EXPECT_TRUE(w.shell.requests.empty());
  // Two runs must leave two requests, which shows that the queue does not drop repeats.
  EXPECT_TRUE(w.run("clearmods"));
  EXPECT_TRUE(w.run("clearmods"));
  EXPECT_EQ(w.dvar("fs_game"), "");
  EXPECT_EQ(w.shell.requests, (Requests{request::VidRestart{}, request::VidRestart{}})) << "every time";

  // The menus reach the words through the shell's UiEnv.
  ui::UiEnv& env = w.env;
  EXPECT_TRUE(env.menu_action(w.shell.ui, "Quit", {}));
  EXPECT_FALSE(env.menu_action(w.shell.ui, "nosuchword", {}));
  EXPECT_EQ(w.shell.requests.back(), ShellRequest(request::Quit{}));
}

TEST(MenuAction, MessagesAndErrorDvars) {
  Words w;
  w.set("com_errorMessage", "Server is full");
  w.set("com_isNotice", "1");
  EXPECT_TRUE(w.run("clearError"));
  EXPECT_TRUE(w.run("playerstart"));
  EXPECT_TRUE(w.run("getautoupdate"));
  EXPECT_EQ(w.dvar("com_errorMessage"), "");
  EXPECT_EQ(w.dvar("com_isNotice"), "0");
  EXPECT_THAT(w.lines(), ElementsAre("unknown UI script playerstart in block",
                                     "getAutoUpdate: not supported (no automatic updater)"));
}

// The argument matches in any case. "x" parses to 0 and "-3.5" to something other than 0, so the
// first is normal and the second inverted. "m_pitch" is an argument the word does not know and
// must leave everything alone.
TEST(MenuAction, UpdateMousePitch) {
  const struct {
    const char* arg;
    const char* pitch;
    const char* expected;
  } cases[] = {{"UI_MOUSEPITCH", "1", "-0.022"}, {"ui_mousePitch", "x", "0.022"}, {"ui_mousePitch", "0", "0.022"},
               {"ui_mousePitch", "-3.5", "-0.022"}, {"m_pitch", "1", "unchanged"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " " + c.pitch);
    Words w;
    w.set("m_pitch", "unchanged");
    w.set("ui_mousePitch", c.pitch);
    // Lowered after the setup, since setting dvars may raise it and hide what the word itself
    // does.
    w.input.config_dirty = false;
    EXPECT_TRUE(w.run("update", {c.arg}));
    EXPECT_EQ(w.dvar("m_pitch"), c.expected);
    EXPECT_EQ(w.input.config_dirty, std::string(c.expected) != "unchanged");
  }
}

// Covers each of the four words, with a match and with a mismatch for two of them. The first case
// has no dvar at all and still opens, because a missing dvar reads as "" and equals the empty test
// value.
TEST(MenuAction, MenusOpenedAndClosedByADvar) {
  struct Case {
    const char* word;
    std::optional<const char*> dvar;  // none: no such dvar
    const char* test;
    bool open_before;
    bool open_after;
  };
  const Case cases[] = {
      {"openmenuondvar", std::nullopt, "", false, true},
      {"openmenuondvar", "Yes", "yes", false, true},
      {"openmenuondvar", "Yes", "yess", false, false},
      {"openMenuOnDvarNot", "Yes", "no", false, true},
      {"openmenuondvarnot", "Yes", "YES", false, false},
      {"closemenuondvar", "1", "1", true, false},
      {"closemenuondvarnot", "Yes", "yes", true, true},
      {"closemenuondvarnot", "Yes", "no", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.dvar.value_or("(none)") + " " + c.test);
    Words w;
    w.with_menus({"main", "popup"});
    // Opened through the UI itself, so the closing cases do not depend on the opening words.
    if (c.open_before) ui::menu_open(w.shell.ui, w.env, "popup");
    if (c.dvar) w.set("ui_test", *c.dvar);
    EXPECT_TRUE(w.run(c.word, {"ui_test", c.test, "popup"}));
    EXPECT_EQ(w.is_open("popup"), c.open_after);
  }
  Words w;
  w.with_menus({"main"});
  EXPECT_TRUE(w.run("closemenuondvar", {"ui_test", "", "nosuchmenu"})) << "a menu that is not there is no fault";
}

// The steps share one fixture, and each expectation builds on the step before: the same column
// again flips the direction, and another column starts ascending. " 2.7 " is read as column 2 and
// so flips it once more. "abc", "-4" and "nan" all read as column 0, so after "abc" has chosen it,
// "0", "-4" and "nan" go on flipping it.
TEST(MenuAction, ServerSortFlipsTheSameColumn) {
  Words w;
  const struct {
    const char* arg;
    std::uint32_t column;
    SortDirection direction;
  } steps[] = {{"2", 2, SortDirection::Ascending},  {"2", 2, SortDirection::Descending}, {" 2.7 ", 2, SortDirection::Ascending},
               {"3", 3, SortDirection::Ascending},  {"abc", 0, SortDirection::Ascending}, {"0", 0, SortDirection::Descending},
               {"-4", 0, SortDirection::Ascending}, {"nan", 0, SortDirection::Descending}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.arg);
    EXPECT_TRUE(w.run("serversort", {s.arg}));
    EXPECT_EQ(w.shell.server_list.sort_key, s.column);
    EXPECT_EQ(w.shell.server_list.sort_direction, s.direction);
  }
}

// The two times on either side of the limit pin down when a refresh stops counting as running:
// between 3 and 5 seconds for the internet source, between 1 and 2 for the local one. In the last
// case the refresh is recent but belongs to a source that is not shown, so it is left alone.
TEST(MenuAction, CloseJoinForgetsOnlyAFreshRefreshOfTheShownSource) {
  struct Case {
    const char* name;
    const char* net_source;
    BrowserSource refreshed;
    std::chrono::milliseconds ago;
    bool forgotten;
  };
  const Case cases[] = {
      {"internet after 3 s", "1", BrowserSource::Internet, std::chrono::seconds(3), true},
      {"internet after 5 s", "1", BrowserSource::Internet, std::chrono::seconds(5), false},
      {"local after 1 s", "0", BrowserSource::Local, std::chrono::seconds(1), true},
      {"local after 2 s", "0", BrowserSource::Local, std::chrono::seconds(2), false},
      {"another source", "2", BrowserSource::Local, std::chrono::seconds(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words w;
    w.set("ui_netSource", c.net_source);
    w.shell.selected_server = v4(10, 0, 0, 5);
    w.shell.server_list.last_refresh = LastRefresh{w.clock.now(), c.refreshed};
    // Time moves only through the fixture's clock, so the cases need no waiting.
    w.clock.advance(c.ago);
    EXPECT_TRUE(w.run("closejoin"));
    EXPECT_EQ(!w.shell.server_list.last_refresh, c.forgotten);
    // The refresh and the selection must go together or stay together.
    EXPECT_EQ(!w.shell.selected_server, c.forgotten);
  }
  // Unlike closejoin, stopRefresh drops the refresh without asking which source is shown:
  // ui_netSource is not set to favourites here.
  Words w;
  w.shell.server_list.last_refresh = LastRefresh{w.clock.now(), BrowserSource::Favorites};
  EXPECT_TRUE(w.run("stopRefresh"));
  EXPECT_FALSE(w.shell.server_list.last_refresh);
}

// Tells the refreshes apart by the one local row put in beforehand. The filter refresh must keep
// it, and the update on the local source must clear it because it starts a new search.
TEST(MenuAction, BrowserRefreshWords) {
  Words w;
  w.localize("EXE_MONTH_ABV_JANUARY", "Jan");
  w.shell.server_list.local_rows = {testing::answered_server("kept", "mp_ruins")};
  EXPECT_TRUE(w.run("refreshFilter"));
  EXPECT_EQ(w.shell.server_list.local_rows.size(), 1u) << "a filter refresh keeps the rows";
  EXPECT_FALSE(w.dvar("ui_lastServerRefresh_0").empty());
  // By two seconds a local refresh no longer counts as running, as the closejoin cases show.
  w.clock.advance(std::chrono::seconds(2));
  EXPECT_TRUE(w.run("updatefilter"));  // the local source refreshes with the flag
  EXPECT_TRUE(w.shell.server_list.local_rows.empty());
  w.set("ui_netSource", "2");
  EXPECT_TRUE(w.run("refreshservers"));
  ASSERT_TRUE(w.shell.server_list.last_refresh);
  EXPECT_EQ(w.shell.server_list.last_refresh->source, BrowserSource::Favorites);
}

// Goes through the words that need a selected server, first without one and then with one. The
// steps build on each other: the favourites grow to two and shrink to one again.
TEST(MenuAction, SelectedServerWords) {
  Words w;
  // Stands in for name resolution, so the test needs no network. Only "box" resolves, and the port
  // it is given passes through into the address.
  w.shell.host_lookup = [](const std::string& host, std::uint16_t port) -> std::expected<std::vector<net::Address>, std::string> {
    if (host == "box") return std::vector{v4(10, 0, 0, 9, port)};
    return std::unexpected(std::string("unknown host"));
  };
  for (const char* word : {"joinserver", "addfavorite", "deletefavorite", "serverstatus"}) {
    EXPECT_TRUE(w.run(word)) << word << " without a selection";
  }
  EXPECT_TRUE(w.shell.requests.empty());
  EXPECT_TRUE(w.shell.server_list.favorites.empty());

  w.shell.selected_server = v4(10, 0, 0, 5, 28961);
  // A leftover row from an earlier answer, which serverStatus must remove before the new answer
  // arrives.
  w.shell.status_rows = {{"a", "b", "c", "d"}};
  EXPECT_TRUE(w.run("JoinServer"));
  EXPECT_EQ(w.shell.requests, (Requests{request::Connect{"10.0.0.5:28961"}}));
  EXPECT_TRUE(w.run("serverStatus"));
  EXPECT_TRUE(w.shell.status_rows.empty());
  ASSERT_TRUE(w.shell.server_list.status_request);
  EXPECT_EQ(w.shell.server_list.status_request->target, v4(10, 0, 0, 5, 28961));
  EXPECT_TRUE(w.run("addFavorite"));
  ASSERT_EQ(w.shell.server_list.favorites.size(), 1u);
  w.set("ui_favoriteAddress", "box:28970");
  EXPECT_TRUE(w.run("createFavorite"));
  ASSERT_EQ(w.shell.server_list.favorites.size(), 2u);
  // createFavorite takes its address from the dvar and not from the selected server, hence the
  // other host and port here.
  EXPECT_EQ(w.shell.server_list.favorites[1].address, v4(10, 0, 0, 9, 28970));
  EXPECT_TRUE(w.run("deleteFavorite"));
  ASSERT_EQ(w.shell.server_list.favorites.size(), 1u);

  w.set("ui_favoriteAddress", "nowhere");
  const auto events = logging::capture_events([&] { EXPECT_TRUE(w.run("createfavorite")); });
  // The reason given by the lookup has to reach the log message, and the list must stay at one
  // entry.
  EXPECT_THAT(warnings(events), ElementsAre("createfavorite: bad address: cannot resolve nowhere: unknown host"));
  EXPECT_EQ(events.front().field("address"), "nowhere");
  EXPECT_EQ(w.shell.server_list.favorites.size(), 1u);
}

// Index 2 of the test table is mp_ruins and 3 is mp_yard, while 4 and 9 lie beyond its end. The
// vote rows are those of with_players: row 1 becomes client 3, row 0 becomes client 2, and rows 2
// and -1 name no one. A case without a valid selection must queue nothing, though the word still
// returns true.
TEST(MenuAction, VotesNeedTheirSelectionsAndPlainNames) {
  struct Case {
    const char* name;
    std::size_t selected_map;
    std::int32_t vote_player;
    std::string word;
    Requests queued;
  };
  const Case cases[] = {
      {"map", 2, 0, "votemap", {request::Command{"callvote map mp_ruins"}}},
      {"map beyond the table", 9, 0, "votemap", {}},
      {"game", 2, 0, "votegame", {request::Command{"callvote g_gametype dm"}}},
      {"type and map", 3, 0, "voteTypeMap", {request::Command{"callvote typemap dm mp_yard"}}},
      {"type and no map", 4, 0, "votetypemap", {}},
      {"kick", 0, 1, "votekick", {request::Command{"callvote clientkick 3"}}},
      {"temp ban", 0, 0, "votetempban", {request::Command{"callvote tempBanClient 2"}}},
      {"kick beyond the rows", 0, 2, "votekick", {}},
      {"kick before the rows", 0, -1, "votekick", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words w;
    w.with_players();
    w.set("ui_netGametypeName", "dm");
    w.shell.tables.selected_map = c.selected_map;
    w.shell.selected_vote_player = c.vote_player;
    EXPECT_TRUE(w.run(c.word));
    EXPECT_EQ(w.shell.requests, c.queued);
  }
  Words w;
  w.shell.tables.game_types.clear();
  EXPECT_TRUE(w.run("votegame"));
  EXPECT_TRUE(w.shell.requests.empty()) << "no game types: no current row";

  // A name of a table from a mod's zone could add commands: it is never put into one.
  Words bad;
  // The semicolon would end the vote command and start a second one. Neither the map word, the
  // game-type word nor the one that uses both may queue anything.
  bad.shell.tables.maps[0].name = "mp_x;quit";
  bad.shell.tables.game_types[0].name = "war;quit";
  bad.shell.tables.selected_map = 0;
  for (const char* word : {"votemap", "votegame", "votetypemap"}) EXPECT_TRUE(bad.run(word)) << word;
  EXPECT_TRUE(bad.shell.requests.empty());
}

// The two fallbacks are independent. Index 7 is outside the map table, so the map becomes mp_ruins
// with a warning while "sd" is kept. With the game types cleared the map is kept and the type
// becomes "war" without a warning.
TEST(MenuAction, StartServerFallsBackToRuinsAndWar) {
  struct Case {
    const char* name;
    std::size_t selected_map;
    bool clear_game_types;
    request::Map queued;
    bool warned;
  };
  const Case cases[] = {
      {"selected map and game type", 3, false, {"mp_yard", "sd", false}, false},
      {"no valid map", 7, false, {"mp_ruins", "sd", false}, true},
      {"no game types", 1, true, {"mp_bravo", "war", false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words w;
    w.set("ui_netGametypeName", "sd");
    w.shell.tables.selected_map = c.selected_map;
    if (c.clear_game_types) w.shell.tables.game_types.clear();
    const auto events = logging::capture_events([&] { EXPECT_TRUE(w.run("startServer")); });
    EXPECT_EQ(w.shell.requests, (Requests{c.queued}));
    if (c.warned) {
      EXPECT_THAT(warnings(events), ElementsAre("startserver: no map selected, using mp_ruins"));
      EXPECT_EQ(events.front().field("sel"), "7");
    } else {
      EXPECT_TRUE(warnings(events).empty());
    }
  }
  // A map that exists but has a name that is not plain must end in the same fallback and the same
  // warning as no map.
  Words bad;
  bad.shell.tables.maps[2].name = "mp_x;quit";
  bad.shell.tables.selected_map = 2;
  const auto events = logging::capture_events([&] { EXPECT_TRUE(bad.run("startserver")); });
  EXPECT_EQ(bad.shell.requests, (Requests{request::Map{"mp_ruins", "war", false}}));
  EXPECT_THAT(warnings(events), ElementsAre("startserver: no map selected, using mp_ruins"));
}

TEST(MenuAction, LoadArenasSelectsTheMapInTheGameTypesList) {
  struct Case {
    const char* gametype;
    std::size_t selected;
    std::size_t expected;
  };
  // dm lists mp_alpha, mp_bravo and mp_ruins.
  const Case cases[] = {{"dm", 2, 2}, {"dm", 3, 0}, {"sd", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gametype) + " " + std::to_string(c.selected));
    Words w;
    w.set("ui_netGametypeName", c.gametype);
    w.shell.tables.selected_map = c.selected;
    EXPECT_TRUE(w.run("loadArenas"));
    EXPECT_EQ(w.shell.tables.selected_map, c.expected);
    // The dvar holds the index in the map table, the same number as the selection.
    EXPECT_EQ(w.dvar("ui_currentMap"), std::to_string(c.expected));
  }
}

// Begins with a real folder that loadMods has to find, then swaps the list by hand for an entry
// the scan is not asked about. That way the checks in runMod are tested apart from the scan.
TEST(MenuAction, ModsAreCheckedWhenTheyRun) {
  testkit::TempDir dir;
  dir.mkdir("mods/good");
  dir.write("mods/good/description.txt", "A good mod");
  Words w;
  w.shell.install_root = dir.path();
  // A row left over from another list; loadMods must bring it back to 0, or the runMod below would
  // find no mod.
  w.shell.selected_mod = 5;
  EXPECT_TRUE(w.run("loadMods"));
  ASSERT_EQ(w.shell.mods.size(), 1u);
  EXPECT_EQ(w.shell.selected_mod, 0);
  EXPECT_TRUE(w.run("runMod"));
  EXPECT_EQ(w.dvar("fs_game"), "mods/good");
  EXPECT_EQ(w.shell.requests, (Requests{request::VidRestart{}}));

  w.shell.requests.clear();
  // With "mods/" in front, this name fails the folder check, so neither the dvar nor the request
  // queue may change.
  w.shell.mods = {{".x", ".x"}};
  w.set("fs_game", "");
  const auto events = logging::capture_events([&] { EXPECT_TRUE(w.run("runmod")); });
  EXPECT_THAT(warnings(events), ElementsAre("runmod: not a valid mod folder name"));
  EXPECT_EQ(events.front().field("game"), "mods/.x");
  EXPECT_EQ(w.dvar("fs_game"), "");
  EXPECT_TRUE(w.shell.requests.empty());
  // The list has one entry, so row 1 is the first one past its end.
  w.shell.selected_mod = 1;
  EXPECT_TRUE(w.run("runmod")) << "a row outside the list";
  EXPECT_TRUE(w.shell.requests.empty());
}

TEST(MenuAction, MutePlayerToggles) {
  Words w;
  w.with_players();  // rows: 2 "Red", 3 "Blue"
  // Row 1 is Blue, client 3. The list must hold the client number and not the row.
  w.shell.selected_mute_player = 1;
  EXPECT_TRUE(w.run("muteplayer"));
  EXPECT_EQ(w.shell.muted_clients, (std::vector<std::uint16_t>{3}));
  EXPECT_TRUE(w.run("muteplayer"));
  EXPECT_TRUE(w.shell.muted_clients.empty());
  // Two players make rows 0 and 1, so row 2 names no one and nothing is muted.
  w.shell.selected_mute_player = 2;
  EXPECT_TRUE(w.run("muteplayer"));
  EXPECT_TRUE(w.shell.muted_clients.empty());
}

// The install has languages 0 and 3. A ui_language of 1 is therefore moved on to 3 by the check,
// and updatelanguage then copies that 3 into loc_language and asks for the restart.
TEST(MenuAction, LanguageWords) {
  Words w;
  w.shell.languages = {0, 3};
  w.set("loc_language", "3");
  EXPECT_TRUE(w.run("getLanguage"));
  EXPECT_EQ(w.dvar("ui_language"), "3");
  EXPECT_EQ(w.dvar("ui_languagechanged"), "0");
  w.set("ui_language", "1");
  EXPECT_TRUE(w.run("verifylanguage"));
  EXPECT_EQ(w.dvar("ui_language"), "3") << "the next language the install has";
  EXPECT_TRUE(w.run("updatelanguage"));
  EXPECT_EQ(w.dvar("loc_language"), "3");
  EXPECT_EQ(w.shell.requests, (Requests{request::VidRestart{}}));
}

// Records the command lines run through the input state's command path.
struct RecordingPath final : input::CommandPath {
  std::vector<std::string> lines;
  void exec_command_text(input::InputState&, std::string_view text, std::optional<std::string_view>, bool) override {
    lines.emplace_back(text);
  }
  void key_event(input::InputState&, std::string_view, bool) override {}
};

// A shell on a small install written to disk. The input state points at this object's own files
// and recording path, so the object must stay where it was built.
struct Recommended : Words {
  testkit::InstallTree tree;
  std::optional<content::Vfs> files;
  RecordingPath path;

  // Without a table the install is complete apart from configure_mp.csv, which gives the "not
  // found" case.
  explicit Recommended(std::optional<std::string> table) {
    testkit::SyntheticInstall install = testkit::standard_install();
    if (table) install.main_files.emplace_back("configure_mp.csv", *table);
    install.write(tree);
    auto opened = content::open_game_files(tree.root(), "");
    EXPECT_TRUE(opened);
    if (opened) files = std::move(*opened);
    input.search_path = files ? &files->mounts : nullptr;
    input.commands = &path;
    // Fixes the adapter name, so the chosen graphics row does not depend on the machine that runs
    // the test.
    shell.adapter_name = std::string(testkit::kLavapipeAdapter);
  }
};

TEST(SetRecommended, PrintsTheChoiceAndSetsItsPairs) {
  Recommended r{std::string(testkit::kPresetTable)};
  EXPECT_TRUE(r.run("setRecommended"));
  ASSERT_GE(r.lines().size(), 3u);
  EXPECT_EQ(r.lines()[0], "========= autoconfigure");
  EXPECT_TRUE(r.lines()[1].starts_with("configure_mp.csv: using CPU configuration "));
  EXPECT_EQ(r.lines()[2], "configure_mp.csv: using GPU configuration \"llvmpipe\"");
  // Four commands are recorded in all, and only the last two are compared by their text. For the
  // processor line above, only the beginning is checked.
  ASSERT_EQ(r.path.lines.size(), 4u);
  EXPECT_THAT(std::vector(r.path.lines.end() - 2, r.path.lines.end()),
              ElementsAre("seta r_picmip \"2\"", "seta r_glow \"0\""));
}

// Three ways to fail: no table in the install, a shell set up without an install, and a table
// whose only gpu row is "radeon" while the adapter is llvmpipe. Each prints its heading and one
// reason, and where commands are recorded, none may appear.
TEST(SetRecommended, FailuresApplyNothing) {
  Recommended missing{std::nullopt};
  EXPECT_TRUE(missing.run("setrecommended"));
  EXPECT_THAT(missing.lines(), ElementsAre("========= autoconfigure", "configure_mp.csv: not found"));
  EXPECT_TRUE(missing.path.lines.empty());

  Words no_install;
  EXPECT_TRUE(no_install.run("setrecommended"));
  EXPECT_THAT(no_install.lines(), ElementsAre("========= autoconfigure", "configure_mp.csv: not found"));

  Recommended bad{"cpu ghz,sys mb\n1.0,1\ngpu,a\nradeon,1\n"};
  const auto events = logging::capture_events([&] { EXPECT_TRUE(bad.run("setrecommended")); });
  EXPECT_THAT(warnings(events),
              ElementsAre("setRecommended: no gpu row matches \"llvmpipe (LLVM 15.0.6, 256 bits)\""));
  EXPECT_EQ(events.front().field("gpu"), testkit::kLavapipeAdapter);
  EXPECT_THAT(bad.lines(), ElementsAre("========= autoconfigure",
                                       "configure_mp.csv: no gpu row matches \"llvmpipe (LLVM 15.0.6, 256 bits)\""));
  EXPECT_TRUE(bad.path.lines.empty());
}

// The processor part offers "a;quit" = 1 and "ok_name" = 2. The gpu row "*" matches the adapter
// and offers the quoted header x" y = 3 and "g" = 4. The two headers that are no dvar names must
// be logged and skipped, while the pairs next to them are still applied.
TEST(SetRecommended, AHeaderCellThatIsNoDvarNameIsSkipped) {
  Recommended r{"cpu ghz,sys mb,a;quit,ok_name\n1.0,1,1,2\ngpu,\"x\"\" y\",g\n*,3,4\n"};
  const auto events = logging::capture_events([&] { EXPECT_TRUE(r.run("setrecommended")); });
  std::vector<std::string> skipped;
  for (const auto& e : events) {
    if (e.message == "setRecommended: skipped a setting whose name is not a dvar name") {
      skipped.emplace_back(e.field("name").value_or(""));
    }
  }
  EXPECT_THAT(skipped, ElementsAre("a;quit", "x\" y"));
  ASSERT_EQ(r.path.lines.size(), 2u);
  EXPECT_THAT(r.path.lines, ElementsAre("seta ok_name \"2\"", "seta g \"4\""));
}

// Creates the named profiles on disk and then makes `active` the current one by hand, in the shell
// and in the dvar alike, without going through the load word that is itself under test.
struct Profiles : Words {
  testkit::TempDir dir;
  Profiles(std::initializer_list<const char*> names, const char* active) {
    shell.profile.config_profiles = dir / "players/profiles";
    for (const char* name : names) EXPECT_TRUE(profile::create(shell.profile, name));
    shell.profile.name = active;
    shell.profile_names = profile::list(shell.profile);
    set("com_playerProfile", active);
  }
};

// A name of spaces returns before anything is touched. The second part creates a real profile and
// expects it to be listed, counted and selected.
TEST(ProfileWords, CreateIgnoresBlankNames) {
  Profiles p({"alpha"}, "alpha");
  p.set("ui_playerProfileNameNew", "   ");
  EXPECT_TRUE(p.run("createPlayerProfile"));
  EXPECT_EQ(p.dvar("ui_playerProfileNameNew"), "   ") << "not even the dvar changes";
  EXPECT_EQ(p.shell.profile_names.size(), 1u);

  p.set("ui_playerProfileNameNew", "Bravo");
  EXPECT_TRUE(p.run("createplayerprofile"));
  EXPECT_EQ(p.dvar("ui_playerProfileNameNew"), "");
  EXPECT_THAT(p.shell.profile_names, ElementsAre("alpha", "Bravo"));
  EXPECT_EQ(p.dvar("ui_playerProfileCount"), "2");
  EXPECT_EQ(p.dvar("ui_playerProfileSelected"), "Bravo");

  // This replaces the UI state, so it comes after the checks on the selection. "BRAVO" differs
  // from "Bravo" only in case and must be refused as already there.
  p.with_menus({"profile_exists_popmenu"});
  p.set("ui_playerProfileNameNew", "BRAVO");
  EXPECT_TRUE(p.run("createplayerprofile"));
  EXPECT_TRUE(p.is_open("profile_exists_popmenu"));
}

// The first profile is the active one in each case, so only the case that deletes "a" also resets
// the active profile. The row of "c" passes to "d". The last row, "e", has no follower, so the
// selection moves back to "d".
TEST(ProfileWords, DeleteSelectsTheRowThatTookItsPlace) {
  struct Case {
    const char* name;
    std::vector<const char*> names;
    const char* deleted;
    const char* selected_after;
  };
  const Case cases[] = {
      {"the only one", {"a"}, "a", ""},
      {"the third of five", {"a", "b", "c", "d", "e"}, "c", "d"},
      {"the last of five", {"a", "b", "c", "d", "e"}, "e", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty because the constructor takes an initializer list, which cannot be made from
    // the case's vector.
    Profiles p({}, "");
    for (const char* name : c.names) EXPECT_TRUE(profile::create(p.shell.profile, name));
    p.shell.profile.name = c.names.front();
    p.shell.profile_names = profile::list(p.shell.profile);
    p.set("com_playerProfile", c.names.front());
    // A marker: it must survive when another profile is deleted and give way to the default when
    // the active one is.
    p.shell.stats[0] = 7;
    p.set("ui_playerProfileSelected", c.deleted);
    EXPECT_TRUE(p.run("deletePlayerProfile"));
    EXPECT_EQ(p.dvar("ui_playerProfileSelected"), c.selected_after);
    const bool was_active = util::iequals(c.deleted, c.names.front());
    EXPECT_EQ(p.dvar("com_playerProfile"), was_active ? "" : c.names.front());
    EXPECT_EQ(p.shell.stats[0], was_active ? profile::default_stats()[0] : 7) << "the active one's stats go back to the defaults";
  }
  Profiles p({"a"}, "a");
  p.with_menus({"profile_delete_fail_popmenu"});
  p.set("ui_playerProfileSelected", "nosuch");
  EXPECT_TRUE(p.run("deleteplayerprofile"));
  EXPECT_TRUE(p.is_open("profile_delete_fail_popmenu"));
}

TEST(ProfileWords, LoadSwitchesButNotToTheActiveOne) {
  Profiles p({"alpha", "bravo"}, "alpha");
  // The raised flag is the witness: if it is still up afterwards, the word returned before saving.
  p.input.config_dirty = true;
  p.set("ui_playerProfileSelected", "ALPHA");
  EXPECT_TRUE(p.run("loadPlayerProfile"));
  EXPECT_TRUE(p.input.config_dirty) << "the active profile in other case: not even the save";
  EXPECT_EQ(p.shell.profile.name, "alpha");

  p.set("ui_playerProfileSelected", "bravo");
  EXPECT_TRUE(p.run("loadplayerprofile"));
  EXPECT_EQ(p.shell.profile.name, "bravo");
  EXPECT_EQ(p.dvar("com_playerProfile"), "bravo");

  // Switching to a profile that does not exist must leave bravo active.
  p.set("ui_playerProfileSelected", "nosuch");
  EXPECT_TRUE(p.run("loadplayerprofile"));
  EXPECT_EQ(p.shell.profile.name, "bravo");
}

TEST(ProfileWords, ListingSortingAndTheActiveRow) {
  Profiles p({"alpha", "bravo", "charlie"}, "bravo");
  // The sort word flips the direction, which starts out ascending, and the selection goes to the
  // first row of the new order.
  EXPECT_TRUE(p.run("sortPlayerProfiles"));
  EXPECT_FALSE(p.shell.profile.ascending);
  EXPECT_EQ(p.dvar("ui_playerProfileSelected"), p.shell.profile_names.front());
  EXPECT_TRUE(p.run("addplayerprofiles"));
  EXPECT_TRUE(p.shell.profile.ascending);
  EXPECT_EQ(p.dvar("ui_playerProfileSelected"), "alpha");
  // Stored in other letters than the list has, so the row must be found without regard to case,
  // and the dvar then takes the list's spelling.
  p.set("com_playerProfile", "BRAVO");
  EXPECT_TRUE(p.run("selectActivePlayerProfile"));
  EXPECT_EQ(p.dvar("ui_playerProfileSelected"), "bravo");
  // A name that is not in the list must leave the earlier selection in place.
  p.set("com_playerProfile", "nobody");
  EXPECT_TRUE(p.run("selectactiveplayerprofile"));
  EXPECT_EQ(p.dvar("ui_playerProfileSelected"), "bravo");
}

}  // namespace
}  // namespace shell
