/*
 * Folds HUD views and draw reports into the counters, maxima and text sets of a HudStats the
 * caller owns, and writes them out as JSON. add_frame measures what a view holds, while
 * add_draw_report measures what was drawn from it. The report names elements by their index, so it
 * must be passed with the view it was made from. Server texts and head icons share one bounded
 * insert, and report_stats only reads the result.
 */
#include "client/hud/stats.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/hud/frame.h"
#include "client/hud/view.h"
#include "devctrl/protocol.h"

namespace hud {
namespace {

using Json = nlohmann::json;
using devctrl::json_number;

constexpr std::uint8_t kWaypointType = 13;
// The teammate and enemy values are bits of crosshair_target_flags; when both are set,
// add_draw_report counts a teammate.
constexpr std::uint8_t kTeammate = 8;
constexpr std::uint8_t kEnemy = 16;
// A whole value of crosshair_kind, compared for equality and not as a bit.
constexpr std::uint8_t kNoCrosshair = 2;

// The set iterates in byte order, so the array does not depend on the order in which the texts
// arrived.
Json text_set(const std::set<std::string, std::less<>>& texts) { return Json(std::vector<std::string>(texts.begin(), texts.end())); }

// Duplicates are checked before the limit, so a text already held is not counted as overflow even
// when the set is full. The overflow counts refusals, not distinct texts: one refused text offered
// twice adds 2.
void add_text(std::set<std::string, std::less<>>& texts, std::uint64_t& overflow, std::string_view text) {
  if (texts.contains(text)) return;
  if (texts.size() >= kStatTextLimit) {
    ++overflow;
    return;
  }
  texts.emplace(text);
}

bool is_timer(std::uint8_t type) { return type >= 7 && type <= 10; }

}  // namespace

// Fields are copied one by one, so a new HudStats field appears in the report only once it has a
// line here.
Json report_stats(const HudStats& s) {
  Json out = Json::object();
  out["chat"] = s.chat;
  out["crosshair_cook_frames"] = s.crosshair_cook_frames;
  out["crosshair_cook_growth_max"] = json_number(s.crosshair_cook_growth_max);
  out["crosshair_due_frames"] = s.crosshair_due_frames;
  out["crosshair_enemy_due_frames"] = s.crosshair_enemy_due_frames;
  out["crosshair_enemy_due_white_frames"] = s.crosshair_enemy_due_white_frames;
  out["crosshair_enemy_frames"] = s.crosshair_enemy_frames;
  out["crosshair_enemy_tints"] = text_set(s.crosshair_enemy_tints);
  out["crosshair_friend_frames"] = s.crosshair_friend_frames;
  out["crosshair_friend_tints"] = text_set(s.crosshair_friend_tints);
  out["crosshair_name_frames"] = s.crosshair_name_frames;
  out["crosshair_stray_tint_frames"] = s.crosshair_stray_tint_frames;
  out["crosshair_team_tints"] = s.crosshair_team_tints;
  out["debug_lines"] = s.debug_lines;
  out["debug_strings"] = s.debug_strings;
  out["elems_max"] = s.elems_max;
  out["following_frames"] = s.following_frames;
  out["friends_in_sight_frames"] = s.friends_in_sight_frames;
  out["head_icon_materials"] = text_set(s.head_icon_materials);
  out["head_icon_materials_overflow"] = s.head_icon_materials_overflow;
  out["head_icons_max"] = s.head_icons_max;
  out["intermission_frames"] = s.intermission_frames;
  out["kill_icons_overflow"] = s.kill_icons_overflow;
  out["killcam_frames"] = s.killcam_frames;
  out["killcam_live_text"] = text_set(s.killcam_live_text);
  out["killcam_live_text_overflow"] = s.killcam_live_text_overflow;
  out["killcam_you_frames"] = s.killcam_you_frames;
  out["messages"] = s.messages;
  out["names_max"] = s.names_max;
  out["night_vision_frames"] = s.night_vision_frames;
  out["obituaries"] = s.obituaries;
  out["sample"] = s.sample;
  out["scoreboard_frames"] = s.scoreboard_frames;
  out["scoreboard_rows_max"] = s.scoreboard_rows_max;
  out["timer_elems_max"] = s.timer_elems_max;
  out["unresolved"] = s.unresolved;
  out["unresolved_overflow"] = s.unresolved_overflow;
  out["vote_frames"] = s.vote_frames;
  out["vote_no_max"] = s.vote_no_max;
  out["vote_yes_max"] = s.vote_yes_max;
  out["waypoints_max"] = s.waypoints_max;
  out["window_lines"] = s.window_lines;
  return out;
}

namespace stats {

// "kind" is the element's type and "id" its number. The JSON holds its own copies of the texts, so
// a sample stays valid after the view changes.
Json element_summaries(const std::vector<HudElemView>& elements) {
  Json out = Json::array();
  for (const HudElemView& element : elements) {
    const net::HudElemState& state = element.state;
    out.push_back({{"align_org", state.align},
                   {"align_screen", state.screen_align},
                   {"flags", state.flags},
                   {"font", state.font},
                   {"id", state.number},
                   {"kind", state.type},
                   {"label", element.label},
                   {"material", element.material},
                   {"offscreen", element.offscreen_material},
                   {"scale", json_number(state.fontscale)},
                   {"text", element.text},
                   {"x", json_number(state.x)},
                   {"y", json_number(state.y)}});
  }
  return out;
}

void add_frame(HudStats& stats, const HudView& view, bool scoreboard_shown, std::uint64_t scoreboard_rows) {
  const auto count = static_cast<std::uint64_t>(view.elements.size());
  // Only a strictly larger frame replaces the sample: a tie keeps the earlier one, and frames
  // without elements leave it an empty array.
  if (count > stats.elems_max) {
    stats.sample = element_summaries(view.elements);
    stats.elems_max = count;
  }
  // The cast gives the count the same type as the stored maxima, which std::max needs to deduce
  // its argument type.
  const auto of_type = [&](auto&& pred) {
    return static_cast<std::uint64_t>(
        std::ranges::count_if(view.elements, [&](const HudElemView& e) { return pred(e.state.type); }));
  };
  stats.waypoints_max = std::max(stats.waypoints_max, of_type([](std::uint8_t t) { return t == kWaypointType; }));
  stats.timer_elems_max = std::max(stats.timer_elems_max, of_type(is_timer));
  // The row count is ignored while the scoreboard is hidden, so a caller's leftover number cannot
  // raise the maximum.
  if (scoreboard_shown) {
    ++stats.scoreboard_frames;
    stats.scoreboard_rows_max = std::max(stats.scoreboard_rows_max, scoreboard_rows);
  }
  if (view.killcam) ++stats.killcam_frames;
  if (view.intermission) ++stats.intermission_frames;
  if (view.followed_name) ++stats.following_frames;
  // The yes and no counts are read only while a vote has text. Both maxima start at 0, so a
  // negative count leaves them unchanged.
  if (view.vote.text) {
    ++stats.vote_frames;
    stats.vote_yes_max = std::max(stats.vote_yes_max, view.vote.yes);
    stats.vote_no_max = std::max(stats.vote_no_max, view.vote.no);
  }
  // Copied, not summed: the figure is what the view's table holds at the latest frame.
  stats.kill_icons_overflow = view.kill_icons.overflow;
}

void add_draw_report(HudStats& stats, const HudDrawReport& report, const HudView& view) {
  if (report.night_vision_drawn) ++stats.night_vision_frames;
  for (const std::uint64_t index : report.shown_elements) {
    // The bound is tested on the 64-bit index before it is narrowed to size_t.
    if (index >= view.elements.size()) continue;
    const HudElemView& element = view.elements[static_cast<std::size_t>(index)];
    // Empty texts are skipped so that they take no place in the bounded set.
    if (!element.text.empty()) add_text(stats.killcam_live_text, stats.killcam_live_text_overflow, element.text);
    if (!element.label.empty()) add_text(stats.killcam_live_text, stats.killcam_live_text_overflow, element.label);
  }
  // Everything below concerns the crosshair; night vision and element texts are already counted,
  // so they do not depend on it.
  if (!report.crosshair_present) return;
  const auto& colour = report.crosshair_colour;
  if (view.crosshair_target_flags & kTeammate) {
    ++stats.crosshair_friend_frames;
    stats.crosshair_friend_tints.insert(tint_text(colour));
  } else if (view.crosshair_target_flags & kEnemy) {
    ++stats.crosshair_enemy_frames;
    stats.crosshair_enemy_tints.insert(tint_text(colour));
  } else if (colour[0] != 1 || colour[1] != 1 || colour[2] != 1) {
    // The comparison is exact, so a channel of 0.9999 counts here although tint_text would show it
    // as 1.000.
    ++stats.crosshair_stray_tint_frames;
  }
  // This check is separate from the target chain above, so one frame can count both as an enemy
  // frame and as a cook frame.
  if (view.crosshair_kind != kNoCrosshair && view.grenade_cook_time_ms != 0) {
    ++stats.crosshair_cook_frames;
    // A NaN growth still counts the frame but leaves the maximum alone.
    if (!std::isnan(report.crosshair_growth)) {
      stats.crosshair_cook_growth_max = std::max(stats.crosshair_cook_growth_max, report.crosshair_growth);
    }
  }
}

void note_head_icon(HudStats& stats, std::string_view material) {
  add_text(stats.head_icon_materials, stats.head_icon_materials_overflow, material);
}

// Colours that agree to three decimals share one set entry: 0.2501 and 0.2504 both become "0.250".
std::string tint_text(const std::array<float, 3>& colour) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", colour[0], colour[1], colour[2]);
}

}  // namespace stats
}  // namespace hud
