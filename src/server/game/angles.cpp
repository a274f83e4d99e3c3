/*
 * Turns both sets of angles into axis frames, composes them and reads the resulting frame back as
 * angles.
 */
#include "server/game/angles.h"

namespace server::game {

sim::orient::Vec3 compose_angles(const sim::orient::Vec3& a, const std::optional<sim::orient::Vec3>& b) {
  if (!b) return a;
  const auto [axes_b, axes_a] = sim::orient::axes_from_angles(*b, a);
  return sim::orient::relative_angles(sim::orient::compose(axes_b, axes_a));
}

}  // namespace server::game
