/*
 * Checks the running menus, largely through scripts that play sounds: RecordingEnv keeps the
 * sounds in order, so comparing one list shows which scripts ran and when. Each test builds a
 * UiState from specs with testing::state_of, drives it through calls such as menu_open,
 * dispatch_cursor or set_focus, and then looks at flags, focused_item, open_stack or the captured
 * warnings. The menu and item numbers in those calls are positions in the lists given to state_of.
 * Where a test clears env.sounds midway, the next comparison covers the following event alone.
 */
#include "client/ui/runtime.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/ui/commands.h"
#include "client/ui/script_menus.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"

namespace ui {
namespace {

using menu_roles::ItemScript;
using testing::ItemSpec;
using testing::MenuSpec;
using testing::RecordingEnv;
using Strings = std::vector<std::string>;

// The enum's value is the index into the spec's scripts, so the two must keep the same order.
void set_script(ItemSpec& s, ItemScript which, std::string text) { s.scripts[static_cast<std::size_t>(which)] = std::move(text); }

// A shown button whose hover and focus scripts play sounds named after it, so env.sounds tells their order.
ItemSpec button(const std::string& name, float x, float y, float w = 50, float h = 20) {
  // A type other than 0 matters here: set_focus then gives the item the focus wherever the cursor
  // is. Without kItemShown the item could not take the focus, which other tests use to hide it.
  ItemSpec s{.name = name, .type = 1, .window = {.rect = {.x = x, .y = y, .w = w, .h = h}, .initial_flags = kItemShown}};
  set_script(s, ItemScript::MouseEnter, "play enter_" + name);
  set_script(s, ItemScript::MouseExit, "play exit_" + name);
  set_script(s, ItemScript::Focus, "play focus_" + name);
  set_script(s, ItemScript::LeaveFocus, "play leave_" + name);
  return s;
}

// The rectangle covers the whole 640 by 480 area, so menus built here lie over one another and the
// cursor positions used below are inside each of them unless a test sets a smaller one.
MenuSpec menu(std::string name, std::vector<ItemSpec> items = {}, std::optional<std::string> open = std::nullopt) {
  return {.name = std::move(name), .window = {.rect = {.x = 0, .y = 0, .w = 640, .h = 480}}, .open = std::move(open),
          .items = std::move(items)};
}

std::size_t count_of(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  return static_cast<std::size_t>(std::ranges::count(events, message, &logging::CapturedEvent::message));
}

TEST(MenuOpen, ReopeningMovesToTheTopAndRerunsTheOpenScript) {
  UiState ui = testing::state_of({menu("a", {button("x", 0, 0)}, "play open_a"), menu("b")});
  RecordingEnv env;
  // The name differs in case from the definition's "a", so this also covers the lookup ignoring
  // case.
  menu_open(ui, env, "A");
  set_focus(ui, env, 0, 0);
  menu_open(ui, env, "b");
  menu_open(ui, env, "a");
  // Menu 0 was at the bottom and has moved to the top; it is not on the stack twice.
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(ui.menus[1].flags & kMenuFocus, 0u);
  EXPECT_EQ(ui.menus[0].flags & (kMenuFocus | kMenuShown), kMenuFocus | kMenuShown);
  EXPECT_EQ(ui.mouse_active, 1);
  // Opening b took a's focus away and ran its item's leave-focus script.
  EXPECT_EQ(env.sounds, (Strings{"open_a", "focus_x", "leave_x", "open_a"}));
  EXPECT_EQ(open_menu_names(ui), (std::vector<std::string_view>{"b", "a"}));
}

TEST(MenuOpen, AMissingMenuIsLoggedAndChangesNothing) {
  UiState ui = testing::state_of({menu("a")});
  RecordingEnv env;
  menu_open(ui, env, "a");
  const auto events = logging::capture_events([&] { menu_open(ui, env, "Nowhere"); });
  // ASSERT rather than EXPECT, because events[0] below needs at least one event to exist.
  ASSERT_EQ(count_of(events, "menu to open does not exist"), 1u);
  EXPECT_EQ(events[0].field("menu"), "Nowhere");
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{0}));
}

