// The HUD's weapon panel items: the ammo counter, the weapon icon and name with their backgrounds, the
// reload hint, the offhand grenades, the clip and reserve texts, the ammo number and the health bar, the
// action slots with their background, the frame around the compass map and the local voice icon. Each
// draws at once through the context's 2D drawer, with its own rule for the item colour's alpha; the only
// state they keep is the blink, trail and night-vision fields of the HUD state.
//
//   ownerdraw::ammo_counter(ctx, hud);              // id 117
//   ownerdraw::action_slot(ctx, hud, id - 166);     // ids 166 to 169
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <cstdint>

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

// Shots left in the clip as a row of icons, the spent ones grey, the rest blinking red while the clip is low.
void ammo_counter(const OwnerDrawContext& ctx, hudstate::HudState& hud);

// The weapon icon, widened to the left for wide icons (118).
void weapon_icon(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The weapon's name for 1.8 s after a change, right-aligned (81), and the background behind it (82).
void weapon_name(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void weapon_name_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The panel backgrounds: ammo (116), ammo warning (6), action slots (165).
void ammo_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void ammo_warning_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void action_slots_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The pulsing reload, no-ammo or low-ammo hint (120).
void reload_hint(const OwnerDrawContext& ctx, const hudstate::HudState& hud);

// Icon, count or name of the frag (103, 105, 107) or secondary (104, 106, 108) grenade slot.
void offhand(const OwnerDrawContext& ctx, const hudstate::HudState& hud, std::uint32_t id);

// The clip and reserve numbers (5), the weapon's extra number (119) and the health bar with its trail (79).
void ammo_text(const OwnerDrawContext& ctx, hudstate::HudState& hud);
void ammo_number(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void health_bar(const OwnerDrawContext& ctx, hudstate::HudState& hud);

// One D-pad action slot, 0 to 3: its icon and count, or the night-vision icon.
void action_slot(const OwnerDrawContext& ctx, hudstate::HudState& hud, std::uint32_t slot);
// A border around the compass map, fitted to the map's aspect; nothing for a map whose extent is zero or
// not finite.
void map_frame(const OwnerDrawContext& ctx, bool map_present, const hudstate::Vec2& map_extent);
// The local player's voice icon.
void voice_icon(const ui::UiState& paint, ui::DrawContext& ui2d, const ui::PixelRect& rect, const ui::Rgba& colour);

}  // namespace ownerdraw
