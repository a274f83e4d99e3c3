// The HUD's voice items: the microphone level meter of the voice settings menu (265), drawn whether or not
// a game runs, and the players who are talking, a speaker icon and the name, on the HUD (193 to 196,
// filtered by `cg_drawTalk`) and in menus (267 to 270, unfiltered).
//
//   ownerdraw::record_meter(ctx, hud);
//   ownerdraw::talker(ctx, hud, id - 193, true);
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <cstddef>

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

// Averages the latest peak into the shown level and draws a white frame with the level as a fill inside
// it, 2 units in from the frame; the item's colour and material are not used.
void record_meter(const OwnerDrawContext& ctx, hudstate::HudState& hud);

// The talker of that list slot, if the slot holds one and the filter lets him through.
void talker(const OwnerDrawContext& ctx, hudstate::HudState& hud, std::size_t index, bool filtered);

}  // namespace ownerdraw
