/*
 * These tests check the UI environment through which menus read and change the client shell. The
 * ShellUiEnv tests build a fresh Env for a test or for each case, write straight into the shell's
 * game view, HUD state, dvars or binds, and read the answer back through `env`, so no case
 * inherits state from another. Calls that act outward are checked by what they leave behind:
 * requests queued on the shell, command texts caught by the recording path, or the HUD's counts.
 * Time comes from a manual clock and a hand-set HUD time, so expiry and wrapping do not depend on
 * real time.
 */
#include "client/shell/ui_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/hud/message_feeds.h"
#include "client/input/cvar.h"
#include "client/ui/roles.h"
#include "testkit/ui2d/recording_ui2d.h"
#include "client/input/testing/recording_path.h"
#include "net/menu_answers.h"
#include "net/testing/snapshot.h"
#include "net/ui_text.h"
#include "platform/clock.h"

namespace shell {
namespace {

using Requests = std::vector<ShellRequest>;

// `env` is built from `shell` and `input`, so both must be declared before it. The constructor
// also stores pointers from `input` and `shell` to sibling members; a copied Env would still point
// into the one it was copied from.
struct Env {
  platform::ManualClock clock;
  Shell shell;
  input::InputState input;
  input::testing::RecordingPath path;
  ShellUiEnv env{shell, input};

