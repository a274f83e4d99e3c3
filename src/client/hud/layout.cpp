/*
 * Builds the HUD and scoreboard layout records from dvar text. Single values go through
 * dvar_number, which yields a finite float or nothing, and then through whole, bounded or
 * count_at_least_one, which apply the default or the limits. Positions go through dvar_pair, and
 * colours through the UI's own colour reader. Nothing is kept between calls except the state of
 * the warning sites.
 */
#include "client/hud/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/ui/colour_dvar.h"
#include "logging/log.h"
#include "util/saturate.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace hud::layout {
namespace {

constexpr std::string_view kTarget = "orvik::hud::layout";

// Refuses infinities and NaN as well as bad text, so the clamps further on always work with an
// ordered number.
std::optional<float> finite_float(std::string_view word) {
  const auto value = util::parse_float(word);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> dvar_number(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  if (auto value = finite_float(util::trim_unicode(*text))) return value;
  // One static site serves every dvar read here. The name is passed as the key so that one bad
  // dvar does not use up the reports of another.
  static logging::dedup::DedupSite site;
  logging::warn(site, name, kTarget, "hud dvar is not a number, using its default", {{"cvar", name}});
  return std::nullopt;
}

std::array<float, 2> dvar_pair(const input::DvarTable& dvars, std::string_view name, std::array<float, 2> fallback) {
  std::array<float, 2> pair = fallback;
  if (const auto text = input::cvar::get(dvars, name)) {
    const auto words = util::split_white_space(*text);
    // The size check guards the indexing for empty and one-word text. Words after the second are
    // ignored.
    const auto first = words.size() >= 2 ? finite_float(words[0]) : std::nullopt;
    const auto second = words.size() >= 2 ? finite_float(words[1]) : std::nullopt;
    // A pair is taken whole or not at all: with "12 left" the 12 is dropped too and both fallback
    // numbers are used.
    if (first && second) {
      pair = {*first, *second};
    } else {
      static logging::dedup::DedupSite site;
      logging::warn(site, name, kTarget, "hud dvar is not two numbers, using its default", {{"cvar", name}});
    }
  }
  // This runs on the fallback as well, so a caller's default of 700 would come back as 640.
  for (float& value : pair) value = std::clamp(value, 0.0f, 640.0f);
  return pair;
}

namespace {

// The number reader's value truncated toward zero and saturated, or the default untouched.
std::int32_t whole(const input::DvarTable& dvars, std::string_view name, std::int32_t fallback,
                   std::int32_t low, std::int32_t high) {
  const auto value = dvar_number(dvars, name);
  // Saturating before the clamp keeps a huge float from overflowing the integer conversion: with a
  // limit of 60000, "1e10" gives 60000. The fallback is returned without a clamp, so callers must
  // pass one that is already in range.
  return value ? std::clamp(util::saturating_int(*value), low, high) : fallback;
}

// Limits only what the dvar supplied; as in whole, the fallback is returned as it is.
float bounded(const input::DvarTable& dvars, std::string_view name, float fallback, float low, float high) {
  const auto value = dvar_number(dvars, name);
  return value ? std::clamp(*value, low, high) : fallback;
}

// "below 2 gives 1": the lower bound of these counts is 1, reached by 0 and 1 alike.
std::int32_t count_at_least_one(const input::DvarTable& dvars, std::string_view name, std::int32_t fallback,
                                std::int32_t high) {
  // Truncation comes first, so "1.9" gives 1, and "-3" is raised to 1.
  return whole(dvars, name, fallback, 1, high);
}

}  // namespace

HudLayout hud_settings(const input::DvarTable& dvars) {
  constexpr float kMaxPx = 512.0f;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const HudLayout defaults;
  HudLayout out;
  out.vote_position = dvar_pair(dvars, "cg_hudVotePosition", defaults.vote_position);
  out.say_position = dvar_pair(dvars, "cg_hudSayPosition", defaults.say_position);
  out.chat_position = dvar_pair(dvars, "cg_hudChatPosition", defaults.chat_position);
  out.intermission_chat_position =
      dvar_pair(dvars, "cg_hudChatIntermissionPosition", defaults.intermission_chat_position);
  out.chat_time_ms = whole(dvars, "cg_chatTime", defaults.chat_time_ms, 0, 60000);
  // The limits 0 to 8 are applied while the value is still signed, so "-3" becomes 0 and the cast
  // cannot wrap.
  out.chat_height = static_cast<std::uint32_t>(whole(dvars, "cg_chatHeight", 8, 0, 8));
  // Hands the message window reader the same lookup, so its dvars get the same parsing and the
  // same warnings. The lambda refers to dvars and is used only inside this call.
  const ui::DvarNumber number = [&](std::string_view name) -> std::optional<double> {
    return dvar_number(dvars, name);
  };
  for (std::uint32_t window = 0; window < out.message_windows.size(); ++window) {
    out.message_windows[window] = ui::message_window_settings(number, window);
  }
  out.damage_icon_width = bounded(dvars, "cg_hudDamageIconWidth", defaults.damage_icon_width, 0.0f, kMaxPx);
  out.damage_icon_height = bounded(dvars, "cg_hudDamageIconHeight", defaults.damage_icon_height, 0.0f, kMaxPx);
  out.damage_icon_offset = bounded(dvars, "cg_hudDamageIconOffset", defaults.damage_icon_offset, 0.0f, kMaxPx);
  // Only the lower limit matters here; the upper one is simply the largest integer, where
  // oversized numbers end up.
  out.damage_icon_time_ms = whole(dvars, "cg_hudDamageIconTime", defaults.damage_icon_time_ms, 0, kMax);
  return out;
}

scores::ScoreboardSettings scoreboard_settings(const input::DvarTable& dvars) {
  // Width and height have a lower limit only, and the largest float stands in for the missing
  // upper one.
  constexpr float kHuge = std::numeric_limits<float>::max();
  const scores::ScoreboardSettings defaults;
  scores::ScoreboardSettings out;
  out.width = bounded(dvars, "cg_scoreboardWidth", defaults.width, 0.0f, kHuge);
  out.height = bounded(dvars, "cg_scoreboardHeight", defaults.height, 0.0f, kHuge);
  out.item_height = count_at_least_one(dvars, "cg_scoreboardItemHeight", defaults.item_height, 1000);
  out.banner_height = count_at_least_one(dvars, "cg_scoreboardBannerHeight", defaults.banner_height, 100);
  out.scroll_step = count_at_least_one(dvars, "cg_scoreboardScrollStep", defaults.scroll_step, 8);
  // A switch read as a number: "0.5" and "7" turn it on, while "-1" is clamped to 0 and leaves it
  // off. Without a usable number the text is shown and the graph below is not.
  out.ping_text = bounded(dvars, "cg_scoreboardPingText", 1.0f, 0.0f, 1.0f) != 0.0f;
  out.ping_graph = bounded(dvars, "cg_scoreboardPingGraph", 0.0f, 0.0f, 1.0f) != 0.0f;
  out.ping_width = bounded(dvars, "cg_scoreboardPingWidth", defaults.ping_width, 0.0f, 1.0f);
  out.ping_height = bounded(dvars, "cg_scoreboardPingHeight", defaults.ping_height, 0.0f, 1.0f);
  out.ping_max_bars = count_at_least_one(dvars, "cg_ScoresPing_MaxBars", defaults.ping_max_bars, 10);
  out.ping_interval = count_at_least_one(dvars, "cg_ScoresPing_Interval", defaults.ping_interval, 500);
  // Colours hold several components, so they bypass the number readers and take their defaults
  // through colour_dvar.
  out.ping_high = ui::colour_dvar(dvars, "cg_ScoresPing_HighColor", defaults.ping_high);
  out.ping_medium = ui::colour_dvar(dvars, "cg_ScoresPing_MedColor", defaults.ping_medium);
  out.ping_low = ui::colour_dvar(dvars, "cg_ScoresPing_LowColor", defaults.ping_low);
  out.ping_background = ui::colour_dvar(dvars, "cg_ScoresPing_BgColor", defaults.ping_background);
  return out;
}

}  // namespace hud::layout
