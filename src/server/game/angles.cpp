#include "server/game/angles.h"

namespace server::game {

orient::Vec3 compose_angles(const orient::Vec3& a, const std::optional<orient::Vec3>& b) {
  if (!b) return a;
  return orient::relative_angles(orient::compose(orient::axes_from_angles(*b), orient::axes_from_angles(a)));
}

}  // namespace server::game
