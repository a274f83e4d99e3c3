/*
 * Draws the overlay into a recording context and checks the returned string along with the texts,
 * positions and colours of the recorded runs. The fixture fixes the screen size and font so that
 * positions can be worked out by hand, and frames() supplies records with simple statistics. The
 * cases cover the conditions for drawing at all, the arithmetic, the layout by mode and labels,
 * and the corner offset.
 */
#include "client/ui/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testkit/ui2d/recording_ui2d.h"

namespace ui::paint {
namespace {

using testkit::DrawKind;

// Two alternating durations give a mean halfway between them and a jitter of half their
// difference.
FrameTimes frames(std::uint32_t even, std::uint32_t odd, std::uint64_t recorded = 32) {
  FrameTimes t;
  for (std::size_t i = 0; i < t.durations_ms.size(); ++i) t.durations_ms[i] = i % 2 == 0 ? even : odd;
  t.frames_recorded = recorded;
  return t;
}

// GoogleTest builds a new fixture for each test, so removing the font in one does not affect the
// others.
class Overlay : public ::testing::Test {
 protected:
  Overlay() {
    // At 1080 pixels the vertical scale is 2.25: a 16-pixel developer font draws at glyph scale 0.5625,
    // 4.5 pixels a character and 9-pixel lines in the recording metrics.
    ui.placement = screen_placement(1920, 1080);
    testkit::add_test_fonts(ui.assets, 16);
  }
  // Clearing first means the recorded runs belong to this call alone, even when it draws nothing.
  std::optional<std::string> draw(const FrameTimes& times, CornerSettings corner = {.mode = 2}) {
    ctx.clear();
    return draw_debug_overlay(ui, ctx, times, corner, 1234);
  }

