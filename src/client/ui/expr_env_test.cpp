/*
 * Exercises MenuExprEnv over a UiState made from small menu specs, with a RecordingEnv in the
 * shell's place. The tests fill the state through commands, direct writes or menu_open and read it
 * back through the environment, while values planted in the recorder show which questions were
 * passed on. The last test compiles an expression and runs it through expr::holds, so evaluation
 * and environment are checked together.
 */
#include "client/ui/expr_env.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/commands.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"

namespace ui {
namespace {

using testing::MenuSpec;
using testing::RecordingEnv;

::assets::zone::SharedText text(std::string value) { return std::make_shared<const std::string>(std::move(value)); }

MenuSpec plain(std::string name) { return {.name = std::move(name)}; }

TEST(MenuExprEnv, LocalVariablesIgnoreTheCaseOfTheirNames) {
  UiState ui = testing::state_of({plain("m")});
  RecordingEnv shell;
  // The command takes its value as text, but the variable must come back as an integer: LocalValue
  // compares the kind as well as the content.
  run_command(ui, shell, 0, std::nullopt, {"setLocalVarInt", "MyScore", "7"});
  run_command(ui, shell, 0, std::nullopt, {"setLocalVarString", "Title", "Hi"});
  const MenuExprEnv env(ui, shell);
  EXPECT_EQ(env.local_var("myscore"), LocalValue(std::int32_t{7}));
  EXPECT_EQ(env.local_var("MYSCORE"), LocalValue(std::int32_t{7}));
  EXPECT_EQ(env.local_var("title"), LocalValue(std::string("Hi")));
  // A variable that was never set gives no value, which differs from an empty text or a 0.
  EXPECT_EQ(env.local_var("other"), std::nullopt);
}

TEST(MenuExprEnv, LocalizedTextsTakeTheirArgumentsDoubleFormFirst) {
  UiState ui = testing::state_of({plain("m")});
  ui.assets.localized["MENU_SCORE"] = text("Score: &&1");
  // Mixes both placeholder forms: "&&1" is filled first, then "&1" in the brackets, then "&2",
  // giving "Yes beats MENU_NO (Yes)". MENU_NO has no entry and so stands for itself.
  ui.assets.localized["MENU_PAIR"] = text("&&1 beats &2 (&1)");
  ui.assets.localized["MENU_YES"] = text("Yes");
  RecordingEnv shell;
  const MenuExprEnv env(ui, shell);
  struct Case {
    std::vector<LocalizeArg> args;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"&&1 and &2", false}, {"5", false}, {"7", false}}, "5 and 7"},
      {{{"MENU_SCORE", true}, {"5", false}}, "Score: 5"},
      {{{"MENU_PAIR", true}, {"MENU_YES", true}, {"MENU_NO", true}}, "Yes beats MENU_NO (Yes)"},
      {{{"MENU_SCORE", false}, {"5", false}}, "MENU_SCORE"},  // not flagged: the text itself
      {{{"&1&1", false}, {"&1", false}}, "&1&1"},            // a replacement is not looked at again
      {{{"MENU_MISSING", true}}, "MENU_MISSING"},
  };
  for (const Case& c : cases) EXPECT_EQ(env.localize_args(c.args), c.text) << c.text;
}

TEST(MenuExprEnv, MenusAreUpUnlessOnlyTheScoreboardHoldsThem) {
  struct Case {
    bool open;
    std::uint8_t context;
    bool up;
  };
  // With context 3 the menu is still open by name, yet menus_up answers false, so the two
  // questions must not be merged into one.
  const Case cases[] = {{false, 0, false}, {true, 0, true}, {true, 1, true}, {true, 3, false}};
  for (const Case& c : cases) {
    // Each row gets a fresh state, or a menu opened by one row would still be open in the next.
    UiState ui = testing::state_of({plain("scoreboard")});
    RecordingEnv shell;
    if (c.open) menu_open(ui, shell, "scoreboard");
    // Set after menu_open, so that the row's context holds whatever opening the menu stored there.
    ui.menu_context = c.context;
    const MenuExprEnv env(ui, shell);
    EXPECT_EQ(env.menus_up(), c.up) << c.open << " " << int{c.context};
    EXPECT_EQ(env.menu_is_open("SCOREBOARD"), c.open);
    EXPECT_FALSE(env.menu_is_open("other"));
  }
}

