#include "client/shell/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "client/hud/frame.h"
#include "client/hud/reticle.h"
#include "client/hud/stats.h"
#include "client/shell/game_hud.h"
#include "client/shell/server_events.h"
#include "client/shell/testing/fake_browser.h"
#include "client/ui/paint/frame.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "platform/clock.h"
#include "sim/pm/damage_kick.h"
#include "testkit/ui2d/recording_ui2d.h"
#include "testkit/weapon/weapon_records.h"

namespace shell {
namespace {

struct NoItems final : ui::paint::ItemDrawer {
  void owner_draw(const ui::UiState&, ui::DrawContext&, const ::assets::zone::MenuItem&, const ui::PixelRect&,
                  const ui::Rgba&, std::string_view) override {}
  void draw_feed_window(const ui::UiState&, ui::DrawContext&, const ::assets::zone::MenuItem&, const ui::UiRect&,
                        const ui::Rgba&) override {}
};

ui::testing::ItemSpec text_item(std::string text) {
  return {.name = "t", .text = std::move(text), .type = 0,
          .window = {.rect = {.x = 10, .y = 10, .w = 100, .h = 20}, .initial_flags = ui::kItemShown}, .text_scale = 1};
}

struct ShellFrame {
  ShellFrame() {
    shell.ui = ui::testing::state_of({{.name = "endofgame"}, {.name = "scoreboard"}, {.name = "hud", .items = {text_item("hud")}},
                                      {.name = "main", .items = {text_item("main")}}});
    shell.ui.start_menus = {2};
    for (ui::MenuState& m : shell.ui.menus) m.flags |= ui::kMenuShown;
    shell.clock = &clock;
    input.dvars.clear();
  }
  void update() { update_frame(shell, frame, env, input); }
  void paint() {
    ctx.clear();
    paint_frame(shell, frame, env, input, items, ctx);
  }
  std::vector<std::string> open() const {
    std::vector<std::string> out;
    for (const auto name : ui::open_menu_names(shell.ui)) out.emplace_back(name);
    return out;
  }