  Env() {
    input.commands = &path;
    shell.clock = &clock;
    // Elapsed time is measured from here, so a fresh Env starts at 0 ms until a test advances the
    // clock.
    shell.start_instant = clock.now();
    // "war" has a score-limit text with the &&1 placeholder and "dm" has an empty one, which lets
    // the tests reach both the filled-in text and the fallback to the description.
    shell.tables.game_types = {{"war", "Team Deathmatch", "Kill the enemy", "First to &&1 points"},
                               {"dm", "Free-for-all", "Kill everyone", ""}};
  }
  // Writes to the dvar table directly, so tests of reading do not depend on the environment's own
  // set_dvar.
  void dvar(std::string_view name, std::string_view value) { input::cvar::set(input.dvars, name, value, false); }
};

// Makes an expected value hold a text, since the same MenuValue fields also hold plain numbers
// such as a score of 10.
ui::MenuValue text(std::string_view t) { return ui::Text(t); }

TEST(ShellUiEnv, TeamKeysAndScoresCompareTeamTextsByteForByte) {
  struct Case {
    std::string team;
    ui::MenuValue own_key, other_key, own_name, opposing_name, own_score, opposing_score;
  };
  // Only the exact lower-case team texts are recognized. "Allies" and the empty text both fall to
  // TEAM_FREE with both scores 0, although the game view holds 10 and 20.
  const Case cases[] = {
      {"allies", text("TEAM_ALLIES"), text("TEAM_AXIS"), text("TEAM_ALLIES"), text("TEAM_AXIS"), 10, 20},
      {"axis", text("TEAM_AXIS"), text("TEAM_ALLIES"), text("TEAM_AXIS"), text("TEAM_ALLIES"), 20, 10},
      // A spectator is its own opposing side.
      {"spectator", text("TEAM_SPECTATOR"), text("TEAM_FREE"), text("TEAM_SPECTATOR"), text("TEAM_SPECTATOR"), 0, 0},
      {"Allies", text("TEAM_FREE"), text("TEAM_FREE"), text("TEAM_FREE"), text("TEAM_FREE"), 0, 0},
      {"", text("TEAM_FREE"), text("TEAM_FREE"), text("TEAM_FREE"), text("TEAM_FREE"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.team);
    Env e;
    e.shell.game.team = c.team;
    e.shell.game.allies_score = 10;
    e.shell.game.axis_score = 20;
    EXPECT_EQ(e.env.player_value(0), c.own_key);
    EXPECT_EQ(e.env.player_value(9), c.own_key);  // past the table: as kind 0
    EXPECT_EQ(e.env.player_value(1), c.other_key);
    // The first argument picks the side and the second picks name (true) or score (false). Sides 0
    // and 1 are relative to the player's team: for "axis", side 0 scores 20 and side 1 scores 10.
    EXPECT_EQ(e.env.team_value(0, true), c.own_name);
    EXPECT_EQ(e.env.team_value(1, true), c.opposing_name);
    EXPECT_EQ(e.env.team_value(0, false), c.own_score);
    EXPECT_EQ(e.env.team_value(1, false), c.opposing_score);
    // Sides 2 and 3 are the allies and the axis whatever the player's team is, so these two
    // results hold even for a spectator or an unknown team.
    EXPECT_EQ(e.env.team_value(2, false), ui::MenuValue(10));
    EXPECT_EQ(e.env.team_value(3, true), text("TEAM_AXIS"));
  }
}

TEST(ShellUiEnv, PlayerValuesStatsAndRows) {
  Env e;
  GameView& g = e.shell.game;
  g.dead = true;
  g.clip_ammo = 30;
  g.night_vision = true;
  g.score = 5;
  g.deaths = 6;
  g.kills = 7;
  g.ping = 80;
  g.player_rows = {{"a", "", {12, 40}, 0, 0, 0}, {"b", "", {3}, 1, 0, 0}};
  // The two leading zeros are padding, so that the array can be indexed by the kind itself; kinds
  // 0 and 1 give texts and are tested above. The flags for dead (kind 2) and night vision (kind 4)
  // read as the number 1.
  const std::int32_t expected[] = {0, 0, 1, 30, 1, 5, 6, 7, 80};
  // The kind is streamed as an int because a std::uint8_t would print as a character.
  for (std::uint8_t kind = 2; kind <= 8; ++kind) EXPECT_EQ(e.env.player_value(kind), ui::MenuValue(expected[kind])) << int{kind};
  e.shell.stats[0] = 11;
  e.shell.stats[3999] = 12;
  EXPECT_EQ(e.env.stat_value(0), 11);
  EXPECT_EQ(e.env.stat_value(3999), 12);
  // Valid stat indices run from 0 to 3999; one step outside on either side reads 0.
  EXPECT_EQ(e.env.stat_value(-1), 0);
  EXPECT_EQ(e.env.stat_value(4000), 0);
  // Rows count from one and the first number of the row is returned: row 1 gives 12 out of {12,
  // 40}. Row 0 and row 3, past the two rows, give 0.
  EXPECT_EQ(e.env.player_list_value(1), 12);
  EXPECT_EQ(e.env.player_list_value(2), 3);
  EXPECT_EQ(e.env.player_list_value(0), 0);
  EXPECT_EQ(e.env.player_list_value(3), 0);
  EXPECT_EQ(e.env.reserved_zero(), 0);
}

TEST(ShellUiEnv, FeedsAreLiveOnlyBeforeTheirExpiry) {
  Env e;
  e.shell.game.hud_time = 1000;
  e.shell.game.feed_expiry[0] = {1000};
  // One pending line is enough to keep a feed live: 900 has passed at HUD time 1000, but 1001 has
  // not.
  e.shell.game.feed_expiry[1] = {900, 1001};
  EXPECT_FALSE(e.env.feed_live(0));  // expiring exactly now
  EXPECT_TRUE(e.env.feed_live(1));
  EXPECT_FALSE(e.env.feed_live(2));
  // Feeds are numbered 0 to 3, so -1 and 4 lie just outside and are never live.
  EXPECT_FALSE(e.env.feed_live(-1));
  EXPECT_FALSE(e.env.feed_live(4));
}

TEST(ShellUiEnv, GameTypeTextsAndTheScoreLimit) {
  struct Case {
    std::string_view announced, dvar_gametype, scorelimit;
    std::string name, text, limit_text;
  };
  // The limit text is used only when ui_scorelimit as a whole is a positive number that fits its
  // integer type, with an optional plus sign; otherwise the description stands in. The placeholder
  // takes the dvar's own text, so "+75" keeps its plus. When no game type is announced, g_gametype
  // supplies the name, and a name without a matching row is still returned, with empty texts.
  const Case cases[] = {
      {"war", "", "75", "war", "Team Deathmatch", "First to 75 points"},
      {"war", "", "+75", "war", "Team Deathmatch", "First to +75 points"},
      {"war", "", "0", "war", "Team Deathmatch", "Kill the enemy"},
      {"war", "", "-5", "war", "Team Deathmatch", "Kill the enemy"},
      {"war", "", "+", "war", "Team Deathmatch", "Kill the enemy"},
      {"war", "", "75x", "war", "Team Deathmatch", "Kill the enemy"},
      {"war", "", "", "war", "Team Deathmatch", "Kill the enemy"},
      {"war", "", "99999999999", "war", "Team Deathmatch", "Kill the enemy"},
      {"dm", "", "75", "dm", "Free-for-all", "Kill everyone"},  // no score-limit text
      {"", "dm", "75", "dm", "Free-for-all", "Kill everyone"},
      {"", "WAR", "75", "WAR", "", ""},  // a row differing in letter case does not match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}|{}|{}", c.announced, c.dvar_gametype, c.scorelimit));
    Env e;
    e.shell.game.gametype = c.announced;
    // The dvar stays unset for the announced cases, so their name can come only from the game
    // view.
    if (!c.dvar_gametype.empty()) e.dvar("g_gametype", c.dvar_gametype);
    e.dvar("ui_scorelimit", c.scorelimit);
    EXPECT_EQ(e.env.gametype_name(), c.name);
    EXPECT_EQ(e.env.gametype_text(), c.text);
    EXPECT_EQ(e.env.score_limit_text(), c.limit_text);
  }
}

TEST(ShellUiEnv, KeysOfACommandInBindOrderUpperCased) {
  Env e;
  // The first two binds differ in the letter case of the command, and the query below uses a third
  // spelling: commands match without regard to case, and the keys come back in the order of this
  // list.
  e.input.binds = {{"f", "+ATTACK"}, {"mouse1", "+attack"}, {"w", "+forward"}};
  EXPECT_EQ(e.env.keys_for_command("+Attack"), (std::vector<std::string>{"F", "MOUSE1"}));
  // The single-key form gives the first match. With no match it gives the text KEY_UNBOUND, while
  // the list form gives an empty list.
  EXPECT_EQ(e.env.key_for_command("+attack"), "F");
  EXPECT_EQ(e.env.key_for_command("+frag"), "KEY_UNBOUND");
  EXPECT_TRUE(e.env.keys_for_command("+frag").empty());
}

TEST(ShellUiEnv, BindKeyQuotesBothWordsAndAnEmptyCommandOnlyUnbinds) {
  Env e;
  e.env.bind_key("k", "say \"hi\"; quit");
  e.env.bind_key("k", "");
  // Two calls give exactly two texts, so the empty command sends no bind of its own beside the
  // unbind. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(e.path.texts.size(), 2u);
  // The semicolon stays inside the quoted word, and the inner quotes carry backslashes so that
  // they do not end it early.
  EXPECT_EQ(e.path.texts[0].text, R"(bind "k" "say \"hi\"; quit")");
  EXPECT_EQ(e.path.texts[1].text, R"(unbind "k")");
}

TEST(ShellUiEnv, LoopSoundsStartWhatIsNewAndStopWhatIsGone) {
  Env e;
  const std::vector<std::string> first = {"music_a", "wind"};
  // The caller passes the whole wanted set, and the shell's loop_sounds remembers what is playing;
  // only the difference between the two becomes requests.
  e.env.set_loop_sounds(first);
  EXPECT_EQ(e.shell.requests, (Requests{request::PlayMenuSound{"music_a"}, request::PlayMenuSound{"wind"}}));
  e.shell.requests.clear();
  // Repeating the same set queues nothing, so a menu can pass it again without restarting its
  // music.
  e.env.set_loop_sounds(first);
  EXPECT_TRUE(e.shell.requests.empty());
  const std::vector<std::string> swapped = {"music_b", "wind"};
  e.env.set_loop_sounds(swapped);
  // Starts are queued before stops, and "wind", present in both sets, gets neither.
  EXPECT_EQ(e.shell.requests, (Requests{request::PlayMenuSound{"music_b"}, request::StopMenuSound{"music_a"}}));
  e.shell.requests.clear();
  // An empty set stops everything in the order it was held and leaves nothing remembered as
  // playing.
  e.env.set_loop_sounds({});
  EXPECT_EQ(e.shell.requests, (Requests{request::StopMenuSound{"music_b"}, request::StopMenuSound{"wind"}}));
  EXPECT_TRUE(e.shell.loop_sounds.empty());
}

TEST(ShellUiEnv, SoundsAndResponsesQueueRequestsInOrder) {
  Env e;
  e.env.play_sound("mouse_click");
  e.env.menu_response("team_marinesopfor", "autoassign");
  EXPECT_EQ(e.shell.requests, (Requests{request::PlayLocalSound{"mouse_click"},
                                        request::MenuResponse{"team_marinesopfor", "autoassign"}}));
  // What the application sends for it carries the server id in front of the menu and response.
  const std::string line = net::ui::menu_response_command(net::ui::menu_response("team_marinesopfor", "autoassign"), 7);
  // The server id is a bare number, while the menu and the response are each quoted.
  EXPECT_EQ(line, R"(menuresponse 7 "team_marinesopfor" "autoassign")");
}

TEST(ShellUiEnv, GameViewFlagsSlotsAndFades) {
  Env e;
  GameView& g = e.shell.game;
  EXPECT_FALSE(e.env.scope_shown());
  EXPECT_FALSE(e.env.following());
  g.scope_overlay = hud::ScopeOverlay{"scope_overlay", 640, 480, 1};
  g.following = 3;
  g.shell_shocked = g.killcam = g.scoreboard_shown = g.intermission = true;
  // A value of 2 still reads as true, so the flag is not compared with 1.
  g.hud_flag = 2;
  g.slot_flags = {0, 1, 0, 1};
  g.time_left = 90;
  EXPECT_TRUE(e.env.scope_shown());
  EXPECT_TRUE(e.env.following());
  EXPECT_TRUE(e.env.shell_shocked());
  EXPECT_TRUE(e.env.in_killcam());
  EXPECT_TRUE(e.env.scoreboard_shown());
  EXPECT_TRUE(e.env.intermission());
  EXPECT_TRUE(e.env.hud_flag());
  // Slots count from one: slot 1 reads the first entry, 0, and slot 4 reads the last, 1. Counting
  // from zero would make slot 1 true and put slot 4 past the end.
  EXPECT_FALSE(e.env.slot_flag(1));
  EXPECT_TRUE(e.env.slot_flag(4));
  EXPECT_EQ(e.env.time_left(), 90);
}

// The fades are read from the HUD state and the live dvars at the call, not from a copy.
TEST(ShellUiEnv, HudFadesReadTheHudStateWithTheLiveDvars) {
  struct Case {
    bool live;
    std::uint8_t element;
    float fade;
  };
  // A HUD that is not live fades to 0 whatever the element. Element 2 is the one that follows the
  // compass dvar here; elements 3 and 9 stay at full strength.
  const Case cases[] = {
      {false, 3, 0.0f},
      {true, 3, 1.0f},
      // 500 ms of fade, 100 ms since the compass changed: 400 of the last 700 left.
      {true, 2, 400.0f / 700.0f},
      {true, 9, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.element));
    Env e;
    // The dvar is in seconds while the HUD times are in milliseconds: 0.5 means 500 ms, and a
    // change at 900 seen at 1000 has used up 100 of them.
    e.dvar("hud_fade_compass", "0.5");
    e.shell.hud_state.live = c.live;
    e.shell.hud_state.now_ms = 1000;
    e.shell.hud_state.compass_changed_ms = 900;
    EXPECT_FLOAT_EQ(e.env.hud_fade(c.element), c.fade);
  }
}


TEST(ShellUiEnv, ClockCountsFromTheShellsCreationAndWraps) {
  Env e;
  // The extra 999 microseconds must be cut off, not rounded up to 1501.
  e.clock.advance(std::chrono::milliseconds(1500) + std::chrono::microseconds(999));
  EXPECT_EQ(e.env.clock_ms(), 1500);
  e.clock.advance(std::chrono::seconds(4294967));  // 2^32 ms less 704 past the start
  // The expected sum is taken in 32-bit unsigned arithmetic, where 4294968500 wraps past
  // 4294967296 to 1204.
  EXPECT_EQ(e.env.clock_ms(), static_cast<std::int32_t>(1500u + 4294967000u));
}

TEST(ShellUiEnv, DvarReadsAndMenuWrites) {
  Env e;
  e.dvar("ui_x", "12");
  // Dvar names match without regard to case, and an unknown name reads as an empty text.
  EXPECT_EQ(e.env.dvar_text("UI_X"), "12");
  EXPECT_EQ(e.env.dvar_text("missing"), "");
  e.env.set_dvar("ui_y", "4");
  EXPECT_EQ(e.env.dvar_text("ui_y"), "4");
  // r_mode offers one choice for each display mode the shell holds; a plain dvar offers none.
  EXPECT_EQ(e.env.dvar_choices("r_mode").size(), e.shell.display_modes.size());
  EXPECT_TRUE(e.env.dvar_choices("ui_y").empty());
}

TEST(PlayerRow, FromTheScoreRowAndTheClientInfo) {
  net::ui::GameState state = net::ui::new_game_state();
  net::testing::set_client_info(state, 3, {.name = "Rook", .rank = 12, .prestige = 2});
  // The row carries only an icon number; the name is the config string that many places after
  // kMaterialBase, so icon 5 is read from kMaterialBase + 5.
  state.config_strings.at(net::ui::kMaterialBase + 5) = "hud_status_dead";
  net::ui::ScoreRow row{.client = 3, .score = 40, .ping = 50, .deaths = 2, .kills = 9, .assists = 1, .status_icon = 5};
  const auto out = player_row(row, state);
  ASSERT_TRUE(out.has_value());
  // The numbers are ordered score, ping, deaths, kills, assists, followed by the client number,
  // rank and prestige.
  EXPECT_EQ(*out, (PlayerRow{"Rook", "hud_status_dead", {40, 50, 2, 9, 1}, 3, 12, 2}));
  // Client 4 has no client info, so there is no row at all, not one with an empty name.
  row.client = 4;
  EXPECT_FALSE(player_row(row, state).has_value());
}

TEST(ShellUiEnv, FeedWindowsDrawTheItemsWindowAndCountWhatTheyDrew) {
  struct Case {
    std::int32_t feed;
    std::uint32_t drawn;
  };
  // Feed 1 holds the two lines pushed below and feed 0 holds none; -1 and 4 are no feeds and must
  // draw nothing.
  const Case cases[] = {{1, 2}, {0, 0}, {-1, 0}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    Env e;
    testkit::add_test_fonts(e.shell.ui.assets, 16);
    e.shell.ui.placement = ui::screen_placement(640, 480);
    e.shell.game.hud_time = 1000;
    hud::feed::push_text(e.shell.hud_view.feeds, 1, "first", 900);
    hud::feed::push_text(e.shell.hud_view.feeds, 1, "second", 950);
    ::assets::zone::MenuItem item;
    // The item stores the number unsigned, so -1 goes in as 4294967295 and must still be treated
    // as outside the feeds.
    ui::menu_roles::feed_number(item) = static_cast<std::uint32_t>(c.feed);
    item.text_scale = 0.3f;
    testkit::RecordingUi2d ctx;
    e.env.draw_feed_window(e.shell.ui, ctx, item, {.x = 10, .y = 100, .w = 300, .h = 80}, {1, 1, 1, 1});
    EXPECT_EQ(e.env.last_feed_count(), c.drawn);
    std::array<std::uint32_t, kFeedCount> counts{};
    // Only a real feed has a counter. For -1 and 4 the expected counts stay all zero, which shows
    // that no neighbouring counter was touched.
    if (c.feed >= 0 && c.feed < 4) counts[static_cast<std::size_t>(c.feed)] = c.drawn;
    EXPECT_EQ(e.shell.hud_view.stats.window_lines, counts) << "the report's window_lines";
  }
}

TEST(ShellUiEnv, OwnerDrawItemsGoToTheHudFirst) {
  Env e;
  e.shell.hud_state.live = true;
  testkit::RecordingUi2d ctx;
  ::assets::zone::MenuItem item;
  // Id 113 belongs to the HUD and id 1 does not. Drawing 113 on both sides of 1 shows that the
  // count adds up across calls and that the foreign id leaves no entry.
  for (const std::uint32_t id : {113u, 1u, 113u}) {
    ui::menu_roles::owner_draw(item.window) = id;
    e.env.owner_draw(e.shell.ui, ctx, item, {0, 0, 100, 20}, {1, 1, 1, 1}, "unused");
  }
  // The HUD counts its own ids; the id it leaves reaches the shell's items and is not counted.
  EXPECT_EQ(e.shell.hud_state.drawn, (std::map<std::uint32_t, std::uint32_t>{{113, 2}}));
}

}  // namespace
}  // namespace shell
