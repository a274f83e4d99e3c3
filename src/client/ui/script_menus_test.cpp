/*
 * Checks how script menus open, wait, replace one another and close, how the focus passes down,
 * and how feeder rows are selected. Each test builds a small state from menu specs, drives it
 * through the server commands or the functions themselves, and reads the effects from the state
 * and from RecordingEnv, which collects sounds, responses and feeder selections. The numbers in a
 * Stack are menu indices in the order of the specs.
 */
#include "client/ui/script_menus.h"

#include <gtest/gtest.h>

#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"
#include "net/menu_answers.h"

namespace ui {
namespace {

namespace command = net::ui::command;
using testing::ItemSpec;
using testing::MenuSpec;
using testing::RecordingEnv;
using testing::Response;
using Strings = std::vector<std::string>;
using Stack = std::vector<std::size_t>;

// Each button is 20 high, so those at y 0 and y 30 do not overlap.
ItemSpec button(std::string name, float y) {
  return {.name = std::move(name), .window = {.rect = {.y = y, .w = 50, .h = 20}, .initial_flags = kItemShown}};
}

// main (the player's), team_select and class_select (script menus); each open script plays its name.
UiState state() {
  // Playing the menu's own name makes env.sounds a record of which open scripts ran, and in what
  // order.
  const auto spec = [](std::string name) {
    return MenuSpec{.name = name, .open = "play " + name, .items = {button("a", 0), button("b", 30)}};
  };
  return testing::state_of({spec("main"), spec("team_select"), spec("class_select")});
}

TEST(ScriptMenus, OpenAtOnceWhenNothingIsOpen) {
  for (const bool mouse : {true, false}) {
    UiState ui = state();
    RecordingEnv env;
    // The mixed case shows that the lookup ignores case, while the stack holds index 1 for
    // team_select.
    apply_server_command(ui, env, command::OpenMenu{"Team_Select", mouse});
    EXPECT_EQ(ui.open_stack, Stack{1});
    EXPECT_EQ(ui.menu_context, kContextScriptMenu);
    EXPECT_EQ(ui.mouse_active, mouse ? 1 : 0);
    EXPECT_EQ(env.sounds, Strings{"team_select"});
    EXPECT_TRUE(env.responses.empty());
  }
}

TEST(ScriptMenus, WaitUntilThePlayersMenusClose) {
  UiState ui = state();
  RecordingEnv env;
  menu_open(ui, env, "main");
  // Set by hand: an open menu together with this context is what makes open_exclusive refuse.
  ui.menu_context = kContextFrontEnd;
  apply_server_command(ui, env, command::OpenMenu{"team_select", true});
  EXPECT_EQ(ui.open_stack, Stack{0});
  ASSERT_TRUE(ui.pending_script_menu);
  // A retry while main is still open must leave both the stack and the request alone.
  retry_script_menu(ui, env);
  EXPECT_EQ(ui.open_stack, Stack{0});
  // Emptying the stack is enough to let the next retry through; the test does not touch the
  // context, which the opening itself then changes.
  close_all_menus(ui, env);
  retry_script_menu(ui, env);
  EXPECT_EQ(ui.open_stack, Stack{1});
  EXPECT_FALSE(ui.pending_script_menu);
  EXPECT_EQ(ui.menu_context, kContextScriptMenu);
}

TEST(ScriptMenus, ANewerRequestAnswersTheOlderNoop) {
  UiState ui = state();
  RecordingEnv env;
  menu_open(ui, env, "main");
  ui.menu_context = kContextInGame;
  apply_server_command(ui, env, command::OpenMenu{"team_select", true});
  apply_server_command(ui, env, command::OpenMenu{"class_select", true});
  apply_server_command(ui, env, command::OpenMenu{"CLASS_SELECT", false});  // the same menu: only the mouse flag
  // Three requests give one answer. The second displaces the first, which gets "noop"; the third
  // matches the second when case is ignored, so the stored spelling stays and only mouse goes from
  // 1 to 0.
  EXPECT_EQ(env.responses, (std::vector<Response>{{"team_select", "noop"}}));
  ASSERT_TRUE(ui.pending_script_menu);
  EXPECT_EQ(ui.pending_script_menu->name, "class_select");
  EXPECT_EQ(ui.pending_script_menu->mouse, 0);
  // Also checks the text form of the recorded answer, with both parts quoted.
  EXPECT_EQ(net::ui::menu_response(env.responses[0].menu, env.responses[0].response),
            "menuresponse \"team_select\" \"noop\"");
}

TEST(ScriptMenus, TheTopmostScriptMenuIsNotReopened) {
  UiState ui = state();
  RecordingEnv env;
  apply_server_command(ui, env, command::OpenMenu{"team_select", true});
  apply_server_command(ui, env, command::OpenMenu{"Team_Select", false});
  // Still one sound after two requests: the open script did not run again, though the mouse flag
  // followed the second request.
  EXPECT_EQ(env.sounds, Strings{"team_select"});
  EXPECT_EQ(ui.mouse_active, 0);
  // Another script menu replaces it: the old one closes, the new one opens.
  apply_server_command(ui, env, command::OpenMenu{"class_select", true});
  EXPECT_EQ(ui.open_stack, Stack{2});
  EXPECT_EQ(env.sounds, (Strings{"team_select", "class_select"}));
}

TEST(ScriptMenus, AMenuTheClientLacksIsAnsweredBad) {
  UiState ui = state();
  RecordingEnv env;
  const auto events = logging::capture_events([&] { apply_server_command(ui, env, command::OpenMenu{"Nowhere", true}); });
  // The answer carries the name as the server spelled it, not in lower case.
  EXPECT_EQ(env.responses, (std::vector<Response>{{"Nowhere", "bad"}}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "server opened a menu this client does not have, answering bad");
  EXPECT_TRUE(ui.open_stack.empty());
  EXPECT_FALSE(ui.pending_script_menu);
}

TEST(ScriptMenus, CloseMenuCommands) {
  UiState ui = state();
  RecordingEnv env;
  menu_open(ui, env, "main");
  // Opened directly, not through a server command, so both menus stay on the stack: 0 below, 1 on
  // top.
  menu_open(ui, env, "team_select");
  // Placed by hand to show that a close command for another menu drops it too.
  ui.pending_script_menu = PendingScriptMenu{"class_select", 1};
  apply_server_command(ui, env, command::CloseMenu{""});  // the topmost
  EXPECT_EQ(ui.open_stack, Stack{0});
  EXPECT_FALSE(ui.pending_script_menu);
  apply_server_command(ui, env, command::CloseMenu{"nowhere"});
  EXPECT_EQ(ui.open_stack, Stack{0});
  apply_server_command(ui, env, command::CloseMenu{"MAIN"});
  EXPECT_TRUE(ui.open_stack.empty());
  // An empty name with an empty stack has no topmost menu to close and must do nothing.
  apply_server_command(ui, env, command::CloseMenu{""});
  EXPECT_TRUE(ui.open_stack.empty());
}

TEST(ScriptMenus, CloseIngameMenus) {
  struct Case {
    const char* what;
    std::uint8_t context;
    std::uint32_t full_screen;
    bool hidden;  // the full-screen menu is open but not shown
    // The size of the stack afterwards: 2 when the command is ignored, 0 when both menus close.
    std::size_t left_open;
  };
  const Case cases[] = {
      {"in a game", kContextInGame, 0, false, 0},
      {"front end", kContextFrontEnd, 0, false, 2},
      {"script menu", kContextScriptMenu, 0, false, 2},
      {"a full-screen menu shows", kContextInGame, 1, false, 2},
      {"a full-screen menu is hidden", kContextInGame, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSpec full{.name = "full", .full_screen = c.full_screen};
    UiState ui = testing::state_of({{.name = "hud"}, full});
    RecordingEnv env;
    menu_open(ui, env, "full");
    // Opened second, so hud lies above full and the check has to look below the top of the stack.
    menu_open(ui, env, "hud");
    // The menu stays on the stack and loses only its shown bit, so it no longer holds the others
    // open.
    if (c.hidden) ui.menus[1].flags &= ~kMenuShown;
    ui.menu_context = c.context;
    apply_server_command(ui, env, command::CloseIngameMenu{});
    EXPECT_EQ(ui.open_stack.size(), c.left_open);
  }
}

TEST(CloseMenu, HandsTheFocusToTheNextMenu) {
  for (const std::uint8_t mouse : {0, 1}) {
    UiState ui = testing::state_of(
        {{.name = "below", .items = {button("a", 0), button("b", 30)}}, {.name = "above", .close = "play closing"}});
    RecordingEnv env;
    menu_open(ui, env, "below");
    menu_open(ui, env, "above");
    // Set after both menus are open, so it governs only the hand-over in close_menu.
    ui.mouse_active = mouse;
    close_menu(ui, env, 1);
    EXPECT_EQ(env.sounds, Strings{"closing"});
    EXPECT_EQ(ui.open_stack, Stack{0});
    EXPECT_EQ(ui.menus[1].flags & (kMenuFocus | kMenuShown), 0u);
    // The focus bit moves down because the closed menu held it.
    EXPECT_TRUE(ui.menus[0].flags & kMenuFocus);
    // With the mouse inactive the keyboard needs an item: the first that can take the focus.
    EXPECT_EQ(ui.menus[0].focused_item, mouse ? std::nullopt : std::optional<std::size_t>(0));
    // The second close stops at the check for an open menu, so the close script is not played
    // twice.
    close_menu(ui, env, 1);  // not open: nothing
    EXPECT_EQ(env.sounds, Strings{"closing"});
  }
}

TEST(FeederRows, SelectScrollsTheRowIntoView) {
  ItemSpec list{.type = 6, .window = {.rect = {.w = 100, .h = 162}}, .feeder = 4, .element_height = 16};  // 10 rows
  UiState ui = testing::state_of({{.name = "m", .items = {list, button("x", 200)}}});
  RecordingEnv env;
  // The reference stays valid through the test because items are not added after the state is
  // built.
  ItemState& state = ui.menus[0].items[0];
  select_feeder_row(ui, env, 4, 12);  // not open: no list moves, the shell still hears of it
  EXPECT_EQ(state.list_cursor, 0);
  menu_open(ui, env, "m");
  struct Case {
    std::int32_t row;
    std::int32_t top;
  };
  // With 10 rows in view, row 12 needs top 12 - 10 + 1 = 3. Row 5 lies within 3 to 12, so the top
  // stays; row 2 lies above, so the top becomes 2; row 11 is the last of 2 to 11; row 12 pushes
  // the top to 3 again.
  const Case cases[] = {{12, 3}, {5, 3}, {2, 2}, {11, 2}, {12, 3}};
  for (const Case& c : cases) {
    select_feeder_row(ui, env, 4, c.row);
    EXPECT_EQ(state.list_cursor, c.row);
    EXPECT_EQ(state.list_top, c.top) << c.row;
  }
  select_feeder_row(ui, env, 5, 0);  // another feeder
  EXPECT_EQ(state.list_cursor, 12);
  // The two extra calls are the one before the menu opened and the one for feeder 5; neither moved
  // this list, yet both were reported.
  EXPECT_EQ(env.feeder_selects.size(), std::size(cases) + 2);
  EXPECT_EQ(env.feeder_selects.back(), (std::pair<std::int32_t, std::int32_t>{5, 0}));
  set_feeder_cursor(ui, 4, 40);
  EXPECT_EQ(state.list_cursor, 40);
  // Row 40 is far below the view, but moving only the cursor leaves the top at 3.
  EXPECT_EQ(state.list_top, 3);
}

}  // namespace
}  // namespace ui
