// The mover commands: scripted moves and turns of script brush models, models, origins and lights.
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "server/game/entity.h"
#include "server/game/mover/motion.h"
#include "sim/orient/orient.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"
#include "sim/skel/math.h"
#include "sim/trajectory.h"
#include "util/decimal.h"

namespace server::script::entity {
namespace {

using sim::world::TrajectoryKind;

// Takes the zero-based argument index and reports it from 1, so index 0 reads as parameter 1.
std::unexpected<std::string> not_finite(std::size_t index) {
  return std::unexpected(fmt::format("parameter {}: value must be finite", index + 1));
}

// A missing or wrongly typed argument passes through with its own error, since the finite test
// runs only on a value that was read.
Param<float> finite_float(const BuiltinCall& call, std::size_t index) {
  const auto v = param_float(call, index);
  if (v && !std::isfinite(*v)) return not_finite(index);
  return v;
}

// One bad component refuses the whole vector. An infinite or NaN coordinate would otherwise be
// carried into the entity's trajectory and origin.
Param<Vec3> finite_vector(const BuiltinCall& call, std::size_t index) {
  const auto v = param_vector(call, index);
  if (!v) return fail(v);
  if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return not_finite(index);
  return Vec3{v->x, v->y, v->z};
}

// The time argument and its optional accel and decel after it.
Param<mover::MoveTimes> move_times(const BuiltinCall& call, std::size_t index) {
  // The total is read without the finite check because check_move_times judges it: a NaN total is
  // refused there as not positive.
  const auto total = param_float(call, index);
  if (!total) return fail(total);
  // An omitted time stays empty instead of becoming 0, so check_move_times can tell an absent
  // argument from a given one.
  std::optional<float> accel;
  std::optional<float> decel;
  // With the total at index 1, as the callers here have it, a third argument is the accel and a
  // fourth is the decel. The decel is positional and so cannot be given without an accel.
  if (call.args.size() > index + 1) {
    const auto a = param_float(call, index + 1);
    if (!a) return fail(a);
    accel = *a;
  }
  if (call.args.size() > index + 2) {
    const auto d = param_float(call, index + 2);
    if (!d) return fail(d);
    decel = *d;
  }
  // The index goes along so that refusals name the right argument: total 2, accel 3 and decel 4
  // when the index is 1.
  return mover::check_move_times(*total, accel, decel, index);
}

// Must run after the new origin or angles are stored, because it passes just the entity number and
// the link has to pick up the pose from the entity. Without a game attached it does nothing.
void relink(Server& server, std::uint16_t n) {
  if (server.game) game::link_entity(server.level, *server.game, n);
}

// The caller must have checked the entity and its arguments already, as nothing is refused from
// here on. start_trajectory fills the motion in place and returns the origin to store.
gsc::HostResult start_move(Server& server, std::uint16_t n, const Vec3& target, const mover::MoveTimes& times) {
  GameEntity& e = server.level.entities[n];
  e.origin = mover::start_trajectory(e.pos_motion, target, times, e.origin, server.level.level_time);
  relink(server, n);
  return gsc::Value();
}

// Works like start_move on the separate angle motion, so an entity can move and turn at the same
// time.
gsc::HostResult start_turn(Server& server, std::uint16_t n, const Vec3& target, const mover::MoveTimes& times) {
  GameEntity& e = server.level.entities[n];
  e.angles = mover::start_trajectory(e.angle_motion, target, times, e.angles, server.level.level_time);
  relink(server, n);
  return gsc::Value();
}

// Self, distance and times are all checked before anything is written, so a refused command leaves
// the entity and any move in progress alone.
gsc::HostResult move_along(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                           int axis) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  const auto distance = finite_float(call, 0);
  if (!distance) return fail(distance);
  const auto times = move_times(call, 1);
  if (!times) return fail(times);
  // The distance counts from where the entity is now, not from the end of a move in progress: at x
  // = 30 on the way to 100, a distance of 50 gives the target 80.
  Vec3 target = host.server.level.entities[*n].origin;
  target[axis] += *distance;
  return start_move(host.server, *n, target, *times);
}

gsc::HostResult rotate_about(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                             int axis) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  const auto angle = finite_float(call, 0);
  if (!angle) return fail(angle);
  const auto times = move_times(call, 1);
  if (!times) return fail(times);
  // The angle is added without wrapping, so its size and sign survive: 350 plus 720 gives the
  // target 1070. rotateto, by contrast, reduces the turn to the short way.
  Vec3 target = host.server.level.entities[*n].angles;
  target[axis] += *angle;
  return start_turn(host.server, *n, target, *times);
}

