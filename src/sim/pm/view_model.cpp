/*
 * Works out where the view model sits and how it is tilted, by summing lean, movement, idle drift,
 * bob, damage kick, springs and turning sway. The angles and the position each step their own part
 * of ViewModelState by the frame time. view_model_angles and advance_view_model step the same
 * part, so a frame takes one or the other, once, or its time counts twice. The sway values are
 * only read here; view_sway must have run for them to include the latest turn. The bob, kick and
 * spring helpers are free of that state, and the aim offset shares the bob and kick ones.
 */
#include "sim/pm/view_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "sim/pm/body.h"
#include "sim/pm/move.h"
#include "sim/skel/math.h"
#include "sim/weapon/events.h"
#include "util/sin_cos.h"
#include "util/sin_cos_wide.h"

namespace sim::pm {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The server's longest frame: a client stall is not simulated spring step by spring step beyond it.
constexpr float kLongestSpringTime = 0.2f;
// Longer frames are cut into slices of this length, which keeps the spring's motion much alike at
// different frame rates: 12 ms runs as 5, 5 and 2 ms.
constexpr float kSpringSlice = 0.005f;

bool is_state(const state::PlayerState& ps, weapon::WeaponState s) {
  return ps.weapon_state == static_cast<std::uint8_t>(s);
}
bool in_timed_state(const state::PlayerState& ps) {
  return is_state(ps, weapon::WeaponState::Timed25) || is_state(ps, weapon::WeaponState::Timed26);
}

// Follows the target at the given rate, but never slower than 0.1 per second, and never past it.
float approach(float value, float target, float rate, float dt) {
  if (value == target) return value;
  float step = (target - value) * dt * rate;
  // A proportional step shrinks with the distance and would hardly ever arrive; this floor ends
  // the approach in finite time. From 0 to 1 at rate 0.05 with dt 0.1, the step is 0.01 instead of
  // 0.005.
  const float least = 0.1f * dt;
  if (target > value) {
    step = std::max(step, least);
    return std::min(value + step, target);
  }
  step = std::min(step, -least);
  return std::max(value + step, target);
}

// How much of the move offsets shows: all when not aiming, fading out by half way into the sight.
std::optional<float> aim_weight(float ads) {
  if (ads == 0) return 1.0f;
  // At an aim fraction of 0.25 half of the move offset shows. From 0.5 on there is no value, and
  // callers skip the term while its state keeps moving.
  if (ads > 0 && ads < 0.5f) return 1 - 2 * ads;
  return std::nullopt;
}

// The share of full move speed above a threshold.
float move_share(const state::PlayerState& ps, float speed, float threshold) {
  // Callers ask only above the threshold, so the numerator is positive. A full speed equal to the
  // threshold then divides to infinity and clamps to 1; a lower one clamps to 0.
  return std::clamp((speed - threshold) / (static_cast<float>(ps.speed) - threshold), 0.0f, 1.0f);
}

// A broken frame time would poison the state for good.
float frame_seconds(const ViewModelContext& context) {
  return std::isfinite(context.frame_seconds) ? context.frame_seconds : 0.0f;
}

// Reads the current view height, so the second rate applies only once the view is fully down, not
// while it is still sinking.
int move_rate_index(const state::PlayerState& ps) { return ps.view_height == 11 ? 1 : 0; }

void run_springs(ViewModelState& state, const WeaponViewParams& params, float ads, float dt) {
  float remaining = std::min(dt, kLongestSpringTime);
  const float pull = lerp(params.spring_pull, ads);
  const float speed_limit = lerp(params.spring_speed_limit, ads);
  const float damping = lerp(params.spring_damping, ads);
  const float friction = lerp(params.spring_friction, ads);
  while (remaining > 0) {
    const float h = std::min(remaining, kSpringSlice);
    // Both axes are stepped before either result is tested. Joining the calls with && would leave
    // yaw unstepped whenever pitch is still moving.
    const bool pitch_settled = spring_step(state.spring_position[0], state.spring_speed[0], params.spring_limit[0],
                                           pull, speed_limit, damping, friction, h);
    const bool yaw_settled = spring_step(state.spring_position[1], state.spring_speed[1], params.spring_limit[1], pull,
                                         speed_limit, damping, friction, h);
    remaining -= h;
    // A settled spring stays at zero, so the remaining slices would change nothing.
    if (pitch_settled && yaw_settled) break;
  }
}

// The bob's sines depend on the bob cycle alone, a byte: each is worked out once per cycle value, with the
// same operations in the same order as a direct evaluation, so the table holds the very same bits.
std::array<BobWave, 256> bob_waves() {
  std::array<BobWave, 256> table{};
  for (std::size_t cycle = 0; cycle < table.size(); ++cycle) {
    float c = static_cast<float>(cycle) / 255.0f * (2 * kPi);
    // A whole turn leaves the sine the same in theory but changes the float rounding, so dropping
    // it would change the table's bits.
    c += 2 * kPi;
    table[cycle].aimed_pitch = util::sin_to_float(2 * c) + 0.2f * util::sin_to_float(4 * c + kPi / 2);
    table[cycle].aimed_yaw = util::sin_to_float(c);
    // The remaining waves run an eighth of a turn ahead. The aimed pair has to be taken before c
    // moves on.
    c += kPi / 4;
    c += 2 * kPi;
    table[cycle].roll = util::sin_to_float(c - 0.15f * kPi);
    table[cycle].pitch = util::sin_to_float(2 * c) + 0.2f * util::sin_to_float(4 * c + kPi / 2);
    table[cycle].yaw = util::sin_to_float(c);
  }
  return table;
}

// Filled once during static initialisation and constant afterwards.
const std::array<BobWave, 256> kBobWaves = bob_waves();

}  // namespace

