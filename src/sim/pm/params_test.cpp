/*
 * Checks the tunable table and its text forms against values written out by hand. The first tests
 * cover the order, the defaults and the binding of records to a block; the next cover single
 * values as text, config strings read into a fresh block with their warnings, and the string
 * written from a changed block. A round trip then sends a block with its tunables changed through
 * both directions. The last test covers the mantle paths, which have no record and are carried by
 * plain copies.
 */
#include "sim/pm/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "logging/capture.h"

namespace sim::pm {
namespace {

// Matches the exact case, unlike parse. An unknown name marks the test as failed and returns the
// first record, so the caller still has a valid reference. The array is taken by non-const
// reference so that no temporary can be passed and leave the result dangling.
const TunableRecord& record_of(std::array<TunableRecord, kTunableCount>& table, std::string_view name) {
  for (const TunableRecord& r : table) {
    if (r.name == name) return r;
  }
  ADD_FAILURE() << "no tunable " << name;
  return table[0];
}

// The records point into copy, so the text is read before this function returns.
std::string text_of(const MoveParams& block, std::string_view name) {
  MoveParams copy = block;
  auto table = pm_params::table(copy);
  return pm_params::value_text(record_of(table, name));
}

// Written out from the tunables' own list, so that a slip in the block's defaults or the table shows.
TEST(MoveParamsTable, OrderNamesAndDefaultTexts) {
  constexpr std::pair<std::string_view, std::string_view> kExpected[] = {
      {"friction", "5.5"}, {"stopspeed", "100"}, {"inertiaMax", "50"}, {"inertiaAngle", "0"},
      {"jump_height", "39"}, {"jump_stepSize", "18"}, {"jump_slowdownEnable", "1"}, {"jump_ladderPushVel", "128"},
      {"jump_spreadAdd", "64"}, {"mantle_enable", "1"}, {"mantle_check_range", "20"}, {"mantle_check_radius", "0.1"},
      {"mantle_check_angle", "60"}, {"mantle_view_yawcap", "60"}, {"bg_ladder_yawcap", "100"},
      {"bg_prone_yawcap", "85"}, {"player_view_pitch_up", "85"}, {"player_view_pitch_down", "85"},
      {"bg_fallDamageMinHeight", "128"}, {"bg_fallDamageMaxHeight", "300"}, {"bg_foliagesnd_minspeed", "40"},
      {"bg_foliagesnd_maxspeed", "180"}, {"bg_foliagesnd_slowinterval", "1500"}, {"bg_foliagesnd_fastinterval", "500"},
      {"bg_foliagesnd_resetinterval", "500"}, {"player_strafeSpeedScale", "0.8"}, {"player_backSpeedScale", "0.7"},
      {"player_spectateSpeedScale", "1"}, {"player_moveThreshhold", "10"}, {"player_footstepsThreshhold", "0"},
      {"player_sprintForwardMinimum", "105"}, {"player_sprintSpeedScale", "1.5"}, {"player_sprintTime", "4"},
      {"player_sprintMinTime", "1"}, {"player_sprintRechargePause", "0"}, {"player_sprintStrafeSpeedScale", "0.667"},
      {"player_sprintCameraBob", "0.5"}, {"perk_sprintMultiplier", "2"}, {"player_dmgtimer_maxTime", "750"},
      {"player_dmgtimer_minScale", "0"}, {"player_meleeChargeFriction", "1200"}, {"player_adsExitDelay", "0"},
      {"player_scopeExitOnDamage", "0"}, {"bg_bobMax", "8"}, {"bg_bobAmplitudeStanding", "0.007 0.007"},
      {"bg_bobAmplitudeDucked", "0.0075 0.0075"}, {"bg_bobAmplitudeProne", "0.02 0.005"},
      {"bg_bobAmplitudeSprinting", "0.02 0.014"}, {"bg_aimSpreadMoveSpeedThreshold", "11"},
      {"player_burstFireCooldown", "0.2"}, {"player_sustainAmmo", "0"}, {"perk_weapSpreadMultiplier", "0.65"},
      {"perk_weapReloadMultiplier", "0.5"}, {"perk_weapRateMultiplier", "0.75"},
      {"perk_bulletPenetrationMultiplier", "2"}, {"player_meleeRange", "64"}, {"player_meleeWidth", "10"},
      {"player_meleeHeight", "10"}, {"bullet_penetrationEnabled", "1"}, {"player_breath_hold_time", "4.5"},
      {"player_breath_gasp_time", "1"}, {"player_breath_fire_delay", "0"}, {"player_breath_gasp_scale", "4.5"},
      {"player_breath_hold_lerp", "1"}, {"player_breath_gasp_lerp", "6"}, {"perk_extraBreath", "5"},
  };
  static_assert(std::size(kExpected) == kTunableCount);
  const std::vector<TunableCvar> cvars = pm_params::defaults();
  // An ASSERT, because the loop below would index past the end of a shorter list.
  ASSERT_EQ(cvars.size(), kTunableCount);
  for (std::size_t i = 0; i < kTunableCount; ++i) {
    EXPECT_EQ(cvars[i].name, kExpected[i].first) << i;
    EXPECT_EQ(cvars[i].default_text, kExpected[i].second) << kExpected[i].first;
    EXPECT_LE(cvars[i].min, cvars[i].max);
    EXPECT_LE(cvars[i].int_min, cvars[i].int_max);
  }
  // These indices are table positions: 6 is jump_slowdownEnable, 22 bg_foliagesnd_slowinterval, 44
  // bg_bobAmplitudeStanding, 28 player_moveThreshhold and 18 bg_fallDamageMinHeight. A row
  // inserted ahead of them shifts them.
  EXPECT_EQ(cvars[6].kind, TunableKind::Flag);
  EXPECT_EQ(cvars[22].kind, TunableKind::Integer);
  EXPECT_EQ(cvars[44].kind, TunableKind::Pair);
  EXPECT_EQ(cvars[28].min, 0.00000001f);
  EXPECT_EQ(cvars[18].max, std::numeric_limits<float>::max());
  EXPECT_EQ(cvars[22].int_max, std::numeric_limits<std::int32_t>::max());
}

// Two blocks show that a record writes to the one its table was made from: a takes the new height
// while b keeps the default 39.
TEST(MoveParamsTable, RecordsWriteTheirOwnBlock) {
  MoveParams a, b;
  auto table = pm_params::table(a);
  pm_params::set_from_text(record_of(table, "jump_height"), "64");
  pm_params::set_from_text(record_of(table, "bg_bobAmplitudeDucked"), "0.5 0.25");
  EXPECT_EQ(a.jump_height, 64.0f);
  EXPECT_EQ(a.bg_bobAmplitudeDucked, (FloatPair{0.5f, 0.25f}));
  EXPECT_EQ(b.jump_height, 39.0f);
}

TEST(MoveParamsText, ValueForms) {
  MoveParams block;
  auto table = pm_params::table(block);
  // The table is bound once and reads through pointers, so each later assignment to block shows in
  // the next text. The fields are set directly, past any clamping, which is how -2.25 can appear
  // for friction although its minimum is 0.
  const auto text = [&](std::string_view name) { return pm_params::value_text(record_of(table, name)); };
  block.friction = 0.00000001f;
  EXPECT_EQ(text("friction"), "0.00000001");
  block.friction = std::numeric_limits<float>::max();
  EXPECT_EQ(text("friction"), "340282350000000000000000000000000000000");  // its shortest digits, written out
  block.friction = std::numeric_limits<float>::infinity();
  EXPECT_EQ(text("friction"), "inf");
  block.friction = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(text("friction"), "-inf");
  block.friction = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(text("friction"), "NaN");
  block.friction = -2.25f;
  EXPECT_EQ(text("friction"), "-2.25");
  block.bg_foliagesnd_slowinterval = -7;
  EXPECT_EQ(text("bg_foliagesnd_slowinterval"), "-7");
  block.mantle_enable = false;
  EXPECT_EQ(text("mantle_enable"), "0");
}

// What a config string does to a fresh block: one tunable's text afterwards, and whether it warned.
TEST(MoveParamsText, ParseCases) {
  // The value is the field's text after parsing, not the input: "+3e1" is expected as "30" and 500
  // as friction's maximum, "100".
  struct Case {
    std::string_view config;
    std::string_view name;
    std::string_view value;
    bool warns;
  };
  // Each doubled backslash is one character of the config. In friction\6 the word friction comes
  // before the first backslash and is dropped, which leaves 6 as a name without a value, so
  // nothing changes and nothing warns. For mantle_enable the word true leaves the default 1, the
  // same text a stored 1 would give, so there the warning is what shows the refusal.
  const Case cases[] = {
      {"", "friction", "5.5", false},
      {"\\", "friction", "5.5", false},
      {"friction\\6", "friction", "5.5", false},
      {"\\FRICTION\\6", "friction", "6", false},
      {"\\friction\\6\\friction\\7", "friction", "6", false},
      {"\\friction\\500", "friction", "100", false},
      {"\\friction\\abc", "friction", "5.5", true},
      {"\\friction\\ 7.25 ", "friction", "7.25", false},
      {"\\friction\\+3e1", "friction", "30", false},
      {"\\friction\\1,5", "friction", "5.5", true},
      {"\\friction\\--1", "friction", "5.5", true},
      {"\\friction\\", "friction", "5.5", true},
      {"junk\\friction\\2\\stopspeed", "friction", "2", false},
      {"\\bg_foliagesnd_slowinterval\\1500.9", "bg_foliagesnd_slowinterval", "1500", false},
      {"\\bg_foliagesnd_slowinterval\\-0.9", "bg_foliagesnd_slowinterval", "0", false},
      {"\\bg_foliagesnd_slowinterval\\1e20", "bg_foliagesnd_slowinterval", "2147483647", false},
      {"\\player_sprintForwardMinimum\\-5", "player_sprintForwardMinimum", "0", false},
      {"\\mantle_enable\\0", "mantle_enable", "0", false},
      {"\\mantle_enable\\2", "mantle_enable", "1", false},
      {"\\mantle_enable\\ 1 ", "mantle_enable", "1", false},
      {"\\mantle_enable\\true", "mantle_enable", "1", true},
      {"\\bg_bobAmplitudeProne\\0.03", "bg_bobAmplitudeProne", "0.03 0", false},
      {"\\bg_bobAmplitudeProne\\0.03 x", "bg_bobAmplitudeProne", "0.03 0", false},
      {"\\bg_bobAmplitudeProne\\2 -1", "bg_bobAmplitudeProne", "1 0", false},
      {"\\bg_bobAmplitudeProne\\0.1\t 0.2 0.3", "bg_bobAmplitudeProne", "0.1 0.2", false},
      {"\\bg_bobAmplitudeProne\\   ", "bg_bobAmplitudeProne", "0.02 0.005", true},
      {"\\player_moveThreshhold\\0", "player_moveThreshhold", "0.00000001", false},
      // Infinities, however they are spelt, and numbers past the float range clamp to the limits.
      {"\\friction\\inf", "friction", "100", false},
      {"\\friction\\INF", "friction", "100", false},
      {"\\friction\\Infinity", "friction", "100", false},
      {"\\stopspeed\\-Infinity", "stopspeed", "0", false},
      {"\\friction\\1e50", "friction", "100", false},
      {"\\friction\\-1e50", "friction", "0", false},
      {"\\friction\\1e-50", "friction", "0", false},
      {"\\bg_fallDamageMinHeight\\inf", "bg_fallDamageMinHeight", "340282350000000000000000000000000000000", false},
      {"\\bg_foliagesnd_slowinterval\\inf", "bg_foliagesnd_slowinterval", "2147483647", false},
      {"\\bg_foliagesnd_slowinterval\\-INFINITY", "bg_foliagesnd_slowinterval", "0", false},
      {"\\player_sustainAmmo\\-inf", "player_sustainAmmo", "1", false},
      {"\\bg_bobAmplitudeProne\\inf -inf", "bg_bobAmplitudeProne", "1 0", false},
      // Not-a-number is 0 to an integer and true to a flag; a float refuses it, as its warning says.
      {"\\bg_foliagesnd_slowinterval\\nan", "bg_foliagesnd_slowinterval", "0", false},
      {"\\player_sprintForwardMinimum\\NaN", "player_sprintForwardMinimum", "0", false},
      {"\\player_sustainAmmo\\nan", "player_sustainAmmo", "1", false},
      {"\\friction\\nan", "friction", "5.5", true},
      {"\\friction\\NaN", "friction", "5.5", true},
      {"\\bg_bobAmplitudeProne\\nan 0.1", "bg_bobAmplitudeProne", "0.02 0.005", true},
      {"\\bg_bobAmplitudeProne\\0.1 nan", "bg_bobAmplitudeProne", "0.02 0.005", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // The capture wraps just the parse, so the events belong to this one config.
    auto [block, events] = logging::capture_events([&] { return pm_params::parse(c.config); });
    EXPECT_EQ(text_of(block, c.name), c.value);
    EXPECT_FALSE(block.mantle_paths.has_value());
    std::size_t warnings = 0;
    for (const auto& e : events) {
      // Other levels are passed over, so further logging below or above a warning would not upset
      // the count.
      if (e.level != logging::Level::Warn) continue;
      ++warnings;
      EXPECT_EQ(e.target, "sim::pm::params");
      EXPECT_EQ(e.message, "tunable value is not a number, kept as it was");
      EXPECT_TRUE(e.field("value").has_value());
    }
    EXPECT_EQ(warnings, c.warns ? 1u : 0u);
  }
}

// Fields are changed in another order than the table's, yet the expected string has friction first
// and the pair last. The pair's y stays at its default 0.005 and is still written, since a pair
// travels whole.
TEST(MoveParamsText, ConfigStringListsOnlyChanges) {
  MoveParams block;
  EXPECT_EQ(pm_params::to_config_string(block), "");
  block.stopspeed = 120;
  EXPECT_EQ(pm_params::to_config_string(block), "\\stopspeed\\120");
  block.friction = 6;
  block.bg_bobAmplitudeProne = {0.03f, 0.005f};
  block.mantle_enable = false;
  EXPECT_EQ(pm_params::to_config_string(block),
            "\\friction\\6\\stopspeed\\120\\mantle_enable\\0\\bg_bobAmplitudeProne\\0.03 0.005");
  // Mantle paths never travel.
  block = MoveParams{};
  block.mantle_paths.emplace();
  (*block.mantle_paths)[3].points.push_back({1, 2, 3});
  EXPECT_EQ(pm_params::to_config_string(block), "");
}

// Every tunable moved off its default to an awkward value inside its limits comes back with the same bits.
TEST(MoveParamsText, RoundTripKeepsEveryTunable) {
  MoveParams block;
  auto table = pm_params::table(block);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TunableRecord& r = table[i];
    // Runs from 0.1 for the first row to about 0.89 for the last, with 0.5 at row 33, so
    // neighbouring tunables get different values.
    const float part = 0.1f + 0.8f * static_cast<float>(i) / kTunableCount;
    struct Change {
      const TunableRecord& r;
      float part;
      // Dividing by 3 gives floats with long decimals: friction becomes about 3.3333. The 5000 cap
      // keeps tunables whose maximum is the largest float at ordinary sizes.
      void operator()(float* f) const { *f = r.min + (std::min(r.max, 5000.0f) - r.min) * part / 3.0f; }
      // The cap of 90000 does the same for integers: bg_foliagesnd_slowinterval, row 22, becomes
      // about 33000.
      void operator()(std::int32_t* v) const {
        *v = r.int_min + static_cast<std::int32_t>(static_cast<float>(std::min(r.int_max, 90000) - r.int_min) * part);
      }
      void operator()(bool* b) const { *b = !*b; }
      // Different divisors keep x and y apart, so swapped components would show: row 44 gets about
      // 0.09 and 0.21.
      void operator()(FloatPair* p) const { *p = {r.min + (r.max - r.min) * part / 7.0f, r.max * part / 3.0f}; }
    };
    // Writes straight to the field without clamping. The values must stay inside the limits, or
    // parse would clamp them and the texts would differ.
    std::visit(Change{r, part}, r.field);
  }
  const std::string text = pm_params::to_config_string(block);
  MoveParams read = pm_params::parse(text);
  auto read_table = pm_params::table(read);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    // Each float's text reads back to the same float, so equal texts stand for equal values. The
    // comparison of friction's bytes below checks one field without going through text.
    EXPECT_EQ(pm_params::value_text(read_table[i]), pm_params::value_text(table[i]));
  }
  EXPECT_EQ(std::memcmp(&read.friction, &block.friction, sizeof(float)), 0);
  EXPECT_EQ(pm_params::to_config_string(read), text);
}

// The paths sit in vectors inside the optional, and copying a block copies their points. Clearing
// the original's points must therefore leave both points in the copy.
TEST(MoveParamsBlock, CopiesCarryTheirMantlePaths) {
  MoveParams block;
  block.mantle_paths.emplace();
  (*block.mantle_paths)[10] = {{{1, 2, 3}, {4, 5, 6}}, 700};
  MoveParams copy = block;
  (*block.mantle_paths)[10].points.clear();
  // Stops the test here if the paths are absent, since reading an empty optional is undefined.
  ASSERT_TRUE(copy.mantle_paths.has_value());
  EXPECT_EQ((*copy.mantle_paths)[10].points.size(), 2u);
  EXPECT_EQ((*copy.mantle_paths)[10].duration, 700);
}

}  // namespace
}  // namespace sim::pm
