#include "server/game/angles.h"

namespace server::game {

orient::Vec3 compose_angles(const orient::Vec3& a, const std::optional<orient::Vec3>& b) {
  if (!b) return a;
  const auto [axes_b, axes_a] = orient::axes_from_angles(*b, a);
  return orient::relative_angles(orient::compose(axes_b, axes_a));
}

}  // namespace server::game
