/*
 * Advances one entity's scripted origin and angles to the current level time, pushing players on
 * the way. run_mover claims the frame's step, evaluates both trajectories, hands the differences
 * to push, and then either delays the motion by a frame or settles the new pose and deals with
 * phases that have ended. Notifications go out only after the entity is updated and relinked, and
 * the entity is looked up again after the push and after the first notification.
 */
#include "server/game/mover/run.h"

#include <algorithm>
#include <cstdint>

#include "server/game/mover/motion.h"
#include "server/game/mover/push.h"
#include "util/check.h"

namespace server::mover {
namespace {

using sim::world::evaluate_trajectory;
using sim::world::TrajectoryKind;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Adds in 64 bits and stops at INT32_MAX, so delaying a motion late in the clock's range cannot
// wrap its start time.
std::int32_t shifted(std::int32_t time, std::int32_t by) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{time} + by, INT32_MAX));
}

bool due(const sim::world::Trajectory& t, std::int32_t now) { return now >= std::int64_t{t.time} + t.duration; }

void relink(Server& server, std::uint16_t n) {
  if (server.game) game::link_entity(server.level, *server.game, n);
}

}  // namespace

bool take_frame_step(Server& server, std::uint16_t n) {
  GameEntity& e = server.level.entities[n];
  if (e.motion_frame == server.level.frame_number) return false;
  e.motion_frame = server.level.frame_number;
  return true;
}

void run_mover(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t n) {
  Server& server = ctx.server;
  // A linked entity leaves before the frame stamp is set, so its step for this frame is still
  // unclaimed.
  if (!game::entity_in_use(server, n) || server.level.entities[n].link) return;
  if (!take_frame_step(server, n)) return;
  if (server.level.entities[n].corpse) {
    hooks.run_physics(ctx, n);
    return;
  }
  GameEntity& e = server.level.entities[n];
  const bool moves = is_moving(e.pos_motion.trajectory);
  const bool turns = is_moving(e.angle_motion.trajectory);
  if (!moves && !turns) return;
  const std::int32_t now = server.level.level_time;
  // A part that is not moving keeps its present value, which makes its share of the push zero.
  const Vec3 origin = moves ? evaluate_trajectory(e.pos_motion.trajectory, now) : e.origin;
  const Vec3 angles = turns ? evaluate_trajectory(e.angle_motion.trajectory, now) : e.angles;
  // One sine trajectory is enough to make the whole push crush, even if the other part moves in
  // another way.
  const bool sine = e.pos_motion.trajectory.kind == TrajectoryKind::Sine ||
                    e.angle_motion.trajectory.kind == TrajectoryKind::Sine;
  const PushResult pushed = push(ctx, n, {.move = sub(origin, e.origin), .turn = sub(angles, e.angles), .sine = sine});
  ORVIK_CHECK(game::entity_in_use(server, n), "a mover was freed by its own push");
  GameEntity& m = server.level.entities[n];
  if (pushed.blocked) {
    // The move stands still for the frame and resumes from there; its end comes a frame later.
    const std::int32_t frame = server.level.frame_duration;
    // Moving the start later makes the same clock time fall earlier in the motion. With 50 ms
    // frames, a move started at 0 and blocked at 1000 now starts at 50 and stands where it was at
    // 950.
    m.pos_motion.trajectory.time = shifted(m.pos_motion.trajectory.time, frame);
    m.angle_motion.trajectory.time = shifted(m.angle_motion.trajectory.time, frame);
    if (moves) m.origin = evaluate_trajectory(m.pos_motion.trajectory, now);
    if (turns) m.angles = evaluate_trajectory(m.angle_motion.trajectory, now);
    relink(server, n);
    return;
  }
  // push added differences to the old values; assigning the evaluated ones keeps rounding from
  // building up over frames.
  m.origin = origin;
  m.angles = angles;
  relink(server, n);
  if (moves && due(m.pos_motion.trajectory, now)) {
    const bool rests = advance_phase(m.pos_motion, now);
    // The phase change may alter the position for now, as when a motion that overran its end snaps
    // to its destination.
    m.origin = evaluate_trajectory(m.pos_motion.trajectory, now);
    relink(server, n);
    if (rests) game::notify(ctx, n, "movedone", {});
  }
  // The entity is checked again once "movedone" has gone out, before the turn is handled.
  if (!game::entity_in_use(server, n)) return;
  GameEntity& r = server.level.entities[n];
  // is_moving is asked afresh, since the flag in turns dates from before the push and the
  // notification.
  if (turns && is_moving(r.angle_motion.trajectory) && due(r.angle_motion.trajectory, now)) {
    const bool rests = advance_phase(r.angle_motion, now);
    r.angles = evaluate_trajectory(r.angle_motion.trajectory, now);
    if (rests) {
      r.angles = wrap_rest_angles(r.angles);
      // The wrapped angles also go into the trajectory's base, so the resting trajectory and the
      // entity agree.
      r.angle_motion.trajectory.base = r.angles;
      relink(server, n);
      game::notify(ctx, n, "rotatedone", {});
    } else {
      relink(server, n);
    }
  }
}

}  // namespace server::mover
