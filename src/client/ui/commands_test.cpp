/*
 * Runs menu-script commands against a small built state and checks what they leave behind, either
 * in UiState itself or in the calls that RecordingEnv notes. Words are passed already split, so
 * script parsing plays no part here. Commands run on menu 0, so the second menu, called "self", is
 * reached only by name. Table cases each get a new state and environment, so no case sees
 * another's writes; warnings are read by capturing log events around a single call.
 */
#include "client/ui/commands.h"

#include <gtest/gtest.h>

#include "client/ui/items.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"

namespace ui {
namespace {

using testing::Exec;
using testing::ItemSpec;
using testing::MenuSpec;
using testing::RecordingEnv;
using testing::Response;
using Strings = std::vector<std::string>;
using DvarWrites = std::vector<std::pair<std::string, std::string>>;

// The group stays unset unless given, so an item without one can be addressed only by its own
// name. Items start out shown, which lets the flag tests see a hide as well as an unwanted change.
ItemSpec item(std::string name, std::optional<std::string> group = std::nullopt) {
  return {.name = std::move(name), .window = {.rect = {.w = 50, .h = 20}, .initial_flags = kItemShown, .group = group}};
}

// Menu "m" with items a (group tabs), b (group tabs) and list (a list box of feeder 7), and menu "self".
UiState state(bool from_mod = false) {
  ItemSpec list = item("list");
  list.type = 6;
  // A window 20 high has room for one whole row of 16, and the feeder tests expect the same row as
  // cursor and top.
  list.element_height = 16;
  list.feeder = 7;
  // The two spellings of the group are deliberate: a command naming "tabs" has to reach both
  // items, so group matching must ignore case.
  UiAssets store = testing::store_of({{.name = "m", .items = {item("a", "tabs"), item("b", "TABS"), list}}, {.name = "self"}},
                                     from_mod);
  // The key is stored without the "@" that scripts put in front of it; "@MENU_CLICK" therefore
  // resolves to "click.wav".
  store.localized["MENU_CLICK"] = std::make_shared<const std::string>("click.wav");
  UiState ui = build(std::move(store), 640, 480);
  // Starting at row 4 makes a command that forgets to move the top row fail, since no feeder case
  // expects 4.
  ui.menus[0].items[2].list_top = 4;
  return ui;
}

// Without an item the command runs as part of the menu's own script, which matters to setcolor.
void run(UiState& ui, RecordingEnv& env, std::vector<std::string> words, std::optional<std::size_t> item = std::nullopt) {
  run_command(ui, env, 0, item, words);
}

// Matches the whole message exactly and ignores other events in the capture, so unrelated logging
// does not disturb the count.
std::size_t count_of(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  return static_cast<std::size_t>(std::ranges::count(events, message, &logging::CapturedEvent::message));
}

TEST(RunCommand, WordsThatReachTheShell) {
  struct Case {
    std::vector<std::string> words;
    DvarWrites writes;
    std::vector<Exec> execs;
    Strings sounds;
  };
  // A missing value writes an empty string, and a key the store lacks is played as its own text.
  // The float comparison has a small tolerance: against 3.9, the value 3.900001 matches while 3
  // does not. The string comparison ignores case but not length.
  const Case cases[] = {
      {{"SETDVAR", "ui_x", "1"}, {{"ui_x", "1"}}, {}, {}},
      {{"set", "ui_x"}, {{"ui_x", ""}}, {}, {}},
      {{"exec", "say \"hi there\"; kill"}, {}, {{"say \"hi there\"; kill"}}, {}},
      {{"ExecNow", "@MENU_CLICK"}, {}, {{"click.wav"}}, {}},
      {{"wait", "20"}, {}, {{"wait 20"}}, {}},
      {{"StatSet", "@MENU_CLICK", "2"}, {}, {{"StatSet @MENU_CLICK 2"}}, {}},  // forwarded as written
      {{"play", "@MENU_CLICK"}, {}, {}, {"click.wav"}},
      {{"play", "@MENU_NOPE"}, {}, {}, {"@MENU_NOPE"}},
      {{"execondvarintvalue", "d", "3", "run int"}, {}, {{"run int"}}, {}},        // 3.9 and 3 truncate alike
      {{"execondvarfloatvalue", "d", "3", "run float"}, {}, {}, {}},
      {{"execnowondvarfloatvalue", "d", "3.900001", "near"}, {}, {{"near"}}, {}},
      {{"execondvarstringvalue", "s", "Abc", "run text"}, {}, {{"run text"}}, {}},
      {{"execondvarstringvalue", "t", "Abc", "blank"}, {}, {}, {}},               // "abc " is longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    UiState ui = state();
    RecordingEnv env;
    env.dvars = {{"d", "3.9"}, {"s", "abc"}, {"t", "abc "}};
    run(ui, env, c.words);
    // All three records are compared for every case, so an effect that arrives through the wrong
    // channel fails as well.
    EXPECT_EQ(env.dvar_writes, c.writes);
    EXPECT_EQ(env.execs, c.execs);
    EXPECT_EQ(env.sounds, c.sounds);
    // Cases that expect no effect would also pass if their word were unknown; this check rules
    // that out.
    EXPECT_TRUE(ui.reported_unimplemented.empty());
  }
}

// Only the lowercase word "self" means the current menu. Any other spelling is looked up as a menu
// name without regard to case, which is how "SELF" reaches the menu of that name.
TEST(RunCommand, CloseSelfIsCaseSensitive) {
  UiState ui = state();
  RecordingEnv env;
  // Leaves menu 1 below menu 0 on the stack. Closing "SELF" removes the lower one and keeps 0, an
  // unknown name changes nothing, and "self" then closes menu 0 itself.
  menu_open(ui, env, "self");
  menu_open(ui, env, "m");
  run(ui, env, {"close", "SELF"});  // the menu named self
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{0}));
  run(ui, env, {"close", "nowhere"});
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{0}));
  run(ui, env, {"close", "self"});  // the current menu
  EXPECT_TRUE(ui.open_stack.empty());
}

