// Standing, crouching and lying prone: the stance buttons become a stance when its box fits, the box
// height follows, and the eye height runs along fixed keyframe curves that server and client reproduce
// exactly. Going prone from standing passes through crouching, and so does getting up.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::load;
using detail::store;

// What stance changes and their fit tests ignore: other bodies.
constexpr std::uint32_t kStanceIgnored = 0x200C000;

struct Key {
  int percent;
  float height;
};
// The percents in a table must rise strictly, because on_curve divides by the gap between
// neighbouring keys. The end heights must equal the resting heights, because update_view_height
// sets the exact target once a transition reaches 100 percent; a different last key would make the
// eye jump there.
constexpr std::array<Key, 8> kCrouchDown = {{{0, 60}, {1, 59.5f}, {4, 58.5f}, {30, 56}, {80, 44}, {90, 41.5f}, {95, 40.5f}, {100, 40}}};
// This is the way from prone up to crouched. It dips from 11 to 10 before it climbs, so a height
// on the way does not tell how far the transition has come.
constexpr std::array<Key, 7> kCrouchUp = {{{0, 11}, {5, 10}, {30, 21}, {50, 25}, {67, 31}, {83, 34}, {100, 40}}};
constexpr std::array<Key, 8> kStandUp = {{{0, 40}, {5, 40.5f}, {10, 41.5f}, {20, 44}, {70, 56}, {96, 58.5f}, {99, 59.5f}, {100, 60}}};
// Falls to 15 at the halfway point, rises again to 18 at 70 percent and then sinks to 11. It is no
// mirror image of kCrouchUp, so turning back between the two makes the eye jump.
constexpr std::array<Key, 10> kGoProne = {
    {{0, 40}, {11, 38}, {22, 33}, {34, 25}, {45, 16}, {50, 15}, {55, 16}, {70, 18}, {90, 17}, {100, 11}}};

// Interpolates linearly between the two keys around the percent. For kGoProne at 25 the keys are
// 22 (33) and 34 (25), f is 3/12, and the height is 33 - 8 * 0.25 = 31. A percent past the last
// key gives the last height, but a negative one would extrapolate below the first key, so the
// caller clamps it first.
float on_curve(std::span<const Key> keys, int percent) {
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (percent > keys[i].percent) continue;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const float f = static_cast<float>(percent - a.percent) / static_cast<float>(b.percent - a.percent);
    return a.height + (b.height - a.height) * f;
  }
  return keys.back().height;
}

// Heights outside these three, such as the downed one, have no keyframes and are approached at a
// fixed speed in update_view_height.
bool is_curve_height(std::int32_t h) { return h == kProneHeight || h == kCrouchedHeight || h == kStandingHeight; }

// The transition leading to `to`: its keyframes and its length in ms.
struct Curve {
  std::span<const Key> keys;
  std::int32_t duration;
};
// Direction matters for the crouched height alone, since it can be reached from above (200 ms) or
// from below (400 ms). Callers pass one of the three curve heights; another value would fall
// through to the standing curve.
Curve curve_to(std::int32_t to, bool down) {
  if (to == kProneHeight) return {kGoProne, 400};
  if (to == kCrouchedHeight) return down ? Curve{kCrouchDown, 200} : Curve{kCrouchUp, 400};
  return {kStandUp, 200};
}

std::int32_t step_down_from(std::int32_t h) { return h == kStandingHeight ? kCrouchedHeight : kProneHeight; }
std::int32_t step_up_from(std::int32_t h) { return h == kProneHeight ? kCrouchedHeight : kStandingHeight; }

// Past either end the percent only has to stay past it.
int percent_of(std::int32_t now, std::int32_t since, std::int32_t duration) {
  const std::int64_t percent = (static_cast<std::int64_t>(now) - since) * 100 / duration;
  return static_cast<int>(std::clamp<std::int64_t>(percent, -1, 100));
}

