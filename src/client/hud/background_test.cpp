/*
 * Checks the crosshair's arithmetic on its own first, with its opacity text, piece positions and
 * cooked-grenade growth, and then whole frames of the background layer. The frame tests share a
 * fixture whose recording context keeps the draws, so they can compare image names, rectangles and
 * the returned report. They set up the view and then call draw, which clears earlier draws first.
 */
#include "client/hud/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/ui/items.h"
#include "client/ui/testing/menus.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

using hud::CrosshairPiece;
using hud::PieceKind;

// A reticle of an 8-unit centre and 4-unit side pieces held at least 2 apart, drawn at full alpha.
hud::ReticleState reticle_of(bool centre, bool side) {
  hud::ReticleState r;
  r.weapon = hud::ReticleWeapon{.centre_size = 8, .side_size = 4, .minimum_offset = 2, .side_offset_factor = 0.5f};
  if (centre) r.weapon->centre_material = "reticle_center";
  if (side) r.weapon->side_material = "reticle_side";
  r.projection_scale = 1;
  r.base_alpha = 1;
  return r;
}

TEST(Crosshair, AlphaText) {
  // One reticle serves all cases; the loop sets the four fields that vary, so no case inherits
  // from the one before.
  hud::ReticleState r = reticle_of(true, false);
  struct Case {
    const char* what;
    float projection_scale, base, minimum;
    std::uint8_t visibility;
    std::string text;
  };
  // The text has two decimals, so 0.756 reads 0.76. The 0.75 minimum wins over a zero base, while
  // a NaN minimum leaves the base of 0.5 in place.
  const Case cases[] = {
      {"hidden", 1, 1, 0, 2, "hidden"},
      {"no projection scale yet", 0, 1, 0, 0, "0.00"},
      {"plain", 1, 0.756f, 0, 0, "0.76"},
      {"minimum over a zero base", 1, 0, 0.75f, 0, "0.75"},
      {"a NaN minimum keeps the first term", 1, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0, "0.50"},
      {"below 0.01 is nothing", 1, 0.005f, 0, 0, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.projection_scale = c.projection_scale;
    r.base_alpha = c.base;
    r.minimum_alpha = c.minimum;
    r.visibility = c.visibility;
    const hud::CrosshairLayout layout = hud::crosshair_layout(r);
    EXPECT_EQ(hud::crosshair_alpha_text(r.visibility != 2, layout.alpha), c.text);
  }
}

TEST(Crosshair, LayoutPieces) {
  hud::ReticleState r = reticle_of(true, true);
  r.spread = 45;           // tan = 1: 240 units, over the projection scale 2: 120
  r.projection_scale = 2;
  const hud::CrosshairLayout layout = hud::crosshair_layout(r);
  // The side pieces move inward by half their size: 120 - 0.5 * 4 = 118. The right one starts at x
  // = 118, the upper one at y = -4 - 118 = -122, its own height further out.
  const float o = 120 - 0.5f * 4;
  const std::vector<CrosshairPiece> expected{
      {-4, -4, 8, 8, 0, PieceKind::Centre},         {-2, -4 - o, 4, 4, 0, PieceKind::Side},
      {o, -2, 4, 4, 90, PieceKind::Side},           {-2, o, 4, 4, 180, PieceKind::Side},
      {-4 - o, -2, 4, 4, 270, PieceKind::Side},
  };
  ASSERT_EQ(layout.pieces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(layout.pieces[i].x, expected[i].x, 1e-3);
    EXPECT_NEAR(layout.pieces[i].y, expected[i].y, 1e-3);
    EXPECT_EQ(layout.pieces[i].width, expected[i].width);
    EXPECT_EQ(layout.pieces[i].angle, expected[i].angle);
    EXPECT_EQ(layout.pieces[i].kind, expected[i].kind);
  }
  r.spread = 0;  // the minimum offset holds the side pieces apart
  // Without spread the offset is the minimum of 2, less 0.5 * 4 = 2, which puts the right piece at
  // 0.
  EXPECT_FLOAT_EQ(hud::crosshair_layout(r).pieces[2].x, 2 - 2);
}

TEST(Crosshair, CookedGrenadeGrows) {
  hud::ReticleState r = reticle_of(true, false);
  r.weapon->weapon_type = 1;
  r.weapon->cook_grows = true;
  struct Case {
    std::int32_t cook;
    float size;
  };
  // The expected sizes fit a hundredth of the milliseconds past the last whole second: 1250 leaves
  // 250 and adds 2.5 to the size of 8, and -1250 takes 2.5 away.
  for (const Case c : {Case{0, 8}, Case{1250, 10.5f}, Case{-1250, 5.5f}}) {
    SCOPED_TRACE(c.cook);
    r.cook_time_ms = c.cook;
    EXPECT_FLOAT_EQ(hud::reticle_centre_size(r), c.size);
  }
  r.weapon->cook_grows = false;
  EXPECT_FLOAT_EQ(hud::reticle_centre_size(r), 8);
}

// A 640 × 480 window with a "scoreboard" menu that can be opened over the game.
class Background : public ::testing::Test {
 protected:
  Background() : ui(ui::testing::state_of({{.name = "scoreboard"}})) {
    testkit::add_test_fonts(ui.assets, 48);
    view.snapshot_valid = true;
    view.clock_ms = 1000;
  }
  hud::HudDrawReport draw() {
    // Without this a test that draws twice would also see the first frame's draws.
    ctx.clear();
    return hud::draw_night_vision(ui, ctx, view, lookups);
  }
  std::vector<std::string> quad_images() const {
    std::vector<std::string> names;
    for (const auto* quad : ctx.quads()) names.emplace_back(ctx.image_name(quad->image));
    return names;
  }

  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  testkit::FakeHudLookups lookups;
  hud::HudView view;
};

TEST_F(Background, NothingWithoutASnapshot) {
  view.snapshot_valid = false;
  view.night_vision = true;
  view.reticle = reticle_of(true, true);
  const auto report = draw();
  EXPECT_TRUE(ctx.draws().empty());
  EXPECT_EQ(report.night_vision_drawn, 0);
  EXPECT_EQ(report.crosshair_present, 0u);
}

TEST_F(Background, GogglesAndScopeBands) {
  view.night_vision = true;
  view.scope_overlay = hud::ScopeOverlay{.material = "scope_overlay", .width = 320, .height = 240, .alpha = 0.5f};
  const auto report = draw();
  EXPECT_EQ(report.night_vision_drawn, 1);
  EXPECT_EQ(quad_images(), (std::vector<std::string>{"nightvision_overlay_goggles", "scope_overlay", "white", "white",
                                                      "white", "white"}));
  const auto quads = ctx.quads();
  // The scope covers half the window in each direction, so it starts at (640 - 320) / 2 = 160 and
  // (480 - 240) / 2 = 120; the four bands fill what is left around it.
  EXPECT_EQ(testkit::rect_values(quads[1]->rect), (std::array<float, 4>{160, 120, 320, 240}));
  EXPECT_EQ(testkit::rect_values(quads[2]->rect), (std::array<float, 4>{0, 0, 640, 120}));
  EXPECT_EQ(testkit::rect_values(quads[3]->rect), (std::array<float, 4>{0, 360, 640, 120}));
  EXPECT_EQ(testkit::rect_values(quads[4]->rect), (std::array<float, 4>{0, 120, 160, 240}));
  EXPECT_EQ(testkit::rect_values(quads[5]->rect), (std::array<float, 4>{480, 120, 160, 240}));
  EXPECT_EQ(quads[2]->colour, (ui::Rgba{0, 0, 0, 0.5f}));

  view.night_vision = false;
  view.scope_overlay->width = 640;
  view.scope_overlay->height = 480;
  draw();
  EXPECT_EQ(quad_images(), (std::vector<std::string>{"scope_overlay"}));  // a full-screen scope has no bands
}

TEST_F(Background, CrosshairQuadsAndReport) {
  view.reticle = reticle_of(true, true);
  view.reticle.colour = {1, 0.25f, 0.25f};
  const auto report = draw();
  EXPECT_EQ(report.crosshair_present, 1u);
  EXPECT_EQ(report.crosshair_colour, (std::array<float, 3>{1, 0.25f, 0.25f}));
  EXPECT_EQ(report.crosshair_growth, 0);
  EXPECT_EQ(quad_images(), (std::vector<std::string>{"reticle_center", "reticle_side", "reticle_side", "reticle_side",
                                                      "reticle_side"}));
  const auto quads = ctx.quads();
  // The window's centre is 320, 240 and its height gives a scale of 1, so the 8-unit piece at -4,
  // -4 starts at 316, 236.
  EXPECT_EQ(testkit::rect_values(quads[0]->rect), (std::array<float, 4>{316, 236, 8, 8}));
  // Quad 2 is the right side piece, after the centre and the upper one. Its 90 degrees arrive in
  // radians, and it turns about its own middle, 2 pixels in from the edge of a 4-pixel piece.
  ASSERT_TRUE(quads[2]->rotation);
  EXPECT_FLOAT_EQ(quads[2]->rotation->angle, 90 * 0.017453292f);
  EXPECT_FLOAT_EQ(quads[2]->rotation->pivot_x, quads[2]->rect.x + 2);
}

TEST_F(Background, SidePiecesOnlyGrowNothing) {
  view.reticle = reticle_of(false, true);
  view.reticle.weapon->weapon_type = 1;
  view.reticle.weapon->cook_grows = true;
  view.reticle.cook_time_ms = 500;
  const auto report = draw();
  EXPECT_EQ(quad_images().size(), 4u);
  // Growth is measured on the centre piece, so without its material it stays 0 although the cook
  // time is set.
  EXPECT_EQ(report.crosshair_growth, 0);

  view.reticle = reticle_of(true, false);
  view.reticle.weapon->weapon_type = 1;
  view.reticle.weapon->cook_grows = true;
  view.reticle.cook_time_ms = 500;
  // At 500 ms the centre is 13 units wide against its set size of 8.
  EXPECT_FLOAT_EQ(draw().crosshair_growth, 5);
}

TEST_F(Background, EmptyLayoutStillReportsTheCrosshair) {
  view.reticle = reticle_of(true, false);
  view.reticle.projection_scale = 0;
  const auto report = draw();
  EXPECT_TRUE(ctx.quads().empty());
  EXPECT_EQ(report.crosshair_present, 1u);
}

TEST_F(Background, BlockingMenuHidesOnlyTheCrosshair) {
  view.reticle = reticle_of(true, false);
  // With the clock at 1000 the line is 100 ms old and the vote has 4000 ms left, so both are still
  // shown.
  hud::feed::push_chat(view.feeds, "hello", 900);
  view.vote = {.text = "kick", .end_time_ms = 5000, .server_time_ms = 1000};
  ui.open_stack = {*ui::find_menu(ui, "scoreboard")};
  auto report = draw();
  EXPECT_EQ(report.crosshair_present, 0u);
  const auto images = quad_images();
  EXPECT_EQ(std::ranges::count(images, "reticle_center"), 0);
  const auto texts = ctx.texts_of(testkit::DrawKind::MenuText);
  EXPECT_NE(std::ranges::find(texts, "hello"), texts.end());
  EXPECT_GE(texts.size(), 2u);  // the chat line and the vote's lines

  view.menu_input_mode = 3;  // the menu lets the game view through
  report = draw();
  EXPECT_EQ(report.crosshair_present, 1u);
  // This mode would block again, but the menu is closed below, so only the hidden visibility keeps
  // the crosshair away.
  view.menu_input_mode = 0;
  view.reticle.visibility = 2;
  ui.open_stack.clear();
  EXPECT_EQ(draw().crosshair_present, 0u);
}

}  // namespace
