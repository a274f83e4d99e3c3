// What the HUD counted while the client runs, for the client's report: the most elements, waypoints and
// timers up at once with a sample of the elements, frames with the scoreboard, kill-cam, intermission, a
// followed player or a vote, the crosshair's tints and cook growth, the texts and head icons drawn, and the
// obituaries, chat lines and printed messages that arrived. It only grows; the report reads it as it is.
//
//   hud::stats::add_frame(view.stats, view, scoreboard_shown, rows);
//   hud::stats::add_draw_report(view.stats, report, view);
//   client_report["hud"]["stats"] = hud::report_stats(view.stats);
//
// The string lists are fed from server data, so each keeps a bounded number of texts and counts the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hud {

struct HudView;
struct HudDrawReport;
struct HudElemView;

inline constexpr std::size_t kStatTextLimit = 256;

struct HudStats {
  std::uint64_t elems_max = 0;
  std::uint64_t waypoints_max = 0;
  std::uint64_t timer_elems_max = 0;
  std::array<std::uint32_t, 4> messages{};  // printed messages per window, counted by the shell
  std::uint32_t obituaries = 0;
  std::array<std::uint32_t, 4> window_lines{};
  std::uint32_t chat = 0;
  // Texts that looked like a leftover localization key, in first-seen order, each once.
  std::vector<std::string> unresolved;
  std::uint64_t scoreboard_rows_max = 0;
  std::uint32_t scoreboard_frames = 0;
  std::uint32_t killcam_frames = 0;
  std::uint32_t intermission_frames = 0;
  std::uint32_t following_frames = 0;
  std::uint64_t names_max = 0;
  std::uint32_t crosshair_name_frames = 0;
  std::uint64_t head_icons_max = 0;
  std::set<std::string, std::less<>> head_icon_materials;
  std::uint32_t friends_in_sight_frames = 0;
  std::uint32_t killcam_you_frames = 0;
  std::uint32_t night_vision_frames = 0;
  std::set<std::string, std::less<>> killcam_live_text;
  std::uint32_t crosshair_due_frames = 0;
  std::uint32_t vote_frames = 0;
  std::int32_t vote_yes_max = 0;
  std::int32_t vote_no_max = 0;
  std::uint32_t crosshair_friend_frames = 0;
  std::uint32_t crosshair_enemy_frames = 0;
  std::set<std::string, std::less<>> crosshair_friend_tints;
  std::set<std::string, std::less<>> crosshair_enemy_tints;
  std::uint32_t crosshair_stray_tint_frames = 0;
  std::uint32_t crosshair_cook_frames = 0;
  float crosshair_cook_growth_max = 0;
  std::array<std::string, 2> crosshair_team_tints{};  // own team, enemy team
  std::uint32_t crosshair_enemy_due_frames = 0;
  std::uint32_t crosshair_enemy_due_white_frames = 0;
  std::uint64_t debug_lines = 0;
  std::uint64_t debug_strings = 0;
  nlohmann::json sample = nlohmann::json::array();  // the elements when elems_max last grew

  // Texts refused because their list was full, and the kill-icon table's refused weapon names.
  std::uint64_t unresolved_overflow = 0;
  std::uint64_t head_icon_materials_overflow = 0;
  std::uint64_t killcam_live_text_overflow = 0;
  std::uint64_t kill_icons_overflow = 0;
};

// The statistics object, keys in ascending byte order, non-finite floats as null.
nlohmann::json report_stats(const HudStats& stats);

namespace stats {

// One object per element, in list order: its placement bytes, font, number, type, texts, scale and position.
nlohmann::json element_summaries(const std::vector<HudElemView>& elements);

// Once per client frame, after the frame's game state is applied.
void add_frame(HudStats& stats, const HudView& view, bool scoreboard_shown, std::uint64_t scoreboard_rows);
// After each HUD pass that reports what it drew.
void add_draw_report(HudStats& stats, const HudDrawReport& report, const HudView& view);
void note_head_icon(HudStats& stats, std::string_view material);
// Red, green and blue with three decimals: "1.000 0.250 0.250".
std::string tint_text(const std::array<float, 3>& colour);

}  // namespace stats
}  // namespace hud
