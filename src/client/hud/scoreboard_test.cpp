/*
 * Checks the scoreboard's row layout, ping graph and text fitting as plain calculations, then the
 * whole board through a recording draw context. The layout and graph tests need only rows and
 * settings. The ScoreBoard fixture adds a screen placement and test fonts; its tests fill the view
 * with add, call draw and compare the recorded texts and quads by position. Expected numbers
 * assume the default settings, so a changed default shifts many of them.
 */
#include "client/hud/scoreboard.h"

#include <gtest/gtest.h>

#include "testkit/ui2d/recording_ui2d.h"

namespace {

namespace scores = hud::scores;
using scores::PlayerLine;
using scores::ScoreLine;
using scores::TeamBanner;

// Numbers the clients from 0 in list order and leaves every other field at its default, so a row's
// index and client number agree.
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
  // A banner takes 35 + 4 and a player 18 + 4, with 4 more between blocks. So after one banner and
  // one player the next banner is at 89.5 + 39 + 22 + 4 = 154.5. PlayerLine holds the index in the
  // input, which is why the axis player of the third case is row 1 though listed first.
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
  // A row fits while its y is at most 437.5 - 18 = 419.5. The fourteenth is at 414.5 and the next
  // would be at 436.5.
  ASSERT_EQ(full.rows.size(), 1u + 14u);
  EXPECT_EQ(std::get<PlayerLine>(full.rows.back()).y, 128.5f + 13 * 22);
  EXPECT_EQ(full.total_lines, 21u);

  // From line 3 the banner and first player are skipped and the list starts one banner lower.
  const auto scrolled = scores::layout_rows(rows, 0, 3, settings);
  ASSERT_FALSE(scrolled.rows.empty());
  EXPECT_EQ(scrolled.rows.front(), (ScoreLine{PlayerLine{1, 128.5f}}));

