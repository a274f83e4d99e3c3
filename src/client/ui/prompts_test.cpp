/*
 * Checks the prompts by drawing them into a recording context and comparing text, position, scale
 * and colour. The pure helpers, the edit line and the row count, are tested without a fixture; the
 * drawing tests share the Prompts fixture, which holds the UI state, the context and the fake
 * lookups. Labels come from the localized store a test fills through localize, and a key left out
 * appears under its own name in the expected text.
 */
#include "client/ui/prompts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testkit/ui2d/recording_ui2d.h"

namespace ui {
namespace {

using paint::ChatClosed;
using paint::ChatTyping;
using paint::ConsoleTyping;
using paint::EditLine;

class Prompts : public ::testing::Test {
 protected:
  // A 480 pixel high window gives the line height of 16 that the tests expect unless they set
  // another placement.
  Prompts() {
    ui.placement = screen_placement(640, 480);
    testkit::add_test_fonts(ui.assets, 16);
  }
  // Keys are stored without the "&" that marks a key in the messages passed to the prompts.
  void localize(std::string key, std::string text) {
    ui.assets.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  }
  void expect_prompt_text(const testkit::RecordedDraw& d, float f) {
    EXPECT_EQ(d.kind, testkit::DrawKind::MenuText);
    EXPECT_EQ(d.font_id, 0u);
    // Compared exactly: this is the same float division the prompts make, so no tolerance is
    // needed.
    EXPECT_EQ(d.scale, f / 48);
    EXPECT_EQ(d.style, 3);
    EXPECT_EQ(d.align_x, 1);
    EXPECT_EQ(d.align_y, 1);
  }

  UiState ui;
  testkit::RecordingUi2d ctx;
  testkit::FakeHudLookups hud;
};

TEST(EditLineShown, CursorSplitsTheCharacters) {
  struct Case {
    std::u32string text;
    std::size_t cursor;
    std::string_view shown;
  };
  // A cursor of 99 stops at the end. The accented letter is one character but two bytes, so cursor
  // 2 falls after both.
  const Case cases[] = {
      {U"hello", 2, "he|llo"}, {U"hello", 0, "|hello"}, {U"hello", 5, "hello|"},
      {U"hello", 99, "hello|"}, {U"", 0, "|"},         {U"h\u00e9llo", 2, "h\xC3\xA9|llo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(paint::shown_edit_line({c.text, c.cursor}), c.shown);
  }
}

TEST(PromptLines, HeightAndConsoleRowsFollowTheWindow) {
  // 768 is the last height with the large lines, 769 the first with the small ones.
  EXPECT_EQ(paint::prompt_line_height(screen_placement(1024, 768)), 16);
  EXPECT_EQ(paint::prompt_line_height(screen_placement(1366, 769)), 10);
  struct Case {
    float f;
    std::size_t rows;
  };
  // At 80 there is (240 - 160) / 80 = 1 row, at 120 exactly none, and at 200 the count would be
  // negative and becomes 0.
  const Case cases[] = {{16, 13}, {10, 22}, {80, 1}, {120, 0}, {200, 0}};
  for (const Case& c : cases) EXPECT_EQ(paint::console_line_count(c.f), c.rows) << c.f;
}

TEST_F(Prompts, ChatLineFollowsItsLabel) {
  localize("EXE_SAY", "Say");
  // The fractions show that the position is cut to whole units, not rounded: 10.7 becomes 10 and
  // 20.9 becomes 20.
  paint::draw_chat_prompt(ui, ctx, hud, ChatTyping{.team = false, .line = {U"hello", 2}}, {}, {10.7f, 20.9f});
  ASSERT_EQ(ctx.draws().size(), 1u);
  const auto& d = ctx.draws()[0];
  expect_prompt_text(d, 16);
  EXPECT_EQ(d.text, "Say: he|llo");
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, 20 + 24 + 16 - 1);
  EXPECT_EQ(d.colour, (Rgba{1, 1, 1, 1}));

  // The team label; a key the store lacks shows itself.
  ctx.clear();
  paint::draw_chat_prompt(ui, ctx, hud, ChatTyping{.team = true, .line = {U"gg", 7}}, {}, {0, 0});
  EXPECT_EQ(ctx.texts_of(testkit::DrawKind::MenuText), std::vector<std::string>{"EXE_SAYTEAM: gg|"});
}

TEST_F(Prompts, ClosedDrawsNothing) {
  // A console line is supplied so that the test fails if closed input still draws the console.
  const std::vector<std::string> lines = {"one"};
  paint::draw_chat_prompt(ui, ctx, hud, ChatClosed{}, lines, {0, 0});
  EXPECT_TRUE(ctx.draws().empty());
}

TEST_F(Prompts, ConsolePanelWithItsLatestLines) {
  struct Case {
    std::uint32_t width, height;
    std::size_t line_count;
    float f;
    std::size_t first_shown;
    float panel_width, panel_height;
  };
  const Case cases[] = {
      {640, 480, 3, 16, 0, 640, 240},
      {1920, 1080, 40, 10, 18, 1920, 540},  // the last 22
      {640, 480, 13, 16, 0, 640, 240},
      {640, 480, 14, 16, 1, 640, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} lines at {}", c.line_count, c.height));
    ui.placement = screen_placement(c.width, c.height);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.line_count; ++i) lines.push_back(fmt::format("line {}", i));
    ctx.clear();
    // The chat position of 100, 100 must have no effect here; the console text stays at x 5.
    paint::draw_chat_prompt(ui, ctx, hud, ConsoleTyping{{U"map mp_x", 3}}, lines, {100, 100});

    const auto draws = ctx.draws();
    const std::size_t shown = c.line_count - c.first_shown;
    // The panel, the lines shown and the input line, in that order, so the text lies over the
    // panel.
    ASSERT_EQ(draws.size(), 1 + shown + 1);
    EXPECT_EQ(ctx.image_name(draws[0].image), "white");
    EXPECT_EQ(draws[0].rect.x, 0);
    EXPECT_EQ(draws[0].rect.y, 0);
    EXPECT_EQ(draws[0].rect.width, c.panel_width);
    EXPECT_EQ(draws[0].rect.height, c.panel_height);
    EXPECT_EQ(draws[0].colour, (Rgba{0, 0, 0, 0.85f}));
    for (std::size_t k = 0; k < shown; ++k) {
      const auto& d = draws[1 + k];
      expect_prompt_text(d, c.f);
      EXPECT_EQ(d.text, lines[c.first_shown + k]);
      EXPECT_EQ(d.x, 5);
      EXPECT_EQ(d.y, static_cast<float>(k + 1) * c.f - 1);
    }
    const auto& prompt = draws.back();
    expect_prompt_text(prompt, c.f);
    EXPECT_EQ(prompt.text, "] map| mp_x");
    EXPECT_EQ(prompt.x, 5);
    EXPECT_EQ(prompt.y, 239);
    EXPECT_EQ(prompt.colour, (Rgba{1, 1, 0, 1}));
  }
}

TEST_F(Prompts, VoteLinesWithSecondsAndKeys) {
  localize("CGAME_VOTE", "Vote");
  localize("CGAME_YES", "Yes");
  localize("CGAME_NO", "No");
  localize("MP_KICK", "Kick player?");
  VoteState vote{.text = "&MP_KICK", .end_time_ms = 12500, .server_time_ms = 10000, .yes = 3, .no = 1};
  vote.keys_by_command["vote yes"] = "F1";
  // 2500 ms are left, shown as 2 seconds.
  draw_vote_prompt(ui, ctx, hud, vote, {100, 50});

  const auto draws = ctx.draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].text, "Vote(2):Kick player?");
  EXPECT_EQ(draws[1].text, "Yes(F1):3, No(vote no):1");  // "vote no" is unbound
  for (std::size_t i = 0; i < 2; ++i) {
    expect_prompt_text(draws[i], 16);
    EXPECT_EQ(draws[i].x, 100);
    EXPECT_EQ(draws[i].colour, (Rgba{1, 1, 0, 1}));
  }
  EXPECT_EQ(draws[0].y, 50 + 32 - 1);
  EXPECT_EQ(draws[1].y, 50 + 48 - 1);
}

