// Laser beams for the tests: a beam from a start along a unit direction, its end `length` away.
#pragma once

#include "client/look/beams.h"

namespace look::testing {

inline LaserBeam beam(float length, bool hit = false, sim::Vec3 start = {}, sim::Vec3 direction = {1, 0, 0}) {
  return LaserBeam{.start = start,
              .end = sim::add_scaled(start, length, direction),
              .direction = direction,
              .length = length,
              .alpha = 255,
              .hit = hit};
}

}  // namespace look::testing
