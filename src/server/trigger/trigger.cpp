#include "server/trigger/trigger.h"

namespace server::trigger {

bool touches_box(const Server& server, const Vec3& mn, const Vec3& mx, std::uint16_t n) {
  if (n >= server.level.entities.size() || !server.level.entities[n].in_use()) return false;
  const GameEntity& e = server.level.entities[n];
  const float cx = (mn[0] + mx[0]) * 0.5f;
  const float cy = (mn[1] + mx[1]) * 0.5f;
  const float r = e.maxs[0];
  const float dx = cx - e.origin[0];
  const float dy = cy - e.origin[1];
  const float d2 = dx * dx + dy * dy;
  if (e.classname == "trigger_radius") {
    const float reach = r + mx[0] - cx;
    return mx[2] > e.origin[2] && e.origin[2] + e.maxs[2] > mn[2] && reach * reach > d2;
  }
  if (e.classname == "trigger_disk") {
    const float reach = r + mx[0] - cx - 64.0f;
    return reach * reach >= d2;
  }
  if (!server.game || !server.game->has_world()) return false;
  // A box at rest against the trigger's own shape is in it when the two overlap; the shape is the box the
  // trigger was linked with, its brush model's bounds for a brush trigger.
  Vec3 lo = e.mins;
  Vec3 hi = e.maxs;
  if (e.shape.tag == 1) {
    if (const auto model = server.game->inline_model(e.shape.model_index)) {
      lo = model->mins;
      hi = model->maxs;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (mx[axis] <= e.origin[axis] + lo[axis] || mn[axis] >= e.origin[axis] + hi[axis]) return false;
  }
  return true;
}

}  // namespace server::trigger
