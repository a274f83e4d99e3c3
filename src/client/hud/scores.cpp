/*
 * Computes ping bar rectangles and turns score rows into JSON, in two independent functions that
 * keep no state between calls.
 */
#include "client/hud/scores.h"

namespace scores {

std::vector<BarRect> ping_bars(std::uint32_t first, std::uint32_t last, const PingBarLayout& layout) {
  std::vector<BarRect> bars;
  if (first > last) return bars;
  const float tallest = layout.scale * layout.area_height;
  float x = layout.x;
  // The counter is wider than the arguments, so a `last` of the largest 32-bit value still ends
  // the loop.
  for (std::uint64_t i = first; i <= last; ++i) {
    const float h = static_cast<float>(i) * tallest / static_cast<float>(layout.bars);
    // With scale 0.5, area height 20 and 5 bars, bar 2 is 2 * 10 / 5 = 4 high and its top lies at
    // base_y + 16.
    bars.push_back({x, layout.base_y + layout.area_height - h, layout.bar_width, h});
    x += layout.bar_width + 1;
  }
  return bars;
}

nlohmann::json rows_json(std::span<const net::ui::ScoreRow> rows, const net::ui::GameState& state) {
  nlohmann::json out = nlohmann::json::array();
  for (const net::ui::ScoreRow& row : rows) {
    const net::ui::ClientInfo info = net::ui::client_info(state, row.client).value_or(net::ui::ClientInfo{});
    out.push_back({{"client", row.client},
                   {"ping", row.ping},
                   {"name", info.name},
                   {"team", info.team},
                   {"score", info.score},
                   {"kills", info.kills},
                   {"deaths", info.deaths}});
  }
  return out;
}

}  // namespace scores
