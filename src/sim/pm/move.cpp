/*
 * Moves a player through one command. move_player settles a pending weapon change and calls
 * move_step, which cuts the command's time into short sub-steps; each one edits the input, turns
 * the view, and hands over to the move for the player's move type. A normal move picks between
 * mount, mantle, ladder, walk and air, in that order. The MoveContext carries the player state,
 * both commands, the collision mask and the touch list from one sub-step to the next, while a
 * fresh StepFrame holds the axes, timing and ground findings of a single sub-step.
 */
#include "sim/pm/move.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"
#include "util/check.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::load;
using detail::store;

// Contents of bodies: a player who starts a trace inside one stops colliding with all of them.
constexpr std::uint32_t kBodyContents = 0x2000000 | 0x8000 | 0x4000;
// Limits on the time one sub-step simulates. The lower one keeps frame_time above zero, which
// after_move divides by.
constexpr std::int32_t kShortestStepMs = 1;
constexpr std::int32_t kLongestStepMs = 200;

// States of 32 and up count as in no mask, since shifting a 32-bit value that far is undefined.
bool state_in(std::uint32_t mask, std::uint8_t weapon_state) { return weapon_state < 32 && ((mask >> weapon_state) & 1) != 0; }

// Moving harder while prone breaks off what the weapon was doing, unless the action may not be broken off.
bool interrupt_weapon_for_prone_move(PlayerState& ps) {
  // Bit n stands for weapon state n: this mask holds 5, 12 to 20, 25 and 26, the next one 0 to 11
  // without 5. State 13 refuses the interruption, state 7 is left running and just raises the
  // event, and state 22, in neither, is reset to 0 first.
  constexpr std::uint32_t kUninterruptible = 0x61FF020;  // firing, melee, offhand throws, two timed states
  constexpr std::uint32_t kInterruptedInPlace = 0xFDF;   // idle, raising, dropping, rechamber, reloads
  if (state_in(kUninterruptible, ps.weapon_state)) return false;
  if (!state_in(kInterruptedInPlace, ps.weapon_state)) {
    ps.weapon_flags &= ~0x4u;
    ps.weapon_time = 0;
    ps.weapon_delay = 0;
    ps.weapon_state = 0;
  }
  add_event(ps, MoveEvent::ACTION_INTERRUPT, 0);
  return true;
}