// Works because menu_open puts the menu on the stack and sets its flags before it runs the open
// script; the other way round, the close would be undone.
TEST(MenuOpen, CloseSelfInTheOpenScriptClosesAtOnce) {
  UiState ui = testing::state_of({menu("a", {}, "close self; play after")});
  RecordingEnv env;
  menu_open(ui, env, "a");
  EXPECT_TRUE(ui.open_stack.empty());
  EXPECT_EQ(env.sounds, Strings{"after"});  // the rest of the script still runs
}

TEST(MenuScripts, SelfOpeningMenusStopAtTheNestingLimit) {
  struct Case {
    const char* what;
    std::vector<MenuSpec> menus;
  };
  const Case cases[] = {
      {"itself", {menu("loop", {}, "play tick; open loop")}},
      {"each other", {menu("loop", {}, "play tick; open other"), menu("other", {}, "play tick; open loop")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiState ui = testing::state_of(c.menus);
    RecordingEnv env;
    const auto events = logging::capture_events([&] { menu_open(ui, env, "loop"); });
    // Each script opens one menu as its last command, so the chain meets the limit once, at its
    // deepest point, and the callers have nothing left to run.
    EXPECT_EQ(count_of(events, "menu scripts nest too deep, the rest is skipped"), 1u);
    // The outermost script runs at depth 1 and the deepest at 16, each playing one tick before its
    // open command; the open made at depth 16 is refused.
    EXPECT_EQ(env.sounds.size(), kMaxScriptDepth);
    EXPECT_EQ(ui.script_depth, 0u);
    // Reopening moves a menu instead of stacking it again, so 16 runs still leave one entry for
    // each menu.
    EXPECT_EQ(ui.open_stack.size(), c.menus.size());
  }
}

// With three opens in each script the depth limit alone would allow a tree of millions of runs
// (3^15 is 14,348,907 at the deepest level). The count of nested scripts ends it, and once that is
// used up every further open is refused until the outermost script returns.
TEST(MenuScripts, AScriptThatOpensItsMenuThriceStopsInBoundedTime) {
  UiState ui = testing::state_of({menu("loop", {}, "play tick; open loop; open loop; open loop")});
  RecordingEnv env;
  const auto events = logging::capture_events([&] { menu_open(ui, env, "loop"); });
  // Refusals happen at the depth limit as well as at the total, so only a lower bound is checked.
  EXPECT_GE(count_of(events, "menu scripts nest too deep, the rest is skipped"), 1u);
  EXPECT_EQ(env.sounds.size(), kMaxNestedScripts + 1);  // the outermost and every nested one allowed
  EXPECT_EQ(ui.script_depth, 0u);
  EXPECT_EQ(ui.nested_scripts, 0u);
  env.sounds.clear();
  menu_open(ui, env, "loop");  // the next outermost script starts afresh
  EXPECT_EQ(env.sounds.size(), kMaxNestedScripts + 1);
}

TEST(MenuScripts, UnimplementedWordsAreReportedOncePerText) {
  UiState ui = testing::state_of({menu("a")});
  RecordingEnv env;
  const auto events = logging::capture_events([&] {
    menu_action(ui, env, 0, std::nullopt, "frobnicate; Frobnicate; x; uiScript nothing");
  });
  // Four commands give three warnings: the two spellings of the first word end in the same
  // lower-case text, while the uiScript word has a text of its own.
  EXPECT_EQ(count_of(events, "menu script uses something nothing implements"), 3u);
  EXPECT_EQ(ui.reported_unimplemented, (Strings{"menu command 'frobnicate'", "menu command 'x'", "uiScript 'nothing'"}));
}

TEST(MoveFocus, WalksAndWraps) {
  struct Case {
    const char* what;
    std::vector<bool> shown;
    std::optional<std::size_t> focused;
    std::int32_t direction;
    std::optional<std::size_t> want;
  };
  // Two traces with five items: from 2 going back, 1 and 0 are refused and the step from 0 wraps
  // to 4; from 2 going forward with only 2 shown, the walk tries 3, 4, 0, 1 and comes back to 2.
  // From no focus, backward among three starts at 1, which is why it can reach 0 but not 2.
  const Case cases[] = {
      {"back one", {true, true, true, true, true}, 2, -1, 1},
      {"back past 0 wraps to 4", {false, false, true, true, true}, 2, -1, 4},
      {"forward wraps to 0", {true, false, true, false, false}, 2, 1, 0},
      {"only itself: keeps it", {false, false, true, false, false}, 2, 1, 2},
      {"forward from none skips item 0", {true, false, false}, std::nullopt, 1, std::nullopt},
      {"backward from none reaches item 0", {true, false, false}, std::nullopt, -1, 0},
      {"backward from none skips the last item", {false, false, true}, std::nullopt, -1, std::nullopt},
      {"one item from none", {true}, std::nullopt, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ItemSpec> items;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      items.push_back(button(std::string(1, static_cast<char>('a' + i)), 0, static_cast<float>(30 * i)));
      // Clearing the shown flag is what makes the item unable to take the focus.
      if (!c.shown[i]) items.back().window.initial_flags = 0;
    }
    UiState ui = testing::state_of({menu("m", items)});
    RecordingEnv env;
    // Sets only the index and not the item's focus flag, which is enough since move_focus starts
    // its walk from focused_item.
    if (c.focused) ui.menus[0].focused_item = c.focused;
    move_focus(ui, env, 0, c.direction);
    EXPECT_EQ(ui.menus[0].focused_item, c.want);
  }
}

TEST(MoveFocus, SkipsDecorations) {
  ItemSpec decoration = button("d", 0, 30);
  // The button is shown and could take the focus otherwise, so the static flag alone makes the
  // walk pass over item 1.
  decoration.window.static_flags = kDecorationItem;
  UiState ui = testing::state_of({menu("m", {button("a", 0, 0), decoration, button("c", 0, 60)})});
  RecordingEnv env;
  ui.menus[0].focused_item = 0;
  move_focus(ui, env, 0, 1);
  EXPECT_EQ(ui.menus[0].focused_item, 2u);
}

TEST(FocusFirst, StartsEditingATextEntryItem) {
  ItemSpec edit = button("e", 0, 30);
  edit.type = 4;
  edit.dvar = "name";
  ItemSpec hidden = button("h", 0, 0);
  hidden.window.initial_flags = 0;
  UiState ui = testing::state_of({menu("m", {hidden, edit, button("b", 0, 60)})});
  RecordingEnv env;
  // The accented letter takes two bytes in UTF-8, so the text has 6 bytes but 5 characters, and
  // the cursor check below can tell the two apart.
  env.dvars["name"] = "h\xC3\xA9llo";
  // Set to 0 first so that the 1 expected at the end must come from starting the edit.
  ui.edit_overwrite = 0;
  focus_first(ui, env, 0);
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  const ItemState& state = ui.menus[0].items[1];
  EXPECT_EQ(state.editing, 1);
  EXPECT_EQ(state.edit_text, "h\xC3\xA9llo");
  EXPECT_EQ(state.edit_cursor, 5u);  // characters, not bytes
  EXPECT_EQ(ui.edit_overwrite, 1);
}

TEST(ItemCanFocus, VisibleExpressionTruth) {
  struct Case {
    std::string_view expr;
    bool can;
  };
  // Pins that a fraction such as 0.5 is false while negative numbers are true, that dividing by
  // zero is false instead of failing, and that a string counts by the number it begins with, after
  // blanks. 3e10 is beyond the 32-bit range and still has to be true.
  const Case cases[] = {
      {"0", false},      {"0 - 3", true},    {"0.5", false},    {"0 - 1.0", true},  {"1 / 0", false},
      {"'12ab'", true},  {"'  -1'", true},   {"'ab12'", false}, {"3e10", true},
  };
  const RecordingEnv env;
  for (const Case& c : cases) {
    UiState ui = testing::state_of({menu("m", {button("a", 0, 0)})});
    testing::give_visible_expr(ui, 0, 0, c.expr);
    EXPECT_EQ(item_can_focus(ui, env, 0, 0), c.can) << c.expr;
  }
}

TEST(MenuShown, FlagsNetSourceAndExpression) {
  struct Case {
    const char* what;
    std::uint32_t static_flags;
    std::uint32_t net_source;
    std::string net_source_dvar;
    std::uint8_t context;
    bool flag_a, flag_b;
    bool shown;
  };
  const Case cases[] = {
      {"plain", 0, 0, "", 0, false, false, true},
      {"0x40000000 while a menu is open", kMenuHideUnlessScoreboard, 0, "", 0, false, false, false},
      {"0x40000000 in the scoreboard context", kMenuHideUnlessScoreboard, 0, "", kContextScoreboard, false, false, true},
      {"flag a", kMenuHideOnFlagA, 0, "", 0, true, false, false},
      {"flag a, other flag", kMenuHideOnFlagA, 0, "", 0, false, true, true},
      {"flag b", kMenuHideOnFlagB, 0, "", 0, false, true, false},
      {"bit 2 with 2 in blanks", 0, 1u << 2, " 2 ", 0, false, false, true},
      {"bit 2 with 2a", 0, 1u << 2, "2a", 0, false, false, false},
      {"bit 12 with +2", 0, 1u << 12, "+2", 0, false, false, false},
      {"bit 12 with 1", 0, 1u << 12, "1", 0, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSpec spec = menu("m");
    spec.window.static_flags = c.static_flags;
    spec.net_source = c.net_source;
    UiState ui = testing::state_of({spec});
    RecordingEnv env;
    env.dvars["ui_netSource"] = c.net_source_dvar;
    env.shocked = c.flag_a;
    env.scoped = c.flag_b;
    // Each case is first checked with the menu closed, where the missing kMenuShown flag hides it
    // before any of the case's settings is looked at.
    EXPECT_FALSE(menu_shown(ui, env, 0));  // not open
    menu_open(ui, env, "m");
    // The menu itself is on the open stack by now, so for the 0x40000000 cases the context alone
    // decides.
    ui.menu_context = c.context;
    EXPECT_EQ(menu_shown(ui, env, 0), c.shown);
  }
  UiState ui = testing::state_of({menu("m")});
  RecordingEnv env;
  // 0.5 is false as an expression, so the menu stays hidden although it is open and has no hiding
  // flags.
  testing::give_visible_expr(ui, 0, std::nullopt, "0.5");
  menu_open(ui, env, "m");
  EXPECT_FALSE(menu_shown(ui, env, 0));
}

// Two menus over each other; the cursor lies on the lower one's item and on no item of the upper one.
TEST(DispatchCursor, FullScreenAndModalMenusKeepTheEventFromTheMenusBelow) {
  struct Case {
    const char* what;
    std::uint32_t full_screen;
    std::uint32_t static_flags;
    bool reaches_lower;
  };
  const Case cases[] = {
      {"plain upper menu", 0, 0, true},
      {"full-screen upper menu", 1, 0, false},
      {"modal upper menu", 0, kMenuModal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSpec upper = menu("upper", {button("u", 300, 300)});
    upper.full_screen = c.full_screen;
    upper.window.static_flags = c.static_flags;
    UiState ui = testing::state_of({menu("lower", {button("l", 10, 10)}), upper});
    RecordingEnv env;
    menu_open(ui, env, "lower");
    menu_open(ui, env, "upper");
    // The point is inside button l, which spans 10 to 60 across and 10 to 30 down, and far from u
    // at 300. Any sound therefore comes from the lower menu.
    dispatch_cursor(ui, env, 20, 20);
    EXPECT_EQ(ui.cursor, (std::array<float, 2>{20, 20}));
    EXPECT_EQ(!env.sounds.empty(), c.reaches_lower) << ::testing::PrintToString(env.sounds);
  }
}

TEST(HandleMenuEvent, ExitsRunBeforeEntersAndTheLaterItemTakesTheFocus) {
  // b comes first in the definition and lies to the right; c overlaps b.
  UiState ui = testing::state_of({menu("m", {button("b", 200, 0), button("a", 0, 0), button("c", 210, 5)})});
  RecordingEnv env;
  menu_open(ui, env, "m");
  dispatch_cursor(ui, env, 10, 10);
  EXPECT_EQ(env.sounds, (Strings{"enter_a", "focus_a"}));
  env.sounds.clear();
  // The point lies in both b (200 to 250 across) and c (210 to 260). The first pass runs exit_a;
  // the second starts at the last item, so c is entered and takes the focus from a, and b is then
  // entered without getting it.
  dispatch_cursor(ui, env, 215, 10);
  EXPECT_EQ(env.sounds, (Strings{"exit_a", "enter_c", "leave_a", "focus_c", "enter_b"}));
  EXPECT_EQ(ui.menus[0].focused_item, 2u);
  EXPECT_TRUE(ui.menus[0].items[0].flags & kItemCursorOver);
  EXPECT_FALSE(ui.menus[0].items[0].flags & kItemFocus);
  env.sounds.clear();
  // Off every item: the focus goes.
  dispatch_cursor(ui, env, 400, 400);
  // The exits run from the last item to the first, and the focus is dropped only after both
  // passes, which puts leave_c at the end.
  EXPECT_EQ(env.sounds, (Strings{"exit_c", "exit_b", "leave_c"}));
  EXPECT_EQ(ui.menus[0].focused_item, std::nullopt);
}

TEST(HandleMenuEvent, NothingWhileTheMouseIsInactiveOrABindWaits) {
  for (const bool bind_waits : {false, true}) {
    UiState ui = testing::state_of({menu("m", {button("a", 0, 0)})});
    RecordingEnv env;
    menu_open(ui, env, "m");
    if (bind_waits) {
      ui.bind_wait = std::pair<std::size_t, std::size_t>{0, 0};
    } else {
      // Has to come after menu_open, which sets mouse_active to 1.
      ui.mouse_active = 0;
    }
    dispatch_cursor(ui, env, 10, 10);
    EXPECT_TRUE(env.sounds.empty());
    EXPECT_EQ(ui.menus[0].items[0].flags & (kItemCursorOver | kItemFocus), 0u);
  }
}

TEST(HandleMenuEvent, TextEnterAndExitFollowTheTextRectangle) {
  ItemSpec item = button("t", 100, 100, 200, 40);
  item.text = "aaaaa";  // 50 × 20 at the item's top left
  item.text_align = 4;
  item.text_scale = 1;
  set_script(item, ItemScript::TextEnter, "play text_enter");
  set_script(item, ItemScript::TextExit, "play text_exit");
  UiState ui = testing::state_of({menu("m", {item})});
  RecordingEnv env;
  menu_open(ui, env, "m");
  // The text covers 100 to 150 across and 100 to 120 down, within an item that reaches to 300 and
  // 140. On entering, the text script runs before the item's own; on leaving, text_exit likewise
  // comes before exit_t.
  dispatch_cursor(ui, env, 110, 110);
  dispatch_cursor(ui, env, 112, 112);  // still on the text: nothing
  dispatch_cursor(ui, env, 250, 110);  // on the item, off its text
  dispatch_cursor(ui, env, 110, 110);
  dispatch_cursor(ui, env, 500, 400);  // off the item
  EXPECT_EQ(env.sounds, (Strings{"text_enter", "enter_t", "focus_t", "text_exit", "text_enter", "text_exit", "exit_t",
                                 "leave_t"}));
}

TEST(SetFocus, APlainTextItemOffItsTextGivesTheFocusBack) {
  ItemSpec text = button("t", 100, 100, 200, 40);
  text.type = 0;
  text.text = "aaaaa";
  text.text_align = 4;
  text.text_scale = 1;
  UiState ui = testing::state_of({menu("m", {button("a", 0, 0), text})});
  RecordingEnv env;
  set_focus(ui, env, 0, 0);
  // On the item but right of its text, which ends at 150. The focus attempt therefore takes the
  // flag from a, finds the cursor off the text and gives it back, which explains leave_a followed
  // by a second focus_a.
  ui.cursor = {250, 110};
  set_focus(ui, env, 0, 1);
  EXPECT_EQ(env.sounds, (Strings{"focus_a", "leave_a", "focus_a"}));
  EXPECT_TRUE(ui.menus[0].items[0].flags & kItemFocus);
  // The index stays on the text item although the flag is back on a; the two are allowed to differ
  // here.
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  ui.cursor = {110, 110};
  // Now on the text, and item 1 does not hold the flag yet, so the call is not cut short and the
  // item accepts the focus.
  set_focus(ui, env, 0, 1);
  EXPECT_TRUE(ui.menus[0].items[1].flags & kItemFocus);
}

TEST(DvarShowTest, ListedValuesAreTrimmedTheDvarIsNot) {
  struct Case {
    std::string value;
    bool shown;
  };
  // The list "1; 2 " yields the values 1 and 2 without blanks. A dvar of " 2" keeps its blank in
  // the comparison and so matches neither.
  const Case cases[] = {{"3", false}, {"2", true}, {"1", true}, {" 2", false}};
  for (const Case& c : cases) {
    ItemSpec item = button("a", 0, 0);
    item.dvar_test = "ui_x";
    item.dvar_test_values = "1; 2 ";
    item.dvar_test_flags = kShowWhenListed;
    UiState ui = testing::state_of({menu("m", {item})});
    RecordingEnv env;
    env.dvars["ui_x"] = c.value;
    menu_open(ui, env, "m");
    dispatch_cursor(ui, env, 10, 10);
    // An item that fails the dvar test is no candidate for the cursor, so whether it took the
    // focus tells whether it was shown.
    EXPECT_EQ(ui.menus[0].focused_item.has_value(), c.shown) << c.value;
  }
}

TEST(ClickOutside, ReachesTheMenuUnderTheCursorOrIsConsumed) {
  MenuSpec top = menu("top", {button("t", 300, 300)});
  top.window.rect = {.x = 300, .y = 300, .w = 100, .h = 100};
  top.window.static_flags = kMenuCloseOnOutsideClick;
  ItemSpec lower_button = button("l", 10, 10);
  set_script(lower_button, ItemScript::Action, "play clicked_l");
  UiState ui = testing::state_of({menu("lower", {lower_button}), top});
  RecordingEnv env;
  menu_open(ui, env, "lower");
  menu_open(ui, env, "top");
  ui.cursor = {20, 20};
  // The lower menu takes the click as its own key: the button under the cursor is activated.
  EXPECT_TRUE(click_outside(ui, env, 1, 0x110000 + 14));
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{0}));  // top closed itself
  EXPECT_EQ(ui.menus[0].flags & (kMenuFocus | kMenuShown), kMenuFocus | kMenuShown);
  EXPECT_EQ(env.sounds.back(), "clicked_l");
  EXPECT_EQ(ui.menus[0].focused_item, 0u);  // the cursor went through the dispatcher

  env.sounds.clear();
  ui.cursor = {600, 450};
  // The point is inside the lower menu but on none of its items, and that menu lacks the close
  // flag: the click is consumed, nothing runs and the menu stays open.
  EXPECT_TRUE(click_outside(ui, env, 0, 0x110000 + 14));
  EXPECT_TRUE(env.sounds.empty());
  EXPECT_EQ(ui.open_stack, (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace ui
