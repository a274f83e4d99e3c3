/*
 * Checks the loading screen by drawing it into a RecordingUi2d and comparing the recorded quads
 * and texts with exact positions, colours and wording. Each test sets up strings or fonts in the
 * fixture's UiState first, then draws, then reads the recording. Tests that draw several cases
 * clear the recording before each one, so indices into it start from that case's picture.
 */
#include "client/ui/loading_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ui2d/recording_ui2d.h"

namespace ui {
namespace {

using testkit::DrawKind;

class LoadingScreen : public ::testing::Test {
 protected:
  LoadingScreen() {
    // At 640 by 480 one virtual unit is one pixel, so the expected rectangles can be written in
    // the same numbers the screen code uses.
    ui.placement = screen_placement(640, 480);
    testkit::add_test_fonts(ui.assets, 16);
  }
  void localize(std::string key, std::string text) {
    ui.assets.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  }
  // The x the screen centres a text at: 8 pixels a character at scale 0.5, halved, both truncated.
  static float centred(std::size_t characters) {
    // Worked from a character count, apart from the code under test: 5 characters are 20 wide,
    // half is 10, and x is 310.
    return 320.0f - std::trunc(std::trunc(static_cast<float>(characters) * 4.0f) * 0.5f);
  }

  UiState ui;
  testkit::RecordingUi2d ctx;
};

TEST_F(LoadingScreen, DrawsEveryElementInOrder) {
  localize("MPUI_BRAVO", "Bravo Hill");
  // The key is stored without the '@' that the status carries to ask for it.
  localize("MENU_LOADING", "Loading");
  draw_loading_screen(ui, ctx,
                      {.map_name = "mp_bravo", .description = "Short one.", .heading = "Bravo",
                       .status = "@MENU_LOADING", .progress = 0.5f, .time_ms = 1499});

  const auto draws = ctx.draws();
  // This has to stop the test on failure, since the checks below index up to draws[6].
  ASSERT_EQ(draws.size(), 7u);
  const std::vector<DrawKind> kinds = {DrawKind::Quad,     DrawKind::MenuText, DrawKind::MenuText, DrawKind::MenuText,
                                       DrawKind::MenuText, DrawKind::Quad,     DrawKind::Quad};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(draws[i].kind, kinds[i]) << i;

  EXPECT_EQ(ctx.image_name(draws[0].image), "loadscreen_mp_bravo");
  EXPECT_EQ(draws[0].rect.width, 640);
  EXPECT_EQ(draws[0].rect.height, 480);
  EXPECT_EQ(draws[0].colour, (Rgba{1, 1, 1, 1}));

  struct Text {
    std::string text;
    float x, y;
    Rgba colour;
    std::optional<Rgba> style_colour;
  };
  const Rgba green{0.3f, 0.6f, 0.3f, 1.0f};
  const Text texts[] = {
      {"Bravo", centred(5), 89, {1, 1, 1, 1}, green},
      {"BRAVO HILL", centred(10), 119, {1, 1, 1, 1}, green},
      {"Short one.", centred(10), 299, {1, 1, 0, 1}, std::nullopt},
      // Centred by the status alone: the dots grow to the right.
      {"Loading.. ", centred(7), 145, {1, 1, 1, 1}, std::nullopt},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    // Draw 0 is the picture, so the texts start at draw 1.
    const auto& got = draws[i + 1];
    SCOPED_TRACE(texts[i].text);
    EXPECT_EQ(got.text, texts[i].text);
    EXPECT_EQ(got.x, texts[i].x);
    EXPECT_EQ(got.y, texts[i].y);
    EXPECT_EQ(got.colour, texts[i].colour);
    EXPECT_EQ(got.style_colour, texts[i].style_colour);
    EXPECT_EQ(got.font_id, 6u);
    EXPECT_EQ(got.scale, 0.5f);
    EXPECT_EQ(got.style, 6);
    EXPECT_EQ(got.align_x, 4);
    EXPECT_EQ(got.align_y, 4);
  }

  // The bars sit 40 virtual units above the bottom, centred.
  EXPECT_EQ(ctx.image_name(draws[5].image), "white");
  // The x is 320 - 128 and the y is 480 - 40; the fill below is inset by one unit on each side.
  EXPECT_EQ(draws[5].rect.x, 192);
  EXPECT_EQ(draws[5].rect.y, 440);
  EXPECT_EQ(draws[5].rect.width, 260);
  EXPECT_EQ(draws[5].rect.height, 4);
  EXPECT_EQ(draws[5].colour, (Rgba{0, 0, 0, 0.8f}));
  EXPECT_EQ(ctx.image_name(draws[6].image), "white");
  EXPECT_EQ(draws[6].rect.x, 193);
  EXPECT_EQ(draws[6].rect.y, 441);
  // Half of the full 258.
  EXPECT_EQ(draws[6].rect.width, 129);
  EXPECT_EQ(draws[6].colour, (Rgba{1, 1, 1, 1}));
}

TEST_F(LoadingScreen, TitleComesFromTheNameAfterMpOrTheWholeName) {
  localize("MPUI_BRAVO", "Bravo Hill");
  localize("MPUI_MY_MAP", "My Own Map");
  localize("MPUI_X", "Ex");
  struct Case {
    std::string_view map;
    std::string_view title;
  };
  const Case cases[] = {
      {"mp_bravo", "BRAVO HILL"},
      {"my_map", "MY OWN MAP"},     // no mp_: the whole name is the key
      {"zz_mp_x", "EX"},            // after the first mp_
      {"mp_lowland", "MP_LOWLAND"},  // no key: the map's name
      {"mp_Bravo", "BRAVO HILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ctx.clear();
    // The title is drawn only along with a heading, so each case needs one, and the title is then
    // the second text.
    draw_loading_screen(ui, ctx, {.map_name = std::string(c.map), .heading = "Heading"});
    const auto texts = ctx.texts_of(DrawKind::MenuText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], c.title);
    // The picture's name keeps the map name as given: "mp_Bravo" shares its title with "mp_bravo"
    // but asks for loadscreen_mp_Bravo.
    EXPECT_EQ(ctx.image_name(ctx.quads()[0]->image), "loadscreen_" + std::string(c.map));
  }
}

TEST_F(LoadingScreen, EmptyHeadingDropsHeadingAndTitleOnly) {
  // The status has no '@' and shows as written; the clock defaults to 0, which adds three blanks.
  draw_loading_screen(ui, ctx, {.map_name = "mp_bravo", .description = "Words", .status = "Waiting"});
  EXPECT_EQ(ctx.texts_of(DrawKind::MenuText), (std::vector<std::string>{"Words", "Waiting   "}));
  EXPECT_EQ(ctx.quads().size(), 3u);  // picture and both bars
}

TEST_F(LoadingScreen, DescriptionBreaksAfterABlankAndCutsHard) {
  struct Case {
    std::string name;
    std::string description;
    std::vector<std::string> lines;
  };
  // The blank is the 42nd character, the earliest place where one may end a line.
  const std::string blank_at_42 = std::string(41, 'a') + " ";
  const std::string e = "\xC3\xA9";  // one character in two bytes
  std::string sixty_e;
  for (int i = 0; i < 60; ++i) sixty_e += e;
  // In the early blank case the blank is only the 2nd character, so the line runs on to the hard
  // limit: 3 characters and 56 of the 60 c's make 59, and 4 are left. In the two-byte case 59
  // characters take 118 bytes.
  const Case cases[] = {
      {"no blanks", std::string(100, 'x'), {std::string(59, 'x'), std::string(41, 'x')}},
      {"blank ends a line", blank_at_42 + "tail", {blank_at_42, "tail"}},
      {"early blank stays inside", "a b" + std::string(60, 'c'), {"a b" + std::string(56, 'c'), "cccc"}},
      {"characters, not bytes", sixty_e, {sixty_e.substr(0, 118), e}},
      {"exactly the limit", std::string(59, 'y'), {std::string(59, 'y')}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.clear();
    // Heading and status stay empty, so every recorded text is a description line.
    draw_loading_screen(ui, ctx, {.map_name = "mp_x", .description = c.description});
    const auto texts = ctx.texts();
    ASSERT_EQ(texts.size(), c.lines.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
      EXPECT_EQ(texts[k]->text, c.lines[k]);
      EXPECT_EQ(texts[k]->y, 299.0f + 22.0f * static_cast<float>(k));
    }
  }
}

TEST_F(LoadingScreen, DotsStepEveryHalfSecond) {
  struct Case {
    std::int32_t time_ms;
    std::string_view dots;
  };
  // The lowest 32-bit value divided by 500 is -4294967, whose remainder by 4 is -3; adding 4 gives
  // index 1, one dot. It is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {{0, "   "},    {499, "   "},  {500, ".  "}, {1499, ".. "}, {1500, "..."},
                        {2000, "   "}, {2500, ".  "}, {-600, "..."}, {-2147483647 - 1, ".  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time_ms);
    EXPECT_EQ(paint::status_dots(c.time_ms), c.dots);
  }
  // 2000 ms is step 4, which wraps to three blanks; they are still part of the drawn text.
  draw_loading_screen(ui, ctx, {.map_name = "mp_x", .status = "Connecting", .time_ms = 2000});
  EXPECT_EQ(ctx.texts()[0]->text, "Connecting   ");
}

TEST_F(LoadingScreen, ProgressIsClampedToTheBar) {
  struct Case {
    float progress;
    float width;
  };
  // A quarter of 258 is 64.5, so the width is not rounded.
  const Case cases[] = {{1.5f, 258}, {1.0f, 258}, {0.25f, 64.5f}, {-0.2f, 0}, {std::nanf(""), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    ctx.clear();
    draw_loading_screen(ui, ctx, {.map_name = "mp_x", .progress = c.progress});
    const auto quads = ctx.quads();
    // The fill is drawn even at width 0, so the count stays at picture, background and fill.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[2]->rect.width, c.width);
    EXPECT_EQ(quads[1]->rect.width, 260);
  }
}

TEST_F(LoadingScreen, MissingFontCentresAsIfTheTextWereEmpty) {
  // The font is picked anew on each draw, so clearing the fonts beforehand is enough.
  ui.assets.fonts.clear();
  draw_loading_screen(ui, ctx, {.map_name = "mp_x", .heading = "Bravo"});
  ASSERT_EQ(ctx.texts().size(), 2u);
  // With a font the five characters would start at 310. The width counts as 0 instead, and heading
  // and title are still drawn.
  EXPECT_EQ(ctx.texts()[0]->x, 320);
}

}  // namespace
}  // namespace ui