// Turns the entity at once about one of its own axes: 0 forward (roll), 1 left (pitch), 2 up (yaw).
gsc::HostResult dev_add_angle(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                              int about) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  if (call.args.size() != 1) return std::unexpected(std::string("mover_add_rotate: expect exactly one parameter."));
  const auto angle = finite_float(call, 0);
  if (!angle) return fail(angle);
  GameEntity& e = host.server.level.entities[*n];
  sim::orient::Axes axes = sim::orient::axes_from_angles(e.angles);
  std::array<Vec3*, 3> rows = {&axes.forward, &axes.left, &axes.up};
  // The two axes other than the turning one are taken in cyclic order, which fixes the sense of
  // the turn. For up (2) they are forward and left, for forward (0) left and up, and for left (1)
  // up and forward.
  Vec3& s = *rows[(about + 1) % 3];
  Vec3& q = *rows[(about + 2) % 3];
  const auto [sn, cs] = sim::skel::sin_cos_deg(*angle);
  // Both formulas need the axes as they were before the turn. Without the copies, q would be
  // computed from an s already turned. At 90 degrees s becomes the old q and q becomes the negated
  // old s.
  const Vec3 s0 = s;
  const Vec3 q0 = q;
  for (int i = 0; i < 3; ++i) {
    s[i] = s0[i] * cs + q0[i] * sn;
    q[i] = q0[i] * cs - s0[i] * sn;
  }
  e.angles = sim::orient::relative_angles(axes);
  // Replacing the trajectory would lose its time, so the old time is saved and put back. The
  // stationary trajectory ends any turn that was under way.
  const std::int32_t start = e.angle_motion.trajectory.time;
  e.angle_motion.trajectory = sim::world::stationary_trajectory(e.angles);
  e.angle_motion.trajectory.time = start;
  relink(host.server, *n);
  return gsc::Value();
}

}  // namespace

// Every command here passes through this gate before reading its arguments. The kind and in-use
// tests must come before the classname is read, so that an unused slot is never looked into. On
// success it hands back the same number.
Param<std::uint16_t> mover_self(const Server& server, std::uint16_t self, std::uint8_t kind) {
  if (kind != 0 || !game::entity_in_use(server, self)) return std::unexpected(std::string("not an entity"));
  const std::string& name = server.level.entities[self].classname;
  if (name != "script_brushmodel" && name != "script_model" && name != "script_origin" && name != "light") {
    return std::unexpected(
        fmt::format("entity {} is not a script_brushmodel, script_model, script_origin, or light", self));
  }
  return self;
}

// The point is an absolute position, unlike the distance of movex, movey and movez. When several
// arguments are bad, the first in order decides the message.
gsc::HostResult moveto(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  const auto point = finite_vector(call, 0);
  if (!point) return fail(point);
  const auto times = move_times(call, 1);
  if (!times) return fail(times);
  return start_move(host.server, *n, *point, *times);
}

gsc::HostResult movex(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return move_along(host, self, kind, call, 0);
}
gsc::HostResult movey(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return move_along(host, self, kind, call, 1);
}
gsc::HostResult movez(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  return move_along(host, self, kind, call, 2);
}

gsc::HostResult movegravity(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  // Read without finite_vector so that the refusal can quote the three components.
  const auto v = param_vector(call, 0);
  if (!v) return fail(v);
  if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) {
    return std::unexpected(fmt::format("invalid velocity parameter in movegravity command: {} {} {}",
                                       util::shortest_decimal(v->x), util::shortest_decimal(v->y),
                                       util::shortest_decimal(v->z)));
  }
  // Only finiteness is required of the time. Zero or less is not refused as it is for the other
  // moves, but ends up as a duration of 0.
  const auto time = finite_float(call, 1);
  if (!time) return fail(time);
  Server& server = host.server;
  GameEntity& e = server.level.entities[*n];
  const std::int32_t now = server.level.level_time;
  sim::world::Trajectory& t = e.pos_motion.trajectory;
  t.kind = TrajectoryKind::Gravity;
  t.time = now;
  // The upper limit keeps time plus duration within 32 bits: at level time 2147483000 the longest
  // duration is 647 ms. The clamp works in 64 bits, before the narrowing cast.
  t.duration = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(mover::seconds_to_ms(*time), 0, std::int64_t{INT32_MAX} - now));
  // The base must be taken before the origin is overwritten two steps below, since the throw is
  // evaluated from it.
  t.base = e.origin;
  t.delta = {v->x, v->y, v->z};
  e.origin = sim::world::evaluate_trajectory(t, now);
  relink(server, *n);
  return gsc::Value();
}

