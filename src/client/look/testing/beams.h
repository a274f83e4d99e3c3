// Laser beams for the tests: a beam from a start along a unit direction, its end `length` away.
#pragma once

#include "client/look/beam_light.h"

namespace look::testing {

inline Beam beam(float length, bool marked = false, sim::Vec3 start = {}, sim::Vec3 direction = {1, 0, 0}) {
  return Beam{.start = start,
              .end = sim::add_scaled(start, length, direction),
              .direction = direction,
              .length = length,
              .alpha = 255,
              .marked = marked};
}

}  // namespace look::testing
