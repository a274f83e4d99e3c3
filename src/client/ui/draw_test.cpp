/*
 * Checks the rounding helper on its own and then the batch context by inspecting the vertices and
 * draws it queues. The fixture sets up a screen at twice the virtual size with test fonts, so
 * expected positions can be worked out by hand from glyph offsets and scales.
 */
#include "client/ui/draw.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "testkit/ui2d/recording_ui2d.h"

namespace ui {
namespace {

TEST(Nearest, HalvesAwayFromZeroSaturatedNanZero) {
  struct Case {
    double value;
    std::int32_t nearest;
  };
  // 2.5 giving 3 rules out rounding halves to even, and -10.5 giving -11 rules out rounding them
  // upward. The lowest value is written as a subtraction because 2147483648 does not fit an int
  // literal.
  const Case cases[] = {
      {0.49, 0},       {0.5, 1},       {-0.5, -1},        {2.5, 3},
      {-2.5, -3},      {10.2, 10},     {-10.5, -11},      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e20, 2147483647}, {-1e20, -2147483647 - 1}, {2147483647.4, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(paint::nearest(c.value), c.nearest) << c.value;
}

// The batcher's queue needs no GPU: the context's draws land there as vertices, six a quad.
class BatchContextTest : public ::testing::Test {
 protected:
  BatchContextTest() {
    ui.placement = screen_placement(1280, 960);  // scales 2
    testkit::add_test_fonts(ui.assets, 16);
    batch.white = images.white();
    render::ui2d::begin_frame(batch, 1280, 960);
  }
  std::size_t quads() const { return batch.vertices.size() / 6; }

  UiState ui;
  testkit::RecordingUi2d images;
  render::ui2d::Ui2d batch;
  // Declared after the batch and images it keeps references to, so it is destroyed before them.
  BatchContext ctx{batch, images};
};

TEST_F(BatchContextTest, MenuTextShadowsByStyleAndSkipsAMissingFont) {
  struct Case {
    std::int32_t style;
    std::size_t quads;
    float shadow;
  };
  // Two glyphs make two quads, and a shadow doubles that to four. Style 1 draws like style 0.
  const Case cases[] = {{0, 2, 0}, {1, 2, 0}, {3, 4, 1}, {6, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // A new frame empties the queue, so the count covers this case alone.
    render::ui2d::begin_frame(batch, 1280, 960);
    draw_text(ui, ctx, {.text = "ab", .font_id = 6, .scale = 0.5f, .style = c.style, .x = 10.3f, .y = 20, .align_x = 5,
                        .align_y = 5});
    // Stops the case here on a wrong count, since the lines below index the second quad.
    ASSERT_EQ(quads(), c.quads);
    if (c.shadow > 0) {
      // Each glyph follows its shadow, which sits the offset down and right.
      EXPECT_EQ(batch.vertices[6].x - batch.vertices[0].x, -c.shadow);
      EXPECT_EQ(batch.vertices[6].y - batch.vertices[0].y, -c.shadow);
    }
  }

  render::ui2d::begin_frame(batch, 1280, 960);
  // Font id 6 at this scale resolves to this font; with it gone the draw must queue nothing.
  ui.assets.fonts.erase("fonts/objectivefont");
  draw_text(ui, ctx, {.text = "ab", .font_id = 6, .scale = 0.5f, .x = 10, .y = 20});
  EXPECT_EQ(quads(), 0u);
}

TEST_F(BatchContextTest, MenuTextIsPlacedAndRounded) {
  // Mode 1 scales from the safe area's left edge; the pen starts at the rounded point.
  const ::assets::zone::Font& font = *ui.assets.fonts.at("fonts/objectivefont");
  // The glyph table starts at the space, character 32.
  const auto& a = (*font.glyphs)['a' - 32];
  // Works out to 3 pixels for each font unit: 0.5 * 2 * 48 / 16.
  const float g = 0.5f * 2 * 48 / 16;  // the request's scale times the horizontal scale, over the 48 base
  draw_text(ui, ctx, {.text = "a", .font_id = 6, .scale = 0.5f, .x = 10.3f, .y = 20, .align_x = 1, .align_y = 1});
  ASSERT_EQ(quads(), 1u);
  // 10.3 doubled is 20.6, which rounds to 21 before the glyph's scaled offset is added; y is
  // exactly 40.
  EXPECT_FLOAT_EQ(batch.vertices[0].x, 21 + a.offset_x * g);
  EXPECT_FLOAT_EQ(batch.vertices[0].y, 40 + a.offset_y * g);
}

TEST_F(BatchContextTest, Style128AdvancesEveryGlyphByOneWidth) {
  const ::assets::zone::Font& font = *ui.assets.fonts.at("fonts/objectivefont");
  const auto& a = (*font.glyphs)['a' - 32];
  const auto& i = (*font.glyphs)['i' - 32];
  const float g = 0.5f * 2 * 48 / 16;
  draw_text(ui, ctx, {.text = "ai", .font_id = 6, .scale = 0.5f, .style = 128, .x = 0, .y = 0, .align_x = 5,
                      .align_y = 5});
  ASSERT_EQ(quads(), 2u);
  // Each quad starts at its pen position plus its own glyph's offset. Taking both offsets away
  // leaves the distance between the pens, which is the advance under test.
  const float pen = batch.vertices[6].x - i.offset_x * g - (batch.vertices[0].x - a.offset_x * g);
  EXPECT_FLOAT_EQ(pen, render::ui2d::monospace_advance(font) * g);
}

TEST_F(BatchContextTest, ImagesAndMeasuresGoToTheBatcher) {
  const auto icon = images.ui_image(ui.assets, "hud_icon");
  ctx.draw_image(icon, {1, 2, 3, 4}, {0, 0, 1, 1}, {1, 1, 1, 1});
  ASSERT_EQ(batch.draws.size(), 1u);
  EXPECT_EQ(batch.draws[0].image, icon);
  const ::assets::zone::Font& font = *ui.assets.fonts.at("fonts/normalfont");
  // Exact equality is intended: the context must return the renderer's own measure, not a
  // recomputed one.
  EXPECT_EQ(ctx.text_width(font, "ab", 0.5f), render::ui2d::text_width(font, "ab", 0, 0.5f));
  EXPECT_EQ(ctx.text_scale(font, 0.5f).line_height, render::ui2d::text_scale(font, 0.5f).line_height);
}

}  // namespace
}  // namespace ui
