/*
 * Checks the three vision functions: parsing of vision text, the eased blend, and the JSON form.
 * Each expectation covers a whole VisionValues or JSON object where it can, so a setting that
 * changes by accident fails as well as one that doesn't change. The blend's times are plain
 * numbers passed in, so no test waits on a real clock.
 */
#include "client/look/vision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string_view>

namespace look {
namespace {

TEST(VisionFiles, LinesAreReadAsTheMapsArtReaderReadsThem) {
  struct Case {
    std::string_view name;
    std::string_view text;
    VisionValues want;
  };
  const VisionValues defaults;
  // Builds an expected value as the defaults plus the named changes, so a case also demands that
  // the other fields stay untouched.
  const auto with = [&](auto&& change) {
    VisionValues v = defaults;
    change(v);
    return v;
  };
  // In the tint cases, three numbers are needed before anything is stored: two leave the default,
  // while words between numbers are passed over, so `x 1 y 0.5 0.5` reads as 1, 0.5, 0.5.
  const Case cases[] = {
      {"empty text", "", defaults},
      {"a tint of two numbers is left alone", "r_filmlighttint 0.5 0.5\n", defaults},
      {"a quoted tint", "r_filmdarktint \"0.5 0.6 0.7\"\n",
       with([](VisionValues& v) { v.film_dark_tint = {0.5f, 0.6f, 0.7f}; })},
      {"a key in capitals", "R_FILMENABLE 1\n", with([](VisionValues& v) { v.film_enabled = true; })},
      {"words among the numbers", "r_filmlighttint x 1 y 0.5 0.5\n",
       with([](VisionValues& v) { v.film_light_tint = {1, 0.5f, 0.5f}; })},
      {"carriage returns, a later line wins, unknown keys and bare keys skipped",
       "r_glowradius0 2\r\nr_glowRadius0 5\r\nr_unknown 3\r\nr_filmcontrast\r\nr_glow 0.5",
       with([](VisionValues& v) {
         // The radius key appears twice in different case and the second value, 5, stays.
         v.glow_radius = 5;
         // Any fraction above zero is enough here: 0.5 turns the switch on, and the last line
         // needs no newline.
         v.glow_enabled = true;
       })},
      {"a value without a number is ignored", "r_filmbrightness bright\n", defaults},
      {"values are not limited", "r_glowbloomcutoff -7\nr_filmdesaturation 40\n",
       with([](VisionValues& v) {
         // Neither the negative cutoff nor a desaturation of 40 is clamped by the reader.
         v.bloom_cutoff = -7;
         v.film_desaturation = 40;
       })},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all cases share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_vision(c.text), c.want);
  }
}

TEST(VisionBlend, EasesNumbersAlongAQuarterSineAndSwitchesAtOnce) {
  // The blend runs from 1000 to 2000; `from` keeps the defaults, whose contrast and tints are 1.
  VisionSlot slot{.start = 1000, .duration = 1000, .set = true};
  slot.to.film_contrast = 3;
  slot.to.film_light_tint = {0, 0, 0};
  slot.to.glow_enabled = true;
  slot.to.film_invert = true;

  const VisionValues half = blended_vision(slot, 1500);
  // Half of the duration is an eighth of a full turn, so contrast is 1 + 2e, about 2.41, and the
  // tint 1 - e, about 0.29.
  const float e = std::sin(std::numbers::pi_v<float> / 4);
  EXPECT_FLOAT_EQ(half.film_contrast, 1 + 2 * e);
  EXPECT_FLOAT_EQ(half.film_light_tint[1], 1 - e);
  EXPECT_TRUE(half.glow_enabled);
  EXPECT_TRUE(half.film_invert);

  EXPECT_EQ(blended_vision(slot, 1000).film_contrast, 1);
  // At exactly 2000 the eased path still runs with a fraction of 1 and must land on the target;
  // 2001 takes the early return.
  EXPECT_EQ(blended_vision(slot, 2000), slot.to);
  EXPECT_EQ(blended_vision(slot, 2001), slot.to);
  EXPECT_EQ(blended_vision(slot, 400).film_contrast, 1) << "before its start a blend stands at its start";
  // A zero duration must give the target even at a time that was mid-blend before.
  slot.duration = 0;
  EXPECT_EQ(blended_vision(slot, 1500), slot.to);
}

TEST(VisionJson, NamesEverySettingButTheSkyBleed) {
  VisionValues v;
  // Halves and quarters are exact in binary, so the floats equal the doubles written in the
  // expected JSON.
  v.film_dark_tint = {0.5f, 0.25f, 0};
  // Set to a value far from the default, yet the expected object has no place for it; a new key
  // would break the comparison.
  v.sky_bleed_intensity = 9;
  const nlohmann::json want = {
      {"glow",
       {{"enabled", false}, {"radius", 0.0}, {"bloom_cutoff", 0.5}, {"bloom_desaturation", 0.0}, {"bloom_intensity", 0.0}}},
      {"film",
       {{"enabled", false},
        {"contrast", 1.0},
        {"brightness", 0.0},
        {"desaturation", 0.0},
        {"invert", false},
        {"tint_light", {1.0, 1.0, 1.0}},
        {"tint_dark", {0.5, 0.25, 0.0}}}}};
  EXPECT_EQ(vision_json(v), want);
}

}  // namespace
}  // namespace look
