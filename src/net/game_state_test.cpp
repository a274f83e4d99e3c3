/*
 * Checks how server commands, snapshots and direct edits change a GameState, and how that state is
 * read back or turned into commands again. Most cases start from new_game_state, feed command text
 * through apply_text and drain the queue with take_events, so that a later check sees just the
 * events since the last drain. The score-moving case sets its rows by hand and passes typed
 * commands instead of text. Config string slots are written here as absolute numbers, so these
 * cases have to change along with the table's layout.
 */
#include "net/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/capture.h"
#include "net/snapshot.h"

namespace net::ui {
namespace {

// Clearing is what lets the next comparison start from nothing; without it, earlier events would
// turn up again. The copy into a vector allows a comparison with a vector literal whatever
// container the queue uses.
std::vector<UiEvent> take_events(GameState& state) {
  std::vector<UiEvent> out(state.events.begin(), state.events.end());
  state.events.clear();
  return out;
}

// A failed ASSERT returns from this helper alone: the command is not dereferenced, but the calling
// test runs on with the state unchanged.
void apply_text(GameState& state, std::string_view text) {
  auto command = parse_server_command(text);
  ASSERT_TRUE(command) << text;
  apply_server_command(state, std::move(*command));
}

ScoreRow row(std::uint16_t client, std::int32_t score, std::int32_t deaths = 0, std::uint8_t team = 1) {
  ScoreRow r;
  r.client = client;
  r.score = score;
  r.deaths = deaths;
  r.team = team;
  return r;
}

// Reduces the board to client numbers, so an expectation states the order without repeating
// scores.
std::vector<std::uint16_t> board_order(const GameState& state) {
  std::vector<std::uint16_t> out;
  for (const ScoreRow& r : state.scores) out.push_back(r.client);
  return out;
}

TEST(GameState, NewGameStateIsEmpty) {
  const GameState state = new_game_state();
  EXPECT_EQ(state.config_strings.size(), kConfigStringCount);
  for (const auto& text : state.config_strings) EXPECT_TRUE(text.empty());
  EXPECT_TRUE(state.events.empty() && state.hud_elems.empty() && state.scores.empty() && state.score_pages.empty());
  EXPECT_TRUE(state.dvars.empty() && state.stats.empty());
  EXPECT_EQ(state.score_header, ScoreHeader{});
  EXPECT_EQ(state.server_time, 0);
  // Neither loading nor ready is a state of its own: nothing has been received yet. The map
  // command sets the first flag and gamestate_end swaps them.
  EXPECT_FALSE(state.loading || state.ready || state.scores_stale);
  for (const auto& objective : state.objectives) EXPECT_EQ(objective.state, 0);
}

// A setting is spread over two strings, its name in one slot and its value 128 above: 25 pairs
// with 153, and 20 with 148.
TEST(GameState, SettingSlotsRefreshAfterLoadingOnly) {
  GameState state = new_game_state();
  apply_text(state, "map mp_ruins");
  EXPECT_TRUE(state.loading);
  EXPECT_FALSE(state.ready);
  ASSERT_EQ(take_events(state), (std::vector<UiEvent>{event::Map{"mp_ruins"}}));

  // While loading, strings are stored but no setting is published, since a name may arrive before
  // its value.
  apply_text(state, R"(cs 25 "Scr_Limit" 153 "30" 20 "g_First" 148 "1")");
  EXPECT_EQ(state.config_strings[25], "Scr_Limit");
  EXPECT_TRUE(state.events.empty());
  EXPECT_TRUE(state.dvars.empty());

  apply_text(state, "gamestate_end");
  EXPECT_FALSE(state.loading);
  EXPECT_TRUE(state.ready);
  // Publishing goes by slot number, not arrival: 20 comes before 25 although the command listed 25
  // first. The event keeps the name's spelling; only the stored key is lower case.
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::SetDvar{"g_First", "1"}, event::SetDvar{"Scr_Limit", "30"}}));
  EXPECT_EQ(state.dvars.at("scr_limit"), "30");

  // After loading, two changed indices of one slot refresh it once, in the order slots were first touched.
  apply_text(state, R"(cs 153 "40" 20 "g_First" 25 "Scr_Limit" 3000 "ignored" 30 "")");
  // Index 153 touches the setting at 25 first, so Scr_Limit leads and the later 25 adds nothing.
  // Slot 20 is written with the text it already had and still gives an event. The empty name at 30
  // gives none, and 3000 lies outside the table, which must not grow.
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::SetDvar{"Scr_Limit", "40"}, event::SetDvar{"g_First", "1"}}));
  EXPECT_EQ(state.dvars.at("scr_limit"), "40");
  EXPECT_EQ(state.config_strings.size(), kConfigStringCount);
}