TEST_F(Prompts, VoteSecondsTruncateAndStopAtZero) {
  struct Case {
    std::int32_t end, now;
    std::string_view line;
  };
  // The last two cases reach the ends of the 32-bit range. The first of them leaves 4294967295 ms,
  // or 4294967 seconds; in 32 bits that difference would not fit. The lowest value is written as a
  // subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {12500, 10000, "CGAME_VOTE(2):x"},   {10999, 10000, "CGAME_VOTE(0):x"},
      {9500, 10000, "CGAME_VOTE(0):x"},    {0, 10000, "CGAME_VOTE(0):x"},
      {2147483647, -2147483647 - 1, "CGAME_VOTE(4294967):x"},
      {-2147483647 - 1, 2147483647, "CGAME_VOTE(0):x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ctx.clear();
    draw_vote_prompt(ui, ctx, hud, {.text = "x", .end_time_ms = c.end, .server_time_ms = c.now}, {0, 0});
    // An ended vote still draws both lines; it is the missing text, not the time, that stops the
    // drawing.
    ASSERT_EQ(ctx.texts().size(), 2u);
    EXPECT_EQ(ctx.texts()[0]->text, c.line);
    EXPECT_EQ(ctx.texts()[1]->text, "CGAME_YES(vote yes):0, CGAME_NO(vote no):0");
  }
}

TEST_F(Prompts, NoVoteDrawsNothing) {
  // The end time lies ahead, but without a text no vote is running.
  draw_vote_prompt(ui, ctx, hud, {.end_time_ms = 99999}, {0, 0});
  EXPECT_TRUE(ctx.draws().empty());
}

}  // namespace
}  // namespace ui
