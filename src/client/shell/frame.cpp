#include "client/shell/frame.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "client/hud/layout.h"
#include "client/ui/items.h"
#include "client/ui/lookups.h"
#include "client/ui/paint/frame.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "util/utf8.h"

namespace shell {
namespace {

// The map list's list feeder.
constexpr std::int32_t kMapListFeeder = 4;

bool menu_is_open(const ui::UiState& ui, std::string_view name) {
  const auto menu = ui::find_menu(ui, name);
  return menu && std::ranges::find(ui.open_stack, *menu) != ui.open_stack.end();
}

std::string_view trimmed_dvar(const input::InputState& input, std::string_view name, bool& exists) {
  const auto text = input::cvar::get(input.dvars, name);
  exists = text.has_value();
  return text ? util::trim_unicode(*text) : std::string_view();
}

void end_of_game(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input) {
  bool exists = false;
  const std::string_view show = trimmed_dvar(input, "ui_showEndOfGame", exists);
  if (frame.intermission && !(shell.ui.menu_context == 2 && !shell.ui.open_stack.empty())) {
    const std::string_view name = show == "1" ? "endofgame" : "scoreboard";
    // Opened until it is open: the menu may be refused while another has the screen.
    if (!menu_is_open(shell.ui, name)) open_menu(shell, env, name);
  } else if (frame.map_running && exists && show != "0") {
    input::cvar::set(input.dvars, "ui_showEndOfGame", "0", false);
    input.config_dirty = true;
  }
}

void scoreboard(Shell& shell, FrameFields& frame) {
  const bool shown = frame.show_scores || (frame.intermission && !menu_is_open(shell.ui, "endofgame"));
  frame.scoreboard_shown = shown;
  if (!shown || shell.scoreboard.rows.empty()) {
    frame.scoreboard_first_row = 0;
    return;
  }
  // Kept while the board stays up, so the list does not jump as the ranks change.
  if (frame.scoreboard_first_row != 0) return;
  frame.scoreboard_first_row =
      scoreboard_first_row(shell.scoreboard, shell.own_client, shell.own_team, shell.scoreboard_settings);
}

void crosshair(FrameFields& frame, const input::InputState& input, const hud::TeamColors& colours) {
  if (frame.crosshair_state == 2) return;
  std::array<float, 3> colour{1, 1, 1};
  if (frame.crosshair_state == 1) {
    const std::int64_t on_target = std::int64_t{frame.crosshair_now_ms} - frame.crosshair_since_ms;
    const bool enemy = (frame.crosshair_flags & kCrosshairEnemy) && on_target >= frame.enemy_fade_in_ms;
    if ((frame.crosshair_flags & kCrosshairFriendly) && on_target >= frame.friendly_fade_in_ms) {
      colour = {colours.own[0], colours.own[1], colours.own[2]};
    } else if (enemy && input::cvar::get_number(input.dvars, "cg_crosshairEnemyColor", 0) != 0) {
      colour = {colours.enemy[0], colours.enemy[1], colours.enemy[2]};
    }
    if (enemy) {
      ++frame.enemy_target_frames;
      if (colour == std::array<float, 3>{1, 1, 1}) ++frame.enemy_target_white_frames;
    }
  }
  frame.crosshair_colour = colour;
}

}  // namespace

std::uint64_t scoreboard_first_row(const ScoreboardScroll& scores, std::optional<std::uint16_t> own_client,
                                   std::uint8_t own_team, const hud::scores::ScoreboardSettings& layout) {
  if (own_team == 3) return 1;
  const bool has_own_row = own_client && std::ranges::any_of(scores.rows, [&](const hud::ScoreboardRow& row) {
                             return row.client == *own_client;
                           });
  std::int64_t before = 0;
  for (const hud::ScoreboardRow& row : scores.rows) {
    if (has_own_row && row.client == *own_client) break;
    if (row.team == own_team) ++before;
  }
  const double item = layout.item_height;
  const double fit = std::floor(std::max((layout.height - 54 - layout.banner_height - item) / (item + 4), 0.0));
  const auto visible = static_cast<std::int64_t>(std::min(fit, 1e9));
  if (before + 1 <= visible) return 1;
  return static_cast<std::uint64_t>(before - visible / 2 + 2);
}

void update_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input) {
  shell.scoreboard_settings = hud::layout::scoreboard_settings(input.dvars);
  if (frame.map_running != frame.map_running_last) {
    frame.map_running_last = frame.map_running;
    shell.console_lines.clear();
  }
  end_of_game(shell, frame, env, input);
  scoreboard(shell, frame);
  if (frame.map_running) {
    frame.team_colours = hud::team_colors(input.dvars);
    crosshair(frame, input, frame.team_colours);
  }
  if (const auto row = frame.pending_map_row) {
    frame.pending_map_row.reset();
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(*row, -2147483647 - 1, 2147483647));
    ui::select_feeder_row(shell.ui, env, kMapListFeeder, clamped);
  }
}

void paint_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, const input::InputState& input,
                 ui::paint::ItemDrawer& items, ui::DrawContext& ctx) {
  ui::read_team_dvars(frame.team_display, input.dvars);
  frame.team_colours = hud::team_colors(input.dvars);

  bool exists = false;
  const bool cheats = input::cvar::get_number(input.dvars, "sv_cheats", 0) != 0;
  frame.draw_2d = !cheats || trimmed_dvar(input, "cg_draw2D", exists) != "0";

  const std::chrono::nanoseconds now = shell.clock->now();
  if (frame.last_paint) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *frame.last_paint).count();
    frame.frame_times[frame.frame_count % kFrameTimeCount] =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 0xFFFFFFFF));
    ++frame.frame_count;
  }
  frame.last_paint = now;

  // The in-game menus show only in a game with the 2D layer on; the open menus always do.
  const bool in_game = shell.menu_context == 1 && frame.draw_2d;
  ui::paint_frame(shell.ui, env, items, ctx, in_game);
}

}  // namespace shell