TEST(GameState, SetDvarStoresUnderLowerCase) {
  GameState state = new_game_state();
  apply_text(state, R"(dvar "UI_Mode" "Hard")");
  EXPECT_EQ(state.dvars.at("ui_mode"), "Hard");
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::SetDvar{"UI_Mode", "Hard"}}));
  // Another spelling of the same name replaces the value; it must not add a second entry.
  apply_text(state, R"(dvar "ui_mode" "Easy")");
  EXPECT_EQ(state.dvars.size(), 1u);
  EXPECT_EQ(state.dvars.at("ui_mode"), "Easy");
}

TEST(GameState, MapClearsWhatBelongsToTheLevel) {
  GameState state = new_game_state();
  apply_text(state, "gamestate_end");
  apply_text(state, "cs 4 7 5 9");
  apply_text(state, "dvar a b");
  apply_text(state, "stat 3 4");
  // Row 0 of a board of 1 completes at once and fills scores and the header 1, 2, 3. The next
  // command announces 5 rows but brings one, so it waits in score_pages.
  apply_text(state, "scores 0 1 1 2 3 1,2,3,4,5,6,7,0,0");
  apply_text(state, "scores 0 5 0 0 0 2,2,3,4,5,6,7,0,0");  // a page of a board still arriving
  state.hud_elems.resize(2);
  state.objectives[0].state = 1;
  apply_text(state, "map mp_ruins");
  EXPECT_TRUE(state.loading);
  EXPECT_FALSE(state.ready);
  for (const auto& text : state.config_strings) EXPECT_TRUE(text.empty());
  EXPECT_TRUE(state.scores.empty() && state.stats.empty() && state.hud_elems.empty());
  EXPECT_EQ(state.score_header, ScoreHeader{});
  EXPECT_EQ(state.objectives[0].state, 0);
  EXPECT_EQ(state.dvars.at("a"), "b");       // settings stay
  EXPECT_EQ(state.score_pages.size(), 1u);  // so do pages in transit
}

TEST(GameState, EventsOfTheSimpleCommands) {
  GameState state = new_game_state();
  // Ten commands but seven events: vision, shellshock and stat queue nothing, and stat shows up in
  // the stats map instead.
  for (const auto* text : {"openmenu team_x 1", "closemenu m", "closeingame", R"(print bold "hi")", "announce go",
                           "chat team 3 4 yo", "obit 1 2 w m 1", "vision night v 1", "shellshock s 1", "stat 1 2"})
    apply_text(state, text);
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{
                                    event::OpenMenu{"team_x", true},
                                    event::CloseMenu{"m"},
                                    event::CloseIngameMenu{},
                                    event::Print{PrintKind::Bold, "hi"},
                                    event::Announce{"go"},
                                    event::Chat{true, 3, 4, "yo"},
                                    event::Obituary{1, 2, "w", "m", true},
                                }));
  EXPECT_EQ(state.stats.at(1), 2);
}

TEST(GameState, ScoreboardPagesJoin) {
  GameState state = new_game_state();
  // The first number is the page's starting row and the second the board's total: rows 0 to 2 of
  // 5, so nothing is shown yet.
  apply_text(state, "scores 0 5 1 2 3 1,0,0,0,0,0,0,1,0 2,0,0,0,0,0,0,1,0 3,0,0,0,0,0,0,1,0");
  EXPECT_TRUE(state.scores.empty());
  EXPECT_TRUE(state.events.empty());
  // Three rows are held, so the next page has to start at 3; one starting at 4 would leave a gap.
  apply_text(state, "scores 4 5 1 2 3 9,0,0,0,0,0,0,1,0");  // not the next page: dropped
  EXPECT_EQ(state.score_pages.size(), 3u);
  // 3 held rows plus 2 reach the total of 5, which publishes the board, empties the pages and
  // queues a single event. The header comes from this last page, not the first.
  apply_text(state, "scores 3 5 10 20 30 4,0,0,0,0,0,0,1,0 5,0,0,0,0,0,0,1,0");
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(state.score_pages.empty());
  EXPECT_EQ(state.score_header, (ScoreHeader{10, 20, 30}));
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::ScoresChanged{}}));

  // A total of 0 is complete without rows, so it replaces the old board with an empty one.
  apply_text(state, "scores 0 0 0 0 0");
  EXPECT_TRUE(state.scores.empty());
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::ScoresChanged{}}));
}

