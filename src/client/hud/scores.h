// The scoreboard's numbers as the client shows and reports them: the ping bars' rectangles, and the rows of
// the control host's "scoreboard" answer (client number and ping from the Scores message, the rest from
// each client's client-info config string).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/game_state.h"
#include "net/server_command.h"

namespace scores {

struct BarRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BarRect&) const = default;
};

struct PingBarLayout {
  float x = 0;              // the first bar's left edge
  float base_y = 0;         // the bar area's top
  float area_height = 0;    // H
  float scale = 1;          // s, a fraction of H
  std::uint32_t bars = 1;   // n, the layout's bar count
  float bar_width = 0;      // w; each bar is followed by one pixel of space
};

// Bars `first` to `last` inclusive (none when first > last): bar i is i·(s·H)/n high, standing on the
// area's bottom edge.
std::vector<BarRect> ping_bars(std::uint32_t first, std::uint32_t last, const PingBarLayout& layout);

// One object per row, in row order: "client" and "ping" from the row; "name", "team", "score", "kills" and
// "deaths" from the client's client info ("" and zeros without one).
nlohmann::json rows_json(std::span<const net::ui::ScoreRow> rows, const net::ui::GameState& state);

}  // namespace scores
