/*
 * Looks dvars up as text on each call and parses them into colours, vectors and a frame interval.
 * Text that cannot be used leads to a default or to none, with no message.
 */
#include "client/hud/readers.h"

#include <algorithm>
#include <cmath>

#include "util/decimal.h"
#include "util/utf8.h"

namespace hud {
namespace {

constexpr float kDefaultMaxFps = 85.0f;

Rgba team_color(const input::DvarTable& dvars, std::string_view name, const Rgba& fallback) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return fallback;
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  std::size_t count = 0;
  for (const std::string_view word : util::split_white_space(*text)) {
    const auto value = util::parse_float(word);
    if (!value) continue;  // a word that is no number is passed over
    // "0.2 x 0.4 0.6 9" gives 0.2, 0.4, 0.6: returning at the third number leaves alpha at 1 and
    // keeps `count` inside the array.
    color[count++] = *value;
    if (count == 3) return color;
  }
  // Two numbers or fewer give the whole fallback, never a mix of read and default channels.
  return fallback;
}

}  // namespace

TeamColors team_colors(const input::DvarTable& dvars) {
  const TeamColors defaults;
  return {team_color(dvars, "g_TeamColor_MyTeam", defaults.own),
          team_color(dvars, "g_TeamColor_EnemyTeam", defaults.enemy)};
}

std::optional<std::array<float, 3>> dvar_vec3(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  const auto words = util::split_white_space(*text);
  // Words after the third are ignored, but a bad word among the first three is not skipped as it
  // is for team colours.
  if (words.size() < 3) return std::nullopt;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto value = util::parse_float(words[i]);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    out[i] = *value;
  }
  return out;
}

std::optional<std::chrono::milliseconds> frame_interval(const input::DvarTable& dvars, bool uncapped) {
  if (uncapped) return std::nullopt;
  float fps = kDefaultMaxFps;
  if (const auto text = input::cvar::get(dvars, "com_maxfps")) {
    if (const auto value = util::parse_float(util::trim_unicode(*text)); value && std::isfinite(*value)) fps = *value;
  }
  // Clamped before the cast so that a huge value fits the integer. Negative values and fractions
  // such as 0.9 end as 0, which means no pacing.
  const auto whole = static_cast<std::int64_t>(std::trunc(std::clamp(fps, 0.0f, 1000.0f)));
  if (whole == 0) return std::nullopt;
  if (whole == 1) return std::chrono::milliseconds(1000);
  // Integer division rounds down: 85 gives 11 ms and 1000 gives 1 ms.
  return std::chrono::milliseconds(std::max<std::int64_t>(1, 1000 / whole));
}

}  // namespace hud
