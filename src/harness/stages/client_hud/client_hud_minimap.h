// The minimap's objective icons: a current objective near the player and an active one far away are put
// on the listen server, and the HUD's report of how it drew them (distance, the minimap's range, icon
// size, alpha, clipping to the rim and the current one's lines) must match the stock compass settings.
#pragma once

#include <string>
#include <vector>

#include "harness/control/session.h"

namespace harness::client_hud {

inline constexpr double kCurrentObjectiveOffset = 625;
inline constexpr double kActiveObjectiveOffset = 4000;
inline constexpr std::string_view kObjectiveIcon = "compass_objpoint_airstrike_friendly";

// One reading of hud.report.objective_draws judged with the compass size: none when it holds, else why not.
std::optional<std::string> objective_draws_problem(const control::Json& draws, double compass_size);

util::Result<void> minimap_objectives(control::ControlSession& session, std::vector<std::string>& notes);

}  // namespace harness::client_hud
