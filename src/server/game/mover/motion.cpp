/*
 * Plans a timed move or spin as up to three phases: accelerate, cruise at constant speed,
 * decelerate. start_trajectory and start_spin install the first phase and leave what the later
 * ones need in MoverMotion: times, cruise endpoints, speed and destination. advance_phase builds
 * each next phase from those fields and finally puts the mover to rest. Times arrive in seconds,
 * while the phases run in whole milliseconds of level time.
 */
#include "server/game/mover/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/saturate.h"

namespace server::mover {
namespace {

using sim::world::Trajectory;
using sim::world::TrajectoryKind;

constexpr std::int32_t kMaxTime = std::numeric_limits<std::int32_t>::max();

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A phase's length, cut so that its end stays a level time: the end time is compared and evaluated in
// 32 bits, and a long move must not wrap past it.
std::int32_t fit_duration(std::int32_t start, std::int32_t ms) {
  // Widened first, since the subtraction would overflow for a negative start. With 100 ms left
  // before kMaxTime, a request for 500 becomes 100.
  const std::int64_t room = std::int64_t{kMaxTime} - start;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, std::max<std::int64_t>(room, 0)));
}

// A phase of `ms` starting now; a phase of no whole millisecond has no motion and ends at once.
Trajectory phase(TrajectoryKind kind, std::int32_t now, std::int32_t ms, const Vec3& base, const Vec3& delta) {
  Trajectory t;
  t.kind = kind;
  t.time = now;
  t.duration = fit_duration(now, ms);
  t.base = base;
  t.delta = t.duration == 0 ? Vec3{} : delta;
  return t;
}

// A linear phase that covers `distance` in `ms`.
Trajectory linear_over(std::int32_t now, std::int32_t ms, const Vec3& base, const Vec3& distance) {
  const std::int32_t fitted = fit_duration(now, ms);
  // Dividing by the fitted time, not the requested one, still covers the whole distance when the
  // phase is cut: 100 units in 500 ms is 200 units per second.
  const float per_second = fitted == 0 ? 0.0f : 1000.0f / static_cast<float>(fitted);
  return phase(TrajectoryKind::LinearStop, now, fitted, base, scale(distance, per_second));
}