// Edits the command in place before anything else in the sub-step reads it. The edits last: later
// sub-steps of the same command start from the edited buttons and moves, and move_step copies them
// into old_cmd.
void input_rules(MoveContext& context) {
  PlayerState& ps = context.player_state;
  UserCmd& cmd = context.cmd;
  const auto stop = [&] {
    cmd.forward_move = 0;
    cmd.right_move = 0;
  };
  // Comes before the frozen check, so a frozen player stays put even during a lunge.
  if (has(ps.move_flags, MoveFlags::LUNGE)) cmd.forward_move = 127;
  if (has(ps.move_flags, MoveFlags::FROZEN) || has(ps.move_flags, MoveFlags::FROZEN_FIRE)) {
    // FROZEN wins when both flags are set. The other mask lets one more button through, the lowest
    // bit.
    cmd.buttons &= has(ps.move_flags, MoveFlags::FROZEN) ? 0x1300u : 0x1301u;
    stop();
    store(ps.velocity, {0, 0, 0});
  } else {
    if (detail::fire_holds_still(context)) {
      stop();
      cmd.buttons &= ~0x4C0u;
      store(ps.velocity, {0, 0, 0});
    }
    // Takes away the movement input but, unlike the two cases above, leaves the velocity alone.
    if (has(cmd.buttons, Buttons::FORCED_STAND)) {
      cmd.buttons &= 0x101B02u;
      stop();
    }
  }
  // PRONE_FAILED speaks for one sub-step, so it is dropped before this one can set it again.
  ps.move_flags &= ~MoveFlags::PRONE_FAILED;
  // Removes one of the body bits from the context's own mask, not from a copy, so it stays out for
  // the sub-steps that follow.
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) context.content_mask &= ~0x2000000u;

  // Aiming steadily while prone lets the player creep without breaking the aim.
  const bool steady = context.weapon_move.steady_aim && ps.ads_fraction > 0;
  constexpr std::uint32_t kProneMoveFlags = MoveFlags::ADS | MoveFlags::PRONE_BLOCK | MoveFlags::PRONE_FAILED;
  if (has(ps.move_flags, MoveFlags::PRONE) && !steady) {
    const bool changed = cmd.forward_move != context.old_cmd.forward_move || cmd.right_move != context.old_cmd.right_move;
    // Only pushing harder on an axis counts: forward going from 60 to 127 interrupts the weapon,
    // 127 to 0 does not. From a command's second sub-step on, old_cmd is what the previous
    // sub-step left in cmd, so a key merely held is no change.
    const bool grew = std::abs(cmd.forward_move) > std::abs(context.old_cmd.forward_move) ||
                      std::abs(cmd.right_move) > std::abs(context.old_cmd.right_move);
    if (changed && grew) {
      if (interrupt_weapon_for_prone_move(ps)) ps.move_flags &= ~kProneMoveFlags;
    } else if (!has(ps.move_flags, MoveFlags::ADS) && (ps.weapon_state < 5 || ps.weapon_state == 7)) {
      ps.move_flags &= ~kProneMoveFlags;
    }
  }
  // Runs after the rule above, which may just have cleared ADS. A player who broke off the aim by
  // pushing harder can therefore move at once, while one still aiming prone is held.
  if (ps.view_height_target == kProneHeight && has(ps.move_flags, MoveFlags::ADS) && !steady) stop();

  // Both flags are rebuilt from the buttons every sub-step and never carried over.
  ps.player_flags &= ~(EntityFlags::FORCED_STAND | EntityFlags::FIRING);
  if (has(cmd.buttons, Buttons::FORCED_STAND)) ps.player_flags |= EntityFlags::FORCED_STAND;
  // FIRING asks for more than the button: weapon state 0 or 5 and at least one round in the clip.
  if (ps.move_type != static_cast<std::uint8_t>(MoveType::Still) && !has(ps.move_flags, MoveFlags::FROZEN_FIRE) &&
      has(cmd.buttons, Buttons::FIRE) && (ps.weapon_state == 0 || ps.weapon_state == 5) &&
      context.weapon_move.clip_rounds > 0) {
    ps.player_flags |= EntityFlags::FIRING;
  }
  if (!has(cmd.buttons, Buttons::FIRE | Buttons::PRONE) && ps.move_type <= static_cast<std::uint8_t>(MoveType::Downed)) {
    ps.move_flags &= ~MoveFlags::FROZEN_FIRE;
  }
}

// The walk's 0.4 rule for flying and spectating: aiming slowly or leaning.
bool slowed(const PlayerState& ps) { return has(ps.move_flags, MoveFlags::SLOW_ADS) || ps.lean != 0; }

// Makes the wish as long as the strongest axis asks for, so diagonals are no faster. With speed
// 190, forward and right both at 127 have length 179.6 and scale 1.058, which gives 190 again. No
// input returns 0 before the division by the length.
float fly_command_scale(const PlayerState& ps, int f, int s, int u) {
  const int largest = std::max({std::abs(f), std::abs(s), std::abs(u)});
  if (largest == 0) return 0;
  const float total = std::sqrt(static_cast<float>(f * f + s * s + u * u));
  float scale = static_cast<float>(largest) * static_cast<float>(ps.speed) / (total * 127.0f);
  if (slowed(ps)) scale *= 0.4f;
  return scale;
}

// Both buttons together cancel out, the same as neither.
int up_move(const UserCmd& cmd) {
  const bool up = has(cmd.buttons, Buttons::MOVE_UP), down = has(cmd.buttons, Buttons::MOVE_DOWN);
  return up == down ? 0 : up ? 127 : -127;
}

// The drop is worked out from at least stopspeed, so slow motion ends instead of fading forever.
// With stopspeed 100, friction 4 and 50 ms, speed 200 loses 60 and keeps 140, while speed 50 loses
// 30 and keeps 20. Below 1 the velocity is zeroed, which also keeps the division by speed sound.
void fly_friction(PlayerState& ps, const MoveParams& params, const StepFrame& frame) {
  const Vec3 v = load(ps.velocity);
  const float speed = length(v);
  if (speed < 1) {
    store(ps.velocity, {0, 0, 0});
    return;
  }
  const float drop = std::max(speed, params.stopspeed) * params.friction * 1.5f * frame.frame_time;
  const float kept = std::max(speed - drop, 0.0f);
  store(ps.velocity, scale(v, kept / speed));
}

