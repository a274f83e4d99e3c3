// What movement and prediction trace against: a box swept through the map and its entities, and the
// contents at a point. The entity world is the one implementation; movement code sees only this, so it
// runs the same on the server's world and on the client's predicted one.
#pragma once

#include <cstdint>

#include "sim/cm/trace.h"

namespace sim::cm {

class TraceWorld {
 public:
  // pass_entity is the mover: it, what it owns and what its owner owns are not hit (kNoEntity: nothing skipped).
  virtual Trace trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                          std::uint16_t pass_entity, std::int32_t mask) const = 0;
  virtual std::int32_t point_contents(const Vec3& point, std::uint16_t pass_entity, std::int32_t mask) const = 0;

 protected:
  ~TraceWorld() = default;
};

}  // namespace sim::cm
