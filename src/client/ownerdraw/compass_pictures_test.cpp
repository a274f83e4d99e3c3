/*
 * Exercises the compass and full-map picture routines by calling them directly with a context and
 * a HUD state, then reading back what the recording draw context holds. The fixtures build on each
 * other: a square map and compass rectangle first, then a full-map rectangle or a player position
 * on top. Each routine's quads are checked for image, place, colour, clip and turn, against
 * numbers worked out by hand from the map scale. The HUD state also carries the radar line count
 * from call to call, while the recorder is emptied between frames where a test draws several.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/map_projection.h"
#include "client/ownerdraw/testing/item_fixture.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

// Ordered comparisons with NaN are false, so a minimum returns one operand or the other depending
// on how it is written. The tape's NaN case pins the fade as the result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares x, y, width and height with an absolute tolerance in pixels; callers pass a wider one
// where coordinates run to about a thousand and float rounding grows.
void expect_rect(const std::array<float, 4>& got, const std::array<float, 4>& want, float eps = 1e-3f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

// A 250-pixel compass at (100, 200), 0.1 pixels a world unit at range 2500, over a 10,000-unit map at angle
// 90 whose top-left corner is (-5000, 5000): world x runs right across the image and y up.
struct PictureFixture : ItemFixture {
  PictureFixture() {
    rect = {100, 200, 250, 250};
    map({-5000, 5000}, {10000, 10000}, 90);
  }
  // A one-second fade whose last change was 650 ms ago. The tests expect alpha 0.5 here, not the
  // 0.35 that a straight ramp over the whole second would leave.
  void half_faded() {
    settings.hud_fade_compass = 1;
    hud.compass_changed_ms = hud.now_ms - 650;
  }
};

// The window is half the image wide and its middle is (map angle - view yaw) / 360. For angle 0
// and yaw 90 the middle is -0.25, so u runs from -0.5 to 0; for angle 90 and yaw 0 it is 0.25, so
// u runs from 0 to 0.5.
TEST(HeadingTape, HalfATurnOfARepeatingImageAroundTheView) {
  struct Case {
    float map_angle;
    float view_yaw;
    float u0, u1;
  };
  const Case cases[] = {{0, 90, -0.5f, 0}, {45, 45, -0.25f, 0.25f}, {0, -90, 0, 0.5f}, {90, 0, 0, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::array{c.map_angle, c.view_yaw}));
    PictureFixture f;
    f.material("compass_tape");
    f.hud.map_angle = c.map_angle;
    f.hud.view_yaw = c.view_yaw;
    compass_heading_tape(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    const testkit::RecordedDraw& tape = *f.ui2d.quads()[0];
    EXPECT_EQ(f.ui2d.image_name(tape.image), "compass_tape");
    // u falls below 0 in some cases, so the image has to wrap; without repeat that part of the
    // tape would not show the picture's other end.
    EXPECT_TRUE(f.ui2d.repeats_u(tape.image));
    EXPECT_EQ(rect_values(tape.rect), (std::array<float, 4>{100, 200, 250, 250}));
    EXPECT_NEAR(tape.tex.u0, c.u0, 1e-6f);
    EXPECT_NEAR(tape.tex.u1, c.u1, 1e-6f);
    EXPECT_EQ(tape.tex.v0, 0);
    EXPECT_EQ(tape.tex.v1, 1);
  }
}

// The tape takes the minimum of the two alphas, unlike the background, which multiplies them. With
// the fade at 0.5, an item alpha of 0.3 gives 0.3 and one of 0.8 gives 0.5.
TEST(HeadingTape, TheSmallerOfFadeAndItemAlpha) {
  struct Case {
    const char* what;
    float item_alpha;
    bool half_faded;
    bool has_map;
    bool has_material;
    // Empty when no quad may be recorded at all; an alpha of 0 must skip the draw rather than
    // record an invisible one.
    std::optional<float> alpha;
  };
  const Case cases[] = {
      {"the item's alpha", 0.3f, true, true, true, 0.3f},  {"the fade", 0.8f, true, true, true, 0.5f},
      {"a NaN alpha takes the fade", kNaN, true, true, true, 0.5f}, {"no map", 1, false, false, true, std::nullopt},
      {"no material", 1, false, true, false, std::nullopt},    {"alpha 0", 0, false, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFixture f;
    if (c.has_material) f.material("compass_tape");
    if (c.half_faded) f.half_faded();
    if (!c.has_map) f.hud.map.reset();
    f.colour[3] = c.item_alpha;
    compass_heading_tape(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), c.alpha ? 1u : 0u);
    if (c.alpha) {
      EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], *c.alpha, 1e-6f);
    }
  }
}

// Fade 0.5 times item alpha 0.8 gives 0.4, where the tape's minimum would have given 0.5. The fade
// touches alpha alone, so blue stays exactly 0.3.
TEST(CompassBackground, TheMaterialOverTheItemAtFadeTimesAlpha) {
  PictureFixture f;
  f.material("compass_back");
  f.colour = {0.1f, 0.2f, 0.3f, 0.8f};
  f.half_faded();
  compass_background(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{100, 200, 250, 250}));
  EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], 0.4f, 1e-6f);
  EXPECT_EQ(f.ui2d.quads()[0]->colour[2], 0.3f);
  EXPECT_FALSE(f.ui2d.repeats_u(f.ui2d.quads()[0]->image));

  f.ui2d.clear();
  f.hud.compass_changed_ms = 0;  // never changed: hidden
  compass_background(f.context(), f.hud);
  // Changed just now, so the fade no longer hides the background and the missing material is the
  // one reason left for drawing nothing.
  f.hud.compass_changed_ms = f.hud.now_ms;
  f.item.window.material.reset();
  compass_background(f.context(), f.hud);
  EXPECT_TRUE(f.ui2d.draws().empty());
}

// A full map in an item of 304 pixels: inner area (2, 2, 300, 300).
struct FullMapFixture : PictureFixture {
  // Runs after the base constructor, so the map set there stays and just the rectangle is
  // replaced. A 2-pixel border on each side leaves 304 - 4 = 300.
  FullMapFixture() { rect = {0, 0, 304, 304}; }
};

TEST(FullMap, TheMapImageAloneWhileTheRadarIsOff) {
  FullMapFixture f;
  f.colour = {0.5f, 0.6f, 0.7f, 0.8f};
  f.half_faded();  // the full map does not fade
  full_map(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  const testkit::RecordedDraw& map = *f.ui2d.quads()[0];
  EXPECT_EQ(f.ui2d.image_name(map.image), "compass_map_test");
  EXPECT_EQ(rect_values(map.rect), (std::array<float, 4>{2, 2, 300, 300}));
  // Equal in all four components: the alpha stays 0.8 even though the compass fade stands at 0.5.
  EXPECT_EQ(map.colour, f.colour);
  EXPECT_FALSE(map.clip);
  EXPECT_EQ(f.hud.radar_lines, 0u);
}

// Phase 0.5 puts the column's middle at 2 + 150 = 152, so each tile starts at 152 - 22.5 = 129.5.
// Six rows reach 270 of the 300 pixels, so a seventh is needed, running from 272 to 317 while the
// map ends at 302.
TEST(FullMap, TheRadarLineIsAColumnOfTilesCutToTheMap) {
  FullMapFixture f;
  f.hud.radar_active = true;
  f.hud.radar_phase = 0.5f;
  full_map(f.context(), f.hud);
  const auto quads = f.ui2d.quads();
  // 45-pixel tiles (0.15 of 300) from the top: seven rows, the seventh past the bottom and cut by the clip;
  // half way through the sweep the column's middle is the map's middle.
  ASSERT_EQ(quads.size(), 8u);
  for (std::size_t row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    // Quad 0 is the map image, drawn first so that the line lies over it; the tiles follow from
    // index 1.
    const testkit::RecordedDraw& tile = *quads[row + 1];
    EXPECT_EQ(f.ui2d.image_name(tile.image), "compass_radarline");
    expect_rect(rect_values(tile.rect), {129.5f, 2 + 45.0f * static_cast<float>(row), 45, 45});
    ASSERT_TRUE(tile.clip);
    EXPECT_EQ(rect_values(*tile.clip), (std::array<float, 4>{2, 2, 300, 300}));
  }
  // The clip is state of the shared draw context, so one left set would also cut whatever is drawn
  // next.
  EXPECT_FALSE(f.ui2d.clip()) << "cleared after the line";
  EXPECT_EQ(f.hud.radar_lines, 1u);

  // At phase 0 the whole column is left of the map (the clip hides it), yet the line is counted.
  f.ui2d.clear();
  f.hud.radar_phase = 0;
  full_map(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 8u);
  const testkit::RecordedDraw& tile = *f.ui2d.quads()[1];
  // Comes to about 0.2268 map widths, or 68 pixels of 300. The column's middle is then near x =
  // -66 and its right edge near -43.5, well left of the map's edge at 2.
  const float overshoot = 0.5f * 2500 * (1.4142135f + 0.4f) / 10000;  // in map widths
  EXPECT_NEAR(tile.rect.x + 22.5f, 2 - 300 * overshoot, 1e-2f);
  EXPECT_LT(tile.rect.x + tile.rect.width, 2);
  // The count lives in the HUD state, which clearing the recorder does not touch, so it goes on
  // from the first call.
  EXPECT_EQ(f.hud.radar_lines, 2u);
}

TEST(FullMap, ASliverOfAMapGetsNoRadarTiles) {
  // 10 by a million units: the fitted map is a fraction of a pixel wide, its tiles thinner still, and more
  // than a million of them would fill the inner height.
  FullMapFixture f;
  f.map({0, 0}, {10, 1e6f}, 90);
  f.hud.radar_active = true;
  full_map(f.context(), f.hud);
  EXPECT_EQ(f.ui2d.quads().size(), 1u) << "the map image only";
  // The line counts as shown whenever the radar runs, even when its tiles are too small to draw.
  EXPECT_EQ(f.hud.radar_lines, 1u);
  EXPECT_FALSE(f.ui2d.clip());
}

// The marker is a square whose half side is the size times 300. Size 1 at centre (77, 152) gives a
// corner at (77 - 300, 152 - 300) = (-223, -148) and a side of 600; size 0.5 gives (-73, 2) and
// 300. Zero and negative sizes draw nothing.
TEST(MapPick, TheMarkerSizedByTheInnerHeight) {
  struct Case {
    float size;
    std::optional<std::array<float, 4>> rect;
  };
  // At a quarter across and half way down the inner area (2, 2, 300, 300): centre (77, 152).
  const Case cases[] = {{1, std::array<float, 4>{-223, -148, 600, 600}},
                        {0.5f, std::array<float, 4>{-73, 2, 300, 300}},
                        {0, std::nullopt},
                        {-0.5f, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FullMapFixture f;
    // A decoy on the item: the marker's image must come from the HUD state's pick material, not
    // from the item's window.
    f.material("not_the_marker");
    f.colour = {1, 0.5f, 0.5f, 0.7f};
    f.hud.pick_material = "map_marker";
    f.hud.pick_position = {0.25f, 0.5f};
    f.hud.pick_size = c.size;
    map_pick(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), c.rect ? 1u : 0u);
    if (!c.rect) continue;
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "map_marker");
    expect_rect(rect_values(f.ui2d.quads()[0]->rect), *c.rect);
    EXPECT_EQ(f.ui2d.quads()[0]->colour, f.colour);
  }

  // Each of the two calls lacks one need, first the material and then the map, so the single check
  // at the end covers both.
  FullMapFixture none;
  none.hud.pick_size = 1;
  map_pick(none.context(), none.hud);  // no marker material
  none.hud.pick_material = "map_marker";
  none.hud.map.reset();
  map_pick(none.context(), none.hud);
  EXPECT_TRUE(none.ui2d.draws().empty());
}

// The player at (1000, -2000): 6,000 units from the map's left edge and 7,000 below its top, so the image
// (1,000 pixels a side) lies with its top-left at (225 - 600, 325 - 700).
struct CompassMapFixture : PictureFixture {
  // The yaw equals the map angle of 90, so the map starts unturned and each test adds its own
  // turn. The item alpha of 0.5 is there to be ignored by the compass map.
  CompassMapFixture() {
    hud.view_origin = {1000, -2000};
    hud.view_yaw = 90;
    colour = {0.2f, 0.4f, 0.6f, 0.5f};
  }
};

// The turn is view yaw minus map angle, 120 - 90 = 30 degrees, and is carried beside the rectangle
// instead of changing it. The pivot is the compass centre, where the player stands, so turning
// never moves the player's spot. A fixed compass still records a rotation, of angle 0.
TEST(CompassMap, PlacedForTheMapAngleAndTurnedWithTheView) {
  struct Case {
    const char* what;
    bool rotation;
    float view_yaw;
    float turn_degrees;
  };
  const Case cases[] = {
      {"the view along the map's angle", true, 90, 0},
      {"turned by the view against the map", true, 120, 30},
      {"a fixed compass is not turned", false, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompassMapFixture f;
    f.settings.compassRotation = c.rotation;
    f.hud.view_yaw = c.view_yaw;
    compass_map(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    const testkit::RecordedDraw& map = *f.ui2d.quads()[0];
    EXPECT_EQ(f.ui2d.image_name(map.image), "compass_map_test");
    expect_rect(rect_values(map.rect), {-375, -375, 1000, 1000}, 1e-2f);
    EXPECT_EQ(map.colour, (ui::Rgba{0.2f, 0.4f, 0.6f, 1})) << "the item's alpha is not applied";
    ASSERT_TRUE(map.rotation);
    EXPECT_NEAR(map.rotation->angle, c.turn_degrees * kDegreesToRadians, 1e-6f);
    EXPECT_EQ(map.rotation->pivot_x, 225);
    EXPECT_EQ(map.rotation->pivot_y, 325);
    // The image is 1000 pixels a side and the compass 250, so the clip is what keeps the map
    // inside its item.
    ASSERT_TRUE(map.clip);
    EXPECT_EQ(rect_values(*map.clip), (std::array<float, 4>{100, 200, 250, 250}));
    EXPECT_FALSE(f.ui2d.clip()) << "cleared after";
    EXPECT_EQ(f.hud.radar_lines, 0u);
  }
}

// A change time of 0 means the compass never changed: hidden under a one-second fade, fully shown
// when the fade time is 0. At 650 ms the alpha is the fade's 0.5, not its product with the item's
// alpha of 0.5, which would be 0.25.
TEST(CompassMap, TheFadeShowsOrHidesTheMap) {
  struct Case {
    float fade_seconds;
    std::int32_t changed_ago;
    bool never_changed;
    std::optional<float> alpha;
  };
  const Case cases[] = {
      {1, 0, true, std::nullopt}, {0, 0, true, 1.0f}, {1, 650, false, 0.5f}, {1, 1000, false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::array{c.fade_seconds, float(c.changed_ago)}));
    CompassMapFixture f;
    f.settings.hud_fade_compass = c.fade_seconds;
    f.hud.compass_changed_ms = c.never_changed ? 0 : f.hud.now_ms - c.changed_ago;
    compass_map(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), c.alpha ? 1u : 0u);
    if (c.alpha) {
      EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], *c.alpha, 1e-6f);
    }
    // Holds for the hidden cases too: a call that draws nothing must not leave a clip behind.
    EXPECT_FALSE(f.ui2d.clip());
  }
}

TEST(CompassMap, TheRadarLineCrossesFromOvershootToOvershootUnderTheClip) {
  // Half the larger of 0.15 x 10,000 and 2,500 x 0.4 + 2,500 x 1.4142135, in world units.
  const float overshoot = 0.5f * (2500 * 0.4f + 2500 * 1.4142135f);
  struct Case {
    float phase;
    float middle;  // screen x of the line's middle
  };
  // The map spans x from -375 to 625. Phase 0 puts the middle near -601.8, phase 1 near 851.8, and
  // phase 0.5 at the map's middle, -375 + 500 = 125.
  const Case cases[] = {{0, -375 - 0.1f * overshoot}, {1, 625 + 0.1f * overshoot}, {0.5f, 125}};
  // One fixture serves all phases, so the radar count must rise by one with each frame drawn.
  CompassMapFixture f;
  f.settings.compassRotation = true;
  f.hud.view_yaw = 120;
  f.hud.radar_active = true;
  std::uint32_t frames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    f.ui2d.clear();
    f.hud.radar_phase = c.phase;
    compass_map(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 2u);
    const testkit::RecordedDraw& line = *f.ui2d.quads()[1];
    EXPECT_EQ(f.ui2d.image_name(line.image), "compass_radarline");
    // 0.4 of the compass wide, its full height, turned with the map about the compass centre.
    EXPECT_NEAR(line.rect.x + 50, c.middle, 1e-2f);
    // Three values go through the four-component helper; the final 0 on both sides is padding.
    expect_rect({line.rect.y, line.rect.width, line.rect.height, 0}, {200, 100, 250, 0});
    EXPECT_EQ(line.rotation->angle, f.ui2d.quads()[0]->rotation->angle);
    EXPECT_EQ(line.rotation->pivot_x, 225);
    EXPECT_EQ(line.colour, (ui::Rgba{0.2f, 0.4f, 0.6f, 1}));
    ASSERT_TRUE(line.clip);
    EXPECT_EQ(rect_values(*line.clip), (std::array<float, 4>{100, 200, 250, 250}));
    EXPECT_EQ(f.hud.radar_lines, ++frames);
  }
  // With the radar off the map is still drawn but the count has to stay where the loop left it.
  f.hud.radar_active = false;
  compass_map(f.context(), f.hud);
  EXPECT_EQ(f.hud.radar_lines, frames);
}

// The rectangle grows from its top-left corner, so (100, 200) stays and the centre moves from
// (225, 325) to (350, 450). The same 2500 units now fill 500 pixels, so the player's 6,000 and
// 7,000 units from the map's corner become 1200 and 1400 pixels, and the image 2000 a side.
TEST(CompassMap, CompassSizeDoublesTheAreaTheHeightStillSpanningTheRange) {
  CompassMapFixture f;
  f.settings.compassSize = 2;
  compass_map(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  // Centre (350, 450), 0.2 pixels a unit.
  expect_rect(rect_values(f.ui2d.quads()[0]->rect), {350 - 1200, 450 - 1400, 2000, 2000}, 1e-2f);
  EXPECT_EQ(rect_values(*f.ui2d.quads()[0]->clip), (std::array<float, 4>{100, 200, 500, 500}));
}

}  // namespace
}  // namespace ownerdraw