// With the flag at 0 the scripted open is ignored, the direct open puts one menu on the stack, and
// the scripted close leaves it there. With the flag at 1 the menu is open before the direct call,
// and the close still empties the stack, so opening twice leaves no second entry.
TEST(RunCommand, InGameGatesOpenAndClose) {
  for (const std::uint8_t in_game : {0, 1}) {
    UiState ui = state();
    RecordingEnv env;
    env.in_game_flag = in_game;
    run(ui, env, {"ingameopen", "self"});
    EXPECT_EQ(ui.open_stack.size(), in_game);
    menu_open(ui, env, "self");
    run(ui, env, {"ingameclose", "SELF"});
    EXPECT_EQ(ui.open_stack.size(), 1u - in_game);
  }
}

TEST(RunCommand, ItemAndMenuFlags) {
  struct Case {
    std::vector<std::string> words;
    std::uint32_t before;
    std::uint32_t after;  // of items a and b, both in group tabs
  };
  // Hide clears just the shown bit, so 0x100 survives it. The two fades exclude each other:
  // starting one clears the other's bit, and both end with the item shown, even a fade in that
  // starts from a hidden item.
  const Case cases[] = {
      {{"hide", "Tabs"}, kItemShown | 0x100, 0x100},
      {{"show", "tabs"}, 0, kItemShown},
      {{"fadeout", "tabs"}, kItemShown | kItemFadingIn, kItemShown | kItemFadingOut},
      {{"fadein", "tabs"}, kItemFadingOut, kItemShown | kItemFadingIn},
      {{"hide", "nothing"}, kItemShown, kItemShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    UiState ui = state();
    RecordingEnv env;
    ui.menus[0].items[0].flags = ui.menus[0].items[1].flags = c.before;
    run(ui, env, c.words);
    EXPECT_EQ(ui.menus[0].items[0].flags, c.after);
    EXPECT_EQ(ui.menus[0].items[1].flags, c.after);
    // The list belongs to no group, so it must keep its flags in every case.
    EXPECT_EQ(ui.menus[0].items[2].flags, kItemShown);
  }
  UiState ui = state();
  RecordingEnv env;
  run(ui, env, {"showmenu", "SELF"});
  EXPECT_TRUE(ui.menus[1].flags & kMenuShown);
  // Showing a menu sets its flag only; it does not open it, so the stack stays empty.
  EXPECT_TRUE(ui.open_stack.empty());
  run(ui, env, {"hidemenu", "self"});
  EXPECT_FALSE(ui.menus[1].flags & kMenuShown);
  const auto events = logging::capture_events([&] { run(ui, env, {"showmenu", "nowhere"}); });
  EXPECT_EQ(count_of(events, "script names a menu that is not loaded"), 1u);
}

TEST(RunCommand, Colours) {
  UiState ui = state();
  RecordingEnv env;
  run(ui, env, {"setcolor", "forecolor", "1", "0", "0"}, 0);
  EXPECT_EQ(ui.menus[0].items[0].fore_color, (Rgba{1, 0, 0, 0}));  // no alpha: transparent
  EXPECT_EQ(ui.menus[0].items[0].flags, kItemShown | kItemForeColorSet);
  // Spaces around a number are skipped and a word that is no number counts as 0, hence green 0
  // from "x".
  run(ui, env, {"setcolor", "BackColor", " 0.5 ", "x", "1", "1"}, 0);
  EXPECT_EQ(ui.menus[0].items[0].back_color, (Rgba{0.5f, 0, 1, 1}));
  EXPECT_TRUE(ui.menus[0].items[0].flags & kItemBackColorSet);

  // With no current item, setcolor has nothing to act on and must not spill over to the menu's
  // items.
  UiState menu_level = state();
  run(menu_level, env, {"setcolor", "forecolor", "1", "1", "1", "1"});
  for (const ItemState& s : menu_level.menus[0].items) EXPECT_EQ(s.flags, kItemShown);

  run(ui, env, {"setitemcolor", "tabs", "backcolor", "0", "1", "0", "1"});
  EXPECT_EQ(ui.menus[0].items[1].back_color, (Rgba{0, 1, 0, 1}));
  // Unlike setcolor, setitemcolor stores the colour without raising the flag. Item 1 is checked
  // because item 0 already carries the flag from the earlier setcolor.
  EXPECT_FALSE(ui.menus[0].items[1].flags & kItemBackColorSet);
  run(ui, env, {"setitemcolor", "b", "bordercolor", "1", "1", "1", "1"});
  EXPECT_EQ(ui.menus[0].items[1].border_color, (Rgba{1, 1, 1, 1}));

  // The warning comes once for each item matched, so a group of two gives two, and the colour name
  // is logged in the script's own spelling.
  const auto events = logging::capture_events([&] { run(ui, env, {"setitemcolor", "tabs", "Glow", "1", "1", "1", "1"}); });
  ASSERT_EQ(count_of(events, "setcolor names an unknown color"), 2u);
  EXPECT_EQ(events[0].field("color"), "Glow");
  EXPECT_EQ(events[0].field("menu"), "m");
}

TEST(RunCommand, FeederTopAndBottom) {
  struct Case {
    std::int32_t rows;
    const char* word;
    std::int32_t want;
  };
  // The bottom is the row count less one, held at 0: 10 rows give 9, and an empty list gives 0
  // instead of -1.
  const Case cases[] = {{1, "feederbottom", 0}, {10, "feederbottom", 9}, {0, "feederbottom", 0}, {10, "FeederTop", 0}};
  for (const Case& c : cases) {
    UiState ui = state();
    RecordingEnv env;
    env.rows[7] = c.rows;
    run(ui, env, {c.word, "LIST"});
    EXPECT_EQ(ui.menus[0].items[2].list_cursor, c.want) << c.rows << c.word;
    EXPECT_EQ(ui.menus[0].items[2].list_top, c.want) << c.rows << c.word;
  }
  UiState ui = state();
  RecordingEnv env;
  const auto events = logging::capture_events([&] { run(ui, env, {"feedertop", "nothing"}); });
  EXPECT_EQ(count_of(events, "script names an item the menu does not have"), 1u);
}

TEST(RunCommand, LocalVariables) {
  struct Case {
    std::vector<std::string> words;
    LocalValue want;
  };
  // Integers are cut toward zero and saturate, so -3.9 becomes -3 and 1e10 the largest 32-bit
  // value. A bool is stored as an integer 0 or 1 and tests the number before any truncation: 0.1
  // gives 1, and so does NaN, which is unequal to zero. Strings keep their spaces.
  const Case cases[] = {
      {{"setlocalvarint", "N", "1e10"}, std::int32_t{2147483647}},
      {{"setlocalvarint", "n", " -3.9 "}, std::int32_t{-3}},
      {{"setlocalvarint", "n", "abc"}, std::int32_t{0}},
      {{"setlocalvarbool", "n", "abc"}, std::int32_t{0}},
      {{"setlocalvarbool", "n", "nan"}, std::int32_t{1}},
      {{"setlocalvarbool", "n", "0.1"}, std::int32_t{1}},
      {{"setlocalvarfloat", "n", "0.25"}, 0.25f},
      {{"setlocalvarstring", "N", " x "}, std::string(" x ")},
      {{"setlocalvarstring", "n", "@MENU_CLICK"}, std::string("click.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[2]);
    UiState ui = state();
    RecordingEnv env;
    // The old value is a string, so a numeric write has to replace the type too. The size check
    // below shows that "N" and "n" are one variable.
    ui.local_vars["n"] = std::string("old");
    run(ui, env, c.words);
    ASSERT_EQ(ui.local_vars.size(), 1u);
    EXPECT_EQ(ui.local_vars.at("n"), c.want);
  }
}

TEST(RunCommand, ScriptMenuResponses) {
  struct Case {
    std::vector<std::string> words;
    std::uint8_t enabled;
    std::vector<Response> want;
  };
  const Case cases[] = {
      {{"scriptmenuresponse", "@MENU_CLICK"}, 1, {{"m", "click.wav"}}},
      {{"scriptmenuresponse", "allies"}, 0, {}},
      {{"scriptmenurespondondvarintvalue", "d", "2", "int"}, 1, {}},  // compares as floats: 2.5 is not 2
      {{"scriptmenurespondondvarfloatvalue", "d", "2.5", "float"}, 1, {{"m", "float"}}},
      {{"scriptmenurespondondvarfloatvalue", "d", "2.5", "float"}, 0, {}},
      {{"scriptmenurespondondvarstringvalue", "d", "2.50", "text"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    UiState ui = state();
    RecordingEnv env;
    env.dvars["d"] = "2.5";
    // With responses off nothing is sent, even when the dvar comparison holds.
    ui.responses_enabled = c.enabled;
    run(ui, env, c.words);
    EXPECT_EQ(env.responses, c.want);
  }
  UiState ui = state();
  RecordingEnv env;
  env.dvars["d"] = "2.5";
  // The same kind of comparison differs by command: here 2.5 is truncated to 2 and matches, while
  // the response form above rejects it.
  run(ui, env, {"execondvarintvalue", "d", "2", "int"});
  EXPECT_EQ(env.execs, (std::vector<Exec>{{"int"}}));
}

TEST(RunCommand, UiScriptsAndUnknownWords) {
  UiState ui = state();
  RecordingEnv env;
  env.handled_ui_scripts = {"loadMods"};
  run(ui, env, {"uiScript", "loadMods", "@MENU_CLICK", "2"});
  run(ui, env, {"uiscript", "nothing"});
  run(ui, env, {"getautoupdate"});
  // A call is recorded whether or not the environment handles it. Only the unhandled "nothing" is
  // also reported, and getautoupdate travels as a script call without being reported.
  EXPECT_EQ(env.ui_scripts, (std::vector<testing::UiScriptCall>{
                                {"loadMods", {"click.wav", "2"}}, {"nothing", {}}, {"getautoupdate", {}}}));
  run(ui, env, {"a"});
  run(ui, env, {"ab"});
  // Long and empty words are reported in full too, in the order they ran.
  run(ui, env, {std::string(35, 'x')});
  run(ui, env, {""});
  EXPECT_EQ(ui.reported_unimplemented,
            (Strings{"uiScript 'nothing'", "menu command 'a'", "menu command 'ab'",
                     "menu command '" + std::string(35, 'x') + "'", "menu command ''"}));
}

TEST(RunCommand, FocusCommands) {
  UiState ui = state();
  RecordingEnv env;
  run(ui, env, {"setfocus", "B"});
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  run(ui, env, {"focusfirst"});
  EXPECT_EQ(ui.menus[0].focused_item, 0u);

  ItemSpec by_dvar = item("c");
  by_dvar.dvar_test = "ui_tab";
  by_dvar.dvar_test_values = "2";
  by_dvar.dvar_test_flags = kFocusWhenListed;
  UiState tested = testing::state_of({{.name = "m", .items = {item("a"), by_dvar}}});
  // At 1 the value is not in the list of c, and a, which has no dvar test, must not be picked
  // instead, so nothing is focused. At 2 item 1 takes the focus.
  env.dvars["ui_tab"] = "1";
  run(tested, env, {"setfocusbydvar", "UI_TAB"});
  EXPECT_EQ(tested.menus[0].focused_item, std::nullopt);
  env.dvars["ui_tab"] = "2";
  run(tested, env, {"setfocusbydvar", "UI_TAB"});
  EXPECT_EQ(tested.menus[0].focused_item, 1u);
}

TEST(ModMenus, ConsoleTextRunsWithTheModOriginWithoutRefusedCommands) {
  struct Case {
    std::vector<std::string> words;
    std::vector<Exec> want;
    std::size_t refused;
  };
  // Semicolons and newlines both separate commands, and each refused one is counted. Once
  // something is dropped, the rest is rebuilt with every word quoted; text with nothing to drop
  // passes unchanged. If nothing remains, no call is made.
  const Case cases[] = {
      {{"exec", "writeconfig x"}, {}, 1},
      {{"execnow", "say hi; WriteConfig x; rcon \"map x\""}, {{"\"say\" \"hi\"", TextOrigin::Mod}}, 2},
      {{"exec", "say \"hi there\""}, {{"say \"hi there\"", TextOrigin::Mod}}, 0},
      {{"wait", "20"}, {{"wait 20", TextOrigin::Mod}}, 0},
      {{"execondvarstringvalue", "d", "1", "startSingleplayer"}, {}, 1},
      {{"exec", "record demo\nsetenv A b\nr_savesun s\nwritedefaults d"}, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    UiState ui = state(true);
    // Without the mark on the menu the cases would exercise the stock path instead.
    ASSERT_TRUE(ui.menus[0].from_mod);
    RecordingEnv env;
    env.dvars["d"] = "1";
    const auto events = logging::capture_events([&] { run(ui, env, c.words); });
    EXPECT_EQ(env.execs, c.want);
    EXPECT_EQ(count_of(events, "a mod's menu may not run this command, refused"), c.refused);
  }
  UiState stock = state();
  RecordingEnv env;
  run(stock, env, {"exec", "writeconfig x"});
  EXPECT_EQ(env.execs, (std::vector<Exec>{{"writeconfig x", TextOrigin::Stock}}));
}

}  // namespace
}  // namespace ui