TEST(GameState, ClientScoreMovesTheRowWithinItsSide) {
  GameState state = new_game_state();
  // Clients 5 and 6 are on team 3, the spectators. Clients 2 and 3 tie on points with the higher
  // deaths in front, and they stay that way below: a score change moves the named row and does not
  // sort the others.
  state.scores = {row(1, 50), row(2, 30, 5), row(3, 30, 2), row(4, 10, 9), row(5, 0, 0, 3), row(6, 0, 0, 3)};
  apply_server_command(state, command::ClientScore{4, 60});
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{4, 1, 2, 3, 5, 6}));
  EXPECT_EQ(take_events(state), (std::vector<UiEvent>{event::ScoresChanged{}}));

  // Down past rows with more points, then past equals with fewer deaths; never past the spectators.
  apply_server_command(state, command::ClientScore{4, 30});
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
  // Even at -100, client 4 stays above spectators who have 0 points.
  apply_server_command(state, command::ClientScore{4, -100});
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
  // Client 6 passes the other spectator but not the players, whatever its score.
  apply_server_command(state, command::ClientScore{6, 1000});
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{1, 2, 3, 4, 6, 5}));
  // Up to an equal score with more deaths is not past it.
  apply_server_command(state, command::ClientScore{3, 50});
  EXPECT_EQ(board_order(state), (std::vector<std::uint16_t>{1, 3, 2, 4, 6, 5}));
  take_events(state);

  EXPECT_FALSE(state.scores_stale);
  // A client without a row cannot be moved, so the board is marked stale and no change is
  // announced.
  apply_server_command(state, command::ClientScore{42, 1});
  EXPECT_TRUE(state.scores_stale);
  EXPECT_TRUE(state.events.empty());
}

TEST(GameState, QueueDropsTheOldestPastItsLimit) {
  GameState state = new_game_state();
  // The loop runs one past the limit on purpose: "0" is pushed out, leaving "1" in front and the
  // limit's own number at the back.
  for (std::size_t i = 0; i <= kEventLimit; ++i) push_event(state, event::Announce{std::to_string(i)});
  ASSERT_EQ(state.events.size(), kEventLimit);
  EXPECT_EQ(state.events.front(), UiEvent(event::Announce{"1"}));
  EXPECT_EQ(state.events.back(), UiEvent(event::Announce{std::to_string(kEventLimit)}));
}

TEST(GameState, SnapshotHudIsCopied) {
  GameState state = new_game_state();
  SnapshotFrame frame = snapshot::new_frame();
  frame.server_time = 1234;
  frame.hud_elems.resize(3);
  frame.hud_elems[2].number = 9;
  // Index 15 is the last of the 16 objectives, so a copy that stopped short would show.
  frame.objectives[15].state = 2;
  take_snapshot_hud(state, frame);
  EXPECT_EQ(state.server_time, 1234);
  ASSERT_EQ(state.hud_elems.size(), 3u);
  EXPECT_EQ(state.hud_elems[2].number, 9);
  EXPECT_EQ(state.objectives[15].state, 2);
}

TEST(GameState, GameStateCommandsRebuildIt) {
  GameState state = new_game_state();
  apply_text(state, "map mp_ruins");
  apply_text(state, R"(cs 0 "info" 22 "Cg_Fov" 150 "80" 2634 "last")");
  apply_text(state, "gamestate_end");
  apply_text(state, "stat 9 1");
  // Stats and dvars are entered out of order here, so the sorted output below cannot come from
  // insertion order.
  apply_text(state, "stat -2 5");
  apply_text(state, "dvar Zed 1");
  apply_text(state, "dvar alpha 2");

  const auto commands = gamestate_commands(state, "mp_ruins");
  // The order matters when replayed: map comes first because it clears strings and stats, and
  // dvars follow gamestate_end, which publishes the settings held in strings and would otherwise
  // overwrite a newer value.
  const std::vector<ServerCommand> expected = {
      command::Map{"mp_ruins"},
      command::ConfigStrings{{{0, "info"}, {22, "Cg_Fov"}, {150, "80"}, {2634, "last"}}},
      command::GameStateEnd{},
      command::Stat{-2, 5},
      command::Stat{9, 1},
      command::SetDvar{"alpha", "2"},
      command::SetDvar{"cg_fov", "80"},
      command::SetDvar{"zed", "1"},
  };
  EXPECT_EQ(commands, expected);

  GameState rebuilt = new_game_state();
  // Going through text also checks that each command survives encoding and parsing.
  for (const auto& command : commands) apply_text(rebuilt, encode_server_command(command));
  EXPECT_EQ(rebuilt.config_strings, state.config_strings);
  EXPECT_EQ(rebuilt.stats, state.stats);
  EXPECT_EQ(rebuilt.dvars, state.dvars);

  // With no string set, the config string command is left out rather than sent empty.
  const auto bare = gamestate_commands(new_game_state(), "mp_x");
  EXPECT_EQ(bare, (std::vector<ServerCommand>{command::Map{"mp_x"}, command::GameStateEnd{}}));
}