// Flat forward along the view's yaw whatever its pitch: the right axis turned a quarter.
Vec3 level_forward(const StepFrame& frame) { return {-frame.right[1], frame.right[0], 0}; }

// Flies without any trace: the origin is simply advanced by the velocity, so walls do not stop
// this move.
void fly_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame, bool fast) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  detail::update_ads(context, frame);
  detail::sprint(context, world, frame);
  detail::slow_ads_rule(context);
  detail::move_time_countdown(context, frame);
  ps.view_height_target = kStandingHeight;

  const int f = context.cmd.forward_move, s = context.cmd.right_move, u = up_move(context.cmd);
  // Looks at the buttons and not at `u`: holding up and down together gives u = 0 but is not idle,
  // so the fast flyer then slows by friction instead of halting dead.
  const bool idle = f == 0 && s == 0 && !has(context.cmd.buttons, Buttons::MOVE_UP | Buttons::MOVE_DOWN);
  if (fast && idle) {
    store(ps.velocity, {0, 0, 0});
  } else {
    fly_friction(ps, params, frame);
  }
  // The fast flyer moves level whatever the pitch, with up and down along the world's z. The other
  // one follows the view's own axes, so looking up and pressing forward climbs.
  Vec3 wish;
  if (fast) {
    wish = add(add(scale(frame.right, static_cast<float>(s)), scale(level_forward(frame), static_cast<float>(f))),
               Vec3{0, 0, static_cast<float>(u)});
  } else {
    wish = add(add(scale(frame.forward, static_cast<float>(f)), scale(frame.right, static_cast<float>(s))),
               scale(frame.up, static_cast<float>(u)));
  }
  // The scale already limits the wish to the player's speed, so full input asks for 6 or 3 times
  // that speed.
  wish = scale(wish, fly_command_scale(ps, f, s, u) * (fast ? 6.0f : 3.0f));
  const float wish_speed = length(wish);
  accelerate(ps, params, frame, normalized(wish), wish_speed, 9);
  store(ps.origin, add_scaled(load(ps.origin), frame.frame_time, load(ps.velocity)));
  detail::update_ads_fraction(context, frame);
}

// Unlike fly_move, this one goes through slide_move and so meets the world.
void spectator_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  detail::update_ads(context, frame);
  detail::sprint(context, world, frame);
  detail::slow_ads_rule(context);
  stance(context, world, frame);
  detail::move_time_countdown(context, frame);
  friction(context, frame);

  const int f = context.cmd.forward_move, s = context.cmd.right_move;
  Vec3 wish = add(scale(frame.right, static_cast<float>(s)), scale(level_forward(frame), static_cast<float>(f)));
  // The scale is taken with no vertical part, and up or down is added afterwards at full strength.
  // Forward and up together therefore wish for about 1.41 times the speed of either alone.
  wish = scale(wish, fly_command_scale(ps, f, s, 0) * params.player_spectateSpeedScale);
  const float vertical =
      static_cast<float>(ps.speed) * (slowed(ps) ? 0.4f : 1.0f) * params.player_spectateSpeedScale;
  if (has(context.cmd.buttons, Buttons::MOVE_UP)) wish[2] += vertical;
  if (has(context.cmd.buttons, Buttons::MOVE_DOWN)) wish[2] -= vertical;
  const float wish_speed = length(wish);
  accelerate(ps, params, frame, normalized(wish), wish_speed, 8);
  slide_move(context, world, frame, false);
  detail::update_ads_fraction(context, frame);
}

// Clears velocity and ground every sub-step, so nothing carries the player on, while aim, timers,
// stance and weapon keep running.
void frozen_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  ps.ground_entity = cm::kNoEntity;
  store(ps.velocity, {0, 0, 0});
  frame.walking = frame.ground_plane = frame.near_ground = false;
  detail::update_ads(context, frame);
  detail::sprint(context, world, frame);
  detail::slow_ads_rule(context);
  detail::move_time_countdown(context, frame);
  stance(context, world, frame);
  detail::footstep_phase(context, world, frame);
  detail::weapon_step(context, frame);
}