// Traces from the origin to itself, so nothing moves and all_solid tells whether a box of this
// height would be stuck where the player is. Width comes from context.mins and context.maxs, which
// stance has to set first; the height is passed in because maxs[2] still holds the full 70 at that
// time.
bool box_fits(MoveContext& context, const cm::TraceWorld& world, float height) {
  const PlayerState& ps = context.player_state;
  const Vec3 origin = load(ps.origin);
  const auto mask = static_cast<std::int32_t>(context.content_mask & ~kStanceIgnored);
  return !world.trace_box(origin, origin, context.mins, {context.maxs[0], context.maxs[1], height}, ps.client_num, mask)
              .all_solid;
}

void refuse_quietly_or(PlayerState& ps, const UserCmd& cmd, std::uint8_t event, std::uint8_t parm) {
  if (!has(cmd.buttons, Buttons::QUIET_STANCE)) add_event(ps, event, parm);
}

// Lying down: settle onto the ground and take the body's yaw and the ground's pitch under it.
void settle_prone(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  const auto mask = static_cast<std::int32_t>(context.content_mask & ~kStanceIgnored);
  const Vec3 origin = load(ps.origin);
  const Vec3 up = add(origin, {0, 0, 10});
  const Vec3 reached =
      detail::end_point(origin, up, world.trace_box(origin, up, context.mins, context.maxs, ps.client_num, mask));
  const Vec3 back = {reached[0], reached[1], origin[2]};
  store(ps.origin,
        detail::end_point(reached, back, world.trace_box(reached, back, context.mins, context.maxs, ps.client_num, mask)));

  ps.prone_yaw = ps.view_angles[1];
  const Vec3 settled = load(ps.origin);
  const Vec3 below = add(settled, {0, 0, -0.25f});
  const cm::Trace ground = world.trace_box(settled, below, context.mins, context.maxs, ps.client_num, mask);
  // A probe that starts in solid has no usable surface, so it counts as no ground and the pitch
  // becomes 0.
  const bool on_ground = ground.fraction < 1 && !ground.start_solid;
  ps.prone_ground_pitch = on_ground ? skel::surface_pitch_along_yaw(ps.view_angles[1], ground.normal) : 0;
  const float view_pitch = ps.view_angles[0];
  // Stays within 45 degrees of the current view pitch. With a view pitch of 10 and a ground pitch
  // of 70, the difference of 60 is cut to 45 and the limit becomes 55.
  ps.prone_pitch_limit = view_pitch + std::clamp(detail::wrap180(ps.prone_ground_pitch - view_pitch), -45.0f, 45.0f);
}

// The target the stance flags ask for next; prone and standing pass through crouched.
std::int32_t flag_target(const PlayerState& ps, MoveType type) {
  if (type == MoveType::Downed) return kDownedHeight;
  if (has(ps.move_flags, MoveFlags::PRONE)) {
    return ps.view_height_target == kStandingHeight ? kCrouchedHeight : kProneHeight;
  }
  if (ps.view_height_target == kProneHeight) return kCrouchedHeight;
  return has(ps.move_flags, MoveFlags::CROUCH) ? kCrouchedHeight : kStandingHeight;
}

}  // namespace

