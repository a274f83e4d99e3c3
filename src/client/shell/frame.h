// The shell's part of each client frame: the update after the frame's server events (end-of-game and
// scoreboard menus, the scoreboard's first row, the crosshair colour, the map list's pending selection,
// the HUD lines emptied when a map starts or ends, renames, the overhead names, the browser's selected
// row) and the paint after the scene (team display settings, key texts, the 2D switch, the frame-time ring,
// then the HUD, the menus, the debug lines and overlay and the chat prompt in the order of the menu
// context). The paint either draws through the caller's context or into a frame target through the
// shell's own 2D batcher.
//
//   shell::update_frame(shell, frame, env, input);
//   shell::paint_frame(shell, frame, input, target, width, height);   // starts and flushes the batcher
//
// Client only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/hud/damage_dirs.h"
#include "client/hud/debug.h"
#include "client/hud/names/names.h"
#include "client/hud/readers.h"
#include "client/hud/team_display.h"
#include "client/input/state.h"
#include "client/netplay/labels.h"
#include "client/shell/shell.h"
#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/paint/paint.h"
#include "client/ui/prompts.h"
#include "client/ui/world_labels.h"
#include "render/gpuapi/gpuapi.h"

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
  std::uint16_t crosshair_client = 0;  // the target's, while there is one
  std::int32_t crosshair_since_ms = 0;
  std::int32_t crosshair_now_ms = 0;
  std::int32_t friendly_fade_in_ms = 0;
  std::int32_t enemy_fade_in_ms = 0;
  // Set by the owner-draw keys, taken by the update.
  std::optional<std::int64_t> pending_map_row;
  // The game state's name labels of the frame (the last crosshair target kept across frames), the players
  // they let the overhead names show, the crosshair's player, and the view they are seen from.
  netplay::NameLabelState labels_state;
  std::vector<hud::names::NamePlayer> name_players;
  std::optional<hud::names::CrosshairTarget> crosshair_target;
  // The world labels over the scene and their settings; the debug lines' view.
  ui::paint::FrameView label_view;
  ui::paint::LabelLists labels;
  ui::paint::LabelSettings label_settings;
  hud::debug::DebugView debug_view;

  // Kept by the update.
  bool map_running_last = false;
  bool scoreboard_shown = false;
  std::uint64_t scoreboard_first_row = 0;  // 0 hidden or no rows, else from 1
  std::array<float, 3> crosshair_colour{1, 1, 1};
  std::uint64_t enemy_target_frames = 0;
  std::uint64_t enemy_target_white_frames = 0;
  // Where the local player's recent hits came from, stepped with each frame's newest snapshot.
  hud::DamageIndicators damage;

  // Kept by the paint.
  hud::scores::TeamDisplaySettings team_display;
  hud::TeamColors team_colours;
  bool draw_2d = true;
  std::array<std::uint32_t, kFrameTimeCount> frame_times{};
  std::uint64_t frame_count = 0;
  std::optional<std::chrono::nanoseconds> last_paint;
  // What the debug overlay drew this frame (none when it did not run) and the script debug lines' counts.
  std::optional<std::string> debug_overlay;
  hud::debug::DebugDrawCounts debug_lines;
  ui::paint::LabelStatistics label_stats;
  // Kept so that a steady frame reuses their storage: the chat prompt's line, the HUD texts' commands, the
  // shown HUD elements.
  ui::paint::ChatInput chat;
  std::vector<std::string> key_commands;
  std::vector<std::uint64_t> shown_elements;
};

inline constexpr std::uint32_t kCrosshairFriendly = 8;
inline constexpr std::uint32_t kCrosshairEnemy = 16;

// The scoreboard's first row when it is shown afresh: 1 for a spectator or while the own row fits on the
// first page, else the page that centres it.
std::uint64_t scoreboard_first_row(const ScoreboardScroll& scores, std::optional<std::uint16_t> own_client,
                                   std::uint8_t own_team, const hud::scores::ScoreboardSettings& layout);

// The commands whose key texts the frame's HUD shows: every "[{command}]" of the server's HUD element texts
// (localized first), then "vote yes" and "vote no" while a vote runs. Into `out`, whose storage is reused.
void hud_key_commands(const Shell& shell, std::vector<std::string>& out);
// The key texts the HUD painters substitute: the full rule for the HUD texts' commands, the first bound
// key for the spectator's follow hints (none when unbound); the HUD texts' text wins.
void refresh_key_texts(Shell& shell, FrameFields& frame, const input::InputState& input);

// The overhead names' inputs from the client game state's name labels of this frame: the players in view
// and the crosshair's player. Refilled in place, so a steady view allocates nothing.
void take_name_labels(FrameFields& frame, const netplay::NameLabelState& labels);

void update_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input);
// Draws through `ctx`; the caller starts and flushes the 2D frame.
void paint_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, const input::InputState& input,
                 ui::paint::ItemDrawer& items, ui::DrawContext& ctx);
// The frame's 2D layer into the target through the shell's batcher and image cache, started at the target's
// size and flushed at the end; the shell's menu services answer the menus. Nothing without a drawing side.
void paint_frame(Shell& shell, FrameFields& frame, input::InputState& input, const render::gpuapi::TextureView& target,
                 std::uint32_t width, std::uint32_t height);

}  // namespace shell