void mounted_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  detail::leave_ladder(ps);
  ps.ground_entity = cm::kNoEntity;
  frame.walking = frame.ground_plane = frame.near_ground = false;
  store(ps.velocity, {0, 0, 0});
  detail::update_ads(context, frame);
  detail::sprint(context, world, frame);
  detail::slow_ads_rule(context);
  // Acts on the press and not while held: old_cmd takes over the buttons after each sub-step, so
  // one press flips the bit once however many sub-steps it spans.
  if (has(context.cmd.buttons, Buttons::NIGHT_VISION) && !has(context.old_cmd.buttons, Buttons::NIGHT_VISION)) {
    // Read before the flip, because the event depends on the old state: 0 gives NIGHT_VISION_ON, 1
    // gives the code right after it.
    const std::uint8_t was_on = (ps.weapon_flags >> 6) & 1;
    ps.weapon_flags ^= 0x40u;
    add_event(ps, static_cast<std::uint8_t>(MoveEvent::NIGHT_VISION_ON + was_on), 0);
  }
  detail::move_time_countdown(context, frame);
  stance(context, world, frame);
  detail::update_ads_fraction(context, frame);
  detail::footstep_phase(context, world, frame);
  // A mount puts the weapon away whatever it was doing.
  if (context.weapon_settings) {
    ps.weapon_flags &= ~0x4u;
    ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
    ps.weapon_time = 0;
    ps.weapon_delay = 0;
    ps.weapon_state = 0;
    if (ps.move_type <= static_cast<std::uint8_t>(MoveType::Downed)) {
      // Drops the animation number and flips bit 0x200: 0x005 becomes 0x200, and 0x205 becomes 0.
      ps.weapon_anim = static_cast<std::uint16_t>((ps.weapon_anim & 0x200u) ^ 0x200u);
    }
  }
}

// Runs once the player has moved, so the ground is traced again at the new origin before
// footsteps, weapon and foliage use it.
void after_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  ground_trace(context, world, frame);
  detail::footstep_phase(context, world, frame);
  detail::weapon_step(context, frame);
  detail::foliage_phase(context, world, frame);

  // Blocked without the slide noticing (wedged, or stood on something moving): keep only what happened.
  const Vec3 moved = sub(load(ps.origin), frame.previous_origin);
  Vec3 v = load(ps.velocity);
  const float t = frame.frame_time;
  // The quarter is a half squared: the velocity is replaced when the player covered less than half
  // of what it claims. At velocity 200, moving 4 units in 0.05 s is a real 80, below 100, so 80 is
  // kept.
  if (0.25f * length_squared(v) > length_squared(moved) / (t * t)) v = {moved[0] / t, moved[1] / t, moved[2] / t};
  const float follow = std::min(1.0f, t);
  // Closes a share of the gap equal to the sub-step in seconds, 5 percent for 50 ms, on x and y
  // only. It follows v before the rounding below.
  for (int i = 0; i < 2; ++i) ps.smoothed_velocity[i] += (v[i] - ps.smoothed_velocity[i]) * follow;
  // The stored velocity is always whole units, so the next sub-step starts from rounded numbers.
  for (int i = 0; i < 3; ++i) ps.velocity[i] = std::nearbyint(v[i]);
}

void normal_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  if (detail::is_mounted(ps)) {
    mounted_move(context, world, frame);
    return;
  }
  // A climb already running skips this block because the mantle branch below makes the same calls,
  // apart from the ground trace, which a climbing player has no use for.
  if (!has(ps.move_flags, MoveFlags::MANTLE)) {
    detail::update_ads(context, frame);
    detail::sprint(context, world, frame);
    detail::slow_ads_rule(context);
    stance(context, world, frame);
    ground_trace(context, world, frame);
  }
  // Comes before prone, ladder and walk, so a climb that starts here takes over this very
  // sub-step.
  detail::mantle_check(context, world, frame);
  if (has(ps.move_flags, MoveFlags::MANTLE)) {
    detail::leave_ladder(ps);
    ps.ground_entity = cm::kNoEntity;
    frame.walking = false;
    detail::update_ads(context, frame);
    detail::sprint(context, world, frame);
    detail::slow_ads_rule(context);
    stance(context, world, frame);
    detail::mantle_move(context, world, frame);
    detail::weapon_step(context, frame);
    // Leaves before after_move: no ground trace, and the velocity is neither corrected nor rounded
    // during a climb.
    return;
  }
  detail::prone_update(context, world, frame);
  detail::move_time_countdown(context, frame);
  // The dying slide to a halt.
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Still) && frame.walking) {
    const Vec3 v = load(ps.velocity);
    const float speed = length(v);
    // Takes 20 off the speed per sub-step, whatever its length: 120 becomes 100, and 20 or less
    // becomes 0, which also avoids dividing by zero.
    store(ps.velocity, speed > 20 ? scale(v, (speed - 20) / speed) : Vec3{0, 0, 0});
  }
  // Decides the LADDER flag that the choice below reads, and the ladder wins over walking.
  detail::check_ladder(context, world, frame);
  if (has(ps.move_flags, MoveFlags::LADDER)) {
    detail::ladder_move(context, world, frame);
  } else if (frame.walking) {
    walk_move(context, world, frame);
  } else {
    air_move(context, world, frame);
  }
  after_move(context, world, frame);
}

