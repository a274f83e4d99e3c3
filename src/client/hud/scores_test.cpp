/*
 * Checks bar geometry against hand-computed rectangles and the JSON rows against a game state that
 * holds client info for a single client.
 */
#include "client/hud/scores.h"

#include <gtest/gtest.h>

#include "net/ui_text.h"

namespace scores {
namespace {

// The tallest bar is 0.5 * 20 = 10, so each bar number adds 2 of height, and bars start 3 + 1
// apart. The first bar returned sits at layout.x whatever its number.
TEST(Scores, PingBarsStandOnTheAreaBottom) {
  const PingBarLayout layout{.x = 10, .base_y = 100, .area_height = 20, .scale = 0.5f, .bars = 5, .bar_width = 3};
  EXPECT_EQ(ping_bars(1, 3, layout),
            (std::vector<BarRect>{{10, 118, 3, 2}, {14, 116, 3, 4}, {18, 114, 3, 6}}));
  EXPECT_EQ(ping_bars(5, 5, layout), (std::vector<BarRect>{{10, 110, 3, 10}}));
  // Bar 0 has no height but still yields a rectangle.
  EXPECT_EQ(ping_bars(0, 0, layout), (std::vector<BarRect>{{10, 120, 3, 0}}));
  EXPECT_TRUE(ping_bars(4, 3, layout).empty());
}

// `client` must be below 64, the number of slots made after the base.
net::ui::GameState with_client_info(std::uint16_t client, const net::ui::ClientInfo& info) {
  net::ui::GameState state;
  state.config_strings.resize(net::ui::kClientInfoBase + 64);
  state.config_strings[net::ui::kClientInfoBase + client] = net::ui::write_client_info(info);
  return state;
}

TEST(Scores, RowsTakeClientAndPingFromTheRowAndTheRestFromClientInfo) {
  const net::ui::GameState state =
      with_client_info(3, {.name = "Bob", .score = -5, .kills = 7, .deaths = 9, .team = 2});
  // The row's own score, kills and deaths are not what the report shows.
  const std::vector<net::ui::ScoreRow> rows = {
      {.client = 3, .score = 100, .ping = 48, .deaths = 1, .kills = 1, .team = 1},
      {.client = 4, .score = 50, .ping = -1, .deaths = 2, .kills = 2, .team = 1},
      {.client = 70, .ping = 999},
  };
  // Client 4 has an empty config string and client 70 lies past the end of the list; both rows
  // stay, with default values.
  EXPECT_EQ(rows_json(rows, state), nlohmann::json::parse(R"([
    {"client": 3, "ping": 48, "name": "Bob", "team": 2, "score": -5, "kills": 7, "deaths": 9},
    {"client": 4, "ping": -1, "name": "", "team": 0, "score": 0, "kills": 0, "deaths": 0},
    {"client": 70, "ping": 999, "name": "", "team": 0, "score": 0, "kills": 0, "deaths": 0}
  ])"));
  EXPECT_EQ(rows_json({}, state), nlohmann::json::array());
  EXPECT_NE(rows_json(rows, state).dump().find("\"ping\":-1,"), std::string::npos);
}

}  // namespace
}  // namespace scores
