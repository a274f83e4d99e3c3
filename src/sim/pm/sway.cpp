/*
 * Makes two separate effects: the view model trailing behind a turning view, and the angle offset
 * of an aimed weapon. The first eases the sway values in ViewModelState toward targets set by the
 * clamped turn rate. The second keeps its clock, stance scale and kick in WeaponViewState:
 * take_view_time_step gives the seconds, advance_idle_sway moves scale and clock by them, and
 * view_offset_total only reads the result. Advance the state first, or the offset shows the
 * previous step's drift.
 */
#include "sim/pm/sway.h"

#include <algorithm>
#include <cmath>

#include "sim/pm/body.h"
#include "sim/pm/move.h"
#include "util/sin_cos.h"

namespace sim::pm {
namespace {

// Without ads_view_values the hip value holds at every aim fraction, and the aimed half of the
// pair is ignored.
float pick(const HipAimed& pair, const WeaponViewParams& params, float ads) {
  return params.ads_view_values ? lerp(pair, ads) : pair.hip;
}

// Eases toward the target by a share of the distance each second, landing on it once close or once the
// step would overshoot.
float ease(float value, float target, float dt, float rate) {
  const float d = target - value;
  const float step = dt * rate * d;
  if (std::fabs(d) <= 0.001f || std::fabs(d) < std::fabs(step)) return target;
  return value + step;
}

// The same for an angle, the short way round.
float ease_angle(float angle, float target, float dt, float rate) {
  // Shifts the target by whole turns to within 180 of the angle. An infinite target is left alone,
  // since the shift would make it NaN.
  if (std::isfinite(target)) target -= std::floor((target - angle + 180) / 360) * 360;
  return angle_delta(ease(angle, target, dt, rate));
}

}  // namespace

float shock_sway_scale(std::int32_t ms_left, float weapon_scale) {
  if (ms_left <= 0) return 1.0f;
  // With 1500 ms left and a weapon scale of 3, x is 0.5 and the result is 2 * 2 * 0.25 + 1 = 2,
  // half way between 1 and 3.
  const float x = std::min(static_cast<float>(ms_left) / 3000.0f, 1.0f);
  return (weapon_scale - 1.0f) * (3.0f - 2.0f * x) * x * x + 1.0f;
}

void view_sway(ViewModelState& state, const state::PlayerState& ps, const WeaponViewParams& params, float scale,
               std::int32_t frame_ms) {
  // A zero frame would divide by zero in k. The last view angles stay as they are, so the next
  // call still sees the turn.
  if (frame_ms == 0) return;
  const float ads = ps.ads_fraction;
  // While aimed the drift belongs to the aim; the view it turned meanwhile is caught up on leaving the sight.
  if (params.ads_view_values && ads > 0 && params.aim_idle_sway) return;
  const float dt = static_cast<float>(frame_ms) * 0.001f;
  const float most = pick(params.sway_max, params, ads);
  const float rate = pick(params.sway_lerp, params, ads);

  // Turns the change over this frame into degrees per 1/60 s, so one turning speed gives one rate
  // at any frame length: 3 degrees in 50 ms and 6 in 100 ms both give 1.
  const float k = 1 / (dt * 60);
  const float yaw_rate = std::clamp(k * angle_delta(ps.view_angles[1] - state.last_view_angles[1]), -most, most);
  const float pitch_rate = std::clamp(k * angle_delta(ps.view_angles[0] - state.last_view_angles[0]), -most, most);

  // The indices cross over: offset 0 follows yaw and offset 1 pitch, while sway_angles keeps pitch
  // at 0 and yaw at 1.
  state.sway_offset[0] =
      ease(state.sway_offset[0], scale * pick(params.sway_hor_scale, params, ads) * yaw_rate, dt, rate);
  state.sway_offset[1] =
      ease(state.sway_offset[1], scale * pick(params.sway_vert_scale, params, ads) * pitch_rate, dt, rate);
  state.sway_angles[0] =
      ease_angle(state.sway_angles[0], pitch_rate * pick(params.sway_pitch_scale, params, ads) * scale, dt, rate);
  state.sway_angles[1] =
      ease_angle(state.sway_angles[1], yaw_rate * pick(params.sway_yaw_scale, params, ads) * scale, dt, rate);
  // Stored only after both rates are taken from the old angles.
  state.last_view_angles = {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]};
}

