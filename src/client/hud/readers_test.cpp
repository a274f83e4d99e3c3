/*
 * Checks that HUD readers turn dvar text into colours, vectors and frame intervals, and what they
 * fall back to on bad input. Each test walks a table of cases with a fresh dvar table per case, so
 * no setting leaks into the next one.
 */
#include "client/hud/readers.h"

#include <gtest/gtest.h>

namespace hud {
namespace {

using std::chrono::milliseconds;

TEST(TeamColors, TakesTheFirstThreeNumbers) {
  const TeamColors defaults;
  struct Case {
    std::optional<std::string_view> text;
    Rgba enemy;
  };
  const Case cases[] = {
      {std::nullopt, defaults.enemy},
      {"1 0 0", {1, 0, 0, 1}},
      {"1 red 0 0", {1, 0, 0, 1}},  // a word is passed over
      {"1 0", defaults.enemy},
      {"", defaults.enemy},
      {"2 -1 0.5 0.25", {2, -1, 0.5f, 1}},  // no clamp, alpha always 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    input::DvarTable dvars = input::cvar::new_table();
    // Erased first so that the missing case has no entry at all, whatever new_table puts there.
    dvars.erase("g_teamcolor_enemyteam");
    if (c.text) input::cvar::set(dvars, "g_TeamColor_EnemyTeam", *c.text, false);
    const TeamColors colors = team_colors(dvars);
    EXPECT_EQ(colors.enemy, c.enemy);
    EXPECT_EQ(colors.own, defaults.own);
  }
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "g_teamcolor_myteam", "0 1 0", false);
  EXPECT_EQ(team_colors(dvars).own, (Rgba{0, 1, 0, 1}));
}

TEST(DvarVec3, NeedsThreeFiniteNumbers) {
  struct Case {
    std::string_view text;
    std::optional<std::array<float, 3>> value;
  };
  // The third literal is split before 0.5 because a hex escape takes every hex digit after it and
  // would swallow the 0.
  const Case cases[] = {
      {"1 2 3", std::array<float, 3>{1, 2, 3}},
      {"1 2 3 4", std::array<float, 3>{1, 2, 3}},
      {" -1\xE3\x80\x80" "0.5 2 ", std::array<float, 3>{-1, 0.5f, 2}},
      {"1 2 inf", std::nullopt},
      {"1 2 x 4", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, "r_lightTweakSunDirection", c.text, false);
    EXPECT_EQ(dvar_vec3(dvars, "r_lighttweaksundirection"), c.value);
  }
  EXPECT_EQ(dvar_vec3(input::cvar::new_table(), "no_such_vector"), std::nullopt);
}

TEST(FrameInterval, PacesByComMaxfps) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<milliseconds> interval;
  };
  // Intervals are whole milliseconds, rounded down: 1000 / 85 is 11.76 and gives 11. The rate
  // loses its fraction first, so 0.9 counts as 0 and gives no interval, while 2000 is held at 1
  // ms. Text that is no finite number acts like a missing dvar.
  const Case cases[] = {
      {std::nullopt, milliseconds(11)},  // 85 when missing
      {"0", std::nullopt},
      {"1", milliseconds(1000)},
      {"333", milliseconds(3)},
      {"85", milliseconds(11)},
      {"1000", milliseconds(1)},
      {"2000", milliseconds(1)},
      {"-5", std::nullopt},
      {"0.9", std::nullopt},
      {" 60.7 ", milliseconds(16)},
      {"fast", milliseconds(11)},
      {"inf", milliseconds(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    input::DvarTable dvars = input::cvar::new_table();
    dvars.erase("com_maxfps");
    if (c.text) input::cvar::set(dvars, "com_maxfps", *c.text, false);
    EXPECT_EQ(frame_interval(dvars, false), c.interval);
    // With true as the second argument there is no interval, whatever the dvar holds.
    EXPECT_EQ(frame_interval(dvars, true), std::nullopt);
  }
}

}  // namespace
}  // namespace hud
