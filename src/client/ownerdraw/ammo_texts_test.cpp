/*
 * Checks the ammo texts, the extra number and the health bar by calling the draw functions on a
 * fixture that records texts and quads. Draws pile up in the recorder until it is cleared, and
 * they are read back in drawing order. The blink and trail tests keep one HUD through many calls,
 * because the animation state in it is what they test, so the order of their frames matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/ownerdraw/testing/item_fixture.h"
#include "client/ownerdraw/weapon_items.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

void expect_colour(const ui::Rgba& got, const ui::Rgba& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

ItemFixture with_weapon(std::int32_t clip, std::int32_t stock) {
  ItemFixture f;
  f.hud = hudstate::testing::HudBuilder(5000).weapon("WEAPON_MP5", clip, stock).build();
  return f;
}

// Positions are compared exactly, which works because the scales and widths used here give whole
// pixels.
struct Placed {
  std::string text;
  float x;
  bool operator==(const Placed&) const = default;
};
std::vector<Placed> placed(const ItemFixture& f) {
  std::vector<Placed> out;
  for (const auto* t : f.ui2d.texts()) out.push_back({t->text, t->x});
  return out;
}

TEST(AmmoText, LaysOutClipSeparatorAndReserve) {
  struct Case {
    std::int32_t clip;
    std::int32_t stock;
    std::vector<Placed> texts;
  };
  // Rectangle x 100, width 40, 8 pixels a character.
  const Case cases[] = {
      {30, 90, {{"30", 100}, {" 90", 116}, {"|", 111}}},
      {5, 1234, {{" 5", 100}, {"999", 116}, {"|", 111}}},
      {30, -1, {{"30", 112}}},
      {-1, 90, {{" 90", 108}}},
      {-1, -1, {}},
      {-5, 90, {{" 90", 108}}},
  };
  // With both counts the reserve ends at the right edge, 100 + 40 - 24 = 116, and the separator
  // stands at 100 + (40 - 8) / 2 - 5 = 111. A count on its own is centred: 100 + (40 - 16) / 2 =
  // 112 for the clip and 100 + (40 - 24) / 2 = 108 for the reserve.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clip << " | " << c.stock);
    ItemFixture f = with_weapon(c.clip, c.stock);
    ammo_text(f.context(), f.hud);
    EXPECT_EQ(placed(f), c.texts);
    for (const auto* t : f.ui2d.texts()) EXPECT_EQ(t->y, 200);
  }
  // The separator's pull is 5 units at scale_y; its width and the reserve's at scale_x.
  ItemFixture scaled = with_weapon(30, 90);
  scaled.paint.placement.scale_x = 2;
  scaled.paint.placement.scale_y = 3;
  ammo_text(scaled.context(), scaled.hud);
  // A character is now 16 pixels wide. The reserve's three need 48, more than the rectangle, so it
  // starts left of it at 140 - 48 = 92. The separator is at 100 + (40 - 16) / 2 - 5 * 3 = 97.
  EXPECT_EQ(placed(scaled), (std::vector<Placed>{{"30", 100}, {" 90", 92}, {"|", 97}}));
}

TEST(AmmoText, LowReserveWarnsAndTheFadeIsTheAlphaAlone) {
  ItemFixture f = with_weapon(30, 5);
  f.hud.weapon->low_stock = 1;
  // The alpha of 0.25 must not show up in the results, where the fade's 0.5 takes its place.
  f.colour = {0.1f, 0.2f, 0.3f, 0.25f};
  f.settings.hud_fade_ammodisplay = 2;
  // A setting of 2 lasts 2000 ms, the last 700 of them fading; 350 ms before the end half is left.
  f.hud.ammo_changed_ms = f.hud.now_ms - 1650;  // fade 0.5
  ammo_text(f.context(), f.hud);
  const auto texts = f.ui2d.texts();
  ASSERT_EQ(texts.size(), 3u);
  expect_colour(texts[0]->colour, {0.1f, 0.2f, 0.3f, 0.5f});
  expect_colour(texts[1]->colour, {0.89f, 0.18f, 0.01f, 0.5f});
  expect_colour(texts[2]->colour, {0.89f, 0.18f, 0.01f, 0.5f});

  for (const bool hidden : {true, false}) {
    ItemFixture gone = with_weapon(30, 90);
    if (hidden) gone.hud.ammo_hidden = true;
    else gone.hud.weapon.reset();
    ammo_text(gone.context(), gone.hud);
    EXPECT_TRUE(gone.ui2d.texts().empty()) << hidden;
  }
}

TEST(AmmoText, LowClipBlinksEveryEightHundredMsNeverAboveTheFade) {
  ItemFixture f = with_weapon(3, 90);
  f.hud.weapon->low_clip = 1;
  f.hud.blink_start_ms = 0;
  f.settings.hud_fade_ammodisplay = 10;
  f.hud.ammo_changed_ms = 1;  // fade 1 until 9,301 ms, 0.5 at 9,651 ms
  struct Frame {
    std::int32_t now_ms;
    float blink;
  };
  // The blink restarts at 5,000 (its start lay long past), falls, restarts after 800 ms.
  const Frame frames[] = {{5000, 1}, {5200, 0.75f}, {5600, 0.25f}, {5800, 0}, {5801, 1}, {6201, 0.5f}, {9651, 0.5f}};
  // At 5800 exactly 800 ms have passed: the blink is 0 but does not restart until 5801. At 6201 it
  // is 400 / 800 = 0.5. At 9651 it restarts at 1, and the fade of 0.5 holds it down.
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.now_ms);
    f.hud.now_ms = frame.now_ms;
    f.ui2d.clear();
    ammo_text(f.context(), f.hud);
    const auto texts = f.ui2d.texts();
    // The count stays four even at blink 0, where the warning copy is drawn with no alpha.
    ASSERT_EQ(texts.size(), 4u);
    // The clip, its warning copy on top at the same place, then the reserve and the separator.
    EXPECT_EQ(texts[1]->text, " 3");
    EXPECT_EQ(texts[1]->x, texts[0]->x);
    expect_colour(texts[1]->colour, {0.89f, 0.18f, 0.01f, frame.blink});
  }
  // The blink start never lies ahead of the clock.
  f.hud.blink_start_ms = 20000;
  // Left alone, a start 14000 ms ahead would give (14000 + 800) / 800 = 18.5, and the warning
  // would stay at the full fade until the clock caught up.
  f.hud.now_ms = 6000;
  ammo_text(f.context(), f.hud);
  EXPECT_EQ(f.hud.blink_start_ms, 6000);
}

TEST(AmmoNumber, ShowsTheExtraNumberInAFieldOfThree) {
  ItemFixture f = with_weapon(30, 90);
  ammo_number(f.context(), f.hud);
  EXPECT_TRUE(f.ui2d.texts().empty());
  f.hud.weapon->number_shown = 1;
  f.colour = {0.5f, 0.5f, 0.5f, 0.5f};
  for (const std::int32_t number : {0, 42, 1234}) {
    f.hud.weapon->number = number;
    ammo_number(f.context(), f.hud);
  }
  f.hud.weapon->number_low = 1;
  ammo_number(f.context(), f.hud);
  // Nothing was cleared, so all four draws are listed. The last is 1234 again, now in the low
  // colour.
  EXPECT_EQ(placed(f), (std::vector<Placed>{{"  0", 100}, {" 42", 100}, {"999", 100}, {"999", 100}}));
  // Here the item's alpha of 0.5 does count, multiplied by a fade of 1.
  expect_colour(f.ui2d.texts()[0]->colour, {0.5f, 0.5f, 0.5f, 0.5f});
  expect_colour(f.ui2d.texts()[3]->colour, {1, 0.3f, 0.3f, 0.5f});
}

// A bar that is ready to draw: a fade setting of 0 keeps it fully opaque, and without the material
// health_bar would return before drawing.
struct Bar : ItemFixture {
  Bar() {
    settings.cg_drawHealth = true;
    settings.hud_fade_healthbar = 0;
    material("hud_health_bar");
  }
  // Drops the previous draws but keeps the HUD, so repeated calls act as successive drawn frames
  // for the trail.
  void frame(std::int32_t health) {
    hud.health = health;
    ui2d.clear();
    health_bar(context(), hud);
  }
};

TEST(HealthBar, ColourFollowsTheHealthLeft) {
  struct Case {
    std::int32_t health;
    ui::Rgba colour;
  };
  // On white, 75 gives red and blue (1 - 0.75) * 2 = 0.5, and 25 gives green (0.2 + 0.25) + 0.3 =
  // 0.75. 50 belongs to the lower branch, where green comes to 0.7 + 0.3 = 1.
  const Case cases[] = {{100, {0, 1, 0, 1}}, {75, {0.5f, 1, 0.5f, 1}}, {50, {1, 1, 1, 1}}, {25, {1, 0.75f, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    Bar bar;
    bar.colour = {1, 1, 1, 0.3f};  // its alpha is not the bar's
    bar.hud.health_trail = 1;      // so no trail joins in
    bar.frame(c.health);
    const auto quads = bar.ui2d.quads();
    ASSERT_GE(quads.size(), 1u);
    const float share = c.health / 100.0f;
    expect_colour(quads[0]->colour, c.colour);
    EXPECT_EQ(rect_values(quads[0]->rect), (std::array<float, 4>{100, 200, 40 * share, 20}));
    EXPECT_FLOAT_EQ(quads[0]->tex.u1, share);
  }
}

TEST(HealthBar, RedTrailHoldsAFrameThenShrinksPerFrame) {
  Bar bar;
  // A full bar first brings the trail up to 1, from where the drop to 60 starts.
  bar.frame(100);
  EXPECT_EQ(bar.ui2d.quads().size(), 1u);
  int last_trail_frame = 0;
  for (int frame = 1; frame <= 30; ++frame) {
    bar.frame(60);
    const auto quads = bar.ui2d.quads();
    if (quads.size() < 2) continue;
    last_trail_frame = frame;
    // Frame 1 uses up the hold with the trail still at 1, and one step is taken per frame from
    // frame 2 on.
    const float trail = 1.0f - 0.0192f * static_cast<float>(std::max(0, frame - 1));
    SCOPED_TRACE(frame);
    expect_colour(quads[1]->colour, {1, 0, 0, 1});
    EXPECT_NEAR(quads[1]->rect.x, 124, 1e-4f);
    EXPECT_NEAR(quads[1]->rect.width, (trail - 0.6f) * 40, 1e-3f);
    EXPECT_NEAR(quads[1]->tex.u0, 0.6f, 1e-6f);
    EXPECT_NEAR(quads[1]->tex.u1, trail, 1e-4f);
  }
  // In frame 21 the trail is 1 - 20 * 0.0192 = 0.616, still above 0.6. The next step would give
  // 0.5968, so it snaps to the health and the red part is gone.
  EXPECT_EQ(last_trail_frame, 21);

  // Health rising to the trail ends it at once; a new drop starts a new one from there.
  bar.frame(100);
  bar.frame(50);
  ASSERT_EQ(bar.ui2d.quads().size(), 2u);
  bar.frame(80);
  EXPECT_EQ(bar.ui2d.quads().size(), 2u);  // still below the shrinking trail
  bar.frame(100);
  EXPECT_EQ(bar.ui2d.quads().size(), 1u);
  EXPECT_EQ(bar.hud.health_trail, 1);
}

TEST(HealthBar, OffFadedOrDeadDrawsLittleOrNothing) {
  Bar off;
  off.settings.cg_drawHealth = false;
  // Values that an update would change, to show that a bar switched off does not touch its trail.
  off.hud.health_trail = 0.8f;
  off.hud.health_trail_hold = 5;
  off.frame(60);
  EXPECT_TRUE(off.ui2d.draws().empty());
  EXPECT_EQ(off.hud.health_trail, 0.8f);
  EXPECT_EQ(off.hud.health_trail_hold, 5);

  Bar faded;
  faded.settings.hud_fade_healthbar = 2;
  faded.hud.health_changed_ms = faded.hud.now_ms - 1650;
  faded.frame(100);
  ASSERT_EQ(faded.ui2d.quads().size(), 1u);
  EXPECT_FLOAT_EQ(faded.ui2d.quads()[0]->colour[3], 0.5f);
  // The last change is now so long ago that the fade is 0, and not even a transparent quad is
  // drawn.
  faded.hud.health_changed_ms = 0;
  faded.frame(100);
  EXPECT_TRUE(faded.ui2d.quads().empty());

  // Dead: no bar, only what is left of the trail.
  Bar dead;
  // Sets the trail to the full width while the player is alive, so there is something left to show
  // after death.
  dead.frame(100);
  dead.hud.dead = true;
  // Health is still 100 here, but being dead counts as 0. The trail, in its hold frame, therefore
  // covers the whole rectangle.
  dead.frame(100);
  ASSERT_EQ(dead.ui2d.quads().size(), 1u);
  EXPECT_EQ(rect_values(dead.ui2d.quads()[0]->rect), (std::array<float, 4>{100, 200, 40, 20}));
  expect_colour(dead.ui2d.quads()[0]->colour, {1, 0, 0, 1});

  Bar bare;
  // Without a material there is no image, and neither the bar nor the trail is drawn.
  bare.item.window.material.reset();
  bare.frame(100);
  EXPECT_TRUE(bare.ui2d.draws().empty());
}

}  // namespace
}  // namespace ownerdraw
