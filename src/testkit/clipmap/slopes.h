// A scene for what looks for a floor to stand on: flat ground with its top at z = 0, 512 units square
// around the origin, and over it a stack of ramps 45 degrees steep and half a unit thick (boxes cut by two
// parallel planes), 10 units apart: above x = 32 the first is met at z = 32, the next at 42, and so on.
//
//   sim::world::World world = sim::world::new_world(testkit::slopes_over_ground(1).shared()).value();
#pragma once

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

inline constexpr float kSlopeThickness = 0.5f;
inline constexpr float kSlopeSpacing = 10;

ClipMapBuilder slopes_over_ground(int ramps);

}  // namespace testkit