// A byte index cannot leave the 256 entries, so no range check is needed.
const BobWave& bob_wave(std::uint8_t cycle) { return kBobWaves[cycle]; }

// The first value scales yaw and roll, the second pitch. The height the view is moving to decides
// first, so the sprint flag counts only when that is neither 40 nor 11.
const std::array<float, 2>& bob_amplitudes(const state::PlayerState& ps, const skel::BobTable& bob) {
  if (ps.view_height_target == 40) return bob.ducked;
  if (ps.view_height_target == 11) return bob.prone;
  return (ps.move_flags & MoveFlags::SPRINT) != 0 ? bob.sprinting : bob.standing;
}

// 0 is standing, 1 crouched, 2 prone. Tables without a standing entry are read at one less.
int view_stance_index(const state::PlayerState& ps) {
  if ((ps.player_flags & EntityFlags::PRONE) != 0) return 2;
  if ((ps.player_flags & EntityFlags::CROUCHED) != 0) return 1;
  return 0;
}

// Rises as (2 - f) * f to 1, then falls as (1 - g)². With stretch 1 it peaks at 100 ms and ends at
// 500 ms: 50 ms gives 0.75, and 300 ms gives g = 0.5 and 0.25.
float damage_kick_curve(float elapsed_ms, float stretch) {
  const float rise = 100 * stretch;
  if (elapsed_ms < rise) {
    const float f = elapsed_ms / rise;
    return (2 - std::fabs(f)) * f;
  }
  const float g = (elapsed_ms - rise) / (400 * stretch);
  // Past the end the square would grow again, so the curve is cut to 0 here.
  if (g >= 1) return 0;
  return (1 - g) * (1 - g);
}

bool spring_step(float& position, float& speed, float limit, float pull, float speed_limit, float damping,
                 float friction, float step_seconds) {
  const float h = step_seconds;
  // Near the centre and slow, the spring snaps to rest, which ends the small swings and lets
  // run_springs stop early.
  if (std::fabs(position) < 0.25f && std::fabs(speed) < 1) {
    position = 0;
    speed = 0;
    return true;
  }
  // Moves with the old speed first; the pull below then acts on the new position. Swapping the two
  // changes the motion.
  position += h * speed;
  if (position > limit) {
    position = limit;
    // Only the speed heading further out is removed at the limit; speed back toward the centre is
    // kept.
    speed = std::min(speed, 0.0f);
  } else if (position < -limit) {
    position = -limit;
    speed = std::max(speed, 0.0f);
  }
  if (position > 0) speed -= pull * h;
  if (position < 0) speed += pull * h;
  speed -= damping * speed * h;
  // Friction takes a fixed amount and stops at zero, so it cannot reverse the motion. From
  // position 1 at rest with h 0.005, pull 400, damping 10 and friction 20, the speed goes to -2,
  // then -1.9, then -1.8.
  speed = speed <= 0 ? std::min(speed + friction * h, 0.0f) : std::max(speed - friction * h, 0.0f);
  speed = std::clamp(speed, -speed_limit, speed_limit);
  return false;
}

