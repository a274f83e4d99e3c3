/*
 * Runs the slot and map border drawing through a fixture that records quads and texts, then
 * compares rectangles, colours, image names and text with values worked out by hand. The slot
 * tests fill entries of the HUD state and call `action_slot` directly. The border tests go through
 * `Frame`, which sets up the item once and returns the rectangles of a single call. Since recorded
 * draws pile up within a fixture, tests either clear them or count on the running total.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/ownerdraw/testing/item_fixture.h"
#include "client/ownerdraw/weapon_items.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

// Tolerant because tints and fades are float products, which need not equal the written decimals
// exactly.
void expect_colour(const ui::Rgba& got, const ui::Rgba& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

// Marks the slot as shown and leaves `kind` and `active` at their defaults, so a plain icon slot
// results unless the test changes more.
hudstate::ActionSlotHud slot_with(std::string icon, std::uint32_t layout, std::int32_t count) {
  hudstate::ActionSlotHud slot;
  slot.icon = std::move(icon);
  slot.layout = layout;
  slot.count = count;
  slot.shown = true;
  return slot;
}

TEST(ActionSlot, DrawsIconAndCountByLayout) {
  struct Case {
    std::uint32_t layout;
    std::int32_t count;
    std::array<float, 4> icon;
    std::string text;
    float text_x;
    ui::Rgba text_colour;
  };
  // Item (100, 200, 40, 20) at scale 1; the count sits 13 units in from the right edge, 3 below.
  const Case cases[] = {
      {0, 12, {100, 200, 40, 20}, " 12", 127, {0.5f, 0.5f, 0.5f, 0.5f}},
      {1, 0, {100, 200, 80, 20}, "  0", 167, {1, 0.3f, 0.3f, 0.5f}},
      {2, 1234, {100, 205, 80, 10}, "1234", 167, {0.5f, 0.5f, 0.5f, 0.5f}},
      {9, -7, {100, 200, 40, 20}, " -7", 167, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ItemFixture f;
    f.hud.action_slots[1] = slot_with("hud_icon_airstrike", c.layout, c.count);
    f.colour = {0.5f, 0.5f, 0.5f, 0.5f};  // fade 0: the item's own alpha
    action_slot(f.context(), f.hud, 1);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "hud_icon_airstrike");
    EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), c.icon);
    expect_colour(f.ui2d.quads()[0]->colour, {0.5f, 0.5f, 0.5f, 0.5f});
    ASSERT_EQ(f.ui2d.texts().size(), 1u);
    EXPECT_EQ(f.ui2d.texts()[0]->text, c.text);
    EXPECT_EQ(f.ui2d.texts()[0]->x, c.text_x);
    // The bottom edge at 220 plus 3, the same for every layout, because it is taken from the
    // item's rectangle and not the icon's.
    EXPECT_EQ(f.ui2d.texts()[0]->y, 223);
    expect_colour(f.ui2d.texts()[0]->colour, c.text_colour);
  }
}

TEST(ActionSlot, HiddenActiveAndNightVisionSlots) {
  ItemFixture f;
  f.hud.action_slots[0] = slot_with("hud_icon_artillery", 0, 3);
  f.hud.action_slots[0].shown = false;
  f.hud.action_slots[2] = slot_with("", 0, 0);
  // `slot_with` always stores an icon, even an empty name, so it has to be reset to reach the case
  // of a shown slot without one.
  f.hud.action_slots[2].icon.reset();
  action_slot(f.context(), f.hud, 0);
  action_slot(f.context(), f.hud, 2);
  // Two separate reasons give the same result: slot 0 has an icon but is not shown, slot 2 is
  // shown but has no icon. Without an icon the count is left out as well.
  EXPECT_TRUE(f.ui2d.draws().empty());

  // Active: a warm tint on the icon and the count.
  f.hud.action_slots[0].shown = true;
  f.hud.action_slots[0].active = true;
  action_slot(f.context(), f.hud, 0);
  ASSERT_EQ(f.ui2d.draws().size(), 2u);
  expect_colour(f.ui2d.quads()[0]->colour, {1, 0.97f, 0.55f, 1});
  expect_colour(f.ui2d.texts()[0]->colour, {1, 0.97f, 0.55f, 1});

  // Night vision ignores icon and count, and counts each frame it draws.
  f.ui2d.clear();
  f.hud.action_slots[3] = slot_with("hud_icon_artillery", 2, 0);
  f.hud.action_slots[3].kind = 3;
  // The copy puts the same kind at another index, which proves that the kind selects night vision
  // and not the position.
  f.hud.action_slots[1] = f.hud.action_slots[3];
  for (int frame = 0; frame < 2; ++frame) {
    action_slot(f.context(), f.hud, 1);
    action_slot(f.context(), f.hud, 3);
  }
  // Two slots over two frames: the counter goes up per slot drawn, not per frame.
  EXPECT_EQ(f.hud.night_vision_icon_frames, 4u);
  ASSERT_EQ(f.ui2d.draws().size(), 4u);
  for (const auto* quad : f.ui2d.quads()) {
    EXPECT_EQ(f.ui2d.image_name(quad->image), "hud_icon_nvg");
    // Layout 2 would have given a wide, half-height icon; night vision keeps the item's own
    // rectangle.
    EXPECT_EQ(rect_values(quad->rect), (std::array<float, 4>{100, 200, 40, 20}));
  }

  // The weapon fade hides every slot, and a hidden slot is not counted.
  f.hud.ammo_hidden = true;
  // Neither the counter nor the draw total moves from the values checked above, so the fade is
  // tested before the icon is counted.
  action_slot(f.context(), f.hud, 3);
  EXPECT_EQ(f.hud.night_vision_icon_frames, 4u);
  EXPECT_EQ(f.ui2d.draws().size(), 4u);
}

struct Frame : ItemFixture {
  Frame() {
    material("hud_map_border");
    rect = {10, 20, 200, 100};
    colour = {1, 1, 1, 0.4f};
  }
  std::vector<std::array<float, 4>> pieces(hudstate::Vec2 extent, bool present = true) {
    // Clearing first means the result holds this call's quads only, so one `Frame` can serve
    // several extents in a row.
    ui2d.clear();
    map_frame(context(), present, extent);
    std::vector<std::array<float, 4>> out;
    for (const auto* quad : ui2d.quads()) out.push_back(rect_values(quad->rect));
    return out;
  }
};

TEST(MapFrame, FitsTheMapsAspectIntoTheItem) {
  Frame f;
  // A square map in 200 × 100: box (60, 20, 100, 100), inner (62, 22, 96, 96), corners 4 × 4.
  EXPECT_EQ(f.pieces({512, 512}), (std::vector<std::array<float, 4>>{
                                      {60, 116, 4, 4}, {60, 20, 4, 4}, {156, 116, 4, 4}, {156, 20, 4, 4},
                                      {60, 24, 4, 92}, {156, 24, 4, 92}, {64, 20, 92, 4}, {64, 116, 92, 4}}));
  const std::array<render::ui2d::TexRect, 8> tex = {{{0, 0.5f, 0.5f, 1},
                                                      {0, 0, 0.5f, 0.5f},
                                                      {0.5f, 0.5f, 1, 1},
                                                      {0.5f, 0, 1, 0.5f},
                                                      {0, 0.5f, 0.5f, 0.5f},
                                                      {0.5f, 0.5f, 1, 0.5f},
                                                      {0.5f, 0, 0.5f, 0.5f},
                                                      {0.5f, 0.5f, 0.5f, 1}}};
  const auto quads = f.ui2d.quads();
  // Checks the draws of the square map, so it has to run before the next `pieces` call clears
  // them.
  for (std::size_t i = 0; i < quads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.ui2d.image_name(quads[i]->image), "hud_map_border");
    EXPECT_EQ((std::array{quads[i]->tex.u0, quads[i]->tex.v0, quads[i]->tex.u1, quads[i]->tex.v1}),
              (std::array{tex[i].u0, tex[i].v0, tex[i].u1, tex[i].v1}));
    expect_colour(quads[i]->colour, {1, 1, 1, 0.4f});
  }

  // A map wider than the item: the box takes the full width, centred vertically (box (10, 45, 200, 50)).
  const auto wide = f.pieces({4000, 1000});
  ASSERT_EQ(wide.size(), 8u);
  EXPECT_EQ(wide[1], (std::array<float, 4>{10, 45, 4, 4}));
  EXPECT_EQ(wide[2], (std::array<float, 4>{206, 91, 4, 4}));

  // A tiny box: the inset and corners shrink to a quarter and a half of it.
  f.rect = {0, 0, 4, 4};
  // The inset is 4 / 4 = 1 instead of 2, leaving an inner box of 2 × 2; corners reach 1 to each
  // side of its corners, so they are 2 × 2 and meet without overlapping.
  const auto tiny = f.pieces({1, 1});
  ASSERT_EQ(tiny.size(), 8u);
  EXPECT_EQ(tiny[1], (std::array<float, 4>{0, 0, 2, 2}));
}

TEST(MapFrame, DrawsNothingWithoutAMapAMaterialOrAUsableExtent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Zero in either or both components, then NaN and infinity: each would spoil the aspect's
  // division or the sizes derived from it.
  const hudstate::Vec2 unusable[] = {{0, 512}, {512, 0}, {0, 0}, {nan, 512}, {512, inf}};
  for (const hudstate::Vec2 extent : unusable) {
    Frame f;
    EXPECT_TRUE(f.pieces(extent).empty()) << extent.x << " " << extent.y;
  }
  Frame f;
  EXPECT_TRUE(f.pieces({512, 512}, false).empty());
  // The extent is good and the map present again, so the absent material alone must stop the
  // drawing.
  f.item.window.material.reset();
  EXPECT_TRUE(f.pieces({512, 512}).empty());
}

}  // namespace
}  // namespace ownerdraw