void stance(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  UserCmd& cmd = context.cmd;
  // Becomes 1 below when the target enters or leaves prone; a change between standing and
  // crouching leaves it at 0.
  context.stance_changed = 0;
  const auto type = static_cast<MoveType>(ps.move_type);
  if (type == MoveType::Spectator) {
    context.mins = {-8, -8, -8};
    context.maxs = {8, 8, 16};
    ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::CROUCH);
    if (has(cmd.buttons, Buttons::PRONE)) {
      cmd.buttons &= ~Buttons::PRONE;
      add_event(ps, MoveEvent::STAND, 0);
    }
    ps.view_height_target = 0;
    ps.view_height = 0;
    return;
  }
  context.mins = {-15, -15, 0};
  context.maxs = {15, 15, 70};
  if (type == MoveType::Dead) {
    ps.view_height_target = kDeadHeight;
    update_view_height(ps, ps.command_time, frame.frame_time);
  }
  // Must be read before the flags are rewritten below, because it is what limits settle_prone to
  // the command that enters prone.
  const bool was_prone = has(ps.move_flags, MoveFlags::PRONE);

  if (has(ps.move_flags, MoveFlags::STAND_FORCED | MoveFlags::SPRINT)) {
    ps.view_height_target = kStandingHeight;
    ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::CROUCH);
    add_event(ps, MoveEvent::STAND, 0);
    update_view_height(ps, ps.command_time, frame.frame_time);
    if (has(ps.move_flags, MoveFlags::SPRINT)) {
      ps.player_flags &= ~(EntityFlags::CROUCHED | EntityFlags::PRONE);
      ps.move_flags &= ~MoveFlags::STAND_FORCED;
    }
    return;
  }

  if (detail::is_mounted(ps)) {
    ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::CROUCH | MoveFlags::SPRINT | MoveFlags::STAND_FORCED);
    // With both buttons held neither comparison matches, so the player counts as standing.
    const std::uint32_t held = cmd.buttons & (Buttons::PRONE | Buttons::CROUCH);
    if (held == Buttons::PRONE) ps.move_flags |= MoveFlags::PRONE;
    if (held == Buttons::CROUCH) ps.move_flags |= MoveFlags::CROUCH;
  } else if (!has(ps.move_flags, MoveFlags::FROZEN | MoveFlags::FROZEN_FIRE) && !detail::fire_holds_still(context)) {
    if (type == MoveType::Downed) {
      ps.move_flags |= MoveFlags::CROUCH;
      ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::FROZEN | MoveFlags::FROZEN_FIRE | MoveFlags::SPRINT |
                         MoveFlags::STAND_FORCED);
    } else {
      change_stance(context, world);
    }
  }

  // A running transition carries on to its end, unless the buttons now want the other way: then the target
  // follows them at once and the eye turns back where it is.
  const std::int32_t wanted = flag_target(ps, type);
  // Example: going prone, the target is 11 and the lerp runs down; letting go makes the wanted
  // height 40, which is above 11, so it turns back. Holding prone while still sinking to crouched
  // wants 11, which is not above 40, so that leg finishes first.
  const bool turns_back = ps.view_height_lerp_down ? wanted > ps.view_height_target : wanted < ps.view_height_target;
  if (ps.view_height_lerp_time == 0 || turns_back) {
    if (type == MoveType::Downed) {
      ps.view_height_target = kDownedHeight;
    } else if (has(ps.move_flags, MoveFlags::PRONE)) {
      if (ps.view_height_target == kStandingHeight) {
        ps.view_height_target = kCrouchedHeight;
      } else if (ps.view_height_target != kProneHeight) {
        ps.view_height_target = kProneHeight;
        context.stance_changed = 1;
        // Dropping prone slows the player for a moment, as a landing does.
        if (ps.move_time == 0) {
          ps.move_flags |= MoveFlags::JUMPED;
          ps.move_time = 1800;
        }
      }
    } else if (ps.view_height_target == kProneHeight) {
      ps.view_height_target = kCrouchedHeight;
      context.stance_changed = 1;
    } else {
      ps.view_height_target = has(ps.move_flags, MoveFlags::CROUCH) ? kCrouchedHeight : kStandingHeight;
    }
  }
  // Has to come after the target is settled, since it starts, continues or reverses the transition
  // toward that target.
  update_view_height(ps, ps.command_time, frame.frame_time);

  ps.player_flags &= ~(EntityFlags::CROUCHED | EntityFlags::PRONE);
  // The flags are rebuilt from the target, not from the request. On the way from standing to prone
  // the target is still crouched, so the player carries CROUCH meanwhile, and the prone button has
  // to be asked again on later commands.
  ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::CROUCH);
  // Box height follows the target and not the eye, so it shrinks or grows at once while the eye is
  // still travelling.
  if (ps.view_height_target == kProneHeight) {
    context.maxs[2] = 30;
    ps.move_flags |= MoveFlags::PRONE;
    ps.player_flags |= EntityFlags::PRONE;
  } else if (ps.view_height_target == kDownedHeight || ps.view_height_target == kCrouchedHeight) {
    context.maxs[2] = 50;
    ps.move_flags |= MoveFlags::CROUCH;
    ps.player_flags |= EntityFlags::CROUCHED;
  }

  if (!was_prone && has(ps.move_flags, MoveFlags::PRONE)) {
    if (cmd.forward_move != 0 || cmd.right_move != 0) {
      add_event(ps, MoveEvent::ACTION_INTERRUPT, 0);
      ps.move_flags &= ~(MoveFlags::ADS | MoveFlags::PRONE_BLOCK);
    }
    // Needs the box height of 30 set just above.
    settle_prone(context, world);
  }
}

