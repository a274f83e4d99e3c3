// The view kick of one shot, shared with the client (sim/weapon/kick.h).
#pragma once

#include "sim/weapon/kick.h"

namespace server::weapon {

using sim::weapon::KickRandom;
using sim::weapon::KickRanges;
using sim::weapon::kick_ranges;
using sim::weapon::view_kick;

}  // namespace server::weapon
