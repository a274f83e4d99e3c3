// Whether a segment is blocked, as the model lighting asks of the primary lights: a small service over the
// map's shared collision world, so the lighting code holds no collision world of its own. The service keeps
// nothing between calls and may be shared by any number of holders.
//
//   auto sight = render::make_sight_service(collision_world);
//   if (!render::sight_blocked(*sight, light_origin, point)) ...
#pragma once

#include <array>
#include <memory>

#include "sim/cm/map.h"

namespace render {

class SightService {
 public:
  virtual ~SightService() = default;
  virtual bool sight_blocked(const std::array<float, 3>& from, const std::array<float, 3>& to) const = 0;
};

// A line (no extents) through the whole world, against solid and the contents that stop sight (0x2001).
std::shared_ptr<const SightService> make_sight_service(std::shared_ptr<const sim::cm::CollisionWorld> world);

inline bool sight_blocked(const SightService& service, const std::array<float, 3>& from, const std::array<float, 3>& to) {
  return service.sight_blocked(from, to);
}

}  // namespace render
