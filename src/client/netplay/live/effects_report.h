// The effect layer's own members of the run statistics' "fx" object: the effects played by kind (a flesh
// hit's blood counted as "blood" besides its impact), the effect names no zone holds, the flesh hits, the
// impact log (oldest first), the measures of the effects bolted to tags, and the persistent smoke clouds with the
// quads drawn for them. The netplay's statistics put them over their defaults.
//
//   devctrl::Json fx = netplay::live::effects_report(map_effects.state);
#pragma once

#include "client/effects/state.h"
#include "devctrl/protocol.h"

namespace netplay::live {

devctrl::Json effects_report(const effects::ClientEffects& state);

}  // namespace netplay::live