void lunge(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const bool possible = ps.move_type == static_cast<std::uint8_t>(MoveType::Normal) &&
                        has(ps.move_flags, MoveFlags::LUNGE) &&
                        !has(ps.move_flags, MoveFlags::MANTLE | MoveFlags::LADDER) && !detail::is_mounted(ps);
  if (possible) {
    // A time of 0 with the flag set means the lunge has not begun; anything else is the time left.
    if (ps.lunge_time != 0) {
      ps.lunge_time -= frame.msec;
    } else {
      const float charge_friction = context.params->player_meleeChargeFriction;
      const float distance = static_cast<float>(std::max(ps.lunge_distance, 0));
      // The speed from which braking at charge_friction stops after exactly `distance`, from v * v
      // = 2 * a * d. With distance 100 and friction 800 it is 400, and stopping takes 400 / 800 s,
      // so 500 ms. Only x and y are set; a fall or rise goes on.
      const float speed = std::sqrt(2.0f * distance * charge_friction);
      const skel::SinCos yaw = skel::sin_cos_deg(ps.lunge_yaw);
      ps.velocity[0] = speed * yaw.cos;
      ps.velocity[1] = speed * yaw.sin;
      ps.lunge_time = static_cast<std::int32_t>(speed / charge_friction * 1000.0f) - frame.msec;
    }
  }
  // Must clear the flag along with the time, since exactly 0 with the flag still set would launch
  // the lunge again. A distance of 0 ends here in its first sub-step: no speed, no time left.
  if (!possible || ps.lunge_time <= 0) {
    ps.move_flags &= ~MoveFlags::LUNGE;
    ps.lunge_yaw = 0;
    ps.lunge_distance = 0;
    ps.lunge_time = 0;
  }
}

void sub_step(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  UserCmd& cmd = context.cmd;
  detail::copy_weapon_move(context);
  input_rules(context);

  StepFrame frame;
  // Subtracts in 64 bits, since two int32 times far apart could overflow.
  const std::int64_t gap = static_cast<std::int64_t>(cmd.time) - ps.command_time;
  frame.msec = static_cast<std::int32_t>(std::clamp<std::int64_t>(gap, kShortestStepMs, kLongestStepMs));
  frame.frame_time = static_cast<float>(frame.msec) * 0.001f;
  // This is what carries move_step's loop forward: it ends when command_time reaches the command's
  // target.
  ps.command_time = cmd.time;
  // Saved before anything moves the player; after_move measures the real movement against it.
  frame.previous_origin = load(ps.origin);
  frame.previous_velocity = load(ps.velocity);

  detail::aim_spread_update(context, frame);
  // The view must be turned before the axes are taken, or the sub-step would move along the old
  // direction.
  update_view_angles(context, world, frame.msec);
  const skel::Axes axes = skel::angle_vectors(load(ps.view_angles));
  frame.forward = axes.forward;
  frame.right = axes.right;
  frame.up = axes.up;

  // Standing still changes nothing, so the flag remembers the last direction; moving purely
  // sideways clears it.
  if (cmd.forward_move < 0) {
    ps.move_flags |= MoveFlags::BACKWARD;
  } else if (cmd.forward_move != 0 || cmd.right_move != 0) {
    ps.move_flags &= ~MoveFlags::BACKWARD;
  }
  // Zeroes the moves only after BACKWARD has been settled from the real input.
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Still) ||
      (ps.view_height_target == kProneHeight && has(ps.move_flags, MoveFlags::PRONE_BLOCK))) {
    cmd.forward_move = 0;
    cmd.right_move = 0;
  }
  // 0x8 is mantle::Flags::LEDGE_FOUND, which holds for one sub-step, so it is cleared before the
  // mantle check can set it again.
  ps.mantle_flags &= ~0x8u;
  // Sets the velocity before the move below uses it, so the lunge takes effect in the same
  // sub-step.
  lunge(context, frame);

  const auto type = static_cast<MoveType>(ps.move_type);
  // Only these two types may stay on a ladder. A downed player also runs normal_move but is taken
  // off first.
  if (type != MoveType::Normal && type != MoveType::Dead) detail::leave_ladder(ps);
  switch (type) {
    case MoveType::Normal:
    case MoveType::Dead: normal_move(context, world, frame); break;
    case MoveType::Downed:
      // Cleared before normal_move asks whether the player is mounted.
      ps.player_flags &= ~(EntityFlags::TURRET | EntityFlags::MOUNTED);
      normal_move(context, world, frame);
      break;
    case MoveType::Fly: fly_move(context, world, frame, false); break;
    case MoveType::FastFly: fly_move(context, world, frame, true); break;
    case MoveType::Spectator: spectator_move(context, world, frame); break;
    case MoveType::Still:
      detail::update_ads(context, frame);
      detail::sprint(context, world, frame);
      detail::update_ads_fraction(context, frame);
      break;
    // Frozen and frozen dead; a type past the last is held still like them.
    default: frozen_move(context, world, frame); break;
  }
}

}  // namespace

