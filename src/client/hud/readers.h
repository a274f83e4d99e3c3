// Typed values out of client dvars with their defaults and limits: the two team colours of the crosshair
// tints, three-number vector dvars and the frame pacing interval. Words are split at Unicode white space.
//
//   const hud::TeamColors tints = hud::team_colors(dvars);
//   if (const auto step = hud::frame_interval(dvars, uncapped)) wait_until(last + *step);
//
// Client only.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "client/input/cvar.h"

namespace hud {

using Rgba = std::array<float, 4>;

struct TeamColors {
  Rgba own{0.4f, 0.6f, 0.85f, 1.0f};
  Rgba enemy{0.75f, 0.25f, 0.25f, 1.0f};
  bool operator==(const TeamColors&) const = default;
};

// `g_TeamColor_MyTeam` and `g_TeamColor_EnemyTeam`: the first three words that are numbers, alpha 1, no
// clamp; fewer than three numbers (or no dvar) keep the default.
TeamColors team_colors(const input::DvarTable& dvars);
// The first three words, each a finite float; none otherwise.
std::optional<std::array<float, 3>> dvar_vec3(const input::DvarTable& dvars, std::string_view name);
// None (no pacing) when uncapped or when `com_maxfps` (85 when missing or no finite number; held to
// 0..1000, truncated) is 0; one second for 1; else 1000 / fps whole milliseconds, at least 1.
std::optional<std::chrono::milliseconds> frame_interval(const input::DvarTable& dvars, bool uncapped);

}  // namespace hud
