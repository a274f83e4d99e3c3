// Bolted effects in the tests: tag records with some slots placed, and bolted entries.
#pragma once

#include <initializer_list>
#include <utility>

#include "client/effects/bolted.h"

namespace effects::testing {

// A placement at `origin` with the world's axes.
inline fx::FxPlacement at(const fx::Vec3& origin) { return {origin, fx::kWorldAxes}; }

// A record with the given slots placed at the given origins; the other slots are absent.
inline TagRecord tags(std::initializer_list<std::pair<std::uint8_t, fx::Vec3>> placed) {
  TagRecord record;
  for (const auto& [slot, origin] : placed) record.slots[slot] = {1, at(origin)};
  return record;
}

inline BoltedEffect bolted(fx::Handle effect, std::uint16_t entity, std::uint8_t slot = kFlashTag) {
  return {effect, entity, slot};
}

}  // namespace effects::testing
