/*
 * Runs one step of one entity: a due free ends it, a missile, helicopter or mover goes to its
 * hook, and an item thinks and then falls by a swept box. The order of the checks matters, since
 * the first that applies decides the path.
 */
#include "server/game/entity_run.h"

#include "sim/trajectory.h"

namespace server::game {

EntityRunHooks& no_entity_run_hooks() {
  static EntityRunHooks hooks;
  return hooks;
}

void run_entity(GameContext& ctx, EntityRunHooks& hooks, std::uint16_t n) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!entity_in_use(server, n)) return;
  const std::int32_t now = level.level_time;
  if (const auto free_at = level.entities[n].free_time; free_at && now >= *free_at) {
    free_entity(level, *server.game, n);
    return;
  }
  if (level.entities[n].missile) {
    hooks.run_missile(ctx, n);
    return;
  }
  if (level.entities[n].kind != EntityKind::Item) {
    if (level.entities[n].is_helicopter) {
      hooks.vehicle_think(ctx, n);
    } else {
      hooks.run_mover(ctx, n);
    }
    return;
  }
  hooks.item_think(ctx, n);
  // The hook may have freed the item, so this is asked again before a reference is taken.
  if (!entity_in_use(server, n)) return;
  GameEntity& item = level.entities[n];
  sim::world::Trajectory& fall = item.pos_motion.trajectory;
  if (fall.kind != sim::world::TrajectoryKind::Gravity || !server.game->has_world()) return;
  const Vec3 target = sim::world::evaluate_trajectory(fall, now);
  const WorldTrace trace = server.game->sweep_box(item.origin, target, item.mins, item.maxs, n, kItemFallMask);
  if (trace.fraction < 1.0f) {
    // A fall from z = 100 toward 60 stopped at fraction 0.5 leaves the item at 80. The stationary
    // trajectory set next ends the fall for later frames.
    for (int axis = 0; axis < 3; ++axis) item.origin[axis] += (target[axis] - item.origin[axis]) * trace.fraction;
    fall = sim::world::stationary_trajectory(item.origin);
    // Only a floor holds a dropped item; one that strikes a wall or a ceiling first is removed.
    if (trace.normal[2] <= 0.0f) {
      free_entity(level, *server.game, n);
      return;
    }
  } else {
    item.origin = target;
  }
  link_entity(level, *server.game, n);
}

}  // namespace server::game
