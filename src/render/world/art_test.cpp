/*
 * Checks load from outside, first with no text at all, then with a table of art scripts and a
 * table of vision texts. Each table passes just one of the two texts and leaves the other absent.
 * Every case starts from a fresh result, so no case depends on the one before it.
 */
#include "render/world/art.h"

#include <gtest/gtest.h>

namespace art {
namespace {

// The fog fields a case expects; a refused script expects them all at zero, the same as the
// defaults.
struct Fog {
  bool enabled;
  float start, half;
  std::array<float, 3> colour;
};

TEST(ArtSettings, NothingGivesTheDefaults) {
  // An absent text and an empty one must both end at the defaults, which is why the last check
  // repeats the comparison with empty strings.
  const ArtSettings none = load(std::nullopt, std::nullopt);
  EXPECT_FALSE(none.fog_enabled);
  EXPECT_EQ(none.vision.bloom_cutoff, 0.5f);
  EXPECT_EQ(none.vision.film_contrast, 1);
  EXPECT_EQ(none.vision.film_light_tint, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(none.vision.film_dark_tint, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(none, ArtSettings{});
  EXPECT_EQ(load("", ""), ArtSettings{});
}

// Most refused scripts differ from a good one in a single point: a second number of 0 or below,
// too few numbers, or a missing parenthesis.
TEST(ArtSettings, TheLastFogCallOfTheArtScriptSetsTheFog) {
  struct Case {
    std::string_view script;
    Fog fog;
  };
  const Case cases[] = {
      {"setexpfog(500, 3000, 0.5, 0.6, 0.7, 0);", {true, 500, 3000, {0.5f, 0.6f, 0.7f}}},
      {"SetExpFog( 1,2,0.1,0.2,0.3 );", {true, 1, 2, {0.1f, 0.2f, 0.3f}}},
      {"setexpfog(1, 2, 0, 0, 0, 0);\nsetExpFog(10, 20, 1, 1, 1, 5);", {true, 10, 20, {1, 1, 1}}},
      // The second number must be above 0.
      {"setexpfog(500, 0, 0.5, 0.6, 0.7, 0);", {false, 0, 0, {}}},
      {"setexpfog(500, -1, 0.5, 0.6, 0.7, 0);", {false, 0, 0, {}}},
      // A variable drops out and the rest move up.
      {"setexpfog(start, 100, 200, 0.1, 0.2, 0.3);", {true, 100, 200, {0.1f, 0.2f, 0.3f}}},
      {"setexpfog(start, 100, 0.1, 0.2, 0.3);", {false, 0, 0, {}}},
      {"setexpfog(500, 3000, 0.5, 0.6);", {false, 0, 0, {}}},
      {"setexpfog 500, 3000, 0.5, 0.6, 0.7", {false, 0, 0, {}}},
      {"setexpfog(500, 3000, 0.5, 0.6, 0.7", {false, 0, 0, {}}},
      {"main() { setvolfog(1, 2, 3, 4, 5, 6); }", {false, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    // The trace names the failing script, since all cases share the same expectations.
    SCOPED_TRACE(c.script);
    const ArtSettings art = load(c.script, std::nullopt);
    EXPECT_EQ(art.fog_enabled, c.fog.enabled);
    EXPECT_EQ(art.fog_start, c.fog.start);
    EXPECT_EQ(art.fog_half_distance, c.fog.half);
    EXPECT_EQ(art.fog_colour, c.fog.colour);
  }
}

TEST(ArtSettings, VisionLinesSetGlowAndFilm) {
  struct Case {
    std::string_view vision;
    ArtSettings expected;
  };
  // Builds an expected result by changing a default one, so a case names just the fields its text
  // should set.
  const auto with = [](auto change) {
    ArtSettings a;
    change(a);
    return a;
  };
  // A word that is no number is skipped, so "x 0.75" reads as 0.75, and a tint ignores a fourth
  // number. A key with no value or an empty one leaves its default, and repeated quotes are
  // stripped from both ends.
  const Case cases[] = {
      {"r_glowBloomIntensity0 \"0.25\"", with([](ArtSettings& a) { a.vision.bloom_intensity = 0.25f; })},
      {"r_filmLightTint \"1.1 1.05 0.85\"", with([](ArtSettings& a) { a.vision.film_light_tint = {1.1f, 1.05f, 0.85f}; })},
      {"r_filmLightTint \"1.1 1.05\"", ArtSettings{}},
      {"r_filmDarkTint 0.7 0.85 1 2", with([](ArtSettings& a) { a.vision.film_dark_tint = {0.7f, 0.85f, 1}; })},
      {"r_glow \"1\"\r\nr_filmEnable 0\r\nr_filmInvert 2\r\n",
       with([](ArtSettings& a) { a.vision.glow_enabled = true; a.vision.film_invert = true; })},
      {"r_glowRadius0 4\nr_glowRadius0 6", with([](ArtSettings& a) { a.vision.glow_radius = 6; })},
      {"r_glowbloomcutoff x 0.75", with([](ArtSettings& a) { a.vision.bloom_cutoff = 0.75f; })},
      {"r_filmContrast\n\nr_filmBrightness \"\"\nr_glowSkyBleedIntensity0 0.3\nr_unknown 5",
       with([](ArtSettings& a) { a.vision.sky_bleed_intensity = 0.3f; })},
      {"R_FILMDESATURATION \"0.2\"\n  r_filmbrightness   -0.1  ",
       with([](ArtSettings& a) { a.vision.film_desaturation = 0.2f; a.vision.film_brightness = -0.1f; })},
      {"r_glowBloomDesaturation \"\"0.4\"\"", with([](ArtSettings& a) { a.vision.bloom_desaturation = 0.4f; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vision);
    // Comparing whole settings also catches a line that changes a field it should not, the fog
    // included.
    EXPECT_EQ(load(std::nullopt, c.vision), c.expected);
  }
}

}  // namespace
}  // namespace art
