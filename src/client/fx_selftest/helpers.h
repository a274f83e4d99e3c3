// Two small helpers of the effects self-test that its checks share: handing a frame's entity events to the
// effect layer while counting the effects that wait for their carrier's tag, and the report lines of decal
// materials no zone resolved. Only the client uses them.
//
//   const std::size_t bolted = fx_selftest::handle_events(state, frame_events, weapons);
//   fx_selftest::decal_lines(effect_name, decals->list, lines);   // "fx/blood: decal ,blood_splat"
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/effect.h"
#include "client/effects/event_effects.h"
#include "client/effects/mapfx.h"
#include "client/effects/state.h"

namespace fx_selftest {

// Runs `effects::handle_event` on each event in order; gives how many were effects played on a tag (the
// one kind the layer keeps, with its effect and tag names, until the carrying entity is drawn).
std::size_t handle_events(effects::ClientEffects& state, std::span<const events::EntityEvent> events,
                          const effects::WeaponResolver& weapons);

// One line "<label>: decal <name>" per decal material that names a material no zone resolved (its name
// kept behind a leading comma); "?" stands for a material without a name. Empty slots are not reported:
// a decal pair often leaves its second material out.
void decal_lines(std::string_view label, std::span<const assets::zone::DecalMaterials> decals, std::vector<std::string>& lines);

}  // namespace fx_selftest
