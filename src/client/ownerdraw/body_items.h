// The HUD items that show the player's body: the health background with its red warning pulse, the sprint
// meter and its background, the stance icon with the prone-blocked message, and the blinking no-ammo
// message. Each draws at once through the context's 2D drawer; the pulse start and the no-ammo message
// are the only HUD state they write.
//
//   ownerdraw::health_background(ctx, hud);   // id 98
//   ownerdraw::stance(ctx, hud);              // id 20
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

// The item material in the item colour at the health fade, and over it a red pulse that repeats every
// 500 ms below a third of full health, every second above, while hurt and alive (98).
void health_background(const OwnerDrawContext& ctx, hudstate::HudState& hud);
// The full-screen overlay that beats while health is low, at its fader's level (112); steps the fader.
void low_health_overlay(const OwnerDrawContext& ctx, hudstate::HudState& hud);
// The sprint left as a bar cut from the right, orange when nearly empty to white when full (114), and its
// background (115).
void sprint_meter(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void sprint_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The stance icon and, for 1.5 s after a refused prone, a message that flashes three times (20).
void stance(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The no-ammo or no-grenade message for 1.8 s after its event, its alpha a 600 ms sawtooth (113).
void no_ammo_message(const OwnerDrawContext& ctx, hudstate::HudState& hud);

}  // namespace ownerdraw
