#include "client/hud/scoreboard.h"

#include <gtest/gtest.h>

#include "testkit/ui2d/recording_ui2d.h"

namespace {

namespace scores = hud::scores;
using scores::PlayerLine;
using scores::ScoreLine;
using scores::TeamBanner;

std::vector<hud::ScoreboardRow> rows_of(std::initializer_list<std::uint8_t> teams) {
  std::vector<hud::ScoreboardRow> rows;
  std::uint16_t client = 0;
  for (const std::uint8_t team : teams) {
    hud::ScoreboardRow& row = rows.emplace_back();
    row.client = client++;
    row.team = team;
  }
  return rows;
}

TEST(ScoreLayout, TeamBlocksInOrder) {
  const scores::ScoreboardSettings settings;
  struct Case {
    const char* what;
    std::vector<hud::ScoreboardRow> rows;
    std::uint8_t own_team;
    std::vector<ScoreLine> lines;
  };
  const Case cases[] = {
      {"no rows", {}, 0, {}},
      {"free for all", rows_of({0, 0}), 0, {TeamBanner{0, 2, 89.5f}, PlayerLine{0, 128.5f}, PlayerLine{1, 150.5f}}},
      {"axis player: axis first", rows_of({2, 1}), 1,
       {TeamBanner{1, 1, 89.5f}, PlayerLine{1, 128.5f}, TeamBanner{2, 1, 154.5f}, PlayerLine{0, 193.5f}}},
      {"allies player: allies first, an empty axis block", rows_of({2, 3}), 2,
       {TeamBanner{2, 1, 89.5f}, PlayerLine{0, 128.5f}, TeamBanner{1, 0, 154.5f}, TeamBanner{3, 1, 197.5f},
        PlayerLine{1, 236.5f}}},
      {"spectator: allies first", rows_of({1}), 3, {TeamBanner{2, 0, 89.5f}, TeamBanner{1, 1, 132.5f}, PlayerLine{0, 171.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const scores::ScoreLayout layout = scores::layout_rows(c.rows, c.own_team, 1, settings);
    EXPECT_EQ(layout.rows, c.lines);
    EXPECT_FALSE(layout.is_overflowing);
    EXPECT_EQ(layout.rows_top, 89.5f);
  }
  EXPECT_EQ(scores::layout_rows(rows_of({2, 3}), 2, 0, settings).total_lines, 5u);
}

TEST(ScoreLayout, OverflowAndScrolling) {
  // 20 free players: rows 22 apart from 128.5; the last that fits ends by 437.5.
  std::vector<hud::ScoreboardRow> rows(20);
  const scores::ScoreboardSettings settings;
  const auto full = scores::layout_rows(rows, 0, 1, settings);
  EXPECT_TRUE(full.is_overflowing);
  ASSERT_EQ(full.rows.size(), 1u + 14u);
  EXPECT_EQ(std::get<PlayerLine>(full.rows.back()).y, 128.5f + 13 * 22);
  EXPECT_EQ(full.total_lines, 21u);

  // From line 3 the banner and first player are skipped and the list starts one banner lower.
  const auto scrolled = scores::layout_rows(rows, 0, 3, settings);
  ASSERT_FALSE(scrolled.rows.empty());
  EXPECT_EQ(scrolled.rows.front(), (ScoreLine{PlayerLine{1, 128.5f}}));

  const auto short_list = scores::layout_rows(std::vector<hud::ScoreboardRow>(3), 0, 3, settings);
  EXPECT_FALSE(short_list.is_overflowing);
  EXPECT_EQ(short_list.rows, (std::vector<ScoreLine>{PlayerLine{1, 128.5f}, PlayerLine{2, 150.5f}}));
}

TEST(ScorePingGraph, BarsAndColours) {
  const scores::ScoreboardSettings settings;
  const auto& high = settings.ping_high;
  const auto& medium = settings.ping_medium;
  struct Case {
    std::int32_t ping;
    std::int32_t bars;
    std::array<float, 4> colour;
  };
  const Case cases[] = {
      {250, 2, medium},
      {0, 4, settings.ping_low},
      {-30, 4, settings.ping_low},
      {1000, 1, {high[0] + (medium[0] - high[0]) * 0.5f, high[1] + (medium[1] - high[1]) * 0.5f, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ping);
    const scores::PingGraph graph = scores::ping_graph(c.ping, settings);
    EXPECT_EQ(graph.bars, c.bars);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(graph.colour[i], c.colour[i]);
  }
}

TEST(ScoreFitScale, ShrinksUntilTheTextFits) {
  ui::UiState ui;
  ui.placement = ui::screen_placement(640, 480);
  testkit::add_test_fonts(ui.assets, 48);
  testkit::RecordingUi2d ctx;
  // Ten letters are 80 × scale wide in the recording metrics.
  struct Case {
    float width;
    float scale;
  };
  const Case cases[] = {{28, 0.35f}, {27.9f, 0.325f}, {20.1f, 0.25f}, {6.1f, 0.075f}, {5.9f, 0.05f}, {0, 0.05f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_NEAR(scores::fit_scale(ui, ctx, "abcdefghij", c.width), c.scale, 1e-5);
  }
  // Without a font every text fits at once.
  ui::UiState bare;
  bare.placement = ui.placement;
  EXPECT_EQ(scores::fit_scale(bare, ctx, "abcdefghij", 0), 0.35f);
}

}  // namespace