Vec3 bob_angles(const state::PlayerState& ps, float speed, const WeaponViewParams& params, const skel::BobTable& bob,
                bool shrink_while_aimed) {
  const BobWave& wave = kBobWaves[ps.bob_cycle];
  const float s = speed * 0.16f;
  const auto [a, b] = bob_amplitudes(ps, bob);
  float roll = wave.roll * std::min(1.5f * s * a, 10.0f);
  // Positive roll is cut off, so the bob tilts to one side only and stays level for the rest of
  // the cycle.
  roll = std::min(roll, 0.0f);
  float pitch = wave.pitch * -0.75f * std::min(b * s, 10.0f);
  float yaw = -std::min(a * s, 10.0f) * wave.yaw;
  const float ads = ps.ads_fraction;
  if (ads != 0) {
    // ads_bob_factor is the share left at full aim: a factor of 0.25 at half aim keeps 0.625.
    const float keep = 1 - (1 - params.ads_bob_factor) * ads;
    pitch *= keep;
    yaw *= keep;
    roll *= keep;
  }
  // The view model gives up the share of the bob that bob_offset adds to the aim, so the two
  // shares, 1 - ads and ads, make one whole bob.
  if (shrink_while_aimed && params.aim_idle_sway) {
    pitch *= 1 - ads;
    yaw *= 1 - ads;
    roll *= 1 - ads;
  }
  return {pitch, yaw, roll};
}

namespace {

// Without `want_angles` only the state moves: the sums of the angles, with their sines, are left out, and
// nothing the state keeps depends on them.
Vec3 run_view_model(ViewModelState& state, const ViewModelContext& context, bool want_angles) {
  const state::PlayerState& ps = context.ps;
  const WeaponViewParams& params = context.params;
  const float ads = ps.ads_fraction;
  const float dt = frame_seconds(context);
  const int k = view_stance_index(ps);

  float r = 0;
  // The curve is steep near zero and flattens toward a full lean: 0.5 gives 0.75, and so a roll of
  // -1.5.
  if (ps.lean != 0) r = -2 * ((2 - std::fabs(ps.lean)) * ps.lean);
  float p = params.ads_view_values ? ads * params.ads_pitch_offset : 0;
  float y = 0;

  Vec3 target{};
  const float threshold = params.angle_move_threshold[k];
  // While reloading, or at or below the threshold, the target stays zero and the tilt eases back
  // instead of jumping.
  if (context.move_speed > threshold && !is_state(ps, weapon::WeaponState::Reloading)) {
    target = scale(params.angle_move_offset[k], move_share(ps, context.move_speed, threshold) * (1 - ads));
  }
  const float angle_rate = params.angle_move_rate[move_rate_index(ps)];
  // Stepped even when the aim hides it, so the tilt has the right value when it fades back in.
  for (int i = 0; i < 3; ++i) state.move_angles[i] = approach(state.move_angles[i], target[i], angle_rate, dt);
  if (const auto w = aim_weight(ads)) {
    p += state.move_angles[0] * *w;
    y += state.move_angles[1] * *w;
    r += state.move_angles[2] * *w;
  }

  float amplitude;
  float rate;
  if (params.ads_view_values) {
    amplitude = lerp(params.idle_amplitude, ads);
    rate = lerp(params.idle_rate, ads);
  } else if (params.idle_amplitude.hip == 0) {
    amplitude = 80;
    rate = 1;
  } else {
    amplitude = params.idle_amplitude.hip;
    rate = params.idle_rate.hip;
  }
  // idle_stance_factor starts at crouched, hence k - 1; standing has the fixed factor 1.
  const float stance_factor = k == 0 ? 1.0f : params.idle_stance_factor[static_cast<std::size_t>(k - 1)];
  // Weapons with an aimed idle sway hold this scale while aiming; advance_idle_sway moves the
  // separate one in WeaponViewState then.
  if (!(ads > 0 && params.aim_idle_sway)) {
    const float most = 0.5f * dt;
    state.idle_scale += std::clamp(stance_factor - state.idle_scale, -most, most);
  }
  amplitude *= state.idle_scale;
  // Fades out as the drift from idle_and_kick_offset, which is multiplied by ads, fades in.
  if (params.aim_idle_sway) amplitude *= 1 - ads;

  // Only whole ticks count and the fraction is not carried over: 16.7 advances the clock by 16.
  const float ticks = std::trunc(dt * 1000 * rate);
  // Converting NaN or a float beyond the integer range is undefined in C++, so NaN becomes 0 and
  // the rest is held at the limits.
  const std::int32_t advance = std::isnan(ticks)          ? 0
                               : ticks >= 2147483647.0f   ? std::numeric_limits<std::int32_t>::max()
                               : ticks <= -2147483648.0f  ? std::numeric_limits<std::int32_t>::min()
                                                          : static_cast<std::int32_t>(ticks);
  // Added as unsigned so that a clock running past its maximum wraps; signed overflow would be
  // undefined.
  state.idle_clock = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.idle_clock) +
                                               static_cast<std::uint32_t>(advance));
  // The springs are the only state still to be moved at this point, so they are run under the same
  // condition as below before leaving.
  if (!want_angles) {
    if (params.ads_view_values && dt > 0) run_springs(state, params, ads, dt);
    return {};
  }
  const double clock = state.idle_clock;
  // Three different rates keep the axes out of step, so the drift does not simply swing along one
  // line.
  const auto [idle_pitch, idle_yaw, idle_roll, unused] =
      util::sin_cos_to_float(0.001 * clock, 0.0007 * clock, 0.0005 * clock, 0.0);
  p += amplitude * idle_pitch.sin * 0.01f;
  y += amplitude * idle_yaw.sin * 0.01f;
  r += amplitude * idle_roll.sin * 0.01f;

  const Vec3 bob = bob_angles(ps, context.move_speed, params, context.bob, true);
  p += bob[0];
  y += bob[1];
  r += bob[2];

  if (context.kick_start != 0) {
    // At the hip the kick is half as strong and twice as fast, peaking at 50 ms and over by 250
    // ms; at full aim it takes the full 500 ms.
    const float stretch = 0.5f + 0.5f * ads;
    // A weapon with an idle sway keeps only a quarter at full aim, as idle_and_kick_offset puts
    // the kick into the aim as well.
    const float weight = ads > 0 && params.aim_idle_sway ? (1 - 0.75f * ads) * stretch : stretch;
    const auto elapsed = static_cast<float>(std::int64_t{context.now} - context.kick_start);
    const float kick = weight * damage_kick_curve(elapsed, stretch);
    p += context.kick_pitch * kick * 0.5f;
    y -= context.kick_yaw * kick;
    r += context.kick_yaw * kick * 0.5f;
  }

  if (params.ads_view_values) {
    // Run before the positions are read, so this frame's motion shows at once.
    if (dt > 0) run_springs(state, params, ads, dt);
    p += state.spring_position[0];
    y += state.spring_position[1];
    r += state.spring_roll;
  }
  // The turning sway is taken off pitch and yaw, which are then wrapped; roll has no sway and is
  // returned as summed.
  return {angle_delta(p - state.sway_angles[0]), angle_delta(y - state.sway_angles[1]), r};
}

}  // namespace

