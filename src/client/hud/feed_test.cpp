/*
 * Checks line_alpha and draw_line without a real screen. line_alpha is called directly at chosen
 * moments of one entry's life, while draw_line runs against a canvas that records its draws in
 * order instead of making them. The tests then compare that record and the drawn counter with
 * values worked out by hand.
 */
#include "client/hud/feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feed {
namespace {

// Texts are 10.7 units a byte; placement doubles every coordinate.
class RecordingCanvas final : public FeedCanvas {
 public:
  // The fraction makes truncation visible: two bytes measure 21.4, but the line must advance by
  // 21.
  float text_width(std::string_view text) override { return 10.7f * static_cast<float>(text.size()); }
  // Texts do not pass through place, so their x and y stay in virtual units, while a recorded
  // image rectangle is already doubled.
  void draw_text(float x, float y, std::string_view text, const Rgba& colour) override {
    draws.push_back({std::string(text), {x, y, 0, 0}, {}, colour});
  }
  Rect place(const Rect& r) override { return {r.x * 2, r.y * 2, r.w * 2, r.h * 2}; }
  void draw_image(std::string_view material, const Rect& rect, std::array<float, 4> st, const Rgba& colour) override {
    draws.push_back({"image:" + std::string(material), rect, st, colour});
  }

  struct Draw {
    std::string what;
    Rect rect;
    std::array<float, 4> st;
    Rgba colour;
  };
  std::vector<Draw> draws;
};

TEST(FeedLine, AlphaOverTheLinesLife) {
  struct Case {
    FeedSettings settings;
    std::int32_t now;
    float alpha;
  };
  // Fading out takes the last 200 ms: at 4900 there are 100 left, so 100 / 200 = 0.5. Past the end
  // the value goes below zero, -1000 / 200 = -5 at 6000.
  const FeedSettings fades{.fade_in_ms = 0, .reveal_ms = 0, .fade_out_ms = 200};
  // The fade-in is shorter than the reveal time, so the line stays hidden up to age 200 and then
  // climbs until 300: age 250 gives (250 + 100 - 300) / 100 = 0.5.
  const FeedSettings reveal{.fade_in_ms = 100, .reveal_ms = 300, .fade_out_ms = 0};
  // The fade-in is the longer of the two, so the reveal time plays no part: age 100 gives 100 /
  // 400 = 0.25.
  const FeedSettings fade_in{.fade_in_ms = 400, .reveal_ms = 100, .fade_out_ms = 0};
  // The entry lives from 1000 to 5000.
  const Case cases[] = {
      {fades, 2000, 1.0f},     {fades, 4900, 0.5f},       {fades, 5000, 0.0f},  {fades, 6000, -5.0f},
      {reveal, 1200, 0.0f},    {reveal, 1250, 0.5f},      {reveal, 1300, 1.0f}, {fade_in, 1100, 0.25f},
      {fade_in, 1400, 1.0f},   {FeedSettings{}, 5000, 1}, {FeedSettings{}, 5001, 0},
  };
  const FeedEntry entry{.start_time = 1000, .end_time = 5000};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    // The two default-settings cases fix the last moment of a line without a fade-out: 0 ms left
    // still gives 1, -1 ms gives 0.
    EXPECT_FLOAT_EQ(line_alpha(c.settings, entry, c.now), c.alpha);
  }
}

TEST(FeedLine, ExpiredLineIsNeitherDrawnNorCounted) {
  RecordingCanvas canvas;
  std::uint32_t drawn = 0;
  const FeedEntry entry{.start_time = 0, .end_time = 1000, .segments = {std::string("gone")}};
  // The alpha is 0 / 250 = 0 at the end time and -2000 / 250 = -8 at 3000; draw_line needs more
  // than 0.
  draw_line({.fade_out_ms = 250}, entry, 10, 1000, canvas, drawn);
  draw_line({.fade_out_ms = 250}, entry, 10, 3000, canvas, drawn);
  EXPECT_EQ(drawn, 0u);
  EXPECT_TRUE(canvas.draws.empty());
  // A live line without segments counts and draws nothing.
  draw_line({}, FeedEntry{.start_time = 0, .end_time = 1000}, 10, 500, canvas, drawn);
  EXPECT_EQ(drawn, 1u);
  EXPECT_TRUE(canvas.draws.empty());
}

TEST(FeedLine, SegmentsAlignAndAdvanceByTheirWholeWidths) {
  const FeedEntry entry{.start_time = 0,
                        .end_time = 10000,
                        .colour = {1, 0.5f, 0, 0.5f},
                        .segments = {std::string("ab"), Icon{"killicon", 10.4f, 8, true}, std::string("c")}};
  // Widths: trunc(21.4) = 21, round(10.4 × 1.5) = 16, trunc(10.7) = 10; 47 in all.
  struct Case {
    std::int32_t align_x;
    float start;
  };
  // Centring takes trunc(47 / 2) = 23 off x and right alignment the full 47; 3 starts at x, as 0
  // does.
  for (const Case c : {Case{0, 100}, Case{1, 100 - 23}, Case{2, 100 - 47}, Case{3, 100}}) {
    SCOPED_TRACE(c.align_x);
    RecordingCanvas canvas;
    std::uint32_t drawn = 0;
    draw_line({.x = 100, .align_x = c.align_x, .scale = 1.5f}, entry, 50, 5000, canvas, drawn);
    EXPECT_EQ(drawn, 1u);
    ASSERT_EQ(canvas.draws.size(), 3u);
    EXPECT_EQ(canvas.draws[0].what, "ab");
    EXPECT_EQ(canvas.draws[0].rect, (Rect{c.start, 50, 0, 0}));
    EXPECT_EQ(canvas.draws[1].what, "image:killicon");
    // 16 × 12 icon, raised by half its height and 0.35 × the feed scale, then placed.
    const float icon_y = 50 - (12.0f / 2 + 0.35f * 1.5f);
    EXPECT_EQ(canvas.draws[1].rect, (Rect{(c.start + 21) * 2, icon_y * 2, 32, 24}));
    EXPECT_EQ(canvas.draws[1].st, (std::array<float, 4>{1, 0, 0, 1}));
    // 37 is the text's 21 plus the icon's 16.
    EXPECT_EQ(canvas.draws[2].rect, (Rect{c.start + 37, 50, 0, 0}));
    for (const auto& draw : canvas.draws) EXPECT_EQ(draw.colour, (Rgba{1, 0.5f, 0, 0.5f}));
  }
}

}  // namespace
}  // namespace feed