// Turns the buttons into stance flags and leaves targets and heights to stance. Prone takes
// precedence over crouch, and no button means a wish to stand. A refused change keeps the old
// flags and reports an event, unless the quiet button is held.
void change_stance(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  UserCmd& cmd = context.cmd;
  constexpr std::uint32_t kStanceButtons = Buttons::PRONE | Buttons::CROUCH;
  if (has(ps.move_flags, MoveFlags::LADDER) && has(cmd.buttons, kStanceButtons)) {
    // Clearing the buttons in the command itself sends this function down the path for standing
    // up, and later readers of the command no longer see them either.
    cmd.buttons &= ~kStanceButtons;
    add_event(ps, MoveEvent::STAND, 0);
  }
  const bool prone = has(ps.move_flags, MoveFlags::PRONE);
  const bool crouched = has(ps.move_flags, MoveFlags::CROUCH);
  const auto go = [&](std::uint32_t stance_flag) {
    ps.move_flags &= ~(MoveFlags::PRONE | MoveFlags::CROUCH);
    ps.move_flags |= stance_flag;
  };

  if (has(cmd.buttons, Buttons::PRONE) && !has(ps.move_flags, MoveFlags::FROZEN_FIRE)) {
    if (prone && !context.weapon_move.no_prone) return;
    const bool on_ground = ps.ground_entity != cm::kNoEntity;
    if (!context.weapon_move.no_prone && on_ground &&
        prone_fits_plain(context, world, ps.view_angles[1], false, true, 50, true)) {
      go(MoveFlags::PRONE);
      return;
    }
    // In the air the request is dropped without an event and without PRONE_FAILED.
    if (!on_ground) return;
    ps.move_flags |= MoveFlags::PRONE_FAILED;
    refuse_quietly_or(ps, cmd, prone || crouched ? MoveEvent::CROUCH : MoveEvent::STAND, 0);
    return;
  }
  if (has(cmd.buttons, Buttons::CROUCH)) {
    // Crouching from standing needs no fit test, because the box only gets lower. From prone it
    // grows from 30 to 50 and has to be tested.
    if (!prone) {
      go(MoveFlags::CROUCH);
    } else if (box_fits(context, world, 50)) {
      go(MoveFlags::CROUCH);
    } else {
      refuse_quietly_or(ps, cmd, MoveEvent::PRONE, 2);
    }
    return;
  }
  if (prone) {
    // Room for 70 clears both flags, yet the target still goes to crouched first. The flags then
    // say CROUCH, so the height of 70 is tested again on the next command. With room for just 50
    // the player ends crouched.
    if (box_fits(context, world, 70)) {
      go(0);
    } else if (box_fits(context, world, 50)) {
      go(MoveFlags::CROUCH);
    } else {
      refuse_quietly_or(ps, cmd, MoveEvent::PRONE, 1);
    }
  } else if (crouched) {
    if (box_fits(context, world, 70)) {
      go(0);
    } else {
      refuse_quietly_or(ps, cmd, MoveEvent::CROUCH, 1);
    }
  }
}

// Tells how far the running change from one height to another has come, from 0 to 1. It gives 0
// when nothing runs or another change does. Passing 0 for both heights accepts whichever change is
// running. The start height is checked only for crouched, the one height with two ways in.
float stance_blend(const PlayerState& ps, std::int32_t command_time, std::int32_t from, std::int32_t to) {
  if (ps.view_height_lerp_time == 0) return 0;
  std::int32_t duration;
  if (from != 0 || to != 0) {
    if (to != ps.view_height_lerp_to) return 0;
    if (to == kCrouchedHeight) {
      const bool matches = (from == kStandingHeight && ps.view_height_lerp_down) ||
                           (from == kProneHeight && !ps.view_height_lerp_down);
      if (!matches) return 0;
      duration = ps.view_height_lerp_down ? 200 : 400;
    } else {
      duration = to == kProneHeight ? 400 : 200;
    }
  } else {
    duration = curve_to(ps.view_height_lerp_to, ps.view_height_lerp_down).duration;
  }
  const float elapsed = static_cast<float>(static_cast<std::int64_t>(command_time) - ps.view_height_lerp_time);
  return std::clamp(elapsed / static_cast<float>(duration), 0.0f, 1.0f);
}

