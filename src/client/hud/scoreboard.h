// The scoreboard's layout: its players in team blocks (banner, then rows) that fit the board's height from
// the shell's scroll position, the numbers of its ping graph and the text scale that fits a cell. The shell
// lays the rows out to bound its scrolling; the board draws them.
//
//   const auto layout = hud::scores::layout_rows(view.score_rows, view.own_team, scroll_line, settings);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/hud/scoreboard_settings.h"
#include "client/hud/view.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace assets::zone {
struct StringTable;
}

namespace hud::scores {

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

// The team display settings the shell keeps, by team slot: free, axis, allies, spectators.
struct TeamDisplay {
  std::array<std::string, 4> icons;  // material names
  std::array<std::string, 4> names = {"", "", "", "CGAME_SPECTATORS"};  // localization keys
  std::array<std::array<float, 3>, 4> colours{};
  std::array<float, 3> own_colour{1, 1, 1};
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

// The cell at `column` of the first row whose first cell is the decimal text of `key`.
std::optional<std::string_view> table_cell(const assets::zone::StringTable& table, std::int32_t key,
                                           std::int32_t column);

struct RankIcon {
  std::string material;
  std::string text;
};
// From the rank tables the UI has loaded; none without both tables or without an icon for the rank.
std::optional<RankIcon> load_rank_tables(const ui::UiState& ui, std::uint8_t rank, std::uint8_t prestige);

// The board: nothing without score rows. `scroll_line` is the shell's first line shown, from 1.
void draw(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view, const TeamDisplay& teams,
          const ScoreboardSettings& settings, std::uint32_t scroll_line);

}  // namespace hud::scores
