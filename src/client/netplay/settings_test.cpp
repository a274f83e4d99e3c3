/*
 * Checks read_client_settings by setting dvars as text and comparing the fields that come out.
 * read_with builds a new table for every call, so no case can see a value left by another. The
 * case tables concentrate on the edges where the reading rules differ: trimming, unparsable text,
 * NaN and infinity, and values beyond the clamp.
 */
#include "client/netplay/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace netplay {
namespace {

struct Setting {
  std::string_view name;
  std::string_view value;
};

ClientSettings read_with(std::initializer_list<Setting> settings) {
  input::DvarTable dvars;
  for (const auto& s : settings) input::cvar::set(dvars, s.name, s.value, false);
  return read_client_settings(dvars);
}

TEST(ClientSettings, MissingDvarsGiveTheDefaults) {
  // Whole-struct equality, so a fallback in the reader that drifts from the header's default fails
  // here.
  EXPECT_EQ(read_with({}), ClientSettings{});
}

TEST(ClientSettings, BloodLimitMilliseconds) {
  struct Case {
    std::string_view limit;
    std::optional<std::string_view> switch_text;
    std::int32_t ms;
  };
  const Case cases[] = {
      {"0", std::nullopt, 1},     {"5000", std::nullopt, 2000}, {"12ab", std::nullopt, 330},
      {"-7", std::nullopt, 1},    {"+", std::nullopt, 330},     {"99999999999", std::nullopt, 330},
      {"700", "0", 330},          {"700", " 0", 700},  // only an exact "0" switches the limit off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Without switch_text the cg_bloodLimit dvar stays absent, which counts as on.
    const ClientSettings s = c.switch_text ? read_with({{"cg_bloodLimitMsec", c.limit}, {"cg_bloodLimit", *c.switch_text}})
                                           : read_with({{"cg_bloodLimitMsec", c.limit}});
    EXPECT_EQ(s.blood_limit_ms, c.ms);
  }
}

TEST(ClientSettings, CheatGatedValuesCountOnlyWithCheats) {
  struct Case {
    std::string_view cheats;
    std::string_view alpha;
    float shown_alpha;
    bool gun;
  };
  // The gun dvar is "0" in every row, so gun shows whether cheats count as on: "x" does not, "nan"
  // does. With cheats on, "inf" falls back to 1 while "-3" is clamped to 0.
  const Case cases[] = {
      {"0", "0.2", 1.0f, true}, {"1", "0.2", 0.2f, false}, {"1", "inf", 1.0f, false},
      {"1", "-3", 0.0f, false}, {"x", "0.2", 1.0f, true},  {"nan", "0.2", 0.2f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cheats) + " " + std::string(c.alpha));
    const ClientSettings s =
        read_with({{"sv_cheats", c.cheats}, {"cg_crosshairAlpha", c.alpha}, {"cg_drawGun", "0"}});
    EXPECT_FLOAT_EQ(s.crosshair_alpha, c.shown_alpha);
    EXPECT_EQ(s.draw_gun, c.gun);
  }
}

TEST(ClientSettings, ClampedNumbers) {
  struct Case {
    std::string_view spin;
    float shown;
  };
  // -5 and 250 are clamped to the ends of -1 to 100; NaN and a word fall back to 3, and
  // surrounding blanks are ignored.
  const Case cases[] = {{"-5", -1.0f}, {"NaN", 3.0f}, {" 250 ", 100.0f}, {"word", 3.0f}, {"7.5", 7.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spin);
    EXPECT_FLOAT_EQ(read_with({{"phys_bulletSpinScale", c.spin}}).bullet_spin_scale, c.shown);
  }
  EXPECT_FLOAT_EQ(read_with({{"phys_bulletUpBias", "3"}}).bullet_up_bias, 2.0f);
}

TEST(ClientSettings, SwitchesAreOffOnlyForZero) {
  struct Case {
    std::string_view text;
    bool on;
  };
  // The text is compared, not its number: "0.0" and "00" equal zero yet count as on.
  const Case cases[] = {{" 0 ", false}, {"0", false}, {"00", true}, {"0.0", true}, {"off", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ClientSettings s = read_with({{"cg_blood", c.text}, {"cg_laserLight", c.text}});
    EXPECT_EQ(s.blood, c.on);
    EXPECT_EQ(s.laser_light, c.on);
  }
  EXPECT_FALSE(read_with({{"nightVisionDisableEffects", "1"}}).night_vision_effects);
  EXPECT_TRUE(read_with({{"nightVisionDisableEffects", "0"}}).night_vision_effects);
}

}  // namespace
}  // namespace netplay
