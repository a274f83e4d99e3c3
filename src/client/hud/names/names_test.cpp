/*
 * Runs the name and head-icon rebuild on hand-made frames and checks the entries it leaves, then
 * checks how its settings are read from dvars. The fixture owns the player tables, which a frame
 * only views, and one state that carries over from update to update, so fades and holds are tested
 * by updating again at a later time. Settings are the defaults unless a test changes them. The
 * view origin stays at zero, so a player's x is also its distance.
 */
#include "client/hud/names/names.h"

#include <gtest/gtest.h>

#include <limits>

#include "logging/capture.h"

namespace hud::names {
namespace {

constexpr TeamColours kColours{{{0, 1, 0}, {1, 0, 0}}};

// Four clients: 0 and 1 on team 1, 2 on team 2, 3 unnamed on team 1.
class Names : public ::testing::Test {
 protected:
  std::vector<std::string> names{"Ann", "Bob", "Cid", ""};
  std::vector<std::uint8_t> teams{1, 1, 2, 1};
  std::vector<std::array<std::uint8_t, 2>> ranks{{3, 1}, {4, 0}, {5, 2}, {0, 0}};
  std::vector<NamePlayer> players;
  NameSettings settings;
  NameState state;

  static NamePlayer seen_player(std::uint16_t client, float x = 100) {
    return {.position = {x, 0, 0}, .client = client, .state = 1, .in_sight = true};
  }

  // Take a new frame after changing `players`: the spans point into the vector as it was, and
  // assigning to it can move its storage or change its length.
  NameFrame frame(std::int32_t now, std::uint8_t local_team = 1) {
    return {.players = players, .names = names, .teams = teams, .ranks = ranks, .local_team = local_team, .now = now};
  }

