// Numbers out of the HUD layout dvars, whose text the player may set to anything. Each reader trims or
// splits the text at Unicode white space and parses 32-bit floats; a dvar that holds no usable number is
// warned about through the call site's deduplication, keyed by the dvar's name, so a bad value read every
// frame is reported on its 1st, 2nd, 4th, 8th … reading. The callers apply their own defaults and limits.
//
//   const float height = hud::layout::dvar_number(dvars, "cg_chatHeight").value_or(8.0f);
//   const auto [x, y] = hud::layout::dvar_pair(dvars, "cg_hudSayPosition", {5.0f, 204.0f});
//
// hud_settings and scoreboard_settings turn those dvars into the HUD's and the scoreboard's layout records,
// defaults filled in and every value held inside its bounds, so that the drawers never see a missing or
// absurd one. Both run again whenever the dvars may have changed; over an empty table they give the
// defaults.
//
// Client only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/hud/scoreboard_settings.h"
#include "client/input/cvar.h"
#include "client/ui/message_window.h"

namespace hud::layout {

// Positions and sizes in the units of the 640 x 480 virtual screen.
struct HudLayout {
  std::array<ui::MessageWindowSettings, 4> message_windows{};
  std::array<float, 2> vote_position{5.0f, 220.0f};
  std::array<float, 2> say_position{5.0f, 180.0f};
  std::array<float, 2> chat_position{5.0f, 204.0f};
  std::array<float, 2> intermission_chat_position{5.0f, 110.0f};
  std::uint32_t chat_height = 8;  // lines, 0..8
  float damage_icon_width = 128.0f;   // 0..512
  float damage_icon_height = 64.0f;   // 0..512
  std::int32_t chat_time_ms = 12000;  // 0..60000
  float damage_icon_offset = 128.0f;  // 0..512
  std::int32_t damage_icon_time_ms = 2000;  // 0 or more
  bool operator==(const HudLayout&) const = default;
};

HudLayout hud_settings(const input::DvarTable& dvars);
scores::ScoreboardSettings scoreboard_settings(const input::DvarTable& dvars);

// The trimmed text as a finite float; none for a missing dvar (silently) or another text (with a warning).
std::optional<float> dvar_number(const input::DvarTable& dvars, std::string_view name);
// The first two words as finite floats, else the default (warned about unless the dvar is missing); either
// way each is then held to 0..640.
std::array<float, 2> dvar_pair(const input::DvarTable& dvars, std::string_view name, std::array<float, 2> fallback);

}  // namespace hud::layout
