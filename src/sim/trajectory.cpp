/*
 * Computes where a moving entity is, and how fast it goes, directly from a start time, a duration,
 * a base and a delta. Both evaluators first turn away the zero-length kinds that divide by their
 * duration, then reduce the times to seconds in one shared helper and choose a formula by kind. No
 * state is kept between calls, so times may be asked for in any order, before the start included.
 */
#include "sim/trajectory.h"

#include <cmath>

#include "util/sin_cos.h"

namespace sim::world {
namespace {

constexpr float kPi = 3.14159265f;

// Game times wrap modulo 2^32, as the network's differences do.
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, so the subtraction runs unsigned: from 2147483148 to -2147483148
  // gives 1000.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

float seconds(std::int32_t milliseconds) { return static_cast<float>(milliseconds) * 0.001f; }

struct Terms {
  float dt;          // seconds since the start
  float dt_clamped;  // the same, up to the end
  float length;      // the duration in seconds
  float speed;
  Vec3 dir;
  bool is_running;  // before the end
};

Terms terms(const Trajectory& tr, std::int32_t t) {
  Terms out;
  // The subtraction stays in integers because a float holds every millisecond exactly only up to
  // 2^24, about 4.7 hours.
  out.dt = seconds(wrapping_sub(t, tr.time));
  const std::int32_t end = wrapping_add(tr.time, tr.duration);
  // Before or after the end by the wrapped difference, so that a move across the wrap runs on.
  out.is_running = wrapping_sub(t, end) < 0;
  // Only the end is clamped. Before the start this is negative, which LinearStop cuts off itself.
  out.dt_clamped = seconds(wrapping_sub(out.is_running ? t : end, tr.time));
  out.length = seconds(tr.duration);
  out.speed = length(tr.delta);
  // A zero delta would divide 0 by 0 and carry NaN into the position.
  out.dir = out.speed != 0 ? Vec3{tr.delta[0] / out.speed, tr.delta[1] / out.speed, tr.delta[2] / out.speed} : Vec3{};
  return out;
}

// The swing's angle, 2π × the part of the period gone by.
float sine_angle(const Trajectory& tr, std::int32_t t) {
  const float phase = static_cast<float>(wrapping_sub(t, tr.time)) / static_cast<float>(tr.duration);
  return 2.0f * (phase * kPi);
}

// The kinds that divide by their duration have no motion when it is 0.
bool is_degenerate(const Trajectory& tr) {
  return tr.duration == 0 && (tr.kind == TrajectoryKind::Sine || tr.kind == TrajectoryKind::Accelerate ||
                              tr.kind == TrajectoryKind::Decelerate);
}

}  // namespace

Trajectory stationary_trajectory(const Vec3& position) {
  Trajectory tr;
  tr.base = position;
  return tr;
}

Vec3 evaluate_trajectory(const Trajectory& tr, std::int32_t t) {
  if (is_degenerate(tr)) return tr.base;
  const Terms k = terms(tr, t);
  switch (tr.kind) {
    case TrajectoryKind::Stationary:
    case TrajectoryKind::Frozen:
      return tr.base;
    case TrajectoryKind::Linear:
      return add_scaled(tr.base, k.dt, tr.delta);
    case TrajectoryKind::LinearStop:
      return add_scaled(tr.base, std::max(k.dt_clamped, 0.0f), tr.delta);
    case TrajectoryKind::Sine: {
      const float s = util::sin_to_float(sine_angle(tr, t));
      return add_scaled(tr.base, s, tr.delta);
    }
    case TrajectoryKind::Gravity: {
      Vec3 at = add_scaled(tr.base, k.dt, tr.delta);
      at[2] -= kTrajectoryGravity * 0.5f * k.dt * k.dt;
      return at;
    }
    case TrajectoryKind::Accelerate:
      // speed / length is the constant acceleration: 111.8 units per second over 2 s covers 0.5 ×
      // 55.9 = 27.95 units along dir in the first second.
      return add_scaled(tr.base, k.speed / k.length * 0.5f * k.dt_clamped * k.dt_clamped, k.dir);
    case TrajectoryKind::Decelerate:
      return add_scaled(add_scaled(tr.base, k.dt_clamped, tr.delta),
                        k.speed / k.length * -0.5f * k.dt_clamped * k.dt_clamped, k.dir);
  }
  // Reached by a kind byte that matches no case.
  return tr.base;
}

Vec3 evaluate_trajectory_delta(const Trajectory& tr, std::int32_t t) {
  if (is_degenerate(tr)) return {};
  const Terms k = terms(tr, t);
  switch (tr.kind) {
    case TrajectoryKind::Stationary:
    case TrajectoryKind::Frozen:
      return {};
    case TrajectoryKind::Linear:
      return tr.delta;
    case TrajectoryKind::LinearStop:
      return k.is_running ? tr.delta : Vec3{};
    case TrajectoryKind::Sine: {
      const float c = util::cos_to_float(sine_angle(tr, t));
      // The derivative of the swing: an amplitude of 100 with a period of 4 s peaks at about 157
      // units per second.
      return scale(tr.delta, c * (2.0f * kPi / k.length));
    }
    case TrajectoryKind::Gravity: {
      Vec3 v = tr.delta;
      v[2] -= kTrajectoryGravity * k.dt;
      return v;
    }
    case TrajectoryKind::Accelerate:
      // From the end on, dt_clamped equals length, so the result stays at the full delta.
      return scale(k.dir, k.dt_clamped * (k.speed / k.length));
    case TrajectoryKind::Decelerate:
      return add_scaled(tr.delta, k.dt_clamped * (-k.speed / k.length), k.dir);
  }
  return {};
}

}  // namespace sim::world