  UiState ui;
  testkit::RecordingUi2d ctx;
};

TEST_F(Overlay, NeedsAFullRecordAModeAndTheDeveloperFont) {
  EXPECT_EQ(draw(frames(16, 16, 31)), std::nullopt);
  EXPECT_TRUE(ctx.draws().empty());
  // 1000 / 16 and 32000 / 512 are both 62.5, which rounds to 63.
  EXPECT_EQ(draw(frames(16, 16, 32)), "(63-63, 0) 63 FPS");
  EXPECT_FALSE(ctx.draws().empty());
  EXPECT_EQ(draw(frames(16, 16), {.mode = 0}), std::nullopt);
  EXPECT_TRUE(ctx.draws().empty());

  ui.assets.fonts.erase(std::string(kOverlayFont));
  EXPECT_EQ(draw(frames(16, 16)), std::nullopt);
  EXPECT_TRUE(ctx.draws().empty());
}

TEST_F(Overlay, TimingLinesReadTheRecord) {
  struct Case {
    std::string name;
    FrameTimes times;
    std::string rate_line;
    Rgba rate_colour;
    std::string time_line;
  };
  FrameTimes overflow = frames(0, 0);
  // This one duration also dominates the jitter: about 4294967295 / 32, or 134217728 as a float.
  overflow.durations_ms[0] = 0xFFFFFFFFu;
  overflow.durations_ms[1] = 2;  // the 32-bit sum wraps to 1
  // In the spike case the sum is 31 × 15 + 40 = 505, so the rate is 32000 / 505, or 63, and the
  // mean 15.78. The deviations add up to about 48.4, and a 32nd of that, 1.51, rounds to a jitter
  // of 2.
  const Case cases[] = {
      {"steady 16 ms", frames(16, 16), "(63-63, 0) 63", {1, 0.8f, 0.8f, 1}, "(16-16) 16.00"},
      {"10 and 30 ms", frames(10, 30), "(33-100, 10) 50", {1, 0, 0, 1}, "(10-30) 20.00"},
      {"all zero", frames(0, 0), "(1000-1000, 0) 32000", {1, 1, 1, 1}, "(0-0) 0.03"},
      {"60 FPS and a spike", [] { auto t = frames(15, 15); t.durations_ms[5] = 40; return t; }(),
       "(25-67, 2) 63", {1, 0.8f, 0.8f, 1}, "(15-40) 15.78"},
      {"wrapping sum", overflow, "(0-1000, 134217728) 32000", {1, 1, 1, 1}, "(0-4294967295) 0.03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.times), c.rate_line + " FPS");
    const auto runs = ctx.glyph_runs();
    // Three lines give a value and a suffix run each and the heading gives one. The second line's
    // value is therefore run 2.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[0]->text, c.rate_line);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(runs[0]->colour[i], c.rate_colour[i], 1e-6) << i;
    EXPECT_EQ(runs[2]->text, c.time_line);
  }
}

TEST_F(Overlay, LinesByModeWithLabelColumns) {
  struct Run {
    std::string text;
    float x, y;
    Rgba colour;
  };
  // Right edge 5 × 2.25 + 1920; the suffix column is " cg ms/frame" (12 × 4.5 pixels) left of it.
  const float suffix_x = 1931.25f - 54.0f;
  // Values end where the suffix column starts: 13 characters give 1877.25 - 58.5 = 1818.75,
  // rounded to 1819.
  const auto value_x = [&](std::size_t characters) { return std::round(suffix_x - 4.5f * characters); };
  // The first row is at -5 × 2.25 + 9 = -2.25, rounded to -2, and the next at 6.75, rounded to 7.
  // The scene rows follow at 15.75 and 24.75.
  const std::vector<Run> two_lines = {
      {"(63-63, 0) 63", value_x(13), -2, {1, 0.8f, 0.8f, 1}},
      {" FPS", std::round(suffix_x), -2, {1, 1, 1, 0.75f}},
      {"(16-16) 16.00", value_x(13), 7, {1, 1, 1, 1}},
      {" cg ms/frame", std::round(suffix_x), 7, {1, 1, 1, 0.75f}},
  };
  std::vector<Run> four_lines = two_lines;
  four_lines.push_back({"-Scene-", std::round(suffix_x - 4.5f * 7 / 2), 16, {0, 1, 0, 0.75f}});
  four_lines.push_back({"1234", value_x(4), 25, {1, 1, 1, 1}});
  four_lines.push_back({" prim", std::round(suffix_x), 25, {1, 1, 1, 0.75f}});

  // Mode 3 must look like mode 2, since anything but 0 and 1 shows the scene lines.
  for (const std::uint8_t mode : {1, 2, 3}) {
    SCOPED_TRACE(int{mode});
    draw(frames(16, 16), {.mode = mode});
    const auto& want = mode == 1 ? two_lines : four_lines;
    const auto runs = ctx.glyph_runs();
    ASSERT_EQ(runs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].text);
      EXPECT_EQ(runs[i]->text, want[i].text);
      EXPECT_EQ(runs[i]->x, want[i].x);
      EXPECT_EQ(runs[i]->y, want[i].y);
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(runs[i]->colour[k], want[i].colour[k], 1e-6);
      EXPECT_EQ(runs[i]->scale, 0.5625f);
      EXPECT_EQ(ctx.image_name(runs[i]->image), "white");  // the test font has no material
    }
  }
}

TEST_F(Overlay, WithoutLabelsValuesAlignRightAndSuffixesGo) {
  // The returned string keeps its suffix even though no suffix is drawn.
  EXPECT_EQ(draw(frames(16, 16), {.mode = 2, .labels = false}), "(63-63, 0) 63 FPS");
  EXPECT_EQ(ctx.texts_of(DrawKind::Glyphs),
            (std::vector<std::string>{"(63-63, 0) 63", "(16-16) 16.00", "-Scene-", "1234"}));
  const auto runs = ctx.glyph_runs();
  EXPECT_EQ(runs[0]->x, std::round(1931.25f - 4.5f * 13));
  EXPECT_EQ(runs[2]->x, std::round(1931.25f - 4.5f * 7));  // the fixed line too
  EXPECT_EQ(runs[3]->x, std::round(1931.25f - 4.5f * 4));
}

TEST_F(Overlay, CornerOffsetMovesWithTheScreenScale) {
  draw(frames(16, 16), {.offset_x = -100, .offset_y = 20, .mode = 1, .labels = false});
  const auto runs = ctx.glyph_runs();
  ASSERT_EQ(runs.size(), 2u);
  // Both offsets are multiplied by the vertical scale, so -100 moves the right edge by 225 pixels
  // to 1695.
  EXPECT_EQ(runs[0]->x, std::round(-100 * 2.25f + 1920 - 4.5f * 13));
  EXPECT_EQ(runs[0]->y, std::round(20 * 2.25f + 9));
}

}  // namespace
}  // namespace ui::paint
