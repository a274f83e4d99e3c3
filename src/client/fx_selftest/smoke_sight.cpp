/*
 * Steps through the spheres once, projecting each centre onto the unit direction of the line and
 * testing its distance from the line there.
 */
#include "client/fx_selftest/smoke_sight.h"

#include <cmath>

namespace fx_selftest {

using fx::operator+;
using fx::operator-;
using fx::operator*;

float sight_visibility(std::span<const SmokeSphere> spheres, const fx::Vec3& start, const fx::Vec3& end) {
  const fx::Vec3 line = end - start;
  const float length = std::sqrt(fx::dot(line, line));
  // Written negated so that a NaN length also returns 1, and placed before the division so that a
  // zero length never reaches it.
  if (!(length >= kShortSight)) return 1;
  const fx::Vec3 direction = line * (1 / length);
  float visibility = 1;
  for (const SmokeSphere& sphere : spheres) {
    const fx::Vec3 to_centre = sphere.centre - start;
    const float t = fx::dot(to_centre, direction);
    if (t < 0 || t > length) continue;
    const fx::Vec3 across = to_centre - direction * t;
    if (fx::dot(across, across) < sphere.radius * sphere.radius) visibility *= sphere.transmittance;
  }
  return visibility;
}

}  // namespace fx_selftest
