// Trigger volumes: whether a box touches a trigger, by the trigger's shape: a cylinder ("trigger_radius"),
// a disk without height ("trigger_disk"), or its own box or brush model for every other kind.
//
//   if (trigger::touches_box(server, mins, maxs, t)) ...
#pragma once

#include <cstdint>

#include "server/server.h"

namespace server::trigger {

bool touches_box(const Server& server, const Vec3& mins, const Vec3& maxs, std::uint16_t trigger);

}  // namespace server::trigger