  // None means no entry at all, which a test can tell apart from an entry with alpha 0.
  std::optional<float> alpha_of(std::uint16_t client) const {
    for (const auto& n : state.names) {
      if (n.client == client) return n.alpha;
    }
    return std::nullopt;
  }
};

TEST_F(Names, ATeammateShowsAtOnceAndFadesOutOverTheFadeOut) {
  players = {seen_player(1)};
  update(state, frame(1000), settings, kColours);
  ASSERT_EQ(state.names.size(), 1u);
  // The height is 10 above the player's z of 0; rank 4 and prestige 0 come from index 1 of
  // `ranks`, the client number.
  EXPECT_EQ(state.names[0], (NameEntry{"Bob", {0, 1, 0}, 1.0f, {100, 0}, 10, 1, false, 4, 0}));
  EXPECT_EQ(state.names_visible, 1);
  players[0].in_sight = false;
  struct Step {
    std::int32_t now;
    std::optional<float> alpha;
  };
  // Last seen at 1000 with a fade-out of 1500 ms: at 1750 the alpha is 1 - 750 / 1500 = 0.5, at
  // 2499 one millisecond is left, and at 2500 the entry is dropped, not kept at alpha 0.
  for (const Step s : {Step{1750, 0.5f}, Step{2499, 1.0f / 1500}, Step{2500, std::nullopt}}) {
    update(state, frame(s.now), settings, kColours);
    EXPECT_EQ(alpha_of(1), s.alpha) << s.now;
  }
}

TEST_F(Names, AFadeInHoldsTheNameBackUntilTheStretchIsLongEnough) {
  settings.friendly_fade_in = 200;
  players = {seen_player(0)};
  update(state, frame(1000), settings, kColours);
  EXPECT_EQ(alpha_of(0), std::nullopt);
  // 199 ms into the stretch that began at 1000 is still short of 200. At 1200 the limit itself
  // counts, and the name comes at full alpha.
  update(state, frame(1199), settings, kColours);
  EXPECT_EQ(alpha_of(0), std::nullopt);
  update(state, frame(1200), settings, kColours);
  EXPECT_EQ(alpha_of(0), 1.0f);
}

TEST_F(Names, WhoSeesWhichNames) {
  players = {seen_player(0), seen_player(1), seen_player(2)};
  struct Case {
    std::uint8_t local_team;
    std::vector<std::uint16_t> shown;
  };
  // A spectator (3) sees all three names, a viewer without a team (0) none, and teams 1 and 2
  // their own members, in the order of `players`.
  for (const Case& c : {Case{3, {0, 1, 2}}, Case{0, {}}, Case{1, {0, 1}}, Case{2, {2}}}) {
    state = {};
    update(state, frame(1000, c.local_team), settings, kColours);
    std::vector<std::uint16_t> shown;
    for (const auto& n : state.names) shown.push_back(n.client);
    EXPECT_EQ(shown, c.shown) << int{c.local_team};
  }
}

TEST_F(Names, VisibilityNeedsSightAndRangeUnlessThroughWalls) {
  settings.max_distance = 500;
  struct Case {
    const char* what;
    NamePlayer player;
    bool hidden, through_walls, shown;
  };
  NamePlayer far = seen_player(1, 501);
  NamePlayer unseen = seen_player(1);
  unseen.in_sight = false;
  NamePlayer behind = seen_player(1);
  behind.state = 0;
  // The range limit is inclusive: 500 shows and 501 does not. Through walls, a player out of sight
  // is listed too, while client 3 is in plain view and still gets no entry because its name is
  // empty.
  const Case cases[] = {
      {"exactly at the maximum distance", seen_player(1, 500), false, false, true},
      {"beyond it", far, false, false, false},
      {"out of sight", unseen, false, false, false},
      {"not in front", behind, false, false, false},
      {"out of sight through walls", unseen, false, true, true},
      {"hidden this frame", seen_player(1), true, false, false},
      {"unnamed", seen_player(3), false, false, false},
  };
  for (const Case& c : cases) {
    state = {};
    settings.through_walls = c.through_walls;
    players = {c.player};
    // Well past the fade-out after time 0, where a new entry's times start.
    auto f = frame(100000);
    f.hidden = c.hidden;
    update(state, f, settings, kColours);
    EXPECT_EQ(alpha_of(c.player.client).has_value(), c.shown) << c.what;
  }
}

TEST_F(Names, AnEnemyCrosshairNameWaitsForTheHoldAndAListedTeammateMerges) {
  players = {seen_player(1), seen_player(2)};
  auto at = [&](std::int32_t now, std::uint16_t client, std::uint32_t kind) {
    auto f = frame(now);
    f.crosshair = CrosshairTarget{client, kind};
    update(state, f, settings, kColours);
  };
  // The hold starts here, and with an enemy fade-in of 250 ms, 1249 is one millisecond short and
  // 1250 is the first time that shows the name.
  at(1000, 2, kEnemyTarget);
  EXPECT_EQ(alpha_of(2), std::nullopt);
  at(1249, 2, kEnemyTarget);
  EXPECT_EQ(alpha_of(2), std::nullopt);
  at(1250, 2, kEnemyTarget);
  ASSERT_EQ(alpha_of(2), 1.0f);
  // Teammate 1 is listed as well, so `back()` relies on the crosshair name being added after the
  // teammates' names.
  EXPECT_EQ(state.names.back().colour, (std::array<float, 3>{1, 0, 0}));
  EXPECT_TRUE(state.names.back().crosshair);

  at(2000, 1, 8);  // the teammate is listed already: one entry, the larger alpha, the crosshair flag
  // The enemy was last under the crosshair at 1250; 750 ms later, with a fade-out of 250, its name
  // is gone.
  ASSERT_EQ(state.names.size(), 1u);
  EXPECT_EQ(state.names[0].alpha, 1.0f);
  EXPECT_TRUE(state.names[0].crosshair);
}

TEST_F(Names, HeadIcons) {
  NamePlayer both = seen_player(1);
  both.in_killcam = true;
  both.talking = true;
  NamePlayer scripted = seen_player(0);
  scripted.has_script_icon = 1;
  scripted.script_icon = 7;
  scripted.team = 1;
  scripted.talking = true;
  scripted.position[2] = 40;
  NamePlayer enemy_talking = seen_player(2);
  enemy_talking.talking = true;
  players = {both, scripted, enemy_talking};
  settings.script_icon_size = 10;
  settings.voice_icon_size = 3;
  update(state, frame(1000), settings, kColours);
  // The scripted player stands at z 40, so its script icon is at 40 + 21 = 61 and its talk balloon
  // at 82, stacked above it. Comparing whole vectors also fixes the order of the icons.
  const std::vector<HeadIcon> want{
      {"headiconyouinkillcam", 0, {100, 0}, 21, 6, true},  // the kill cam wins over talking
      {std::nullopt, 7, {100, 0}, 61, 10, false},
      {"headicontalkballoon", 0, {100, 0}, 40 + 16 + 10 - 5 + 21, 3, false},
  };
  EXPECT_EQ(state.head_icons, want);  // an enemy's talk balloon is not shown
}

TEST_F(Names, DisabledNamesForgetWhoWasSeen) {
  players = {seen_player(1)};
  update(state, frame(1000), settings, kColours);
  // Only 100 ms after the last sight the name would still be fading out, so the empty list comes
  // from the disabled flag.
  auto f = frame(1100);
  f.enabled = false;
  update(state, f, settings, kColours);
  EXPECT_TRUE(state.names.empty());
  EXPECT_TRUE(state.seen.empty());
}

TEST(NameDvars, NumbersTrimmedWholeNumbersSaturatedAndWordsWarnOncePerDvar) {
  struct Case {
    std::string_view text;
    float number;
    std::int32_t whole;
  };
  const Case cases[] = {
      {" 12.5 ", 12.5f, 12},
      {"-3.9", -3.9f, -3},
      {"1e20", 1e20f, std::numeric_limits<std::int32_t>::max()},
      {"-inf", -std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
      {"word", 7.0f, 7},  // the default
  };
  // The fallback 7 equals none of the parsed values, so a default cannot pass for a number that
  // was read.
  for (const Case& c : cases) {
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, "cg_overheadNamesSize", c.text, false);
    EXPECT_EQ(dvar_number(dvars, "cg_overheadNamesSize", 7), c.number) << c.text;
    EXPECT_EQ(dvar_whole(dvars, "cg_overheadNamesSize", 7), c.whole) << c.text;
  }
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "cg_scriptIconSize", "nan", false);
  // NaN counts as a number that was read, so the result is 0 and not the fallback 5.
  EXPECT_EQ(dvar_whole(dvars, "cg_scriptIconSize", 5), 0);
  EXPECT_EQ(dvar_number(dvars, "cg_noSuchDvar", 4), 4);

  input::cvar::set(dvars, "cg_youInKillCamSize", "big", false);
  input::cvar::set(dvars, "cg_voiceIconSize", "loud", false);
  const auto [settings, events] = logging::capture_events([&] { return netplay::name_draw_settings(dvars); });
  EXPECT_EQ(settings.killcam_icon_size, 6);
  std::vector<std::string> warned;
  for (const auto& e : events) {
    // An event without the field is kept as an empty string, so it fails the comparison below
    // instead of vanishing.
    if (e.message == "hud dvar is not a number, using its default") warned.emplace_back(e.field("cvar").value_or(""));
  }
  EXPECT_EQ(warned, (std::vector<std::string>{"cg_youInKillCamSize", "cg_voiceIconSize"}));
}

}  // namespace
}  // namespace hud::names
