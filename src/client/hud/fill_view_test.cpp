/*
 * Runs the fill that copies a game state and its newest snapshot frame into a HudView, and checks
 * the view after each call. The fixture keeps one state, one frame and one view for a whole test,
 * so a second fill sees what the first left behind. Several tests rest on that: a rename needs an
 * earlier name, a skipped fill must keep old contents, and a steady fill must reuse storage. Tests
 * edit the state or frame, call the fixture's fill, then read the view. Most inputs are tables of
 * cases that run through the same view in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/hud/fill.h"
#include "net/testing/snapshot.h"
#include "testkit/counted_new.h"

namespace {

using hud::HudView;
using hud::fill::fill_view;
using net::testing::set_client_info;

// The follow record of client 1 watching `viewed`, live (0) or replayed.
net::FollowView following(std::uint16_t viewed, std::uint32_t archive_ms) {
  net::FollowView follow;
  follow.client_num = 1;
  follow.spectatorclient = viewed;
  follow.archive_ms = archive_ms;
  return follow;
}

// A connected game state and its newest frame: the local player is client 1 ("me", team 2).
struct FillFixture : ::testing::Test {
  net::ui::GameState state = net::ui::new_game_state();
  net::SnapshotFrame frame = net::snapshot::new_frame();
  // Lives across the fills of one test, so names, renames and the eye position carry over from one
  // call to the next.
  HudView view;

  FillFixture() {
    // Ten seconds behind the default clock of 50,000, so a test can tell which of the two clocks a
    // value came from.
    frame.server_time = 40'000;
    frame.player_state.client_num = 1;
    set_client_info(state, 1, {.name = "me", .team = 2, .rank = 7, .prestige = 1});
  }
  // Passes the connection flag as true; a test of the unconnected case has to call fill_view
  // itself.
  void fill(std::int32_t clock_ms = 50'000, hud::fill::ViewRecord record = {}) {
    fill_view({&state, &frame, true}, view, clock_ms, record);
  }
};

TEST_F(FillFixture, NothingChangesWithoutASnapshotOrConnection) {
  fill();
  ASSERT_TRUE(view.snapshot_valid);
  // This element and the new name below are bait: the two fills that follow must leave both out of
  // the view.
  frame.hud_elems.push_back(net::testing::hud(4));
  set_client_info(state, 1, {.name = "renamed"});

  // Without a frame the valid flag drops, but the clock stays at 50,000 rather than 60,000 and the
  // old name stays too.
  fill_view({&state, nullptr, true}, view, 60'000, {});
  EXPECT_FALSE(view.snapshot_valid);
  EXPECT_EQ(view.clock_ms, 50'000);
  EXPECT_EQ(view.client_names[1], "me");
  EXPECT_TRUE(view.elements.empty());

  fill_view({&state, &frame, false}, view, 60'000, {});
  EXPECT_FALSE(view.snapshot_valid);
  EXPECT_EQ(view.client_names[1], "me");
  EXPECT_TRUE(view.renames.empty());
}

TEST_F(FillFixture, ClocksPlayerFlagsAndEye) {
  // Move type 5 reads as intermission and 7, further down, as dead. Each fill must also clear the
  // flag that the other one set.
  frame.player_state.move_type = 5;
  fill(0, {.flags = 1, .eye = {1, 2, 3}});
  EXPECT_EQ(view.clock_ms, 40'000);  // clock 0 follows the server's time
  EXPECT_EQ(view.element_clock_ms, 40'000);
  EXPECT_TRUE(view.intermission);
  EXPECT_FALSE(view.dead);
  EXPECT_EQ(view.own_client, 1);
  EXPECT_EQ(view.own_team, 2);
  EXPECT_EQ(view.client_rank_bytes[1], (std::array<std::uint8_t, 2>{7, 1}));
  EXPECT_EQ(view.eye_position, (std::array<float, 3>{1, 2, 3}));

  frame.player_state.move_type = 7;
  // With flags 0 the record's eye of {9, 9, 9} is ignored, and the view keeps {1, 2, 3} from the
  // fill before.
  fill(50'000, {.flags = 0, .eye = {9, 9, 9}});
  EXPECT_EQ(view.clock_ms, 50'000);
  EXPECT_TRUE(view.dead);
  EXPECT_FALSE(view.intermission);
  EXPECT_EQ(view.eye_position, (std::array<float, 3>{1, 2, 3}));
}

// The follow record decides both results. An age of 0 is a live follow and may give a name; any
// other age is a replay, which moves the element clock back and gives no name. An age of 5,000
// turns the clock of 50,000 into 45,000. The largest unsigned age is capped at the largest signed
// 32-bit value before the subtraction, so the result still fits.
TEST_F(FillFixture, FollowAndKillcam) {
  set_client_info(state, 3, {.name = "him"});
  struct Case {
    const char* what;
    std::optional<std::uint32_t> archive_ms;  // none: no follow record
    std::uint16_t viewed;
    std::int32_t element_clock;
    // Empty and absent differ: client 9 has no info and is followed under the name "", while no
    // value means that no one is followed.
    std::optional<std::string> followed;
  };
  const Case cases[] = {
      {"own view, no record", std::nullopt, 1, 50'000, std::nullopt},
      {"no record, another client's state", std::nullopt, 3, 50'000, std::nullopt},
      {"live follow of client 3", 0, 3, 50'000, "him"},
      {"live follow of no one else", 0, 1, 50'000, std::nullopt},
      {"follow of an unnamed client", 0, 9, 50'000, ""},
      {"kill-cam replay", 5'000, 3, 45'000, std::nullopt},
      {"replay age beyond the clock", std::numeric_limits<std::uint32_t>::max(), 3,
       50'000 - std::numeric_limits<std::int32_t>::max(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the record of the case before, which would otherwise still apply to a case that sets
    // none.
    frame.follow.reset();
    if (c.archive_ms) frame.follow = following(c.viewed, *c.archive_ms);
    // The player state is that of the viewed client, yet without a follow record a foreign client
    // number alone does not count as following.
    frame.player_state.client_num = c.viewed;
    fill();
    EXPECT_EQ(view.element_clock_ms, c.element_clock);
    // Each case with an age above 0 expects an element clock other than 50,000, so the comparison
    // doubles as the expected kill-cam flag.
    EXPECT_EQ(view.killcam, c.element_clock != 50'000);
    EXPECT_EQ(view.followed_name, c.followed);
    EXPECT_EQ(view.followed_client, c.followed ? std::optional<std::uint16_t>(c.viewed) : std::nullopt);
  }
}

TEST_F(FillFixture, RenamesOnlyBetweenTwoNames) {
  fill();
  set_client_info(state, 4, {.name = "newcomer"});
  fill();
  EXPECT_TRUE(view.renames.empty());
  EXPECT_EQ(view.client_names[4], "newcomer");

  set_client_info(state, 4, {.name = "veteran", .team = 1});
  fill();
  // The second fill sees "veteran" on both sides, so the list must still hold the one rename.
  fill();
  ASSERT_EQ(view.renames.size(), 1u);
  EXPECT_EQ(view.renames[0], (std::pair<std::string, std::string>{"newcomer", "veteran"}));
  EXPECT_EQ(view.client_teams[4], 1);

  // Leaving clears the slot; whoever joins next is a connect, not a rename.
  state.config_strings[net::ui::kClientInfoBase + 4].clear();
  fill();
  EXPECT_EQ(view.client_names[4], "");
  EXPECT_EQ(view.client_teams[4], 0);
  set_client_info(state, 4, {.name = "stranger"});
  fill();
  // Still the single pair from before: neither the leave nor the join added an entry, and the
  // fills in between did not drop it.
  EXPECT_EQ(view.renames.size(), 1u);
}

// The element's type picks the source of its text: the localized strings by text index, a client's
// name by value, or config strings 17 and 18 for map and game type. Value and timer elements get
// an empty text even though their text index 3 names a string. Labels and materials are resolved
// for all these types alike.
TEST_F(FillFixture, ElementTextsAndMaterials) {
  state.config_strings[net::ui::kLocalizedBase + 3] = "MP_HELLO";
  state.config_strings[net::ui::kLocalizedBase + 4] = "MP_LABEL";
  state.config_strings[net::ui::kMaterialBase + 2] = "hud_icon";
  state.config_strings[net::ui::kMaterialBase + 5] = "hud_arrow";
  state.config_strings[17] = "mp_harbor";
  state.config_strings[18] = "dm";
  set_client_info(state, 3, {.name = "him"});
  struct Case {
    std::uint8_t type;
    std::uint16_t text;
    float value;
    const char* expected;
  };
  // A player element rounds its value to the nearest client number, so 2.6 finds client 3. A value
  // of 70,000, a negative one or NaN names no client and gives an empty text, as does text index
  // 600.
  const Case cases[] = {
      {net::hud_elem_type::kText, 3, 0, "MP_HELLO"},      {net::hud_elem_type::kText, 600, 0, ""},
      {net::hud_elem_type::kPlayerName, 0, 2.6f, "him"},  {net::hud_elem_type::kPlayerName, 0, 70'000, ""},
      {net::hud_elem_type::kPlayerName, 0, -4, ""},       {net::hud_elem_type::kPlayerName, 0, NAN, ""},
      {net::hud_elem_type::kMapName, 3, 0, "mp_harbor"},  {net::hud_elem_type::kGameType, 3, 0, "dm"},
      {net::hud_elem_type::kValue, 3, 0, ""},             {net::hud_elem_type::kTimer, 3, 0, ""},
  };
  // The element numbers rise with the case index and the sort values are left alone, so the view's
  // order matches the table and results can be compared by index.
  for (std::uint16_t n = 0; n < std::size(cases); ++n) {
    net::HudElemState element = net::testing::hud(n);
    element.type = cases[n].type;
    element.text = cases[n].text;
    element.value = cases[n].value;
    element.label = 4;
    element.material = 2;
    // Only the first element has a second material that resolves; index 300 must give an empty
    // name.
    element.material2 = n == 0 ? 5 : 300;
    frame.hud_elems.push_back(element);
  }
  fill();
  ASSERT_EQ(view.elements.size(), std::size(cases));
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(view.elements[n].text, cases[n].expected);
    EXPECT_EQ(view.elements[n].label, "MP_LABEL");
    EXPECT_EQ(view.elements[n].material, "hud_icon");
    EXPECT_EQ(view.elements[n].offscreen_material, n == 0 ? "hud_arrow" : "");
  }
  EXPECT_EQ(view.material_names[2], "hud_icon");
  EXPECT_EQ(view.material_names[0], "");
}

// A waypoint's place comes from its target entity. A player's origin is raised by 74, so a height
// of 20 becomes 94, while the crate's origin is used as it is. A target that is not in the frame
// gives state 0, and an element that is no waypoint gives state 2.
TEST_F(FillFixture, WaypointPlacement) {
  net::EntityState player = net::testing::entity(7, net::entity_type::kPlayer);
  player.origin[0] = 10;
  player.origin[2] = 20;
  net::EntityState crate = net::testing::entity(9, net::entity_type::kGeneral);
  crate.origin[1] = 5;
  frame.entities = {player, crate};
  struct Case {
    net::HudElemState element;
    std::uint8_t state;
    std::array<float, 3> at;
  };
  // Target 1023 stands for no entity, so the element's own x, y and z are the place.
  net::HudElemState own = net::testing::waypoint(1, 1023);
  own.x = 1;
  own.y = 2;
  own.z = 3;
  const Case cases[] = {
      {own, 1, {1, 2, 3}},
      {net::testing::waypoint(2, 7), 1, {10, 0, 94}},  // over a player's head
      {net::testing::waypoint(3, 9), 1, {0, 5, 0}},
      {net::testing::waypoint(4, 12), 0, {}},
      {net::testing::hud(5), 2, {}},
  };
  for (const Case& c : cases) frame.hud_elems.push_back(c.element);
  fill();
  ASSERT_EQ(view.elements.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view.elements[i].waypoint_state, cases[i].state);
    // The position means something only in state 1, so it is not compared for the others.
    if (cases[i].state == 1) {
      EXPECT_EQ(view.elements[i].waypoint, cases[i].at);
    }
  }
}

// The order must be total for any float. NaN compares false with everything under a plain
// less-than, which gives a sort no consistent order, so the sign counts: -NaN comes first and NaN
// last. Negative zero sorts before zero, which puts element 7 ahead of 1. Equal values fall back
// to the number, hence 2 before 5.
TEST_F(FillFixture, ElementsBySortValueThenNumber) {
  const std::pair<std::uint16_t, float> sorts[] = {{5, 1.0f}, {2, 1.0f}, {9, -1.0f}, {7, -0.0f},
                                                   {1, 0.0f}, {3, NAN},  {4, -NAN},  {8, -INFINITY}};
  for (const auto& [number, sort] : sorts) {
    net::HudElemState element = net::testing::hud(number);
    element.sort = sort;
    frame.hud_elems.push_back(element);
  }
  fill();
  std::vector<std::uint16_t> numbers;
  for (const auto& element : view.elements) numbers.push_back(element.state.number);
  EXPECT_EQ(numbers, (std::vector<std::uint16_t>{4, 8, 9, 7, 1, 2, 5, 3}));
}

TEST_F(FillFixture, ObjectivesAndMatchValue) {
  state.config_strings[net::ui::kMaterialBase + 6] = "objective_flag";
  state.objectives[0] = {.origin = {1, 2, 3}, .entity = 40, .icon = 6, .state = 1};
  state.objectives[2] = {.origin = {4, 5, 6}, .entity = 41, .icon = 6, .state = 2};
  state.objectives[5] = {.origin = {7, 8, 9}, .entity = 42, .icon = 0, .state = 3};
  fill();
  // Slot order is kept. State 2 is left out, state 3 sets the flag, only x and y survive, and icon
  // 0 gives an empty material name.
  const std::vector<hud::ObjectiveView> expected = {{"objective_flag", {1, 2}, 40, false}, {"", {7, 8}, 42, true}};
  EXPECT_EQ(view.objectives, expected);

  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // The whole text must be a number, so the trailing space in "7 " makes it invalid. The match
  // value is then absent, while the two scores fall back to 0.
  for (const Case& c : {Case{"", std::nullopt}, Case{"-12", -12}, Case{"7 ", std::nullopt}, Case{"x", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    state.config_strings[net::ui::kAlliesScore] = c.text;
    state.config_strings[net::ui::kAxisScore] = c.text;
    fill();
    EXPECT_EQ(view.match_value, c.value);
    EXPECT_EQ(view.allies_score, c.value.value_or(0));
    EXPECT_EQ(view.axis_score, c.value.value_or(0));
  }
}

TEST_F(FillFixture, TheVoteFollowsItsFourConfigStrings) {
  fill();
  EXPECT_FALSE(view.vote.text) << "no vote runs";
  state.config_strings[net::ui::kVoteTime] = "61000 3";
  state.config_strings[net::ui::kVoteString] = "change the map to mp_bravo";
  state.config_strings[net::ui::kVoteYes] = "1";
  state.config_strings[net::ui::kVoteNo] = "0";
  fill();
  EXPECT_EQ(view.vote.text, "change the map to mp_bravo");
  // The end time is the first number of the vote time string "61000 3".
  EXPECT_EQ(view.vote.end_time_ms, 61000);
  EXPECT_EQ(view.vote.server_time_ms, 40'000) << "the newest snapshot's";
  EXPECT_EQ(view.vote.yes, 1);
  EXPECT_EQ(view.vote.no, 0);

  state.config_strings[net::ui::kVoteNo] = "2";
  fill();
  EXPECT_EQ(view.vote.no, 2);
  // Clearing the time alone ends the vote, although the other three strings still hold their
  // values.
  state.config_strings[net::ui::kVoteTime] = "";  // the vote was decided
  fill();
  EXPECT_FALSE(view.vote.text);
}

TEST_F(FillFixture, ScoreRowsChangeOnlyWithTheirSource) {
  state.config_strings[net::ui::kMaterialBase + 3] = "status_dead";
  set_client_info(state, 2, {.name = "two", .rank = 4, .prestige = 2});
  // Rows keep the order of this list. Name, rank and prestige come from the client info, the
  // status icon's name from material index 3.
  state.scores = {{.client = 2, .score = 10, .ping = 50, .deaths = 3, .kills = 4, .assists = 1, .status_icon = 3, .team = 2},
                  {.client = 5, .score = 99},  // no client info: no row
                  {.client = 1, .score = 5, .ping = 80, .team = 1}};
  fill();
  ASSERT_EQ(view.score_rows.size(), 2u);
  EXPECT_EQ(view.score_rows[0], (hud::ScoreboardRow{.name = "two", .status_icon = "status_dead", .score = 10, .kills = 4,
                                                    .deaths = 3, .assists = 1, .ping = 50, .client = 2, .team = 2,
                                                    .rank = 4, .prestige = 2}));
  EXPECT_EQ(view.score_rows[1].name, "me");

  // A fill with unchanged scores must leave the rows in the same buffer.
  const auto* before = view.score_rows.data();
  fill();
  EXPECT_EQ(view.score_rows.data(), before);

  // Score 2 belongs to client 1, whose row is number 1 because client 5 has none yet.
  state.scores[2].ping = 81;
  fill();
  EXPECT_EQ(view.score_rows[1].ping, 81);
  // New client info is enough to change the rows with the scores untouched: client 5 now lands
  // between the other two, at its place in the score list.
  set_client_info(state, 5, {.name = "five"});
  fill();
  ASSERT_EQ(view.score_rows.size(), 3u);
  EXPECT_EQ(view.score_rows[1].name, "five");
}

// The view is meant to reuse its strings and lists, so once their capacity has grown a fill of a
// busy game must not touch the heap.
TEST_F(FillFixture, SteadyGameAllocatesNothing) {
  for (std::uint16_t c = 0; c < 64; ++c) {
    // The names are long enough to need heap storage in common string implementations, so a stray
    // temporary copy would show up in the count.
    set_client_info(state, c, {.name = "a player with a long name " + std::to_string(c), .team = 1});
    state.scores.push_back({.client = c, .score = c, .status_icon = 1});
  }
  for (std::uint32_t n = 1; n < 256; ++n) state.config_strings[net::ui::kMaterialBase + n] = "a_material_with_a_long_name";
  for (std::uint32_t n = 1; n < 512; ++n) state.config_strings[net::ui::kLocalizedBase + n] = "A_LOCALIZED_STRING_NAME";
  for (std::uint16_t n = 0; n < 100; ++n) {
    net::HudElemState element = n % 3 == 0 ? net::testing::waypoint(n, 1023) : net::testing::hud(n);
    element.text = n;
    element.label = n;
    element.material = 1;
    // Seven distinct sort values spread over 100 elements, so the fill has real reordering to do.
    element.sort = static_cast<float>(n % 7);
    frame.hud_elems.push_back(element);
  }
  state.objectives[0] = {.entity = 1, .icon = 1, .state = 1};
  state.config_strings[net::ui::kVoteTime] = "61000 3";
  state.config_strings[net::ui::kVoteString] = "a vote whose text is too long to be held in place";
  frame.follow = following(3, 0);
  frame.player_state.client_num = 3;
  // Two fills let the buffers grow and settle before counting starts.
  fill();
  fill();
  const std::size_t before = testkit::allocation_count();
  // Time moves on by 50 ms on both clocks, as in a running game, so the counted fill is not an
  // exact repeat.
  frame.server_time += 50;
  fill(50'050);
  EXPECT_EQ(testkit::allocation_count(), before);
}

}  // namespace
