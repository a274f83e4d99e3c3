/*
 * Flies a helicopter one fixed step at a time, toward its goal or around it in a hover, and
 * reports what it reached as events. fly() picks the target point and fly_toward() does the
 * motion: it plans the braking, limits the change of velocity, moves the position, turns the yaw
 * and then tilts the body. The order matters, since the yaw choice needs this step's braking and
 * speed, and the tilt needs the smoothed acceleration and the new yaw. A flight that stops at its
 * goal ends by switching the state to hover, which later steps carry on.
 */
#include "server/game/vehicle/flight.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "server/game/random.h"
#include "sim/skel/math.h"

namespace server::heli {
namespace {

constexpr float kDt = kStep;

float length2(float x, float y) { return std::sqrt(x * x + y * y); }
float length3(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// x moved toward `target` by at most `step`.
float move_toward(float x, float target, float step) {
  if (x < target) return std::min(x + step, target);
  return std::max(x - step, target);
}

float sign_of(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// Scales v to `limit` when it is longer.
void limit_length(Vec3& v, float limit) {
  const float length = length3(v);
  if (length > limit) {
    const float k = limit / length;
    for (float& c : v) c *= k;
  }
}

// Limits for one turn_toward call, in degrees and seconds.
struct TurnLimits {
  float max_rate;
  float accel;
  float decel;
  float stop_scale;  // the stopping angle's factor
};

// One angle's motion toward a target at a rate that speeds up to its limit and slows down in time to stop
// there (scaled by `stop_scale`).
void turn_toward(float& angle, float& rate, float target, const TurnLimits& limits) {
  // Wrapped, so the turn takes the shorter way: from 350 to 10 is +20 degrees.
  const float error = wrap_angle(target - angle);
  const float r = rate;
  if (r == 0.0f && error == 0.0f) return;
  float aimed = 0.0f;
  float change = 0.0f;
  // Still turning away from the target, so it turns round with full acceleration whatever the
  // distance.
  if (r * error < 0.0f) {
    aimed = limits.max_rate;
    change = limits.accel * kDt;
  } else {
    // The angle needed to stop is the rate squared over twice the deceleration: 30 degrees a
    // second at a deceleration of 45 needs 10 degrees. A stop_scale below 1 makes the braking
    // start too late, and the angle swings past its target.
    const float stopping = 0.5f * std::fabs(r) * std::fabs(r) / limits.decel * limits.stop_scale;
    if (std::fabs(error) > stopping) {
      aimed = limits.max_rate;
      change = limits.accel * kDt;
    } else {
      aimed = 0.0f;
      change = limits.decel * kDt;
    }
  }
  // Close and slow enough to end within this step, so it lands on the target exactly. Otherwise it
  // would keep swinging around it by tiny amounts.
  if (std::fabs(r) < change && std::fabs(error) < std::fabs(r) * kDt) {
    angle = wrap_angle(target);
    rate = 0.0f;
    return;
  }
  rate = move_toward(r, sign_of(error) * aimed, change);
  angle = wrap_angle(angle + kDt * rate);
}

float yaw_of(float x, float y) { return sim::skel::vector_yaw({x, y, 0.0f}); }

}  // namespace

std::string_view event_name(FlightEvent event) {
  switch (event) {
    case FlightEvent::Goal: return "goal";
    case FlightEvent::NearGoal: return "near_goal";
    case FlightEvent::GoalYaw: return "goal_yaw";
  }
  return "goal";
}

// Result from -180 up to but not including 180, so 190 gives -170.
float wrap_angle(float degrees) {
  const float turns = degrees / 360.0f;
  return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

void fly(VehicleState& state, Vec3& position, LevelState& random, FlightEvents& events) {
  if (state.flight_mode == FlightMode::Idle) return;
  if (state.flight_mode == FlightMode::ToGoal) {
    fly_toward(state, position, state.goal_position, events);
    return;
  }
  Vec3 target;
  for (int i = 0; i < 3; ++i) target[i] = state.goal_position[i] + state.hover_offset[i];
  fly_toward(state, position, target, events);
  const float radius = state.hover_radius;
  const float quarter = 0.25f * radius;
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) d2 += (target[i] - position[i]) * (target[i] - position[i]);
  // Once closer to the drifting point than a quarter of the radius, a new point is chosen. It
  // starts from minus half the old offset, so the drift tends to cross back over the goal. With
  // radius 0 the test cannot pass and the offset stays.
  if (quarter * quarter > d2) {
    for (float& c : state.hover_offset) c = -0.5f * c + (2.0f * game::random_float(random) - 1.0f) * radius;
  }
}

void fly_toward(VehicleState& s, Vec3& position, const Vec3& target, FlightEvents& events) {
  const bool hovering = s.flight_mode == FlightMode::Hover;
  const Vec3 delta = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
  const float d2 = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
  float d = 0.0f;
  bool braking = false;

  // Exactly on the target there is no direction to fly in. Velocity and angles are then left
  // alone, and only the arrival checks below run, with d at 0.
  if (d2 > 0.0f) {
    d = std::sqrt(d2);
    const float flat = length2(delta[0], delta[1]);
    const float v = s.current_speed;
    const Vec3 vel = s.velocity;

    // Braking plan: h is the part of this step spent braking.
    float h = kDt;
    if (hovering || s.stop_at_goal) {
      const float v_next = move_toward(v, s.speed, s.accel * kDt);
      if (v > 0.0f) {
        // The distance to stop is the speed squared over twice the deceleration: speed 100 at a
        // deceleration of 50 needs 100 units. Braking starts in the step that would leave no more
        // than that.
        const float stopping = 0.5f * v_next * (v_next / s.decel);
        if (d - v_next * kDt <= stopping) {
          braking = true;
          // The step first coasts until the stopping distance is reached and brakes for the rest.
          // With 2 units to spare at speed 100 it coasts 0.02 seconds, and h is the step less
          // that.
          if (d > stopping) h = std::clamp(kDt - (d - stopping) / v, 0.0f, kDt);
        }
      }
      s.arrival = braking;
    } else {
      // Without a stop there is no braking plan, and the stored arrival flag decides.
      braking = s.arrival;
    }

    // A negative hover acceleration counts as none: the speed holds.
    const float hover_accel = s.hover_accel > 0.0f ? s.hover_accel : 0.0f;
    const float a = hovering ? hover_accel : s.accel;
    // A hover brakes with half the acceleration it speeds up with.
    const float b = hovering ? 0.5f * hover_accel : s.decel;
    const float top = hovering ? s.hover_speed : s.speed;
    float wanted = 0.0f;
    float limit = 0.0f;
    if (braking) {
      // The floor of 0 lets the speed reach exactly zero, which the stop at the goal waits for.
      wanted = std::max(v - h * b, 0.0f);
      limit = b;
    } else {
      wanted = move_toward(v, top, h * a);
      limit = a;
    }

    // The wish is a velocity straight at the target; the change is what separates the present
    // velocity from it.
    Vec3 dir;
    for (int i = 0; i < 3; ++i) dir[i] = delta[i] / d;
    Vec3 change;
    for (int i = 0; i < 3; ++i) change[i] = wanted * dir[i] - vel[i];

    // Turning without slowing: the part of the change that would brake along the travel is dropped.
    const float w = length2(vel[0], vel[1]);
    if (!braking && v <= s.speed) {
      // Applies only when the wish still points forward but the change would slow the travel. With
      // velocity (10, 0) a change of (-2, 3) becomes (0, 3): the turn stays and the loss of speed
      // goes.
      const float along_wish = wanted * dir[0] * vel[0] + wanted * dir[1] * vel[1];
      const float along_change = change[0] * vel[0] + change[1] * vel[1];
      if (along_wish > 0.0f && along_change < 0.0f && w != 0.0f) {
        const float ux = vel[0] / w;
        const float uy = vel[1] / w;
        const float along = change[0] * ux + change[1] * uy;
        change[0] -= along * ux;
        change[1] -= along * uy;
      }
    }
    // The change may not exceed what the acceleration allows in the part h of the step.
    limit_length(change, h * limit);

    // Nearer than one unit the horizontal corrections are left out, which also keeps the division
    // by flat from blowing up.
    if (!hovering && flat >= 1.0f) {
      const float nx = vel[0] + change[0];
      const float ny = vel[1] + change[1];
      const float n = length2(nx, ny);
      if (s.stop_at_goal && n > 0.0f) {
        // The speed to lose in this step so that the flight comes to rest just at the goal: at 100
        // with 500 units left, a deceleration of 10. If the change so far alters the horizontal
        // speed by less, the new velocity keeps its direction and is cut to w - slow.
        const float slow = w * w / (2.0f * flat) * kDt;
        if (slow > std::fabs(n - w)) {
          const float k = (w - slow) / n;
          change[0] = nx * k - vel[0];
          change[1] = ny * k - vel[1];
        }
      } else if (w > 0.0f) {
        const float cross = std::fabs(vel[1] * delta[0] - vel[0] * delta[1]);
        if (cross > flat) {
          const float forward = (vel[0] * delta[0] + vel[1] * delta[1]) / w;
          const float lateral = cross / w;
          // Radius of the circle that starts along the present travel and passes through the goal.
          // With the goal 300 ahead and 100 to the side it is (90000 + 10000) / 200 = 500.
          const float radius = (forward * forward + lateral * lateral) / (2.0f * lateral);
          // The curve would need more sideways acceleration than the limit, so the helicopter
          // would circle the goal without reaching it. It loses speed along its travel until the
          // curve fits, faster with a higher turning_ability.
          if (radius > 1.0f && w * w > limit * radius) {
            const float centripetal = w * w / radius;
            const float f = std::isnan(w) ? centripetal : std::min(centripetal, w);
            const float k = s.stop_at_goal ? 1.0f : s.turning_ability;
            const float scale = f * k / w * kDt;
            change[0] -= vel[0] * scale;
            change[1] -= vel[1] * scale;
          }
        }
      }
    }

    // Vertical settling: do not overshoot the goal's height.
    if (!hovering && delta[2] != 0.0f && std::fabs(vel[2]) >= 0.001f && std::fabs(change[2]) >= 0.001f &&
        delta[2] * vel[2] > 0.0f && vel[2] * change[2] < 0.0f) {
      // At the present change, q / change[2] is the time until the climb or descent stops, and r
      // the time to the goal's height when slowing evenly to a halt there. If the first is longer,
      // q2 replaces the change with the one that stops at that height, bounded by three times the
      // acceleration.
      const float q = -kDt * vel[2];
      const float r = delta[2] / (0.5f * vel[2]);
      if (q / change[2] > r) {
        const float q2 = q / r;
        if (q2 * q2 > change[2] * change[2]) {
          const float bound = 3.0f * s.accel * kDt;
          change[2] = std::max(-bound, std::min(q2, bound));
        }
      }
    }

    Vec3 next;
    for (int i = 0; i < 3; ++i) next[i] = vel[i] + change[i];
    s.velocity = next;
    s.current_speed = length3(next);

    // Moves halfway to this step's change each time, so the tilt that follows from it does not
    // jerk.
    for (int i = 0; i < 3; ++i) s.smoothed_accel[i] = s.smoothed_accel[i] + (change[i] - s.smoothed_accel[i]) * 0.5f;
    if (!s.stop_at_goal) limit_length(s.smoothed_accel, h * limit);

    // The coasting part runs at the old velocity, the rest at the mean of old and new, which is
    // exact for an even change.
    if (h < kDt) {
      for (int i = 0; i < 3; ++i) position[i] += vel[i] * (kDt - h);
    }
    for (int i = 0; i < 3; ++i) position[i] += (vel[i] + next[i]) * 0.5f * h;

    // Yaw target.
    float& yaw = s.angles[1];
    // The yaw to turn to, by priority: the look-at direction, the goal yaw once it is due, the
    // target yaw, then the present yaw in a hover or the direction of the goal in flight.
    std::optional<float> aim;
    if (s.has_look_at) {
      aim = yaw_of(s.look_at[0], s.look_at[1]);
    } else if ((hovering || braking) && s.goal_yaw) {
      const float turn_speed = s.yaw_speed;
      const float turn_accel = s.yaw_accel;
      const float gap = std::fabs(wrap_angle(*s.goal_yaw - yaw));
      const float t_stop = s.current_speed / s.decel;
      // Time to turn to the goal yaw, set against the time to stop. Speed 60 at acceleration 30
      // takes 4 seconds up and down and covers 120 degrees; a gap of 180 adds 60 / 60 = 1 second.
      // The goal yaw is taken once the turn needs at least as long as the stop, so the two end
      // together.
      float t_turn = 2.0f * turn_speed / turn_accel;
      const float ramp = turn_speed * turn_speed / turn_accel;
      if (gap > ramp && 2.0f * turn_speed / turn_accel < t_stop) t_turn += (gap - ramp) / turn_speed;
      if (t_turn >= t_stop) aim = *s.goal_yaw;
    }
    if (!aim) {
      if (s.target_yaw) {
        aim = *s.target_yaw;
      } else if (hovering) {
        aim = yaw;
      } else {
        aim = yaw_of(delta[0], delta[1]);
      }
    }

    // Yaw motion.
    if (*aim != s.last_yaw_target) {
      // A new target starts with the full turning acceleration again.
      s.overshooting = false;
      s.last_yaw_target = *aim;
    }
    // After the first swing back the turn goes on with a fifth of the acceleration, so it settles
    // softly.
    const float damp = s.overshooting ? 0.2f : 1.0f;
    const bool has_yaw_wish = s.goal_yaw || s.target_yaw;
    const float yaw_before = yaw;
    const float rate_before = s.angle_rates[1];
    turn_toward(yaw, s.angle_rates[1], *aim,
                {.max_rate = s.yaw_speed, .accel = s.yaw_accel * damp, .decel = s.yaw_decel * damp,
                 .stop_scale = has_yaw_wish ? 1.0f - s.overshoot : 1.0f});
    if (s.goal_yaw) {
      if (rate_before * s.angle_rates[1] < 0.0f) s.overshooting = true;
      const float before = yaw_before - *s.goal_yaw;
      const float after = yaw - *s.goal_yaw;
      // Raised when the step crosses the goal yaw or lands on it. The first test keeps it from
      // being raised again while the yaw rests there.
      if (std::fabs(before) > 0.001f && (before * after < 0.0f || std::fabs(after) < 0.001f)) {
        events.add(FlightEvent::GoalYaw);
      }
    }

    // Tilt with the acceleration and, by the air resistance, with the speed.
    const float reference = s.def ? s.def->accel : 1.0f;
    float ax = s.smoothed_accel[0];
    float ay = s.smoothed_accel[1];
    const float w_next = length2(next[0], next[1]);
    if (w_next > 0.0f) {
      // No air resistance counts as its limit: the speed tilts fully.
      const float ratio = s.air_resistance > 0.0f ? std::min(w_next, s.air_resistance) / s.air_resistance : 1.0f;
      // The speed's share grows with its square: at half the air resistance it is 5 * 0.25 = 1.25,
      // along the travel.
      const float k = 5.0f * (ratio * ratio);
      ax += next[0] / w_next * k;
      ay += next[1] / w_next * k;
    }
    const float n_length = length3({ax, ay, s.smoothed_accel[2]});
    const float jx = n_length == 0.0f ? 0.0f : ax / n_length;
    const float jy = n_length == 0.0f ? 0.0f : ay / n_length;
    // Divided by the step, the change of velocity becomes an acceleration, which m measures
    // against the weapon-independent reference, up to 1.
    const float lean = length2(ax, ay) / kDt;
    const float m = std::min(reference, lean) / reference;
    float g = 1.0f;
    if (lean > 0.0f && braking) {
      // While braking, the tilt fades as the stop comes near, so the body is level on arrival.
      // With m at 1, o is 2.5; speed 50 over a lean of 40 gives z = 1.25, so half the tilt is
      // left.
      const float o = 2.5f * m + 3.5f * (1.0f - m);
      const float z = w_next / lean;
      if (o > z) g = z / o;
    }
    float& pitch = s.angles[0];
    float& roll = s.angles[2];
    // A new hover keeps the tilt response of the flight until pitch and roll are nearly level and
    // quiet. After that it uses the hover's own until it flies off again.
    if (!hovering) {
      s.hover_settled = false;
    } else if (!s.hover_settled && std::fabs(pitch) <= 5.0f && std::fabs(roll) <= 5.0f &&
               std::fabs(s.angle_rates[0]) <= 3.0f && std::fabs(s.angle_rates[2]) <= 3.0f) {
      s.hover_settled = true;
    }
    const float p = hovering && s.hover_settled ? s.hover_accel : s.accel;
    const float pf = std::min(std::max(p, 0.0f), reference) / reference;
    // From 1 without acceleration to 45 at the reference; half of it gives 23.
    const float tilt_accel = 1.0f - pf + 45.0f * pf;
    const float tilt_decel = 0.4f * tilt_accel;
    // Keeps at least a tenth of the tilt, even when m is 0.
    const float m2 = m + 0.1f * (1.0f - m);
    const sim::skel::SinCos turn = sim::skel::sin_cos_deg(yaw);
    // Turns the world direction of the acceleration into the body's own: at yaw 0, acceleration
    // along x gives pitch alone and along y roll alone.
    const float pitch_target = (jx * turn.cos + jy * turn.sin) * g * s.max_pitch * m2;
    const float roll_target = (jx * turn.sin - jy * turn.cos) * g * s.max_roll * m2;
    turn_toward(pitch, s.angle_rates[0], pitch_target,
                {.max_rate = s.max_pitch_rate, .accel = tilt_accel, .decel = tilt_decel, .stop_scale = 1.0f});
    turn_toward(roll, s.angle_rates[2], roll_target,
                {.max_rate = s.max_roll_rate, .accel = tilt_accel, .decel = tilt_decel, .stop_scale = 1.0f});
  }

  // Arrival.
  if (hovering) return;
  // Raised in every step within the distance, not only in the first.
  if (s.near_goal_notify_distance != 0.0f && s.near_goal_notify_distance > d) events.add(FlightEvent::NearGoal);
  if (s.stop_at_goal) {
    // With a hover radius it is enough to be inside it and slow, and the hover takes over the
    // remaining velocity. Without one the helicopter must have stopped fully, and what is left of
    // the motion is cleared.
    if (s.hover_radius != 0.0f) {
      if (d <= s.hover_radius && s.current_speed < kHoverEntrySpeed) {
        s.flight_mode = FlightMode::Hover;
        events.add(FlightEvent::Goal);
      }
    } else if ((braking || d == 0.0f) && s.current_speed == 0.0f) {
      s.flight_mode = FlightMode::Hover;
      s.velocity = {};
      s.smoothed_accel = {};
      events.add(FlightEvent::Goal);
    }
  } else if (s.current_speed * kDt >= d) {
    events.add(FlightEvent::Goal);
  }
}

}  // namespace server::heli
