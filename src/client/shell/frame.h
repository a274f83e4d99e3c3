// The shell's part of each client frame: the update after the frame's server events (end-of-game and
// scoreboard menus, the scoreboard's first row, the crosshair colour, the map list's pending selection,
// the HUD lines emptied when a map starts or ends) and the paint after the scene (team display settings,
// the 2D switch, the frame-time ring and the menus in the order of the menu context).
//
//   shell::update_frame(shell, env, input);
//   shell::paint_frame(shell, env, input, items, ctx);
//
// Client only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "client/hud/readers.h"
#include "client/hud/team_display.h"
#include "client/input/state.h"
#include "client/shell/shell.h"
#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/paint/paint.h"

namespace shell {

inline constexpr std::size_t kFrameTimeCount = 32;

// What the client game state leaves for the frame update and what the update and paint keep.
struct FrameFields {
  // Written by the game state each frame.
  bool map_running = false;
  bool intermission = false;
  bool show_scores = false;
  // 1 a target under the crosshair, 2 no player view this frame, other values no target.
  std::uint8_t crosshair_state = 0;
  std::uint32_t crosshair_flags = 0;  // 8 friendly player, 16 enemy player
  std::int32_t crosshair_since_ms = 0;
  std::int32_t crosshair_now_ms = 0;
  std::int32_t friendly_fade_in_ms = 0;
  std::int32_t enemy_fade_in_ms = 0;
  // Set by the owner-draw keys, taken by the update.
  std::optional<std::int64_t> pending_map_row;

  // Kept by the update.
  bool map_running_last = false;
  bool scoreboard_shown = false;
  std::uint64_t scoreboard_first_row = 0;  // 0 hidden or no rows, else from 1
  std::array<float, 3> crosshair_colour{1, 1, 1};
  std::uint64_t enemy_target_frames = 0;
  std::uint64_t enemy_target_white_frames = 0;

  // Kept by the paint.
  hud::scores::TeamDisplaySettings team_display;
  hud::TeamColors team_colours;
  bool draw_2d = true;
  std::array<std::uint32_t, kFrameTimeCount> frame_times{};
  std::uint64_t frame_count = 0;
  std::optional<std::chrono::nanoseconds> last_paint;
};

inline constexpr std::uint32_t kCrosshairFriendly = 8;
inline constexpr std::uint32_t kCrosshairEnemy = 16;

// The scoreboard's first row when it is shown afresh: 1 for a spectator or while the own row fits on the
// first page, else the page that centres it.
std::uint64_t scoreboard_first_row(const ScoreboardScroll& scores, std::optional<std::uint16_t> own_client,
                                   std::uint8_t own_team, const hud::scores::ScoreboardSettings& layout);

void update_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input);
void paint_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, const input::InputState& input,
                 ui::paint::ItemDrawer& items, ui::DrawContext& ctx);

}  // namespace shell