  platform::ManualClock clock;
  Shell shell;
  FrameFields frame;
  ui::testing::RecordingEnv env;
  input::InputState input;
  NoItems items;
  testkit::RecordingUi2d ctx;
};

TEST(ShellUpdateFrame, EndOfGameMenuOpensOnceAndTheSettingResets) {
  for (const char* show : {"1", "0", ""}) {
    SCOPED_TRACE(show);
    ShellFrame f;
    if (*show) input::cvar::set(f.input.dvars, "ui_showEndOfGame", show, false);
    f.frame.intermission = true;
    f.update();
    f.update();
    const bool end_menu = std::string_view(show) == "1";
    EXPECT_EQ(f.open(), std::vector<std::string>{end_menu ? "endofgame" : "scoreboard"});
    if (!end_menu) {
      EXPECT_EQ(f.shell.ui.menu_context, ui::kContextScoreboard);
    }
  }

  ShellFrame f;
  input::cvar::set(f.input.dvars, "ui_showEndOfGame", " 1", false);
  f.frame.map_running = true;
  f.update();
  EXPECT_EQ(input::cvar::get(f.input.dvars, "ui_showEndOfGame"), "0");
  EXPECT_TRUE(f.input.config_dirty);
  f.input.config_dirty = false;
  f.update();  // "0" is left alone
  EXPECT_FALSE(f.input.config_dirty);
}

TEST(ShellUpdateFrame, ScoreboardFirstRow) {
  hud::scores::ScoreboardSettings layout;  // 435 high, items 18, banner 35: 14 rows
  ScoreboardScroll scores;
  for (std::uint16_t c = 0; c < 30; ++c) {
    hud::ScoreboardRow row;
    row.client = c;
    row.team = 1;
    scores.rows.push_back(row);
  }
  struct Case {
    std::optional<std::uint16_t> own;
    std::uint8_t team;
    std::uint64_t first;
  };
  const Case cases[] = {
      {20, 1, 20 - 7 + 2}, {5, 1, 1}, {13, 1, 1}, {14, 1, 14 - 7 + 2}, {20, 3, 1},
      {std::nullopt, 1, 30 - 7 + 2},  // no own row: the whole team counts
      {20, 2, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scoreboard_first_row(scores, c.own, c.team, layout), c.first) << c.own.value_or(999) << " " << int{c.team};
  }

  // Computed once while shown, again after hiding.
  ShellFrame f;
  f.shell.scoreboard = scores;
  f.shell.own_client = 20;
  f.shell.own_team = 1;
  f.frame.show_scores = true;
  f.update();
  EXPECT_EQ(f.frame.scoreboard_first_row, 15u);
  f.shell.own_client = 5;
  f.update();
  EXPECT_EQ(f.frame.scoreboard_first_row, 15u);
  f.frame.show_scores = false;
  f.update();
  EXPECT_FALSE(f.frame.scoreboard_shown);
  EXPECT_EQ(f.frame.scoreboard_first_row, 0u);
  f.frame.show_scores = true;
  f.update();
  EXPECT_EQ(f.frame.scoreboard_first_row, 1u);
}

// The board is drawn and scrolled from the line it opened at; a scroll of an earlier showing is forgotten
// when the board goes down, so the next showing opens on the viewer again.
TEST(ShellUpdateFrame, TheScoreboardOpensWhereItIsDrawnAndForgetsAnOldScroll) {
  ShellFrame f;
  for (std::uint16_t c = 0; c < 30; ++c) {
    hud::ScoreboardRow row;
    row.client = c;
    row.team = 1;
    f.shell.scoreboard.rows.push_back(row);
  }
  f.shell.own_client = 20;
  f.shell.own_team = 1;
  f.frame.show_scores = true;
  f.update();
  EXPECT_EQ(f.shell.scoreboard.top, 15u);  // 14 rows in view: 20 - 7 + 2
  f.shell.scoreboard.top = 18;              // the wheel moved it
  f.update();
  EXPECT_EQ(f.shell.scoreboard.top, 18u);
  EXPECT_EQ(f.frame.scoreboard_first_row, 18u);
  f.frame.show_scores = false;
  f.update();
  EXPECT_EQ(f.shell.scoreboard.top, 0u);
  f.frame.show_scores = true;
  f.update();
  EXPECT_EQ(f.shell.scoreboard.top, 15u);
}

// The enemy-colour check reads its frames from the HUD's statistics: each frame an enemy has been under the
// crosshair past the fade-in counts there, and counts as white when the crosshair stayed white.
TEST(ShellUpdateFrame, EnemyFramesPastTheFadeInReachTheHudStatistics) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int32_t on_target_ms;
    const char* enemy_colour;
    std::uint32_t due;
    std::uint32_t white;
  };
  const Case cases[] = {
      {"enemy colour off stays white", kCrosshairEnemy, 500, "0", 1, 1},
      {"enemy colour on tints it", kCrosshairEnemy, 500, "1", 1, 0},
      {"not yet past the fade-in", kCrosshairEnemy, 100, "0", 0, 0},
      {"a teammate is no enemy", kCrosshairFriendly, 500, "0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFrame f;
    f.frame.map_running = true;
    f.frame.crosshair_state = 1;
    f.frame.crosshair_since_ms = 0;
    f.frame.crosshair_now_ms = c.on_target_ms;
    f.frame.crosshair_flags = c.flags;
    input::cvar::set(f.input.dvars, "cg_crosshairEnemyColor", c.enemy_colour, false);
    f.update();
    f.update();
    EXPECT_EQ(f.shell.hud_view.stats.crosshair_enemy_due_frames, 2 * c.due);
    EXPECT_EQ(f.shell.hud_view.stats.crosshair_enemy_due_white_frames, 2 * c.white);
  }
}

TEST(ShellUpdateFrame, CrosshairColourAndMapChange) {
  ShellFrame f;
  f.frame.map_running = true;
  f.shell.console_lines = {"old"};
  f.frame.crosshair_state = 1;
  f.frame.crosshair_since_ms = 0;
  f.frame.crosshair_now_ms = 500;
  f.frame.friendly_fade_in_ms = 400;
  f.frame.enemy_fade_in_ms = 400;
  input::cvar::set(f.input.dvars, "cg_crosshairEnemyColor", "0", false);
  const hud::TeamColors colours = hud::team_colors(f.input.dvars);

  f.frame.crosshair_flags = kCrosshairEnemy;
  f.update();
  EXPECT_TRUE(f.shell.console_lines.empty());  // the map started
  EXPECT_EQ(f.frame.crosshair_colour, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(f.frame.enemy_target_white_frames, 1u);

  f.frame.crosshair_flags = kCrosshairFriendly;
  f.update();
  EXPECT_EQ(f.frame.crosshair_colour, (std::array<float, 3>{colours.own[0], colours.own[1], colours.own[2]}));

  input::cvar::set(f.input.dvars, "cg_crosshairEnemyColor", "1", false);
  f.frame.crosshair_flags = kCrosshairEnemy;
  f.update();
  EXPECT_EQ(f.frame.crosshair_colour, (std::array<float, 3>{colours.enemy[0], colours.enemy[1], colours.enemy[2]}));
  f.frame.crosshair_now_ms = 100;  // not long enough on target
  f.update();
  EXPECT_EQ(f.frame.crosshair_colour, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(f.frame.enemy_target_frames, 2u);

  // Leaving the map empties the print lines too.
  f.shell.console_lines = {"x"};
  f.frame.map_running = false;
  f.update();
  EXPECT_TRUE(f.shell.console_lines.empty());
}

// The statistics hold the teams' colours the crosshair takes over players, as tints, and follow a change of
// them: the stage judges the crosshair's tints against these.
TEST(ShellUpdateFrame, TheTeamColoursAreTheCrosshairsTeamTints) {
  ShellFrame f;
  f.frame.map_running = true;
  f.update();
  const hud::TeamColors colours = hud::team_colors(f.input.dvars);
  const auto& tints = f.shell.hud_view.stats.crosshair_team_tints;
  EXPECT_EQ(tints[0], hud::stats::tint_text({colours.own[0], colours.own[1], colours.own[2]}));
  EXPECT_EQ(tints[1], hud::stats::tint_text({colours.enemy[0], colours.enemy[1], colours.enemy[2]}));
  EXPECT_NE(tints[0], "");
  EXPECT_NE(tints[0], tints[1]);
  input::cvar::set(f.input.dvars, "g_TeamColor_EnemyTeam", "0 1 0 1", false);
  f.update();
  EXPECT_EQ(tints[1], "0.000 1.000 0.000");
}

// A kill-cam frame counts for the "you" marker only when the viewer's own marked body is in sight.
TEST(ShellUpdateFrame, KillCamFramesWithTheViewersBodyInSight) {
  struct Case {
    std::string_view what;
    bool killcam;
    hud::names::NamePlayer player;
    std::uint32_t counted;
  };
  const Case cases[] = {
      {"the marked body in sight", true, {.client = 3, .in_sight = true, .in_killcam = true}, 1},
      {"the marked body behind a wall", true, {.client = 3, .in_sight = false, .in_killcam = true}, 0},
      {"only another player in sight", true, {.client = 4, .in_sight = true}, 0},
      {"no kill cam playing", false, {.client = 3, .in_sight = true, .in_killcam = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellFrame f;
    f.frame.map_running = true;
    f.shell.hud_view.killcam = c.killcam;
    f.frame.name_players = {c.player};
    f.update();
    EXPECT_EQ(f.shell.hud_view.stats.killcam_you_frames, c.counted);
    EXPECT_EQ(f.shell.hud_view.stats.killcam_frames, c.killcam ? 1u : 0u);
  }
}

// The run's checks read from the HUD's statistics what the name painter drew: the most names and head icons
// over heads in a frame, the frames a player was under the crosshair and those its name was drawn in.
TEST(ShellUpdateFrame, TheNamesDrawnReachTheHudStatistics) {
  struct Case {
    std::string_view what;
    std::vector<hud::names::NamePlayer> players;
    std::optional<hud::names::CrosshairTarget> target;
    std::uint64_t names;
    std::uint32_t due;
    std::uint32_t named;
  };
  // Clients 1 and 2 play for the viewer's team 1, client 3 for team 2; client 4 has no name.
  const Case cases[] = {
      {"two teammates in sight", {{.client = 1, .in_sight = true}, {.client = 2, .in_sight = true}}, std::nullopt, 2, 0, 0},
      {"a teammate under the crosshair", {{.client = 1, .in_sight = true}}, hud::names::CrosshairTarget{1, 8}, 1, 1, 1},
      {"an enemy under the crosshair before its fade-in", {{.client = 3, .in_sight = true}},
       hud::names::CrosshairTarget{3, hud::names::kEnemyTarget}, 0, 1, 0},
      {"a nameless player under the crosshair", {{.client = 4, .in_sight = true}}, hud::names::CrosshairTarget{4, 8}, 0, 1, 0},
      {"nobody in view", {}, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellFrame f;
    f.frame.map_running = true;
    f.shell.hud_view.own_team = 1;
    f.shell.hud_view.client_teams = {0, 1, 1, 2, 1};
    f.shell.hud_view.client_names = {"", "Ann", "Bob", "Cid", ""};
    f.frame.name_players = c.players;
    f.frame.crosshair_target = c.target;
    f.update();
    const hud::HudStats& stats = f.shell.hud_view.stats;
    EXPECT_EQ(stats.names_max, c.names);
    EXPECT_EQ(stats.crosshair_due_frames, c.due);
    EXPECT_EQ(stats.crosshair_name_frames, c.named);
  }
}

// A frame counts as one with a teammate in sight only for another player of the viewer's own side whom the
// sight trace reached; enemies, spectators' views, team-less games and the viewer's replayed body do not.
TEST(ShellUpdateFrame, FramesWithATeammateInSight) {
  struct Case {
    std::string_view what;
    std::uint8_t own_team;
    std::vector<hud::names::NamePlayer> players;
    std::uint32_t counted;
  };
  // Clients 1 and 2 play for team 1, client 3 for team 2; client 9 is past the team table.
  const std::vector<std::uint8_t> teams = {0, 1, 1, 2};
  const Case cases[] = {
      {"a teammate in sight", 1, {{.client = 1, .in_sight = true}}, 1},
      {"two teammates in sight count one frame", 1, {{.client = 1, .in_sight = true}, {.client = 2, .in_sight = true}}, 1},
      {"a teammate behind a wall", 1, {{.client = 1, .in_sight = false}}, 0},
      {"only an enemy in sight", 1, {{.client = 3, .in_sight = true}}, 0},
      {"the same player seen from the other side", 2, {{.client = 1, .in_sight = true}}, 0},
      {"a spectator has no teammates", 3, {{.client = 1, .in_sight = true}}, 0},
      {"a game without teams", 0, {{.client = 0, .in_sight = true}}, 0},
      {"a client with no known team", 1, {{.client = 9, .in_sight = true}}, 0},
      {"the viewer's own body in a replay", 1, {{.client = 2, .in_sight = true, .in_killcam = true}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellFrame f;
    f.frame.map_running = true;
    f.shell.hud_view.own_team = c.own_team;
    f.shell.hud_view.client_teams = teams;
    f.frame.name_players = c.players;
    f.update();
    EXPECT_EQ(f.shell.hud_view.stats.friends_in_sight_frames, c.counted);
  }
  // Off the map nothing is counted.
  ShellFrame f;
  f.shell.hud_view.own_team = 1;
  f.shell.hud_view.client_teams = teams;
  f.frame.name_players = {{.client = 1, .in_sight = true}};
  f.update();
  EXPECT_EQ(f.shell.hud_view.stats.friends_in_sight_frames, 0u);
}

TEST(ShellPaintFrame, Draw2dNeedsCheatsAndTheFrameTimeRing) {
  ShellFrame f;
  f.shell.menu_context = 1;
  input::cvar::set(f.input.dvars, "cg_draw2D", "0", false);
  f.paint();
  EXPECT_TRUE(f.frame.draw_2d);
  EXPECT_EQ(f.ctx.texts_of(testkit::DrawKind::MenuText), std::vector<std::string>{"hud"});
  input::cvar::set(f.input.dvars, "sv_cheats", "1", false);
  f.shell.ui.open_stack = {3};
  f.paint();
  EXPECT_FALSE(f.frame.draw_2d);
  // The in-game menus go, the open menus stay.
  EXPECT_EQ(f.ctx.texts_of(testkit::DrawKind::MenuText),
            (std::vector<std::string>{"main", std::string(ui::kBuildText)}));

  ShellFrame g;
  for (std::uint32_t i = 0; i < 41; ++i) {
    g.clock.advance(std::chrono::milliseconds(i) + std::chrono::microseconds(900));
    g.paint();
  }
  EXPECT_EQ(g.frame.frame_count, 40u);  // the first frame adds none
  // Frame n (from 1) took n ms and 0.9 truncated away; the ring keeps frames 9 to 40.
  for (std::uint64_t n = 9; n <= 40; ++n) EXPECT_EQ(g.frame.frame_times[(n - 1) % kFrameTimeCount], n) << n;
}

TEST(ShellPaintFrame, TeamDisplayRefreshedEachPaint) {
  ShellFrame f;
  input::cvar::set(f.input.dvars, "g_TeamName_Axis", "MPUI_OPFOR", false);
  f.paint();
  EXPECT_EQ(f.frame.team_display.teams.names[1], "MPUI_OPFOR");
  EXPECT_EQ(f.frame.team_display.teams.names[3], "CGAME_SPECTATORS");
}

TEST(ShellUpdateFrame, RenamesReachTheGameMessagesAndAMapChangeEmptiesTheFeedsButNotTheLayout) {
  ShellFrame f;
  f.shell.hud_view.feeds.layout.chat_position = {7, 77};
  f.shell.hud_view.renames = {{"Old", "New"}};
  f.update();
  EXPECT_TRUE(f.shell.hud_view.renames.empty());
  EXPECT_TRUE(f.shell.renames.empty());
  EXPECT_EQ(f.shell.hud_view.feeds.windows[kGameMessageWindow].size(), 1u);

  f.frame.map_running = true;
  f.update();
  for (const auto& window : f.shell.hud_view.feeds.windows) EXPECT_TRUE(window.empty());
  EXPECT_EQ(f.shell.hud_view.feeds.layout.chat_position, (std::array<float, 2>{7, 77}));
}

TEST(ShellUpdateFrame, TakesTheServerStatusAndSelectsTheBrowsersServerInTheJoinMenu) {
  struct Case {
    const char* name;
    std::optional<std::string_view> selected;
    bool menu_open;
    std::optional<std::int32_t> row;  // none: no selection made
  };
  const Case cases[] = {
      {"listed second", "10.0.0.2:28960", true, 1},
      {"not listed", "10.0.0.9:28960", true, -1},
      {"none selected", std::nullopt, true, -1},
      {"menu closed", "10.0.0.2:28960", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFrame f;
    f.shell.ui = ui::testing::state_of({{.name = "pc_join_unranked"}});
    testing::FakeBrowser browser;
    for (const char* address : {"10.0.0.1:28960", "10.0.0.2:28960"}) {
      browser.rows.push_back(testing::answered_server("Host", "mp_alpha"));
      browser.rows.back().address = *net::parse_address(address);
    }
    browser.pending_status = std::vector<std::array<std::string, 4>>{{"sv_hostname", "Host", "", ""}};
    f.shell.browser = &browser;
    if (c.selected) f.shell.selected_server = *net::parse_address(*c.selected);
    if (c.menu_open) ui::menu_open(f.shell.ui, f.env, "pc_join_unranked");
    f.env.feeder_selects.clear();
    f.update();
    EXPECT_EQ(browser.status_takes, 1);
    EXPECT_EQ(f.shell.status_rows.size(), 1u);
    if (c.row) {
      EXPECT_EQ(f.env.feeder_selects, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, *c.row}}));
    } else {
      EXPECT_TRUE(f.env.feeder_selects.empty());
    }
  }
}

TEST(ShellPaintFrame, KeyTextsOfTheHudTextsAndTheFollowHints) {
  ShellFrame f;
  f.input.binds["f"] = "+activate";
  f.input.binds["mouse1"] = "+attack";
  f.input.binds["space"] = "+attack";
  f.input.binds["g"] = "vote yes";
  f.shell.hud_view.elements.resize(1);
  f.shell.hud_view.elements[0].text = "Press [{+activate}] or [{+frag}]";
  f.shell.hud_view.elements[0].label = "[{+attack}]";
  f.shell.hud_view.vote.text = "kick";
  f.shell.hud_view.follow_hint_flags = 0x08 | 0x10;
  f.paint();
  const auto& texts = f.shell.hud_view.bind_names;
  const auto text_of = [&](std::string_view command) -> std::string {
    const auto found = texts.find(command);
    return found == texts.end() ? std::string("<none>") : found->second;
  };
  EXPECT_EQ(text_of("+activate"), "F");
  EXPECT_EQ(text_of("+frag"), "UNBOUND(+frag)");
  // "+attack" is a follow hint's command too: the HUD text's rule wins, both keys joined.
  EXPECT_EQ(text_of("+attack"), "MOUSE1 OR SPACE");
  EXPECT_EQ(text_of("vote yes"), "G");
  EXPECT_EQ(text_of("vote no"), "UNBOUND(vote no)");
  // A follow hint's command bound to no key gets no entry; bound, the first key alone.
  EXPECT_EQ(text_of("+melee"), "<none>");
  f.input.binds["k"] = "+melee";
  f.input.binds["v"] = "+melee";
  f.paint();
  EXPECT_EQ(text_of("+melee"), "K");
}

TEST(ShellPaintFrame, TheFrontEndHasNoOverlayAndThePromptDrawsInEveryContext) {
  for (const std::uint8_t context : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(context));
    ShellFrame f;
    f.shell.menu_context = context;
    f.shell.console_input.mode = console::ConsoleMode::ChatAll;
    f.shell.console_input.chars = {U'h', U'i'};
    f.shell.console_input.cursor = 2;
    testkit::add_test_fonts(f.shell.ui.assets, 16);
    input::cvar::set(f.input.dvars, "cg_drawFPS", "verbose", false);
    for (int i = 0; i < 40; ++i) {
      f.clock.advance(std::chrono::milliseconds(16));
      f.paint();
    }
    EXPECT_EQ(f.shell.debug_corner.fps_mode, hudstate::kFpsVerbose);
    // Past 32 frames the overlay shows, except in the front end.
    EXPECT_EQ(f.frame.debug_overlay.has_value(), context != 0);
    EXPECT_TRUE(std::holds_alternative<ui::paint::ChatTyping>(f.frame.chat));
    EXPECT_EQ(std::get<ui::paint::ChatTyping>(f.frame.chat).line.characters, U"hi");
  }
}

TEST(ShellUpdateFrame, TheGameViewIsFilledFromTheHudViewAndState) {
  ShellFrame f;
  hud::HudView& view = f.shell.hud_view;
  view.clock_ms = 5000;
  view.own_client = 7;
  view.intermission = true;
  hud::ScoreboardRow other;
  other.name = "Other player name";
  other.score = 3;
  other.client = 2;
  hud::ScoreboardRow own;
  own.name = "Me";
  own.score = 11;
  own.kills = 4;
  own.deaths = 2;
  own.ping = 48;
  own.client = 7;
  view.score_rows = {other, own};
  hud::feed::push_text(view.feeds, 2, "line", 4000);
  f.shell.hud_state.team = "axis";
  f.shell.hud_state.game_type = "sd";
  f.shell.hud_state.weapon.emplace();
  f.shell.hud_state.weapon->clip = 9;
  f.shell.hud_state.action_slots[2].shown = true;
  f.shell.hud_state.game_end_seconds = 75;
  view.followed_client = 2;
  view.allies_score = 12;
  view.axis_score = -3;
  f.update();
  const GameView& game = f.shell.game;
  EXPECT_EQ(game.following, std::optional<std::uint16_t>(2));
  EXPECT_EQ(std::pair(game.allies_score, game.axis_score), std::pair(12, -3));
  EXPECT_EQ(game.hud_time, 5000);
  EXPECT_TRUE(game.intermission);
  EXPECT_EQ(game.team, "axis");
  EXPECT_EQ(game.gametype, "sd");
  EXPECT_EQ(game.clip_ammo, 9);
  EXPECT_EQ(game.time_left, 75);
  EXPECT_EQ(game.slot_flags, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
  ASSERT_EQ(game.feed_expiry[2].size(), 1u);
  EXPECT_GT(game.feed_expiry[2][0], 4000);
  ASSERT_EQ(game.player_rows.size(), 2u);
  EXPECT_EQ(game.player_rows[0].name, "Other player name");
  EXPECT_EQ(game.player_rows[1].values.front(), 11);
  EXPECT_EQ(std::tuple(game.score, game.kills, game.deaths, game.ping), std::tuple(11, 4, 2, 48));

  // Rows that go away go from the view too, and so does the followed player.
  view.score_rows.pop_back();
  view.followed_client.reset();
  f.update();
  EXPECT_EQ(game.player_rows.size(), 1u);
  EXPECT_FALSE(game.following);
}

TEST(ShellFrameInputs, NameLabelsBecomeTheOverheadNamesInputs) {
  FrameFields frame;
  frame.crosshair_target = hud::names::CrosshairTarget{9, hud::names::kEnemyTarget};
  netplay::NameLabelState labels;
  labels.labels = {{.position = {1, 2, 3}, .has_script_icon = 1, .script_icon = 4, .team = 2, .client = 5, .state = 1,
                    .in_sight = 1, .talking = 0, .lost_connection = 1, .in_killcam = 0},
                   {.client = 6, .talking = 1, .in_killcam = 1}};
  take_name_labels(frame, labels);
  ASSERT_EQ(frame.name_players.size(), 2u);
  const hud::names::NamePlayer& first = frame.name_players[0];
  EXPECT_EQ(first.position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(std::tuple(first.has_script_icon, first.script_icon, first.team, first.client, first.state),
            std::tuple(1, 4, 2, 5, 1));
  EXPECT_EQ(std::tuple(first.in_sight, first.talking, first.lost_connection, first.in_killcam),
            std::tuple(true, false, true, false));
  EXPECT_EQ(std::tuple(frame.name_players[1].client, frame.name_players[1].talking, frame.name_players[1].in_killcam),
            std::tuple(6, true, true));
  // No one under the crosshair this frame: the last frame's target goes.
  EXPECT_FALSE(frame.crosshair_target);

  labels.labels.pop_back();
  labels.target = netplay::CrosshairPick{.client = 5, .kind = netplay::kFriendlyTarget};
  take_name_labels(frame, labels);
  EXPECT_EQ(frame.name_players.size(), 1u);
  ASSERT_TRUE(frame.crosshair_target);
  EXPECT_EQ(std::pair(frame.crosshair_target->client, frame.crosshair_target->kind), std::pair(std::uint16_t{5}, 8u));
}

// The time on target counts from the frame a player came under the crosshair and starts again with
// another player; a frame without a view is state 2 whatever the labels say.
TEST(ShellFrameInputs, CrosshairTargetAndItsTimeOnTarget) {
  using Pick = std::optional<netplay::CrosshairPick>;
  struct Step {
    Pick target;
    bool has_view;
    std::int32_t now;
    std::uint8_t state;
    std::uint32_t flags;
    std::int32_t since;
  };
  const Pick friend_5 = netplay::CrosshairPick{5, netplay::kFriendlyTarget};
  const Pick enemy_6 = netplay::CrosshairPick{6, netplay::kEnemyTarget};
  const Step steps[] = {
      {std::nullopt, true, 100, 0, 0, 0},  {friend_5, true, 200, 1, 8, 200}, {friend_5, true, 300, 1, 8, 200},
      {enemy_6, true, 400, 1, 16, 400},    {std::nullopt, true, 500, 0, 0, 400}, {enemy_6, true, 600, 1, 16, 600},
      {enemy_6, false, 700, 2, 16, 600},   {enemy_6, true, 800, 1, 16, 800},
  };
  FrameFields frame;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    take_crosshair(frame, s.target, s.has_view, s.now);
    EXPECT_EQ(frame.crosshair_state, s.state);
    EXPECT_EQ(frame.crosshair_flags, s.flags);
    EXPECT_EQ(frame.crosshair_since_ms, s.since);
    EXPECT_EQ(frame.crosshair_now_ms, s.now);
  }
}

// The newest snapshot's hits become the HUD view's indicators, relative to the view's yaw, and its flash;
// without a view or without a snapshot none show.
TEST(ShellFrameInputs, TheNewestSnapshotsHitsShowAsIndicatorsAndAFlash) {
  FrameFields frame;
  hud::HudView view;
  sim::state::PlayerState ps{};
  ps.client_num = 2;
  const std::optional<GameHudView> eye = GameHudView{.eye = {}, .pitch = 0, .yaw = 90};
  take_damage(frame, view, &ps, 1000, eye);  // the first sight of the player records nothing
  EXPECT_TRUE(view.hit_directions.empty());
  EXPECT_EQ(view.damage_alpha, 0);

  ps.damage_event = 1;
  ps.damage_amount = 40;
  sim::pm::set_damage_direction(ps, sim::pm::encode_damage_direction(sim::Vec3{0, 1, 0}));
  take_damage(frame, view, &ps, 1100, eye);
  take_damage(frame, view, &ps, 1200, eye);  // the same hit, not recorded again
  ASSERT_EQ(view.hit_directions.size(), 1u);
  EXPECT_EQ(view.hit_directions[0].age_ms, 100);
  EXPECT_NEAR(view.hit_directions[0].relative_yaw, 0, 10.01f);  // straight ahead, within the spread
  EXPECT_GT(view.damage_alpha, 0);

  take_damage(frame, view, &ps, 1300, std::nullopt);
  EXPECT_TRUE(view.hit_directions.empty());
  EXPECT_EQ(view.damage_alpha, 0);
  take_damage(frame, view, &ps, 1300, eye);
  EXPECT_EQ(view.hit_directions.size(), 1u);
  take_damage(frame, view, nullptr, 1400, eye);
  EXPECT_TRUE(view.hit_directions.empty());
  EXPECT_EQ(view.damage_alpha, 0);
}

TEST(ShellFrameInputs, TheCrosshairSlotFillsTheReticleAndItsAlpha) {
  struct Case {
    std::optional<netplay::CrosshairSlot> slot;
    float projection_value;
    std::string_view alpha;  // the crosshair_alpha query's text
  };
  const Case cases[] = {
      {std::nullopt, 0.5f, "hidden"},
      {netplay::CrosshairSlot{.alphas = {1.0f, 0.5f}}, 0.5f, "1.00"},
      // Half faded by the spread value and aimed half-way: 0.5 · 0.5 · 0.8 = 0.2, under the minimum 0.75.
      {netplay::CrosshairSlot{.spread = 127.5f, .aim_fraction = 0.5f, .alphas = {0.8f, 0.75f}}, 0.5f, "0.75"},
      {netplay::CrosshairSlot{.spread = 51, .alphas = {0.95f, 0}}, 0.5f, "0.76"},
      // No valid projection: nothing drawn.
      {netplay::CrosshairSlot{.alphas = {1.0f, 0.5f}}, 0, "0.00"},
  };
  hud::HudView view;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    take_reticle(view, c.slot, {}, c.projection_value);
    const bool shown = view.reticle.visibility != 2;
    EXPECT_EQ(shown, c.slot.has_value());
    EXPECT_EQ(view.crosshair_kind, shown ? 0 : 2);
    EXPECT_EQ(view.reticle.projection_scale, c.projection_value);
    EXPECT_EQ(hud::crosshair_alpha_text(shown, hud::crosshair_layout(view.reticle).alpha), c.alpha);
  }
}

// The fuse of a grenade in hand reaches the HUD view's own cook time, which the HUD counts its cooking
// crosshair frames by; a hidden crosshair cooks nothing.
TEST(ShellFrameInputs, AGrenadeInHandCountsAsCookingUnderTheCrosshair) {
  const auto cooked = testkit::grenade("cooked_mp").reticle("ret_ring", "", 20, 0, 0, true).shared();
  struct Case {
    std::optional<netplay::CrosshairSlot> slot;
    std::int32_t fuse_ms;
    std::uint32_t cook_frames;
  };
  const Case cases[] = {
      {netplay::CrosshairSlot{.alphas = {1.0f, 0.5f}}, 2350, 1},
      {netplay::CrosshairSlot{.alphas = {1.0f, 0.5f}}, 0, 0},
      {std::nullopt, 2350, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fuse_ms);
    hud::HudView view;
    take_reticle(view, c.slot, {cooked.get(), 0, c.fuse_ms}, 0.5f);
    EXPECT_EQ(view.grenade_cook_time_ms, c.slot ? c.fuse_ms : 0);
    hud::HudStats stats;
    hud::HudDrawReport report;
    report.crosshair_present = c.slot ? 1 : 0;
    report.crosshair_colour = {1, 1, 1};
    report.crosshair_growth = 3.5f;
    hud::stats::add_draw_report(stats, report, view);
    EXPECT_EQ(stats.crosshair_cook_frames, c.cook_frames);
  }
}

// The slot's weapon gives the reticle its pieces: its materials by name, the sizes and offsets, the cooked
// grenade's growth; a weapon the content lacks, or one without reticle materials, draws none, and a weapon
// change leaves nothing of the last one behind.
TEST(ShellFrameInputs, TheSlotsWeaponGivesTheReticleItsPieces) {
  const auto sighted = testkit::rifle("sighted_mp").reticle("ret_dot", "ret_bar", 8, 12, 10, false, 0.5f).shared();
  const auto side_only = testkit::rifle("side_mp").reticle("", "ret_bar", 8, 12, 10).shared();
  const auto bare = testkit::rifle("bare_mp").shared();
  const auto cooked = testkit::grenade("cooked_mp").reticle("ret_ring", "", 20, 0, 0, true).shared();
  struct Case {
    const char* name;
    ReticleInputs weapon;
    std::size_t pieces;
    float centre_size;  // after the growth; 0 without a centre material
    std::optional<std::string_view> side_material;
    float side_offset;  // the top side piece's distance above the centre, less its size
  };
  // Spread 2 degrees at projection 0.5: tan(2°) · 240 / 0.5 = 16.76 beats the minimum 10; less half of 12.
  const float sighted_offset = std::tan(2.0f * std::numbers::pi_v<float> / 180) * 240 / 0.5f - 6;
  const Case cases[] = {
      {"sighted", {sighted.get(), 2, 0}, 5, 8, "ret_bar", sighted_offset},
      {"steady spread keeps the minimum", {sighted.get(), 0, 0}, 5, 8, "ret_bar", 10 - 6},
      {"side pieces only", {side_only.get(), 0, 0}, 4, 0, "ret_bar", 10},
      {"no reticle materials", {bare.get(), 0, 0}, 0, 0, std::nullopt, 0},
      {"unknown weapon", {nullptr, 2, 0}, 0, 0, std::nullopt, 0},
      // 2,350 ms of fuse: 350 / 100 more.
      {"cooked grenade", {cooked.get(), 0, 2350}, 1, 23.5f, std::nullopt, 0},
      {"sighted again", {sighted.get(), 2, 0}, 5, 8, "ret_bar", sighted_offset},
  };
  hud::HudView view;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    take_reticle(view, netplay::CrosshairSlot{}, c.weapon, 0.5f);
    EXPECT_EQ(view.reticle.weapon.has_value(), c.weapon.weapon != nullptr);
    EXPECT_EQ(view.reticle.spread, c.weapon.aim_spread);
    const hud::CrosshairLayout layout = hud::crosshair_layout(view.reticle);
    ASSERT_EQ(layout.pieces.size(), c.pieces);
    EXPECT_FLOAT_EQ(hud::reticle_centre_size(view.reticle), c.centre_size);
    if (!c.weapon.weapon) continue;
    EXPECT_EQ(view.reticle.weapon->side_material, c.side_material);
    if (c.side_material) {
      const hud::CrosshairPiece& top = layout.pieces[layout.pieces.size() - 4];
      EXPECT_EQ(top.kind, hud::PieceKind::Side);
      EXPECT_NEAR(-top.y - top.height, c.side_offset, 1e-4);
    }
  }
}

}  // namespace
}  // namespace shell