Vec3 idle_and_kick_offset(const WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params) {
  const float ads = ps.ads_fraction;
  float kick_pitch = 0;
  float kick_roll = 0;
  if (view.kick_start != 0) {
    const float w = 1 - 0.5f * ads;
    // With an idle sway the weight is 1 - 0.25 * ads², so 0.75 of the kick is left at full aim;
    // otherwise 0.5 is.
    const float weight = params.aim_idle_sway ? (1 + 0.5f * ads) * w : w;
    // Subtracted in 64 bits, so times far apart cannot overflow.
    const auto elapsed = static_cast<float>(std::int64_t{ps.command_time} - view.kick_start);
    const float curve = damage_kick_curve(elapsed, 1);
    kick_pitch = view.kick_pitch * weight * curve;
    // The yaw kick goes into roll; the yaw of the result comes from the idle sway alone.
    kick_roll = view.kick_yaw * weight * curve;
  }
  if (!params.aim_idle_sway) return {kick_pitch, 0, kick_roll};

  float base;
  if (params.ads_view_values) {
    base = lerp(params.idle_amplitude, ads);
  } else {
    // A hip amplitude of 0 selects the default of 80 rather than no sway.
    base = params.idle_amplitude.hip == 0 ? 80.0f : params.idle_amplitude.hip;
  }
  // The aim fraction is a factor, so the drift grows from nothing at the hip.
  const float amplitude = ps.idle_sway_factor * ads * view.idle_scale * base * 0.01f;
  const auto [idle_pitch, idle_yaw] = util::sin_cos_to_float(0.001 * view.idle_clock, 0.0007 * view.idle_clock);
  return {idle_pitch.sin * amplitude + kick_pitch, idle_yaw.sin * amplitude, kick_roll};
}

Vec3 bob_offset(const state::PlayerState& ps, float speed, const WeaponViewParams& params, const skel::BobTable& bob) {
  const float ads = ps.ads_fraction;
  Vec3 out{};
  if (ads == 0) return out;
  // Passes false because bob_angles would otherwise fade by 1 - ads as well, leaving nothing at
  // full aim.
  if (params.aim_idle_sway) out = scale(bob_angles(ps, speed, params, bob, false), ads);
  const bool mounted = (ps.player_flags & (EntityFlags::TURRET | EntityFlags::MOUNTED)) != 0;
  if (mounted || params.ads_bob_scale == 0) return out;

  const BobWave& wave = bob_wave(ps.bob_cycle);
  const auto [a, b] = bob_amplitudes(ps, bob);
  // The cap is on amplitude times speed, before the wave and aim factors: 0.1 at speed 1000 gives
  // 100, held to 45.
  out[0] += wave.aimed_pitch * -0.75f * std::min(b * speed, 45.0f) * ads * params.ads_bob_scale;
  out[1] -= ads * params.ads_bob_scale * wave.aimed_yaw * std::min(a * speed, 45.0f);
  return out;
}

float take_view_time_step(WeaponViewState& view, std::int32_t t) {
  if (view.time_valid != 1) {
    view.time_valid = 1;
    view.last_time = t;
    return 0.0f;
  }
  // A repeated or older time leaves last_time alone, so running a command again does not move the
  // sway twice.
  if (t <= view.last_time) return 0.0f;
  const float dt = std::min(static_cast<float>(static_cast<std::int64_t>(t) - view.last_time) * 0.001f, 0.2f);
  // Takes the full new time even when the step was cut to 0.2 s; the excess is dropped, not made
  // up later.
  view.last_time = t;
  return dt;
}

void advance_idle_sway(WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params, float dt) {
  constexpr std::uint32_t kCrouched = 0x4;
  constexpr std::uint32_t kProne = 0x8;
  // Prone is tested first and wins if both flags are set.
  const float target = (ps.player_flags & kProne) != 0      ? params.idle_stance_factor[1]
                       : (ps.player_flags & kCrouched) != 0 ? params.idle_stance_factor[0]
                                                            : 1.0f;
  const float ads = ps.ads_fraction;
  if (ads != 0.0f && view.idle_scale != target) {
    // Half a unit per second: going from 1 to 0.5 takes one second of aiming, and at the hip the
    // scale stands still.
    const float most = 0.5f * dt;
    view.idle_scale += std::clamp(target - view.idle_scale, -most, most);
  }
  // Stays 1 for a weapon with hip amplitude 0, matching the default amplitude in
  // idle_and_kick_offset. The clock then counts milliseconds times the player's sway factor, and
  // it runs at the hip too.
  float amount = 1.0f;
  if (params.ads_view_values) {
    amount = lerp(params.idle_rate, ads);
  } else if (params.idle_amplitude.hip != 0.0f) {
    amount = params.idle_rate.hip;
  }
  // The player state's idle scale is the row the idle sway reads as its scale.
  view.idle_clock += static_cast<double>(dt * ps.idle_sway_factor * 1000.0f * amount);
}

Vec3 view_offset_total(const WeaponViewState& view, const state::PlayerState& ps, const WeaponViewParams& params,
                       const skel::BobTable& bob, float speed) {
  return add(idle_and_kick_offset(view, ps, params), bob_offset(ps, speed, params, bob));
}

}  // namespace sim::pm
