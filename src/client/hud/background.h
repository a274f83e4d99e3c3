// The HUD's background layer, painted each frame before the menus: the night-vision goggles, the weapon's
// scope overlay with its black surround, the crosshair, the chat lines, the vote prompt and the script
// elements without the foreground flag. Its report (night vision drawn, the crosshair's colour and growth)
// feeds the HUD statistics.
//
//   const hud::HudDrawReport report = hud::draw_night_vision(ui, ctx, shell.hud_view, lookups);
//   hud::stats::add_draw_report(shell.hud_view.stats, report, shell.hud_view);
#pragma once

#include "client/hud/frame.h"
#include "client/hud/view.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace hud {

// Nothing, and an empty report, before the first snapshot. The crosshair is left out while a menu blocks the
// game view; the chat, the vote and the elements are not.
HudDrawReport draw_night_vision(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view,
                                const ui::HudLookups& lookups);

}  // namespace hud
