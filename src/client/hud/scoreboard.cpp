#include "client/hud/scoreboard.h"

#include <algorithm>

#include "client/ui/assets.h"

namespace hud::scores {
namespace {

constexpr float kLineGap = 4;
constexpr float kVirtualHeight = 480;

std::array<float, 4> mix(const std::array<float, 4>& from, const std::array<float, 4>& to, float u) {
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = from[i] + (to[i] - from[i]) * u;
  return out;
}

}  // namespace

float board_top(const ScoreboardSettings& settings) { return std::max((kVirtualHeight - settings.height) / 2, 0.0f); }

ScoreLayout layout_rows(std::span<const ScoreboardRow> rows, std::uint8_t own_team, std::uint32_t first_line,
                        const ScoreboardSettings& settings) {
  const auto has_team = [&](std::uint8_t team) {
    return std::ranges::any_of(rows, [&](const ScoreboardRow& row) { return row.team == team; });
  };
  std::vector<std::uint8_t> order;
  if (has_team(1) || has_team(2)) {
    order = own_team == 1 ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{2, 1};
  }
  if (has_team(0)) order.push_back(0);
  if (has_team(3)) order.push_back(3);

  const float top = board_top(settings);
  const auto row_height = static_cast<float>(settings.item_height);
  const auto banner_height = static_cast<float>(settings.banner_height);
  const float rows_top = top + 49 + row_height;
  const float bottom = settings.height + top - 20;
  const std::uint32_t first = std::max(first_line, 1u);

  ScoreLayout layout;
  layout.rows_top = rows_top;
  float y = first > 1 ? rows_top + banner_height + kLineGap : rows_top;
  std::uint32_t line = 1;
  for (std::size_t t = 0; t < order.size(); ++t) {
    const std::uint8_t team = order[t];
    const auto count = static_cast<std::uint64_t>(std::ranges::count(rows, team, &ScoreboardRow::team));
    if (!layout.is_overflowing) {
      if (line < first) {
        ++line;
      } else if (bottom >= y + banner_height) {
        layout.rows.emplace_back(TeamBanner{team, count, y});
        y += banner_height + kLineGap;
        ++line;
      } else {
        layout.is_overflowing = true;
      }
    }
    for (std::size_t index = 0; index < rows.size() && !layout.is_overflowing; ++index) {
      if (rows[index].team != team) continue;
      if (line < first) {
        ++line;
      } else if (bottom >= y + row_height) {
        layout.rows.emplace_back(PlayerLine{index, y});
        y += row_height + kLineGap;
        ++line;
      } else {
        layout.is_overflowing = true;
      }
    }
    if (t + 1 < order.size()) y += kLineGap;
  }
  layout.total_lines = rows.size() + order.size();
  return layout;
}

PingGraph ping_graph(std::int32_t ping, const ScoreboardSettings& settings) {
  const std::int32_t most = settings.ping_max_bars;
  const std::int32_t bars = std::max(most - std::max(ping, 0) / settings.ping_interval, 1);
  const std::int32_t half = most / 2;
  const auto step = static_cast<float>(std::max(half, 1));
  PingGraph graph{.bars = bars};
  if (bars < half) {
    graph.colour = mix(settings.ping_high, settings.ping_medium, static_cast<float>(bars) / step);
  } else {
    graph.colour = mix(settings.ping_medium, settings.ping_low, static_cast<float>(bars - std::max(half, 1)) / step);
  }
  return graph;
}

float fit_scale(const ui::UiState& ui, ui::DrawContext& ctx, std::string_view text, float width) {
  constexpr float kLargest = 0.35f;
  constexpr float kStep = 0.025f;
  constexpr float kSmallest = 0.075f;
  constexpr int kScaleCount = 12;  // 0.35 down to 0.075
  float scale = kLargest;
  for (int n = 0; n < kScaleCount; ++n, scale -= kStep) {
    const auto font = ui::paint::pick_font(ui.assets, 0, scale, ui.placement.scale_y);
    const float text_width = font ? ctx.text_width(*font, text, scale) : 0.0f;
    if (text_width <= width) return scale;
  }
  static_assert(kLargest - (kScaleCount - 1) * kStep > kSmallest - kStep / 2);
  return 0.05f;
}

}  // namespace hud::scores