// The values are matched by position, so their order must follow the fields of WeaponSettings. Two
// swapped numbers of the same type would still compile.
WeaponSettings weapon_settings_of(const MoveParams& p) {
  return {p.bg_aimSpreadMoveSpeedThreshold, p.player_burstFireCooldown, p.perk_weapSpreadMultiplier,
          p.perk_weapReloadMultiplier, p.perk_weapRateMultiplier, p.perk_bulletPenetrationMultiplier,
          p.player_meleeRange, p.player_meleeWidth, p.player_meleeHeight, p.player_breath_hold_time,
          p.player_breath_gasp_time, p.player_breath_fire_delay, p.player_breath_gasp_scale,
          p.player_breath_hold_lerp, p.player_breath_gasp_lerp, p.perk_extraBreath, p.player_sustainAmmo,
          p.bullet_penetrationEnabled};
}

// Starts with the full content mask and a standing box 30 units wide and 70 high, its origin at
// the centre of the bottom. The context shares ownership of the parameters, and null parameters
// are refused up front because the moves read through the pointer unchecked.
MoveContext new_move(const PlayerState& player_state, std::shared_ptr<const MoveParams> params) {
  ORVIK_CHECK(params != nullptr, "movement needs its tunables");
  MoveContext context;
  context.player_state = player_state;
  context.params = std::move(params);
  context.content_mask = kPlayerContentMask;
  context.mins = {-15, -15, 0};
  context.maxs = {15, 15, 70};
  return context;
}

void move_player(MoveContext& context, const cm::TraceWorld& world) {
  // Cleared once per command and not per sub-step.
  context.weapon_events.clear();
  if (!context.weapon_settings || context.inventory == nullptr || context.inventory->pending_weapon == 0) {
    move_step(context, world);
    return;
  }
  // A pending weapon overrides the one the command asks for, in every command until the request is
  // settled below.
  context.cmd.weapon = static_cast<std::uint8_t>(context.inventory->pending_weapon);
  move_step(context, world);
  if (!context.weapon_settings) return;
  const std::uint16_t pending = context.inventory->pending_weapon;
  // The request stays while the switch is under way. It ends when the weapon is in hand, or when
  // it cannot be met: the number does not fit a byte or the weapon is not held.
  if (pending > 255 || pending == context.player_state.weapon || !context.inventory->held.has(pending)) {
    context.inventory->pending_weapon = 0;
  }
}

std::int32_t move_step(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  const std::int32_t target = context.cmd.time;
  // A command older than the state changes nothing. One with the same time passes on but runs no
  // sub-step, and merely empties the touch list.
  if (target < ps.command_time) return ps.command_time;
  if (static_cast<std::int64_t>(target) - ps.command_time > kLongestCommandMs) {
    // Time beyond the limit is skipped and not simulated: the player stays where they are and only
    // the last kLongestCommandMs are run.
    ps.command_time = target - kLongestCommandMs;
  }
  context.touched_count = 0;
  while (ps.command_time != target) {
    const std::int64_t gap = static_cast<std::int64_t>(target) - ps.command_time;
    // The command's own time becomes the end of each sub-step, which is why the target was saved
    // first. A gap of two and a half sub-steps gives two full ones and a half one, and the time
    // ends on the target again.
    context.cmd.time = ps.command_time + static_cast<std::int32_t>(std::min<std::int64_t>(gap, kSubStepMs));
    sub_step(context, world);
    // Presses are found by comparing with old_cmd, so copying after each sub-step makes one press
    // count once per command.
    context.old_cmd = context.cmd;
  }
  return ps.command_time;
}