Vec3 view_model_angles(ViewModelState& state, const ViewModelContext& context) {
  return run_view_model(state, context, true);
}

void advance_view_model(ViewModelState& state, const ViewModelContext& context) {
  run_view_model(state, context, false);
}

Vec3 view_model_position(ViewModelState& state, const ViewModelContext& context) {
  const state::PlayerState& ps = context.ps;
  const WeaponViewParams& params = context.params;
  const float ads = ps.ads_fraction;
  const float dt = frame_seconds(context);
  const int k = view_stance_index(ps);

  Vec3 lean{};
  if (ps.lean != 0 && ads < 1) {
    const float lc = (2 - std::fabs(ps.lean)) * ps.lean;
    // The shift follows the right vector of a view rolled by the same angle the lean gives the
    // model, so the two agree.
    const Vec3 right = skel::angle_vectors({0, 0, -2 * lc}).right;
    for (int i = 0; i < 3; ++i) lean[i] = right[i] * (1 - ads) * lc * 1.6f;
  }

  const float threshold = params.pos_move_threshold[k];
  const bool moving = context.move_speed > threshold;
  Vec3 target{};
  if (moving && !is_state(ps, weapon::WeaponState::Reloading) && !in_timed_state(ps)) {
    target = scale(params.pos_move_offset[k], move_share(ps, context.move_speed, threshold));
  }
  const bool crouched = ps.view_height_target == 40;
  const bool prone = ps.view_height_target == 11;
  // Moving in a timed state, only the crouch offset stays.
  if (crouched || (prone && !(moving && in_timed_state(ps)))) {
    float share = 1;
    if (in_timed_state(ps)) {
      const float q = static_cast<float>(ps.weapon_time) / static_cast<float>(params.fade_time);
      // Full up to a tenth of fade_time, gone from three tenths: a weapon time of 200 against a
      // fade_time of 1000 gives 0.5.
      share = q < 0.1f ? 1.0f : q < 0.3f ? 1 - (q - 0.1f) / 0.2f : 0.0f;
    }
    target = add_scaled(target, share, crouched ? params.crouch_offset : params.prone_offset);
  }
  const float rate = params.pos_move_rate[move_rate_index(ps)];
  // Steps move_position by the frame time, so a second call in the same frame would move it twice
  // as far.
  for (int i = 0; i < 3; ++i) state.move_position[i] = approach(state.move_position[i], target[i], rate, dt);

  Vec3 out = lean;
  if (const auto w = aim_weight(ads)) out = add_scaled(out, *w, state.move_position);
  // Unlike the move offset, the turning sway is not faded by the aim here; view_sway has already
  // chosen its strength.
  out[1] -= state.sway_offset[0];
  out[2] += state.sway_offset[1];
  return out;
}

}  // namespace sim::pm