TEST(MenuExprEnv, GameQueriesReachTheShellUnchanged) {
  UiState ui = testing::state_of({plain("m")});
  // Used at the end of the test: the bind yields the key MOUSE1, and this entry turns it into the
  // shown name.
  ui.assets.localized["MOUSE1"] = text("Left mouse");
  RecordingEnv shell;
  shell.dvars["g_gametype"] = "war";
  shell.now_ms = 1234;
  shell.shocked = true;
  shell.game.player_values[3] = std::int32_t{30};
  shell.game.time_left = 90;
  shell.game.live_feed = 2;
  shell.game.slot = 4;
  shell.game.intermission = true;
  shell.binds = {{"MOUSE1", "+attack"}};
  const MenuExprEnv env(ui, shell);
  EXPECT_EQ(env.dvar_text("g_gametype"), "war");
  EXPECT_EQ(env.elapsed_ms(), 1234);
  EXPECT_TRUE(env.shell_shocked());
  EXPECT_FALSE(env.scope_shown());
  EXPECT_EQ(env.player_value(3), MenuValue(std::int32_t{30}));
  // No team or stat values are planted in this test, so answers such as TEAM_1, 102 and 8 are the
  // recorder's own.
  EXPECT_EQ(env.team_value(1, true), MenuValue(Text("TEAM_1")));
  EXPECT_EQ(env.team_value(2, false), MenuValue(std::int32_t{102}));
  EXPECT_EQ(env.stat_value(4), 8);
  EXPECT_EQ(env.time_left(), 90);
  EXPECT_TRUE(env.feed_live(2));
  EXPECT_FALSE(env.feed_live(1));
  EXPECT_EQ(env.gametype_name(), "war");
  EXPECT_EQ(env.score_limit_text(), "Score 75");
  EXPECT_EQ(env.player_list_value(3), 30);
  EXPECT_TRUE(env.slot_flag(4));
  EXPECT_EQ(env.hud_fade(2), 0.75f);
  EXPECT_TRUE(env.intermission());
  EXPECT_EQ(env.reserved_zero(), 0);
  // Key names come back as the menus show them.
  EXPECT_EQ(env.key_for_command("+attack"), "Left mouse");
  // A command without a bind still yields a text to show rather than an empty one.
  EXPECT_EQ(env.key_for_command("+frag"), "UNBOUND");
}

TEST(MenuExprEnv, TheUnusedOperationsAnswerZeroAndNeverReachTheShell) {
  UiState ui = testing::state_of({plain("m")});
  RecordingEnv shell;
  // The shell is loaded with answers that are not zero, so a question wrongly passed on would be
  // likely to show up in the results below.
  shell.shocked = shell.scoped = true;
  shell.game = {.scoreboard_shown = true, .in_killcam = true, .hud_flag = true, .following = true, .intermission = true,
                .time_left = 5, .live_feed = 0, .slot = 1, .player_values = {}};
  shell.owner_draw_takes_keys = true;
  shell.handled_ui_scripts = {"anything"};
  // Binding the temporary to a const reference keeps it alive to the end of the test. The calls go
  // through the base class, and MenuExprEnv overrides none of these operations, so the answers are
  // the defaults of ExprEnv.
  const ExprEnv& env = MenuExprEnv(ui, shell);
  EXPECT_FALSE(env.function_45());
  EXPECT_FALSE(env.function_46());
  EXPECT_FALSE(env.function_47());
  EXPECT_FALSE(env.function_48());
  EXPECT_FALSE(env.function_49());
  EXPECT_FALSE(env.function_50());
  EXPECT_EQ(env.function_72(), 0);
  EXPECT_EQ(env.function_78(), 0);
  EXPECT_EQ(env.function_79(), 0);
  EXPECT_FALSE(env.function_52(1.5f));
  EXPECT_FALSE(env.function_53());
  EXPECT_FALSE(env.function_54());
  EXPECT_FALSE(shell.changed_anything());
}

TEST(MenuExprEnv, EvaluationsSeeTheMenuStateThroughIt) {
  UiState ui = testing::state_of({plain("m"), plain("other")});
  RecordingEnv shell;
  // The expression asks for 'X' and 'Other' while the state holds "x" and "other", so the folding
  // of names is tested through evaluation too.
  const std::optional<MenuExpr> visible = expr::compile("m", "visible", testing::entries("f58('X') && f44('Other')"));
  ASSERT_TRUE(visible.has_value());
  EXPECT_FALSE(expr::holds(ui, shell, visible));
  // This writes to the map directly, past the commands, so the key has to be given in lower case.
  ui.local_vars.insert_or_assign("x", std::int32_t{1});
  // One true side is not enough for &&; the menu must be open as well.
  EXPECT_FALSE(expr::holds(ui, shell, visible));
  menu_open(ui, shell, "other");
  EXPECT_TRUE(expr::holds(ui, shell, visible));
  EXPECT_TRUE(expr::holds(ui, shell, std::nullopt));
}

}  // namespace
}  // namespace ui