// Points into the context without copying: the entries last only while the context does, and the
// next move_step starts the list afresh.
std::span<const std::uint16_t> touch_list(const MoveContext& context) {
  ORVIK_CHECK(context.touched_count <= kTouchSlots, "the touch list holds at most 32 entities");
  return {context.touched.data(), context.touched_count};
}

cm::Trace trace(MoveContext& context, const cm::TraceWorld& world, const Vec3& start, const Vec3& mins,
                const Vec3& maxs, const Vec3& end, std::uint32_t mask) {
  const std::uint16_t self = context.player_state.client_num;
  cm::Trace result = world.trace_box(start, end, mins, maxs, self, static_cast<std::int32_t>(mask));
  // Starting inside a body would block every direction, so the body is noted as touched, the body
  // bits leave the context's mask for later traces, and this trace is repeated without them.
  // Starting inside plain world solid is returned as it is.
  if (result.start_solid && (static_cast<std::uint32_t>(result.contents) & kBodyContents) != 0) {
    detail::add_touch(context, result.entity);
    context.content_mask &= ~kBodyContents;
    result = world.trace_box(start, end, mins, maxs, self, static_cast<std::int32_t>(mask & ~kBodyContents));
  }
  return result;
}

namespace detail {

void add_touch(MoveContext& context, std::uint16_t entity) {
  if (entity == cm::kWorldEntity || entity == cm::kNoEntity) return;
  const auto listed = std::span(context.touched.data(), context.touched_count);
  if (std::find(listed.begin(), listed.end(), entity) != listed.end()) return;
  // A full list drops further entities silently; the move itself is not affected.
  if (context.touched_count == kTouchSlots) return;
  context.touched[context.touched_count++] = entity;
}

void leave_ladder(PlayerState& ps) {
  // LADDER_LEFT is raised only when there was a ladder to leave, so callers can run this every
  // sub-step.
  if (!has(ps.move_flags, MoveFlags::LADDER)) return;
  ps.move_flags &= ~MoveFlags::LADDER;
  ps.move_flags |= MoveFlags::LADDER_LEFT;
}

// Works the flag out anew each time from the ADS flag, so callers run update_ads first. The button
// must still be held as well: an aim being lowered no longer slows the player.
void slow_ads_rule(MoveContext& context) {
  PlayerState& ps = context.player_state;
  ps.move_flags &= ~MoveFlags::SLOW_ADS;
  const bool busy_weapon = ps.weapon_state >= 7 && ps.weapon_state <= 11;  // reloads
  if (ps.move_type < static_cast<std::uint8_t>(MoveType::Dead) && has(ps.move_flags, MoveFlags::ADS) &&
      !has(ps.move_flags, MoveFlags::PRONE) && has(context.cmd.buttons, Buttons::ADS) && !busy_weapon) {
    ps.move_flags |= MoveFlags::SLOW_ADS;
  }
}

// The landing and jump timer. Only a running timer expires: a jump keeps `JUMPED` with no time set
// until the player lands and the walk starts the timer.
void move_time_countdown(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  if (ps.move_time == 0) return;
  // A timer with exactly the sub-step's length left expires now; 60 ms left and a 50 ms step
  // leaves 10.
  if (ps.move_time > frame.msec) {
    ps.move_time -= frame.msec;
    return;
  }
  // Read before the flags are cleared below, since the jump height is reset only when a jump was
  // being timed.
  const bool jumped = has(ps.move_flags, MoveFlags::JUMPED);
  ps.move_time = 0;
  ps.move_flags &= ~(MoveFlags::JUMPED | MoveFlags::LAND_SLOW | MoveFlags::NO_FRICTION);
  if (jumped) ps.jump_origin_z = 0;
}

}  // namespace detail

// Movement codes go into the weapon events' own queue under their own numbers, as the cast keeps
// the value unchanged.
void add_event(PlayerState& player_state, std::uint8_t code, std::uint8_t parm) {
  weapon::raise_event(player_state, static_cast<weapon::WeaponEvent>(code), parm);
}

}  // namespace sim::pm
