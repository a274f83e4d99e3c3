#include "client/fx_selftest/water_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/fx_selftest/run.h"
#include "client/fx_selftest/smoke_sight.h"

namespace fx_selftest {
namespace {

TEST(WaterFigures, SpreadClippedShareAndMovement) {
  std::vector<std::uint8_t> clipped(1000, 128);
  for (std::size_t i = 0; i < 25; ++i) clipped[i] = i % 2 == 0 ? 0 : 255;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> first, later;
    float spread, share, moved;
  };
  const Case cases[] = {
      {"constant bytes", std::vector<std::uint8_t>(16, 90), std::vector<std::uint8_t>(16, 90), 0, 0, 0},
      {"two levels", {100, 140, 100, 140}, {104, 136, 100, 140}, 20, 0, 2},
      // The later image is compared over the bytes it has, the sum still shared by the first's size.
      {"a shorter later image", {100, 140, 100, 140}, {108}, 20, 0, 2},
      {"25 clipped bytes in 1,000", clipped, clipped, NAN, 0.025f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaterFigures f = water_figures(c.first, c.later);
    if (!std::isnan(c.spread)) {
      EXPECT_FLOAT_EQ(f.spread, c.spread);
    }
    EXPECT_FLOAT_EQ(f.clipped, c.share);
    EXPECT_FLOAT_EQ(f.moved, c.moved);
  }
  // Without bytes every figure is NaN: the spread limit fails, the other two never fire.
  const WaterFigures empty = water_figures({}, {});
  EXPECT_TRUE(std::isnan(empty.spread) && std::isnan(empty.clipped) && std::isnan(empty.moved));
}

TEST(PropShots, OneMoreThanTheWholeShotsTheHealthTakes) {
  EXPECT_EQ(prop_shots(100, 30), 4);
  EXPECT_EQ(prop_shots(90, 30), 4);
  EXPECT_EQ(prop_shots(5, 0), 6);  // no damage counts as 1
}

TEST(SightVisibility, SpheresOverTheLineDimIt) {
  const fx::Vec3 start{0, 0, 0}, end{400, 0, 0};
  struct Case {
    const char* name;
    std::vector<SmokeSphere> spheres;
    float visibility;
  };
  const Case cases[] = {
      {"no smoke", {}, 1},
      {"one sphere over the line", {{{200, 10, 0}, 20, 0.25f}}, 0.25f},
      {"two spheres multiply", {{{100, 0, 0}, 20, 0.5f}, {{300, 0, 0}, 20, 0.5f}}, 0.25f},
      {"beside the line, not reaching it", {{{200, 30, 0}, 20, 0}}, 1},
      // However large, a sphere whose centre lies behind the start or past the end does not count.
      {"centre behind the start", {{{-1, 0, 0}, 1000, 0}}, 1},
      {"centre past the end", {{{401, 0, 0}, 1000, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(sight_visibility(c.spheres, start, end), c.visibility);
  }
  // Smoke never hides a line shorter than 80 units.
  const std::vector<SmokeSphere> wall{{{40, 0, 0}, 100, 0}};
  EXPECT_EQ(sight_visibility(wall, start, {79, 0, 0}), 1);
  EXPECT_EQ(sight_visibility(wall, start, {80, 0, 0}), 0);
}

TEST(ElementKinds, NamesEveryKindCodeAndRunnersAboveNine) {
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {0, "sprite_billboard"}, {1, "sprite_oriented"}, {2, "tail"},       {3, "trail"}, {4, "cloud"},
      {5, "model"},            {6, "omni_light"},      {7, "spot_light"}, {8, "sound"}, {9, "decal"},
      {10, "runner"},          {255, "runner"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(element_kind_name(code), name) << int{code};
}

}  // namespace
}  // namespace fx_selftest
