// The effects of one decoded entity event: bullet impacts chosen by weapon and surface, explosions, bounces
// and duds, named effects, effects asked for on a tag, muzzle flashes, brass, tracer rolls and knife hits.
// The client game state calls it once per event of the frame (the map's props' events too), before the
// trails, the map effects and the update:
//
//   for (const events::EntityEvent& e : frame_events) effects::handle_event(state, e, weapons);
//
// Everything it starts goes through the state's spawn helpers and is counted under its kind; a missing
// weapon, table or definition starts nothing. Main thread only.
#pragma once

#include "client/effects/mapfx.h"
#include "client/effects/state.h"
#include "client/events/events.h"
#include "sim/skel/math.h"

namespace effects {

void handle_event(ClientEffects& state, const events::EntityEvent& event, const WeaponResolver& weapons);

// The point `forward`, `right` and `up` units along the axes from the origin.
fx::Vec3 tag_point(const fx::Vec3& origin, const sim::skel::Axes& axes, float forward, float right, float up);

}  // namespace effects