// Works through one leg at a time; a view_height_lerp_time of 0 means that none is running. A zero
// target or a zero current height is taken over at once, without a transition.
void update_view_height(PlayerState& ps, std::int32_t command_time, float frame_time) {
  const std::int32_t target = ps.view_height_target;
  if (target == 0 || ps.view_height == 0) {
    ps.view_height = ps.move_type == static_cast<std::uint8_t>(MoveType::Spectator) ? 0.0f : static_cast<float>(target);
    return;
  }
  if (ps.view_height == static_cast<float>(target) && ps.view_height_lerp_time == 0) return;
  if (!is_curve_height(target)) {
    ps.view_height_lerp_time = 0;
    // Moves 180 units a second and stops exactly at the target: a frame of 0.05 s moves 9 units.
    const float step = frame_time * 180;
    const float t = static_cast<float>(target);
    ps.view_height = ps.view_height < t ? std::min(ps.view_height + step, t) : std::max(ps.view_height - step, t);
    return;
  }
  // A transition toward a height no curve leads to is no transition at all.
  if (ps.view_height_lerp_time != 0 && !is_curve_height(ps.view_height_lerp_to)) ps.view_height_lerp_time = 0;

  if (ps.view_height_lerp_time != 0) {
    std::int32_t to = ps.view_height_lerp_to;
    const Curve curve = curve_to(to, ps.view_height_lerp_down);
    const int p = percent_of(command_time, ps.view_height_lerp_time, curve.duration);
    if (p < 100) {
      const int at = std::clamp(p, 0, 100);
      ps.view_height = on_curve(curve.keys, at);
      if (target == to) return;
      if (target < to && !ps.view_height_lerp_down) {
        ps.view_height_lerp_down = true;
        to = step_down_from(to);
      } else if (target > to && ps.view_height_lerp_down) {
        ps.view_height_lerp_down = false;
        to = step_up_from(to);
      } else {
        // The target lies further on in the same direction, so this leg runs to its end first.
        return;
      }
      // The way back starts at the mirrored point of the curve it turns into.
      ps.view_height_lerp_to = to;
      // Nothing has been travelled yet, so the eye goes straight to the height it came from. The
      // mirrored point would be 100 percent, a finished transition.
      if (at == 0) {
        ps.view_height = static_cast<float>(to);
        ps.view_height_lerp_time = 0;
      } else {
        // Turning back 30 percent into standing up, at height 46.4, enters the 200 ms crouch-down
        // curve at 70 percent. The start time is set 140 ms back, and that curve also gives 46.4
        // there.
        const float back = static_cast<float>(100 - at) * 0.01f *
                           static_cast<float>(curve_to(to, ps.view_height_lerp_down).duration);
        ps.view_height_lerp_time = command_time - static_cast<std::int32_t>(back);
      }
      return;
    }
    ps.view_height = static_cast<float>(to);
    ps.view_height_lerp_time = 0;
  }
  if (ps.view_height == static_cast<float>(target)) return;
  // Only the start is recorded here; the height first moves on a later call.
  ps.view_height_lerp_time = command_time;
  if (target == kProneHeight) {
    ps.view_height_lerp_down = true;
    // From above 40 the first leg ends at crouched. The leg to prone starts once the eye has
    // arrived there.
    ps.view_height_lerp_to = ps.view_height > kCrouchedHeight ? kCrouchedHeight : kProneHeight;
  } else if (target == kCrouchedHeight) {
    ps.view_height_lerp_down = static_cast<float>(target) < ps.view_height;
    ps.view_height_lerp_to = kCrouchedHeight;
  } else {
    ps.view_height_lerp_down = false;
    ps.view_height_lerp_to = ps.view_height < kCrouchedHeight ? kCrouchedHeight : kStandingHeight;
  }
}

}  // namespace sim::pm
