// The foreground pass of the in-game HUD, once per client frame after the menus have painted: the
// foreground script elements, the connection-interrupted notice, the damage overlay, the hit directions,
// the "following" notice, a spectator's follow hints and the scoreboard. It keeps no state; its report feeds
// the HUD's statistics.
//
//   const hud::HudDrawReport report = hud::draw_frame(ui, ctx, shell.hud_view, shell.teams, settings, scroll_line);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/hud/scoreboard.h"
#include "client/hud/view.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace hud {

struct HudDrawReport {
  std::vector<std::uint64_t> shown_elements{};  // indices into the view's element list
  std::uint32_t crosshair_present = 0;
  std::array<float, 3> crosshair_colour{};
  float crosshair_growth = 0;
  std::uint8_t night_vision_drawn = 0;
};

struct FollowHint {
  std::string_view key;                         // a localization key
  std::span<const std::string_view> commands;  // whose bound key the hint names, best first
};

// Bit 3: next and previous player; bit 4: stop following.
std::vector<FollowHint> follow_hints(std::uint8_t follow_flags);

// Whether the scoreboard shows this frame: held open by the scores command, or at intermission unless the
// end-of-game menu is open.
bool scoreboard_shown(const ui::UiState& ui, const HudView& view);

// The scoreboard draws with the shell's team display, the frame's settings and the shell's scroll line.
HudDrawReport draw_frame(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view,
                         const scores::TeamDisplay& teams, const scores::ScoreboardSettings& settings,
                         std::uint32_t scroll_line);

}  // namespace hud