  // Of four lines the first two are skipped. Lines hidden above the view do not count as overflow;
  // only lines cut off at the bottom do.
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
  // A ping of 1000 would leave 4 - 10 = -6 bars, so the floor of one applies, and one bar out of a
  // half of two blends high and medium equally.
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
  // The widths sit just around a step: 20.1 admits 80 × 0.25 = 20, and 5.9 is under 80 × 0.075 =
  // 6, so the fallback applies. The comparison allows a small error because the scale is reached
  // by repeated subtraction.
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

// A 640 × 480 window, 48-pixel fonts: the board is 500 wide from x 70, rows 482 wide from x 79.
class ScoreBoard : public ::testing::Test {
 protected:
  ScoreBoard() {
    ui.placement = ui::screen_placement(640, 480);
    testkit::add_test_fonts(ui.assets, 48);
    teams.colours[0] = {0.1f, 0.2f, 0.3f};
    teams.own_colour = {1, 1, 0};
  }
  // The client number is the row's index, so own_client can name a player by the order of adding.
  // Use the returned reference before the next add, which may move the rows.
  hud::ScoreboardRow& add(std::string name, std::uint8_t team, std::int32_t ping = 40) {
    hud::ScoreboardRow& row = view.score_rows.emplace_back();
    row.name = std::move(name);
    row.team = team;
    row.ping = ping;
    row.client = static_cast<std::uint16_t>(view.score_rows.size() - 1);
    return row;
  }
  void draw(std::uint32_t scroll_line = 1) {
    // Drops the draws recorded earlier, so a test that draws twice sees only the latest board.
    ctx.clear();
    scores::draw(ui, ctx, view, teams, settings, scroll_line);
  }
  std::vector<std::string> texts() const { return ctx.texts_of(testkit::DrawKind::MenuText); }

  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  hud::HudView view;
  scores::TeamDisplay teams;
  scores::ScoreboardSettings settings;
};

TEST_F(ScoreBoard, NothingWithoutRows) {
  // A footer and a scroll line past 1 would each draw something if there were rows, so this shows
  // that the empty check comes before both.
  view.scoreboard_footer = "10.0.0.1:28960";
  draw(3);
  EXPECT_TRUE(ctx.draws().empty());
}

TEST_F(ScoreBoard, FreeForAllRowsAndColumns) {
  add("Ortega", 0, -5).score = 12;
  add("Ryan", 0, 80).kills = 3;
  view.own_client = 1;
  view.scoreboard_footer = "10.0.0.1:28960";
  draw();
  EXPECT_EQ(texts(), (std::vector<std::string>{"CGAME_SB_SCORE", "CGAME_SB_KILLS", "CGAME_SB_ASSISTS",
                                               "CGAME_SB_DEATHS", "CGAME_SB_PING", "", "( 2 )", "Ortega", "12", "0",
                                               "0", "0", "0", "Ryan", "0", "3", "0", "0", "80", "10.0.0.1:28960"}));
  // Five headers and two banner texts come first, so index 7 is the first name. Its row has six
  // texts, which puts the second name at 13.
  const auto all = ctx.texts();
  EXPECT_EQ(all[7]->colour, (ui::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(all[13]->colour, (ui::Rgba{1, 1, 0, 1}));  // the local player's own colour
  EXPECT_EQ(all[13]->align_x, 1);
  EXPECT_EQ(all[13]->align_y, 0);
  // A row's background: the team colour at half alpha, across the row.
  const auto quads = ctx.quads();
  // No icons are set and no rank tables are loaded, so the row backgrounds are the only quads.
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(testkit::rect_values(quads[0]->rect), (std::array<float, 4>{79, 128.5f, 482, 18}));
  EXPECT_EQ(quads[0]->colour, (ui::Rgba{0.1f, 0.2f, 0.3f, 0.5f}));

  settings.ping_text = false;
  draw();
  const auto eight = texts();
  EXPECT_EQ(std::ranges::count(eight, "CGAME_SB_PING"), 0);
  EXPECT_EQ(std::ranges::count(eight, "80"), 0);
  EXPECT_EQ(std::ranges::count(eight, "CGAME_SB_DEATHS"), 1);
}

TEST_F(ScoreBoard, LongNamesShrinkToTheSmallestScale) {
  // At 8 × scale a letter, 300 letters need 180 at scale 0.075, more than the name cell's 482 ×
  // 0.35 = 168.7.
  add(std::string(300, 'x'), 0);
  draw();
  const auto all = ctx.texts();
  const auto name = std::ranges::find_if(all, [](const auto* text) { return text->text.size() == 300; });
  ASSERT_NE(name, all.end());
  EXPECT_EQ((*name)->scale, 0.05f);
  EXPECT_EQ((*name)->style, 0);
}

TEST_F(ScoreBoard, PingGraphAndScrollBar) {
  settings.ping_graph = true;
  add("a", 0, 250);
  draw();
  // Background, two bars; no scroll bar while everything fits from line 1.
  const auto graph = ctx.quads();
  // One row background, one graph background and two bars, in that order.
  ASSERT_EQ(graph.size(), 1u + 1u + 2u);
  const float graph_width = 482 * 0.036f;
  const float bar_width = std::max(graph_width / 4 - 1, 1.0f);
  EXPECT_FLOAT_EQ(graph[2]->rect.width, bar_width);
  EXPECT_FLOAT_EQ(graph[3]->rect.height, 2 * (0.7f * 18) / 4);
  EXPECT_FLOAT_EQ(graph[3]->rect.x, graph[2]->rect.x + bar_width + 1);
  EXPECT_EQ(graph[2]->colour, (ui::Rgba{0.8f, 0.8f, 0, 1}));

  settings.ping_graph = false;
  add("b", 0);
  add("c", 0);
  draw(3);
  const auto quads = ctx.quads();
  ASSERT_EQ(quads.size(), 2u + 2u);  // two rows shown from line 3, then track and thumb
  const auto& track = quads[2]->rect;
  EXPECT_EQ(testkit::rect_values(track), (std::array<float, 4>{562, 89.5f + 35, 4, 437.5f - 89.5f - 35}));
  EXPECT_EQ(quads[2]->colour, (ui::Rgba{1, 1, 1, 0.15f}));
  // Four lines in all (one banner, three players), two shown, from the third.
  EXPECT_FLOAT_EQ(quads[3]->rect.y, track.y + 2.0f / 4 * track.height);
  EXPECT_FLOAT_EQ(quads[3]->rect.height, track.height * 0.5f);
}

}  // namespace