Vec3 at_end(const Trajectory& t) {
  return sim::world::evaluate_trajectory(t, static_cast<std::int32_t>(std::int64_t{t.time} + t.duration));
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

// A time too long for 32 bits stops at the limit instead of wrapping.
std::int32_t seconds_to_ms(float seconds) { return util::saturating_int(static_cast<double>(seconds) * 1000.0); }

// Messages number the parameters from the total onward: with index 1, a bad total is parameter 2,
// accel 3 and decel 4. An absent accel or decel counts as zero.
std::expected<MoveTimes, std::string> check_move_times(float total, std::optional<float> accel,
                                                       std::optional<float> decel, std::size_t index) {
  const auto fail = [](std::size_t n, std::string_view text) {
    return std::unexpected(fmt::format("parameter {}: {}", n, text));
  };
  // A NaN fails as a time out of range would: it would give a phase of 0 ms and a division by it.
  if (!(total > 0.0f)) return fail(index + 1, "total time must be positive");
  if (!finite(total)) return fail(index + 1, "value must be finite");
  const float a = accel.value_or(0.0f);
  if (!(a >= 0.0f)) return fail(index + 2, "accel time must be nonnegative");
  if (!finite(a)) return fail(index + 2, "value must be finite");
  const float d = decel.value_or(0.0f);
  if (!(d >= 0.0f)) return fail(index + 3, "decel time must be nonnegative");
  if (!finite(d)) return fail(index + 3, "value must be finite");
  float t = std::max(total, 0.001f);
  if (a + d > t) {
    // Rounding can lift the sum just above a total it should equal, so the total is stretched by
    // about half a millionth before the move is refused. A real excess, such as 0.5 plus 0.6
    // against 1, still fails.
    t *= 1.00000047683716f;
    if (a + d > t) return std::unexpected(std::string("accel time plus decel time is greater than total time"));
  }
  return MoveTimes{t, a, d};
}

bool is_moving(const Trajectory& trajectory) { return trajectory.kind != TrajectoryKind::Stationary; }

Vec3 start_trajectory(MoverMotion& m, const Vec3& target, const MoveTimes& times, const Vec3& current,
                      std::int32_t now) {
  // Must be read before the trajectory is overwritten: a mover under way continues from where it
  // is at this moment, and `current` counts only for one at rest.
  Vec3 pos = is_moving(m.trajectory) ? sim::world::evaluate_trajectory(m.trajectory, now) : current;
  if (times.accel != 0.0f || times.decel != 0.0f) {
    const Vec3 to = sub(target, pos);
    const float dist = length(to);
    const Vec3 dir = dist == 0.0f ? Vec3{} : scale(to, 1.0f / dist);
    const float cruise = times.total - times.accel - times.decel;
    // The ramps average half the cruise speed. For 90 units with total 4, accel 1 and decel 1,
    // this gives 180 / 6 = 30: 15 units speeding up, 60 cruising and 15 slowing down.
    const float speed = 2.0f * dist / (2.0f * times.total - times.accel - times.decel);
    const Vec3 velocity = scale(dir, speed);
    m.speed = speed;
    m.cruise_time = cruise;
    m.decel_time = times.decel;
    if (times.accel != 0.0f) {
      m.trajectory = phase(TrajectoryKind::Accelerate, now, seconds_to_ms(times.accel), pos, velocity);
      // Taken from the phase as built in whole milliseconds, so the cruise begins where the
      // acceleration really ends.
      m.cruise_start = at_end(m.trajectory);
    } else {
      m.cruise_start = pos;
      const std::int32_t cruise_ms = seconds_to_ms(cruise);
      // Without acceleration the move opens with the cruise, or directly with the slowdown when
      // decel fills the whole time.
      m.trajectory = cruise != 0.0f
                         ? linear_over(now, cruise_ms, pos, scale(velocity, cruise))
                         : phase(TrajectoryKind::Decelerate, now, seconds_to_ms(times.decel), pos, velocity);
    }
    m.cruise_end = add(m.cruise_start, scale(velocity, cruise));
    m.destination = target;
  } else {
    m.trajectory = linear_over(now, seconds_to_ms(times.total), pos, sub(target, pos));
    m.cruise_time = times.total;
    // Cleared because advance_phase would otherwise add a slowdown left over from an earlier move.
    m.decel_time = 0.0f;
    m.destination = target;
  }
  pos = sim::world::evaluate_trajectory(m.trajectory, now);
  return pos;
}

// Unlike a move, a spin is given its velocity, and the destination follows from it. At 90 degrees
// per second with total 4, accel 1 and decel 1, it turns 45 + 180 + 45 = 270 degrees.
Vec3 start_spin(MoverMotion& m, const Vec3& velocity, const MoveTimes& times, const Vec3& current, std::int32_t now) {
  const Vec3 pos = is_moving(m.trajectory) ? sim::world::evaluate_trajectory(m.trajectory, now) : current;
  const float cruise = times.total - times.accel - times.decel;
  if (times.accel != 0.0f || times.decel != 0.0f) {
    m.speed = length(velocity);
    if (times.accel != 0.0f) {
      m.trajectory = phase(TrajectoryKind::Accelerate, now, seconds_to_ms(times.accel), pos, velocity);
      m.cruise_start = at_end(m.trajectory);
    } else {
      m.cruise_start = pos;
      m.trajectory = cruise != 0.0f
                         ? phase(TrajectoryKind::LinearStop, now, seconds_to_ms(cruise), pos, velocity)
                         : phase(TrajectoryKind::Decelerate, now, seconds_to_ms(times.decel), pos, velocity);
    }
    m.cruise_time = cruise;
    m.decel_time = times.decel;
    m.cruise_end = add(m.cruise_start, scale(velocity, cruise));
    // A scratch slowdown finds the resting angles; starting it at time 0 keeps fit_duration from
    // shortening it late in a level.
    m.destination = times.decel != 0.0f
                        ? at_end(phase(TrajectoryKind::Decelerate, 0, seconds_to_ms(times.decel), m.cruise_end, velocity))
                        : m.cruise_end;
  } else {
    m.trajectory = phase(TrajectoryKind::LinearStop, now, seconds_to_ms(times.total), pos, velocity);
    m.cruise_time = times.total;
    m.decel_time = 0.0f;
    m.destination = at_end(m.trajectory);
  }
  return sim::world::evaluate_trajectory(m.trajectory, now);
}

// Returns true once the mover rests. It does not test whether the current phase is over, so the
// caller must; the next phase starts at `now`, even if that is late.
bool advance_phase(MoverMotion& m, std::int32_t now) {
  Trajectory& t = m.trajectory;
  const std::int32_t cruise_ms = seconds_to_ms(m.cruise_time);
  // A cruise of under one millisecond is skipped, which is why the slowdown below also accepts a
  // mover that was accelerating.
  if (t.kind == TrajectoryKind::Accelerate && cruise_ms >= 1) {
    // The velocity is worked out again from the endpoints, so rounding the time to milliseconds
    // does not move the end of the cruise.
    t = linear_over(now, cruise_ms, m.cruise_start, sub(m.cruise_end, m.cruise_start));
    return false;
  }
  if ((t.kind == TrajectoryKind::LinearStop || t.kind == TrajectoryKind::Accelerate) && m.decel_time > 0.0f) {
    const Vec3 to = sub(m.destination, m.cruise_end);
    const float dist = length(to);
    const Vec3 velocity = dist == 0.0f ? Vec3{} : scale(to, m.speed / dist);
    t = phase(TrajectoryKind::Decelerate, now, seconds_to_ms(m.decel_time), m.cruise_end, velocity);
    return false;
  }
  // A falling mover has no planned destination and stops where it is; the others snap to theirs,
  // which drops any rounding error from the phases.
  const Vec3 rest = t.kind == TrajectoryKind::Gravity ? sim::world::evaluate_trajectory(t, now) : m.destination;
  t = sim::world::stationary_trajectory(rest);
  t.time = now;
  return true;
}

std::int64_t time_left(const MoverMotion& m, std::int32_t now) {
  const Trajectory& t = m.trajectory;
  if (!is_moving(t)) return 0;
  // Counts the phases still to come as well: 400 ms into a 1000 ms acceleration, with 2000 of
  // cruise and 1000 of decel, 3600 remain.
  std::int64_t left = std::int64_t{t.time} + t.duration - now;
  const std::int64_t cruise_ms = seconds_to_ms(m.cruise_time);
  const std::int64_t decel_ms = m.decel_time > 0.0f ? seconds_to_ms(m.decel_time) : 0;
  if (t.kind == TrajectoryKind::Accelerate) {
    if (cruise_ms >= 1) left += cruise_ms;
    left += decel_ms;
  } else if (t.kind == TrajectoryKind::LinearStop) {
    left += decel_ms;
  }
  // A phase whose time is up rests on the next step: it still has that step to go.
  return std::max<std::int64_t>(left, 1);
}

Vec3 wrap_rest_angles(const Vec3& a) {
  // Angles 0 and 2 are centred on zero, so 270 becomes -90 and 180 becomes -180, while angle 1 is
  // brought to the 0 to 360 range, so -90 becomes 270.
  const auto centred = [](float x) { return x - 360.0f * std::floor(x / 360.0f + 0.5f); };
  return {centred(a[0]), a[1] - 360.0f * std::floor(a[1] / 360.0f), centred(a[2])};
}

}  // namespace server::mover
