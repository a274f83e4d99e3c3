// The compass and full-map items of the HUD menus: the pictures (the compass background and heading tape,
// the map image on the compass with its radar line, the full map with its radar tiles, the location
// marker) and the marks on them (the player arrow, enemy pings and firing marks, team-mates, killstreak
// vehicles, objectives). All draw nothing while the HUD state has no usable map. The marks keep the counts
// the driver reads in the HUD state; the objectives also record what they drew on the compass.
//
//   ownerdraw::compass_map(ctx, hud);                          // id 159
//   ownerdraw::enemy_pings(ctx, hud, /*full_map=*/false);      // id 170
//   ownerdraw::objective_marks(ctx, hud, false, objectives);   // id 152
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <span>

#include "client/hud/view.h"
#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

// The player's own arrow: at the compass centre (150) or where he stands on the full map (183), unclamped.
void player_arrow(const OwnerDrawContext& ctx, const hudstate::HudState& hud, bool full_map);

// Enemies (170, 188): radar pings fading over `compassRadarPingFadeTime`, or live positions under
// `g_compassShowEnemies`, and firing marks; keeps the firing statistics.
void enemy_pings(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool full_map);
// Team-mates (158, 185): arrows turned to their facing, and firing marks.
void friendly_pings(const OwnerDrawContext& ctx, const hudstate::HudState& hud, bool full_map);
// Helicopters (155) or planes (156) in the air, the enemies' busy icons first.
void vehicle_marks(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool planes);
// Objectives on the compass (152) or the full map (182), faded by distance and held to the edge; the
// current one gets cross lines. Only the compass records `objective_draws`.
void objective_marks(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool full_map,
                     std::span<const ::hud::ObjectiveView> objectives);

// The compass background (151) and the heading tape (145, 146), which shows the half turn of a repeating
// image centred on the view direction.
void compass_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
void compass_heading_tape(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The full map (181) with the radar line's column of tiles while the radar runs, and the marker of the
// location being chosen on it (186).
void full_map(const OwnerDrawContext& ctx, hudstate::HudState& hud);
void map_pick(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The map image on the compass (159), turned with the view and cut to the compass, with the radar line.
void compass_map(const OwnerDrawContext& ctx, hudstate::HudState& hud);

}  // namespace ownerdraw
