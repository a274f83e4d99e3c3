// Two observations of the client-HUD stage made while the listen server's bots stand still: the night
// vision goggles (overlay, d-pad icon, the switch to the night channel on the first frame, their removal,
// and nightVisionDisableEffects), and a shell shock that the respawn must end. Both share one frame: bots
// idle, the player observed before and after, the impacts seen noted, bot play restored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/control/look.h"
#include "harness/control/session.h"

namespace harness::client_hud {

// Leaves night_vision_off.png, night_vision_still.png and night_vision.png in the session's folder.
util::Result<void> night_vision(control::ControlSession& session, std::vector<std::string>& notes,
                                std::string_view label, control::LookDriver& keys);
// With nightVisionDisableEffects 1 and the goggles on: no night vision and the naked channel.
util::Result<void> night_vision_effects_off(control::ControlSession& session);
util::Result<void> shock_ends_at_spawn(control::ControlSession& session, std::vector<std::string>& notes,
                                       std::string_view label, control::LookDriver& keys);

}  // namespace harness::client_hud
