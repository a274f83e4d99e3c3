// The scoreboard's layout: its players in team blocks (banner, then rows) that fit the board's height from
// the shell's scroll position, the numbers of its ping graph and the text scale that fits a cell. The shell
// lays the rows out to bound its scrolling; the board draws them.
//
//   const auto layout = hud::scores::layout_rows(view.score_rows, view.own_team, scroll_line, settings);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "client/hud/view.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace hud::scores {

struct ScoreboardSettings {
  float width = 500;
  float height = 435;
  std::int32_t item_height = 18;
  std::int32_t banner_height = 35;
  std::int32_t scroll_step = 3;
  bool ping_text = true;
  bool ping_graph = false;
  float ping_width = 0.036f;
  float ping_height = 0.7f;
  std::int32_t ping_max_bars = 4;
  std::int32_t ping_interval = 100;
  std::array<float, 4> ping_high{0.8f, 0, 0, 1};
  std::array<float, 4> ping_medium{0.8f, 0.8f, 0, 1};
  std::array<float, 4> ping_low{0, 0.75f, 0, 1};
  std::array<float, 4> ping_background{0.25f, 0.25f, 0.25f, 0.5f};
};

struct TeamBanner {
  std::uint8_t team = 0;
  std::uint64_t player_count = 0;
  float y = 0;
  bool operator==(const TeamBanner&) const = default;
};
struct PlayerLine {
  std::uint64_t row = 0;  // index into the score rows
  float y = 0;
  bool operator==(const PlayerLine&) const = default;
};
using ScoreLine = std::variant<TeamBanner, PlayerLine>;

struct ScoreLayout {
  std::vector<ScoreLine> rows;  // in drawing order
  std::uint64_t total_lines = 0;  // players plus teams shown
  bool is_overflowing = false;
  float rows_top = 0;
};

// The board's top edge, in virtual units.
float board_top(const ScoreboardSettings& settings);

// `first_line` counts from 1 (0 counts as 1).
ScoreLayout layout_rows(std::span<const ScoreboardRow> rows, std::uint8_t own_team, std::uint32_t first_line,
                        const ScoreboardSettings& settings);

struct PingGraph {
  std::int32_t bars = 1;
  std::array<float, 4> colour{};
};
// How many bars a ping keeps and their colour.
PingGraph ping_graph(std::int32_t ping, const ScoreboardSettings& settings);

// The largest of the scales 0.35, 0.325 … 0.075 at which the text is at most `width` wide in font 0;
// 0.05 when none is.
float fit_scale(const ui::UiState& ui, ui::DrawContext& ctx, std::string_view text, float width);

}  // namespace hud::scores
