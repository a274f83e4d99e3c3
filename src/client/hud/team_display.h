// The team display settings the scoreboard and the HUD's team displays show: each team's icon, name and
// colour, the local player's row colour and the scoreboard layout, refreshed from their dvars once a frame
// before anything is drawn.
//
//   hud::scores::TeamDisplaySettings teams;
//   ui::read_team_dvars(teams, dvars);
#pragma once

#include "client/hud/scoreboard.h"
#include "client/hud/scoreboard_settings.h"
#include "client/input/cvar.h"

namespace hud::scores {

struct TeamDisplaySettings {
  TeamDisplay teams;
  ScoreboardSettings layout;
};

}  // namespace hud::scores

namespace ui {

// Icons and names are replaced on every call (a missing dvar gives an empty text); a colour changes only
// when its dvar holds at least three numbers.
void read_team_dvars(hud::scores::TeamDisplaySettings& settings, const input::DvarTable& dvars);

}  // namespace ui
