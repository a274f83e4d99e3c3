/*
 * Moves the scoreboard's first shown line in answer to the scroll keys, and reports whether the
 * key was consumed.
 */
#include "client/shell/scoreboard_scroll.h"

#include <algorithm>

#include "client/console/input_line.h"
#include "client/hud/scoreboard.h"
#include "client/ui/items.h"

namespace shell {
namespace {

using console::ConsoleKey;

// A menu that does not exist counts as not open.
bool end_of_game_open(const ui::UiState& ui) {
  const auto menu = ui::find_menu(ui, "endofgame");
  return menu && std::ranges::find(ui.open_stack, *menu) != ui.open_stack.end();
}

}  // namespace

bool scoreboard_scroll_key(Shell& shell, const ui::UiState& ui, std::uint32_t key) {
  ScoreboardScroll& board = shell.scoreboard;
  if (!shell.game.scoreboard_shown && (!shell.game.intermission || end_of_game_open(ui))) return false;
  const auto named = static_cast<ConsoleKey>(key);
  const bool up = named == ConsoleKey::PageUp || named == ConsoleKey::WheelUp;
  const bool down = named == ConsoleKey::PageDown || named == ConsoleKey::WheelDown;
  if (!up && !down) return false;

  const std::int64_t step = shell.scoreboard_settings.scroll_step;
  const std::uint32_t top = std::max(board.top, 1u);
  if (up) {
    if (top > 1) board.top = static_cast<std::uint32_t>(std::max<std::int64_t>(1, top - step));
    return true;
  }
  const auto& settings = shell.scoreboard_settings;
  if (!hud::scores::layout_rows(board.rows, shell.own_team, top, settings).is_overflowing) return true;
  const std::uint64_t total = hud::scores::layout_rows(board.rows, shell.own_team, 1, settings).total_lines;
  const std::int64_t wanted = std::max<std::int64_t>(top + step, 1);
  board.top = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, static_cast<std::uint64_t>(wanted)));
  return true;
}

}  // namespace shell