gsc::HostResult rotateto(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  const auto angles = finite_vector(call, 0);
  if (!angles) return fail(angles);
  const auto times = move_times(call, 1);
  if (!times) return fail(times);
  const Vec3& current = host.server.level.entities[*n].angles;
  Vec3 target{};
  for (int i = 0; i < 3; ++i) {
    // The short way round: the turn lands within (-180, 180] of where it starts.
    const float turns = ((*angles)[i] - current[i]) * 0.0027777778f;
    // From 350 to 10 the difference is -340, which becomes 20, and the target is 370 and not 10,
    // so the turn runs on upwards. From 0 to 200 it becomes 200, then -160. Exactly 180 is kept
    // positive.
    float d = (turns - std::floor(turns)) * 360.0f;
    if (d > 180.0f) d -= 360.0f;
    target[i] = current[i] + d;
  }
  return start_turn(host.server, *n, target, *times);
}

// Here the index is a position in the angles: 0 pitch, 1 yaw, 2 roll. dev_add_angle numbers its
// axes differently.
gsc::HostResult rotatepitch(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  return rotate_about(host, self, kind, call, 0);
}
gsc::HostResult rotateyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return rotate_about(host, self, kind, call, 1);
}
gsc::HostResult rotateroll(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return rotate_about(host, self, kind, call, 2);
}

gsc::HostResult rotatevelocity(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                               const BuiltinCall& call) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  const auto velocity = finite_vector(call, 0);
  if (!velocity) return fail(velocity);
  const auto times = move_times(call, 1);
  if (!times) return fail(times);
  GameEntity& e = host.server.level.entities[*n];
  // start_spin is given a velocity where a turn gets a target angle, so no end angle is worked out
  // here.
  e.angles = mover::start_spin(e.angle_motion, *velocity, *times, e.angles, host.server.level.level_time);
  relink(host.server, *n);
  return gsc::Value();
}

gsc::HostResult vibrate(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                        const BuiltinCall& call) {
  const auto n = mover_self(host.server, self, kind);
  if (!n) return fail(n);
  // The count is checked before any argument is read, so a short call gets this message and not
  // one about a missing parameter. The newline is part of the text.
  if (call.args.size() != 4) return std::unexpected(std::string("illegal call to vibrate()\n"));
  const auto direction = finite_vector(call, 0);
  if (!direction) return fail(direction);
  const auto amplitude = finite_float(call, 1);
  if (!amplitude) return fail(amplitude);
  const auto period = finite_float(call, 2);
  if (!period) return fail(period);
  const auto time = finite_float(call, 3);
  if (!time) return fail(time);
  Vec3 d = *direction;
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Scales the direction to the amplitude: (3, 0, 4) with amplitude 10 has length 5 and becomes
  // (6, 0, 8). A zero direction stays zero instead of dividing by zero.
  for (float& c : d) c = length == 0.0f ? 0.0f : c / length * *amplitude;
  GameEntity& e = host.server.level.entities[*n];
  const sim::skel::Axes axes = sim::skel::angle_vectors(e.angles);
  const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const std::int32_t now = host.server.level.level_time;
  // The trajectory's time is set ahead of now by the whole vibration time. The sum is made in 64
  // bits and capped, so a very long time cannot overflow.
  const auto start = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{now} + mover::seconds_to_ms(*time), INT32_MAX));
  sim::world::Trajectory& t = e.angle_motion.trajectory;
  e.angle_motion.destination = e.angles;
  t.kind = TrajectoryKind::Sine;
  t.time = start;
  // The duration holds the period of the swing, not its total length. It is limited so that time
  // plus duration still fits in 32 bits.
  t.duration = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(mover::seconds_to_ms(*period), 0, std::int64_t{INT32_MAX} - start));
  t.base = e.angles;
  // The part of the push along the entity's forward axis becomes pitch and the part along its
  // right axis becomes roll; yaw is never shaken. Facing along x with zero angles, a push of (5,
  // 0, 0) gives a pitch swing of 5 and no roll. The angles themselves are unchanged here, so no
  // relink follows.
  t.delta = {dot(axes.forward, d), 0.0f, dot(axes.right, d)};
  return gsc::Value();
}

// The numbers passed by these three are axes of dev_add_angle, left 1, up 2 and forward 0, and not
// positions in the angles. They act at once and take no time argument.
gsc::HostResult devaddpitch(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  return dev_add_angle(host, self, kind, call, 1);
}
gsc::HostResult devaddyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return dev_add_angle(host, self, kind, call, 2);
}
gsc::HostResult devaddroll(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return dev_add_angle(host, self, kind, call, 0);
}

}  // namespace server::script::entity