TEST(GameState, ConfigStringReaders) {
  GameState state = new_game_state();
  state.config_strings[830 + 1] = "model_1";
  state.config_strings[830 + 511] = "model_511";
  state.config_strings[309 + 5] = "loc_5";
  state.config_strings[2002 + 255] = "mat_255";
  // This slot directly follows the last material and is filled, so a bound one too high would
  // return its text instead of "".
  state.config_strings[2002 + 256] = "not a material";
  // The text has no opening backslash, so n is its first key. A reader that skipped the first
  // piece would pair Al with t and lose the name.
  state.config_strings[2315 + 63] = R"(n\Al\t\1\s\5\k\2\d\3\r\4\p\0)";
  EXPECT_EQ(model_name(state, 1), "model_1");
  EXPECT_EQ(model_name(state, 511), "model_511");
  EXPECT_EQ(model_name(state, 0), "");
  EXPECT_EQ(model_name(state, 512), "");
  EXPECT_EQ(localized_name(state, 5), "loc_5");
  EXPECT_EQ(material_name(state, 255), "mat_255");
  EXPECT_EQ(material_name(state, 256), "");
  EXPECT_EQ(config_string(state, 2634), "");
  EXPECT_EQ(config_string(state, 2635), "");
  EXPECT_EQ(config_string(state, 65535), "");
  ASSERT_TRUE(client_info(state, 63));
  EXPECT_EQ(client_info(state, 63)->name, "Al");
  EXPECT_EQ(client_info(state, 64), std::nullopt);
  EXPECT_EQ(client_info(state, 0), std::nullopt);
}

TEST(GameState, TeamScoresFromConfigStrings) {
  struct Case {
    std::string_view allies, axis;
    TeamScores scores;
  };
  // Each side is read by itself, as a whole signed 32-bit decimal. Spaces are not trimmed here,
  // and 2147483648, one above the maximum, gives 0.
  const Case cases[] = {
      {"12", "-3", {12, -3}}, {"", "+4", {0, 4}}, {" 5", "5 ", {0, 0}}, {"x", "2147483648", {0, 0}},
  };
  for (const Case& c : cases) {
    GameState state = new_game_state();
    state.config_strings[4] = std::string(c.allies);
    state.config_strings[5] = std::string(c.axis);
    EXPECT_EQ(config_int(state), c.scores) << c.allies << " " << c.axis;
  }
}

TEST(GameState, ServerIdFromTheSystemInfo) {
  struct Case {
    std::string_view info;
    std::optional<std::int32_t> id;
  };
  // Text that is no number gives no id rather than 0, and the whole key has to match: sv_serverid2
  // does not count.
  const Case cases[] = {
      {R"(\sv_serverid\42)", 42},
      {R"(\a\b\SV_ServerId\ -7 \sv_serverid\9)", -7},  // any case, first key wins, spaces trimmed
      {R"(\sv_serverid\x)", std::nullopt},
      {R"(\sv_serverid2\1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    GameState state = new_game_state();
    state.config_strings[1] = std::string(c.info);
    EXPECT_EQ(server_id(state), c.id) << c.info;
  }
}

// One flag alone is enough to refuse the server.
TEST(GameState, ServerMaySetOnlyOrdinarySettings) {
  EXPECT_TRUE(server_may_set({}));
  EXPECT_FALSE(server_may_set({.read_only = true}));
  EXPECT_FALSE(server_may_set({.write_protected = true}));
  EXPECT_FALSE(server_may_set({.cheat_protected = true}));
  EXPECT_FALSE(server_may_set({.names_file_folder_or_command = true}));
}

}  // namespace
}  // namespace net::ui
