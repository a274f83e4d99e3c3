// The crosshair checks' target placement: a live bot of the wanted side is put near the controlled player
// on the listen server and the look driver steers the player's view onto it while a HUD expectation is
// awaited, at three distances in turn; and the check that with cg_crosshairEnemyColor 0 the crosshair held
// over an enemy stays white.
#pragma once

#include <array>
#include <string_view>

#include "harness/control/look.h"
#include "harness/control/session.h"

namespace harness::client_hud {

// The distances, in units, at which a bot is placed for one try each.
inline constexpr std::array<int, 3> kAimDistances = {200, 150, 250};

// Success on the first try whose expectation held within 25 s; else the three tries' notes joined by "; ".
util::Result<void> find_player_to_aim(control::ControlSession& session, control::LookDriver& look, bool enemy,
                                      const control::Json& expectation, std::string_view what);

// cg_crosshairEnemyColor 0 taken (up to 15 s), the crosshair held on an enemy past 60 due frames, a capture
// "crosshair_enemy_white", and every one of those frames white.
util::Result<void> crosshair_enemy_colour_off(control::ControlSession& session, control::LookDriver& look);

// The distances, in units, at which a killer bot is placed for one try each.
inline constexpr std::array<int, 3> kKillcamDistances = {120, 160, 200};

// A bot of the other team kills the player at close range, and the kill-cam that follows must draw the
// "you" marker over the viewer's body; three distances are tried.
util::Result<void> killcam(control::ControlSession& session);

}  // namespace harness::client_hud
