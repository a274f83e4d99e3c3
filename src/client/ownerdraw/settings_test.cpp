/*
 * Checks the dvar parsing, the fade arithmetic and the per-element fades against small tables of
 * cases. Most tests build a dvar table from name and text pairs, run it through `hud_settings` and
 * compare single fields, so parsing and normalisation are exercised together. The fade tests pass
 * fixed times instead of a clock, which makes each expected alpha a sum that can be done by hand.
 * The talk test also captures the log, because its warnings depend on how many bad reads came
 * before.
 */
#include "client/ownerdraw/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/hudstate/testing/hud_builder.h"
#include "logging/capture.h"

namespace ownerdraw {
namespace {

// Names that are not listed stay absent from the table, so their settings fall back to the
// defaults.
input::DvarTable dvars_with(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  input::DvarTable dvars;
  for (const auto& [name, value] : values) input::cvar::set(dvars, name, value, false);
  return dvars;
}

TEST(HudSettings, WithoutDvarsEveryFieldHoldsItsDefault) {
  const HudSettings s = hud_settings(input::DvarTable{});
  // Compares the whole record, so a new field is covered without a line of its own; the checks
  // below pin the default values themselves, which this comparison cannot do.
  EXPECT_EQ(s, HudSettings{});
  EXPECT_TRUE(s.hud_enable);
  EXPECT_FALSE(s.cg_drawHealth);
  EXPECT_EQ(s.cg_drawTalk, kTalkAll);
  EXPECT_EQ(s.cg_cursorHints, 4);
  EXPECT_FLOAT_EQ(s.hud_fade_healthbar, 2);
  EXPECT_FLOAT_EQ(s.hud_fade_stance, 1.7f);
  EXPECT_FLOAT_EQ(s.hud_fade_sprint, 1.7f);
  EXPECT_FLOAT_EQ(s.compassMaxRange, 2500);
}

TEST(HudSettings, NumbersAreNormalisedAndBadTextKeepsTheDefault) {
  struct Case {
    std::string_view dvar;
    std::string_view text;
    // A pointer to member lets one table cover different float fields; it must name the field that
    // `dvar` fills.
    float HudSettings::*field;
    float expected;
  };
  for (const Case& c : {
           Case{"compassMaxRange", "0", &HudSettings::compassMaxRange, 0.0001f},
           Case{"compassMaxRange", "-5", &HudSettings::compassMaxRange, 0.0001f},
           Case{"compassMaxRange", "nan", &HudSettings::compassMaxRange, 0.0001f},
           Case{"compassMaxRange", "far", &HudSettings::compassMaxRange, 2500},
           Case{"compassRadarPingFadeTime", "100", &HudSettings::compassRadarPingFadeTime, 60},
           Case{"compassRadarPingFadeTime", "0", &HudSettings::compassRadarPingFadeTime, 0.01f},
           Case{"cg_hudMapRadarLineThickness", "20", &HudSettings::cg_hudMapRadarLineThickness, 10},
           Case{"compassRadarLineThickness", "20", &HudSettings::compassRadarLineThickness, 10},
           Case{"compassObjectiveWidth", "-3", &HudSettings::compassObjectiveWidth, 0},
           Case{"compassObjectiveMaxRange", "-3", &HudSettings::compassObjectiveMaxRange, -3},
           Case{"compassObjectiveMinAlpha", "1.5", &HudSettings::compassObjectiveMinAlpha, 1},
           Case{"hud_fade_compass", " 2.5 ", &HudSettings::hud_fade_compass, 2.5f},
       }) {
    const HudSettings s = hud_settings(dvars_with({{c.dvar, c.text}}));
    EXPECT_FLOAT_EQ(s.*c.field, c.expected) << c.dvar << " " << c.text;
  }
}

TEST(HudSettings, SwitchesAndTheCursorHintStyle) {
  struct Case {
    std::string_view text;
    bool on;
  };
  // Any non-zero number switches on, negative and fractional ones included. "yes" does not parse,
  // so it shows the default, which is on for this dvar.
  for (const Case c : {Case{"0", false}, Case{"0.0", false}, Case{"-0", false}, Case{"1", true}, Case{"0.5", true},
                       Case{"-2", true}, Case{"yes", true}}) {
    EXPECT_EQ(hud_settings(dvars_with({{"hud_enable", c.text}})).hud_enable, c.on) << c.text;
  }
  // Truncation, saturation at the largest 32-bit integer, and NaN as 0.
  EXPECT_EQ(hud_settings(dvars_with({{"cg_cursorHints", "2.9"}})).cg_cursorHints, 2);
  EXPECT_EQ(hud_settings(dvars_with({{"cg_cursorHints", "1e20"}})).cg_cursorHints, 2147483647);
  EXPECT_EQ(hud_settings(dvars_with({{"cg_cursorHints", "nan"}})).cg_cursorHints, 0);
}

TEST(HudSettings, TalkFilterWordsNumbersAndOneDeduplicatedWarning) {
  struct Case {
    std::string_view text;
    std::uint8_t filter;
  };
  // The order matters: the eight bad reads are "4", "-1", "nan", "loud" and then "4" four times,
  // and the expected warnings below are picked by position in that run. Adding or moving a bad
  // value changes them.
  const std::vector<Case> cases = {{" friendly ", kTalkFriendly}, {"Enemy", kTalkEnemy},
                                   {"none", kTalkNone},          {"3.5", kTalkEnemy},
                                   {"2.9", kTalkFriendly},       {"4", kTalkAll},
                                   {"-1", kTalkAll},              {"nan", kTalkAll},
                                   {"loud", kTalkAll},            {"4", kTalkAll},
                                   {"4", kTalkAll},               {"4", kTalkAll},
                                   {"4", kTalkAll}};
  // One capture for all reads: the deduplication counts are kept per capture.
  const auto [filters, events] = logging::capture_events([&] {
    std::vector<std::uint8_t> read;
    // Each read uses a fresh dvar table, so the count of bad reads cannot live there; it carries
    // on across the cases because they share the warning's site and key.
    for (const Case& c : cases) read.push_back(hud_settings(dvars_with({{"cg_drawTalk", c.text}})).cg_drawTalk);
    return read;
  });
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(filters[i], cases[i].filter) << cases[i].text;
  std::vector<std::string> warned_seen;
  std::vector<std::string> warned_values;
  for (const auto& event : events) {
    EXPECT_EQ(event.message, "cg_drawTalk is not NONE, ALL, FRIENDLY or ENEMY; drawing ALL");
    warned_seen.push_back(std::string(event.field("seen").value_or("")));
    warned_values.push_back(std::string(event.field("value").value_or("")));
  }
  EXPECT_EQ(warned_values, (std::vector<std::string>{"4", "-1", "loud", "4"}));  // the 1st, 2nd, 4th, 8th bad read
  EXPECT_EQ(warned_seen, (std::vector<std::string>{"1", "2", "4", "8"}));  // eight bad reads, one key
}

TEST(HudFade, FullUntilTheLast700MsThenLinear) {
  struct Case {
    float seconds;
    std::int32_t changed_ms;
    std::int32_t now_ms;
    float alpha;
  };
  // The first two cases have a setting of 0, which wins over both a change time of 0 and a very
  // old change. The third has a real fade time but a change time of 0, so it hides.
  for (const Case c : {Case{0, 0, 5000, 1}, Case{0, 1000, 999'999, 1}, Case{1.7f, 0, 5000, 0},
                       Case{1.7f, 1000, 2000, 1}, Case{1.7f, 1000, 2350, 0.5f}, Case{1.7f, 1000, 2700, 0},
                       Case{1, 1000, 1300, 1}, Case{1, 1000, 1650, 0.5f}, Case{1, 1000, 2000, 0},
                       Case{1, 1000, 9000, 0}, Case{1e12f, 1000, 2000, 1}, Case{-1, 1000, 1000, 0}}) {
    EXPECT_FLOAT_EQ(hud_fade(c.seconds, c.changed_ms, c.now_ms), c.alpha)
        << c.seconds << " " << c.changed_ms << " " << c.now_ms;
  }
}

TEST(MenuFade, ElementsFollowTheirSettingAndTheHud) {
  // At 1650, a one-second fade that began at 1000 has 350 ms left, which gives the 0.5 expected of
  // the compass below.
  hudstate::HudState hud = hudstate::testing::HudBuilder(1650).build();
  hud.compass_changed_ms = 1000;
  hud.ammo_changed_ms = 1000;
  const input::DvarTable plain;
  const input::DvarTable compass = dvars_with({{"hud_fade_compass", "1"}});
  const input::DvarTable hud_off = dvars_with({{"hud_enable", "0"}, {"hud_fade_compass", "1"}});
  // The ammo fade time defaults to 0, so the weapon and D-pad stay at full strength despite the
  // earlier change.
  EXPECT_EQ(menu_fade(hud, plain, kFadeWeapon), 1);
  EXPECT_EQ(menu_fade(hud, plain, kFadeDpad), 1);
  EXPECT_EQ(menu_fade(hud, plain, kFadeScoreboard), 1);
  EXPECT_FLOAT_EQ(menu_fade(hud, compass, kFadeCompass), 0.5f);
  EXPECT_EQ(menu_fade(hud, hud_off, kFadeWeapon), 0);
  EXPECT_FLOAT_EQ(menu_fade(hud, hud_off, kFadeCompass), 0.5f);  // the compass ignores hud_enable
  hud.ammo_hidden = true;
  EXPECT_EQ(menu_fade(hud, plain, kFadeWeapon), 0);
  hud.live = false;
  // `ammo_hidden` is still set, so the weapon and D-pad would be 0 anyway; the compass and
  // scoreboard would be 1 here and prove that `live` is what hides them.
  for (std::uint8_t element = 0; element < 4; ++element) EXPECT_EQ(menu_fade(hud, plain, element), 0);
}

TEST(RadarSweepSettings, TakeThePeriodAndTheCompassSettings) {
  // The update time is not a field of `HudSettings`; it reaches the result only through the dvar
  // table, while the range travels through the record. The two thicknesses are left unset and must
  // arrive as their defaults.
  const input::DvarTable dvars = dvars_with({{"compassRadarUpdateTime", "2"}, {"compassMaxRange", "1000"}});
  const hudstate::RadarSweepSettings s = radar_sweep_settings(dvars, hud_settings(dvars));
  EXPECT_FLOAT_EQ(s.period, 2);
  EXPECT_FLOAT_EQ(s.max_range, 1000);
  EXPECT_FLOAT_EQ(s.line_thickness, 0.4f);
  EXPECT_FLOAT_EQ(s.map_line_thickness, 0.15f);
}

}  // namespace
}  // namespace ownerdraw
