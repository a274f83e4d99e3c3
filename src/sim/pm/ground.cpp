// Standing on the ground and leaving it: the ground trace with landings and fall damage, friction,
// acceleration with inertia, the walk and air moves, jumps, and the movement direction for the body.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::horizontal_length;
using detail::load;
using detail::store;

// In land this bit removes the damage, but a hard landing still slows the player and raises its
// event.
constexpr std::uint32_t kSurfaceNoFallDamage = 0x1;
constexpr std::uint32_t kSurfaceSlick = 0x2;
// Withholds the landing and jump events, while damage and slowing still apply. A jump off a ladder
// ignores it.
constexpr std::uint32_t kSurfaceNoEvents = 0x2000;
constexpr std::uint8_t kLadderSurface = 21;
constexpr std::uint32_t kNoJumpFlags = 0x80404;  // mantling, frozen until released, and bit 19

// The type sits in bits 20 to 24, so it ranges from 0 to 31: flags of 0x00500000 give 5. Both land
// and jump_event take 0 to mean that there is no type and raise no event for it.
std::uint8_t surface_type(std::uint32_t surface_flags) { return static_cast<std::uint8_t>((surface_flags >> 20) & 0x1F); }
bool is_slick(const StepFrame& frame) { return has(frame.ground_trace.surface_flags, kSurfaceSlick); }

// Walk speed and ground acceleration by stance (eye height target).
struct StanceMotion {
  float speed;
  float acceleration;
};
// The speed is a factor on the player's speed, while the acceleration is a rate that accelerate
// multiplies by the wished speed. Prone has the highest rate but the lowest factor. Any height
// target not named here counts as standing.
StanceMotion stance_motion(std::int32_t view_height_target) {
  switch (view_height_target) {
    case kProneHeight: return {0.15f, 19};
    case kDownedHeight:
    case kCrouchedHeight: return {0.65f, 12};
    default: return {1.0f, 9};
  }
}

// Leaving the ground in every sense.
void unground(MoveContext& context, StepFrame& frame, bool near_ground) {
  // The ground trace itself is left in the frame, because check_jump still reads the surface flags
  // from it after jump has called this.
  context.player_state.ground_entity = cm::kNoEntity;
  frame.walking = false;
  frame.ground_plane = false;
  frame.near_ground = near_ground;
}

void forget_jump(PlayerState& ps) {
  ps.move_flags &= ~MoveFlags::JUMPED;
  ps.jump_origin_z = 0;
}

// The way out of a box stuck in solid: the nearest free point of the 3×3×3 block around the origin.
constexpr std::array<Vec3, 26> kUnstickOffsets = {{
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},  {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
}};

// False when no offset is free: the player is left stuck and off the ground.
bool unstick(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const Vec3 origin = load(ps.origin);
  for (const Vec3& offset : kUnstickOffsets) {
    const Vec3 point = add(origin, offset);
    // A trace from a point to itself is used as an overlap test for the player's box.
    if (trace(context, world, point, context.mins, context.maxs, point, context.content_mask).start_solid) continue;
    // The new trace replaces the stuck one, so ground_trace goes on with a result that belongs to
    // the new place. The player also ends where it stops: with nothing below, an offset of one up
    // and 1.25 down leaves them 0.25 lower than before.
    const Vec3 below = add(point, {0, 0, -1.25f});
    frame.ground_trace = trace(context, world, point, context.mins, context.maxs, below, context.content_mask);
    store(ps.origin, detail::end_point(point, below, frame.ground_trace));
    return true;
  }
  unground(context, frame, false);
  forget_jump(ps);
  return false;
}

// How hard the player came down, and what it does to them.
void land(MoveContext& context, const StepFrame& frame) {
  // Works out the speed at contact from the state at the start of the step, then turns it into the
  // height of a free fall that would give the same speed. Damage, slowing and events all follow
  // from that height. With u = -400, gravity 800 and no drop within the step, w is 160000, t is 0,
  // the impact is -400 and the height is 160000 / 1600 = 100.
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const float u = frame.previous_velocity[2];
  const float g = static_cast<float>(ps.gravity);
  const float drop = frame.previous_origin[2] - ps.origin[2];
  const float w = u * u + 2 * g * drop;
  // A negative w has no real root, meaning that the motion never reaches this height, and zero
  // gravity would divide by zero below.
  if (w < 0 || g == 0) return;
  const float t = (-u - std::sqrt(w)) / -g;
  const float impact = u - g * t;
  const float height = impact * impact / (2 * g);

  const std::uint32_t surface = frame.ground_trace.surface_flags;
  const float min = params.bg_fallDamageMinHeight, max = params.bg_fallDamageMaxHeight;
  int damage = 0;
  // Requiring min < max keeps the division below from having a zero or negative range. Move types
  // numbered above Downed take no damage, so this depends on the order of the enum.
  if (min < max && height > min && !has(surface, kSurfaceNoFallDamage) &&
      ps.move_type <= static_cast<std::uint8_t>(MoveType::Downed)) {
    // Damage grows linearly between the two heights and is cut to a whole number. With limits of
    // 128 and 300, a fall of 200 gives 72 / 172, which becomes 41.
    damage = height >= max ? 100 : std::clamp(static_cast<int>((height - min) / (max - min) * 100), 0, 100);
  }
  // Starts at 4 just above 12 units and is capped at 24. A fall of 16 gives 4 / 26 * 4 + 4 = 4.6,
  // cut to 4.
  const int dip = height > 12 ? std::min(static_cast<int>((height - 12) / 26 * 4 + 4), 24) : 0;
  // A surface without events and one without a type both become 0, which raise then treats as
  // silence.
  const std::uint8_t s = has(surface, kSurfaceNoEvents) ? 0 : surface_type(surface);
  const auto raise = [&](int code, int parm) {
    if (s != 0) add_event(ps, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(parm));
  };
  const auto slow = [&](float factor) { store(ps.velocity, scale(load(ps.velocity), factor)); };

  if (damage > 0) {
    // The heaviest landings and those on slick ground lose a third of the velocity but get neither
    // LAND_SLOW nor a timer.
    if (damage > 99 || has(surface, kSurfaceSlick)) {
      slow(0.67f);
    } else {
      // Damage of 41 gives 1435, so move_time becomes 1935. The cap of 1500 is reached from damage
      // 43 upwards.
      const int hobble = std::min(damage * 35, 1500);
      ps.move_time = hobble + 500;
      ps.move_flags |= MoveFlags::LAND_SLOW;
      // The slope meets the fixed value at the switch: damage 28 gives 0.5 - 0.3 * 0.98 = 0.206,
      // and from 29 on the factor stays at 0.2 instead of sinking further.
      slow(damage < 29 ? 0.5f - 0.3f * static_cast<float>(hobble) / 1000.0f : 0.2f);
    }
    // The damage and hard landing events carry the surface in their code and the strength in the
    // parameter, whereas the two step events below have a fixed code and carry the surface as the
    // parameter.
    raise(MoveEvent::LAND_DAMAGE + s, damage);
  } else if (height > 4) {
    if (height < 8) {
      raise(MoveEvent::STEP_SLOW, s);
    } else if (height >= 12) {
      slow(0.67f);
      raise(MoveEvent::LAND_HARD + s, dip);
    } else {
      raise(MoveEvent::STEP_RUN, s);
    }
  }
}

// The frame's axes flattened onto the ground plane's horizontal.
void level_axes(StepFrame& frame) {
  // Dropping the vertical part shortens the axes when the view is pitched. Normalizing them again
  // keeps the wished speed independent of pitch. The frame's own axes are overwritten, so anything
  // that needs the pitched ones has to run earlier.
  frame.forward[2] = 0;
  frame.right[2] = 0;
  frame.forward = normalized(frame.forward);
  frame.right = normalized(frame.right);
}

float stance_speed_factor(const PlayerState& ps) {
  // Going prone fades the factor from 0.65 to 0.15 over 400 ms. After 100 ms b is 0.25, giving
  // 0.4875 + 0.0375 = 0.525. At b = 0 the choice falls through to the stance blend and then to the
  // fixed factor of the target stance.
  if (ps.view_height_lerp_time != 0 && ps.view_height_lerp_to == kProneHeight) {
    const float b = std::clamp(static_cast<float>(static_cast<std::int64_t>(ps.command_time) - ps.view_height_lerp_time) / 400.0f, 0.0f, 1.0f);
    if (b > 0) return 0.65f * (1 - b) + 0.15f * b;
  }
  const float f = stance_blend(ps, ps.command_time, kProneHeight, kCrouchedHeight);
  if (f != 0) return 0.15f * (1 - f) + 0.65f * f;
  return stance_motion(ps.view_height_target).speed;
}

// Gives the factor that walk_move multiplies by the length of its wish vector. Dividing by the
// root of f² + s² cancels that length, so the larger scaled input alone sets the speed. With f = s
// = 127 and a speed of 190, the wish is 179.6 long and the factor 1.058, which makes 190 again
// rather than a faster diagonal.
float walk_speed_factor(const MoveContext& context, int f, int s) {
  const PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const float forward = f < 0 ? std::fabs(params.player_backSpeedScale * static_cast<float>(f)) : static_cast<float>(f);
  const float side = std::fabs(static_cast<float>(s) * params.player_strafeSpeedScale);
  const float largest = std::max(forward, side);
  // No input has to leave here, since the root below would be zero.
  if (largest == 0) return 0;
  float factor = largest * static_cast<float>(ps.speed) / (std::sqrt(static_cast<float>(f * f + s * s)) * 127.0f);
  const bool aiming_prone = has(ps.move_flags, MoveFlags::PRONE) && ps.ads_fraction > 0;
  if (has(ps.move_flags, MoveFlags::SLOW_ADS) || ps.lean != 0 || aiming_prone) factor *= 0.4f;
  if (has(ps.move_flags, MoveFlags::SPRINT)) factor *= params.player_sprintSpeedScale;
  factor *= stance_speed_factor(ps);
  const WeaponMove& weapon = context.weapon_move;
  const bool armed = ps.weapon != 0;
  if (armed && weapon.hip_speed_scale > 0 && !has(ps.move_flags, MoveFlags::SLOW_ADS) && !aiming_prone) {
    // Besides aiming, this also catches a weapon whose hip scale is zero or less.
    factor *= weapon.hip_speed_scale;
  } else if (armed && weapon.ads_speed_scale > 0) {
    factor *= weapon.ads_speed_scale;
  }
  if (has(ps.move_flags, MoveFlags::SLOW_WALK)) factor *= 0.4f;
  return factor * ps.move_speed_scale;
}

// The air move's own scale, with the fly and spectator multipliers for the types that share it.
float air_speed_factor(const PlayerState& ps, const MoveParams& params, int f, int s) {
  // Unlike the walk, this applies no stance, weapon, sprint, backward or strafe scale, so every
  // direction has the same top speed in the air.
  const int largest = std::max(std::abs(f), std::abs(s));
  if (largest == 0) return 0;
  float factor = static_cast<float>(largest) * static_cast<float>(ps.speed) /
                 (std::sqrt(static_cast<float>(f * f + s * s)) * 127.0f);
  if (has(ps.move_flags, MoveFlags::SLOW_ADS) || ps.lean != 0) factor *= 0.4f;
  switch (static_cast<MoveType>(ps.move_type)) {
    case MoveType::Fly: factor *= 3; break;
    case MoveType::FastFly: factor *= 6; break;
    case MoveType::Spectator: factor *= params.player_spectateSpeedScale; break;
    default: break;
  }
  return factor;
}

}  // namespace

void ground_trace(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  // Kept from before the trace, because unground and the last lines here overwrite it. It tells a
  // landing from continued standing.
  const std::uint16_t was_on = ps.ground_entity;
  const Vec3 origin = load(ps.origin);
  const bool mounted = detail::is_mounted(ps);
  const Vec3 start = mounted ? origin : add(origin, {0, 0, 0.25f});
  const Vec3 end = add(origin, {0, 0, mounted ? -1.0f : -0.25f});
  frame.ground_trace = trace(context, world, start, context.mins, context.maxs, end, context.content_mask);
  // When unstick succeeds, both the trace and ps.origin are new and the checks below go on with
  // them. When it fails, it has already taken the player off the ground.
  if (frame.ground_trace.all_solid && !unstick(context, world, frame)) return;
  if (frame.ground_trace.start_solid) {
    // The raised start can be inside a low ceiling while the player's own place is free, so the
    // second try starts a hair below the origin instead. The origin is loaded again because
    // unstick may have moved it.
    const Vec3 lower = add(load(ps.origin), {0, 0, -0.001f});
    frame.ground_trace = trace(context, world, lower, context.mins, context.maxs, end, context.content_mask);
    if (frame.ground_trace.start_solid) {
      unground(context, frame, false);
      return;
    }
  }
  const cm::Trace& ground = frame.ground_trace;
  if (ground.fraction == 1) {
    // Close enough below to count for footsteps and stances, without touching what lies there.
    const Vec3 here = load(ps.origin);
    const std::uint16_t self = ps.client_num;
    const auto mask = static_cast<std::int32_t>(context.content_mask);
    bool near_ground;
    if (was_on == cm::kNoEntity) {
      near_ground = world.trace_box(here, add(here, {0, 0, -1}), context.mins, context.maxs, self, mask).fraction != 1;
    } else {
      // Both branches look for something within about one unit. This trace is 64 units long, so a
      // fraction of 1/64 corresponds to that same unit.
      near_ground =
          world.trace_box(here, add(here, {0, 0, -64}), context.mins, context.maxs, self, mask).fraction < 1.0f / 64;
    }
    unground(context, frame, near_ground);
    return;
  }
  const Vec3 v = load(ps.velocity);
  // The trace still reaches the floor in the first moments of a jump, and without this check the
  // player would be put straight back on it. Walking up a ramp passes, because motion along the
  // surface has almost no component along its normal.
  if (!has(ps.move_flags, MoveFlags::LADDER) && v[2] > 0 && dot(v, ground.normal) > 10) {
    unground(context, frame, false);
    return;
  }
  if (!ground.walkable) {
    unground(context, frame, true);
    // Has to follow unground, which clears it. With the plane set but walking false, air_move
    // clips the velocity against the steep slope.
    frame.ground_plane = true;
    forget_jump(ps);
    return;
  }
  frame.near_ground = frame.walking = frame.ground_plane = true;
  if (was_on == cm::kNoEntity) land(context, frame);
  ps.ground_entity = ground.entity;
  detail::add_touch(context, ground.entity);
}

void friction(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const Vec3 v = load(ps.velocity);
  const bool lunging = has(ps.move_flags, MoveFlags::LUNGE);
  float speed;
  float drop = 0;
  if (frame.walking) {
    // On the ground only horizontal speed decides the friction, yet the resulting factor scales
    // the whole velocity.
    speed = horizontal_length(v);
    if (speed < 1) {
      store(ps.velocity, {0, 0, 0});
      return;
    }
    if (lunging) {
      drop = params.player_meleeChargeFriction * frame.frame_time;
    } else if (!has(ps.move_flags, MoveFlags::NO_FRICTION) && !is_slick(frame)) {
      // Below stopspeed the loss no longer shrinks with the speed, so the player comes to a full
      // stop. At speed 20 with stopspeed 100, friction 5.5 and 0.05 s, the drop is 27.5 and
      // nothing is left.
      float control = std::max(speed, params.stopspeed);
      if (has(ps.move_flags, MoveFlags::LAND_SLOW)) {
        control *= 0.3f;
      } else if (has(ps.move_flags, MoveFlags::JUMPED)) {
        if (ps.move_time >= 1801) {
          ps.move_flags &= ~(MoveFlags::JUMPED | MoveFlags::LAND_SLOW | MoveFlags::LUNGE);
          ps.jump_origin_z = 0;
        } else if (params.jump_slowdownEnable) {
          // Friction after a jump rises with move_time up to 2.5 times: a value of 1200 gives 1 +
          // 1200 * 1.5 / 1700 = 2.06. The jump function divides by the same expression.
          control *= ps.move_time < 1700 ? 1 + static_cast<float>(ps.move_time) * 1.5f / 1700.0f : 2.5f;
        }
      }
      drop = control * params.friction * frame.frame_time;
    }
  } else {
    speed = length(v);
    // Too slow to matter, and nothing to scale.
    if (speed < 1) {
      store(ps.velocity, {0, 0, 0});
      return;
    }
    if (lunging) drop = params.player_meleeChargeFriction * frame.frame_time;
  }
  if (ps.move_type == static_cast<std::uint8_t>(MoveType::Spectator)) drop += 5 * speed * frame.frame_time;
  // The speed is at least 1 here thanks to the early returns, and the floor at zero keeps a large
  // drop from reversing the motion.
  store(ps.velocity, scale(v, std::max(speed - drop, 0.0f) / speed));
}

void accelerate(PlayerState& ps, const MoveParams& params, const StepFrame& frame, const Vec3& wish_dir,
                float wish_speed, float acceleration) {
  Vec3 v = load(ps.velocity);
  if (has(ps.move_flags, MoveFlags::LADDER)) {
    // On a ladder the velocity is steered straight towards the wished one, so this can also brake
    // or turn it. Elsewhere only the part along wish_dir is raised, and speed beyond the wish is
    // left alone.
    const Vec3 push = sub(scale(wish_dir, wish_speed), v);
    const float push_length = length(push);
    const float limit = acceleration * frame.frame_time * wish_speed;
    const float applied = std::min(push_length, limit);
    store(ps.velocity, add_scaled(v, applied, normalized(push)));
    return;
  }
  const float current = dot(v, wish_dir);
  const float wanted = wish_speed - current;
  if (wanted <= 0) return;
  float step = std::min(wanted, acceleration * frame.frame_time * std::max(wish_speed, params.stopspeed));
  // Turning hard against the way one has been running takes time.
  const float sx = ps.smoothed_velocity[0], sy = ps.smoothed_velocity[1];
  const float smoothed_squared = sx * sx + sy * sy;
  if (ps.move_type != static_cast<std::uint8_t>(MoveType::Fly) && step > params.inertiaMax && smoothed_squared >= 1e-4f) {
    const float nx = v[0] + wish_dir[0] * step, ny = v[1] + wish_dir[1] * step;
    const float n_length = std::sqrt(nx * nx + ny * ny);
    // Compares the angle between the new velocity and the smoothed one, with inertiaAngle acting
    // as a cosine: at 0 the cap applies to turns of more than 90 degrees. Since step exceeds
    // inertiaMax here, the cap can only lower it.
    if (n_length * std::sqrt(smoothed_squared) * params.inertiaAngle > nx * sx + ny * sy) step = params.inertiaMax;
  }
  v = add_scaled(v, step, wish_dir);
  store(ps.velocity, v);
}

bool check_jump(MoveContext& context, StepFrame& frame) {
  // Nothing here asks whether the player stands on anything, so the caller must choose when a jump
  // is possible. On true the player has already been taken off the ground.
  PlayerState& ps = context.player_state;
  if (has(ps.move_flags, kNoJumpFlags)) return false;
  if (static_cast<std::int64_t>(ps.command_time) - ps.jump_time < 500) return false;
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) return false;
  const std::int32_t target = ps.view_height_target;
  if (target == kProneHeight || target == kDownedHeight || target == kCrouchedHeight) return false;
  if (!has(context.cmd.buttons, Buttons::JUMP)) return false;
  // The button has to come up between jumps.
  if (has(context.old_cmd.buttons, Buttons::JUMP)) {
    context.cmd.buttons &= ~Buttons::JUMP;
    return false;
  }
  // The order matters. jump sets the upward speed that ladder_push then reduces, and jump_event
  // must see the LADDER flag before ladder_push clears it.
  jump(context, frame, context.params->jump_height);
  jump_event(ps, frame.ground_trace.surface_flags);
  if (has(ps.move_flags, MoveFlags::LADDER)) ladder_push(ps, frame, context.params->jump_ladderPushVel);
  return true;
}

void jump(MoveContext& context, StepFrame& frame, float jump_height) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  // From v² = 2gh: gravity 800 and height 39 give 62400, a take-off speed of about 249.8. Height
  // is proportional to v², so dividing it by 2 halves the jump.
  float v_squared = 2 * static_cast<float>(ps.gravity) * jump_height;
  // Jumping again soon after landing from a jump gets less height.
  if (has(ps.move_flags, MoveFlags::JUMPED) && ps.move_time <= 1800 && params.jump_slowdownEnable) {
    v_squared /= ps.move_time < 1700 ? 1 + static_cast<float>(ps.move_time) * 1.5f / 1700.0f : 2.5f;
  }
  unground(context, frame, false);
  ps.jump_time = ps.command_time;
  ps.jump_origin_z = ps.origin[2];
  ps.velocity[2] = std::sqrt(std::max(v_squared, 0.0f));
  ps.move_flags |= MoveFlags::JUMPED;
  ps.move_flags &= ~(MoveFlags::NO_FRICTION | MoveFlags::LAND_SLOW);
  // Zero tells walk_move that the landing from this jump has not been handled yet. The old value
  // was needed above, so the reset comes last.
  ps.move_time = 0;
  ps.sprint_held = false;  // the sprint button counts again only once released
  ps.aim_spread = std::min(ps.aim_spread + params.jump_spreadAdd, 255.0f);
}

void jump_event(PlayerState& ps, std::uint32_t surface_flags) {
  if (has(ps.move_flags, MoveFlags::LADDER)) {
    add_event(ps, MoveEvent::JUMP, kLadderSurface);
  } else if (!has(surface_flags, kSurfaceNoEvents) && surface_type(surface_flags) != 0) {
    add_event(ps, MoveEvent::JUMP, surface_type(surface_flags));
  }
}

void ladder_push(PlayerState& ps, const StepFrame& frame, float push_speed) {
  ps.velocity[2] *= 0.75f;
  Vec3 d = normalized(Vec3{frame.forward[0], frame.forward[1], 0});
  const Vec3 n = load(ps.ladder_normal);
  // Facing the ladder, the push goes away from it.
  if (dot(frame.forward, n) < 0) d = normalized(sub(d, scale(n, 2 * dot(d, n))));
  ps.velocity[0] = d[0] * push_speed;
  ps.velocity[1] = d[1] * push_speed;
  ps.move_flags &= ~MoveFlags::LADDER;
}

void walk_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  UserCmd& cmd = context.cmd;

  if (has(ps.move_flags, MoveFlags::JUMPED)) {
    float k;
    // A walking step with JUMPED set means the player has come down. The first one finds move_time
    // at 0 and picks a penalty: landing at least 18 units above the take-off halves the velocity
    // and sets 1200, otherwise 0.65 and 1800. Later steps leave the velocity alone until the timer
    // passes 1800.
    if (ps.move_time > 1800) {
      ps.move_flags &= ~(MoveFlags::JUMPED | MoveFlags::LADDER);
      ps.jump_origin_z = 0;
      k = 0.65f;
    } else if (ps.move_time != 0) {
      k = 1;
    } else if (ps.origin[2] >= ps.jump_origin_z + 18) {
      ps.move_time = 1200;
      k = 0.5f;
    } else {
      ps.move_time = 1800;
      k = 0.65f;
    }
    if (params.jump_slowdownEnable) store(ps.velocity, scale(load(ps.velocity), k));
  }
  if (has(ps.move_flags, MoveFlags::SPRINT)) {
    // Done before the jump check, so a sprinting jump carries the reduced strafe into air_move.
    // The clamp is needed because converting an out-of-range float to int8 is undefined.
    const float strafe = std::trunc(params.player_sprintStrafeSpeedScale * static_cast<float>(cmd.right_move));
    cmd.right_move = static_cast<std::int8_t>(std::clamp(strafe, -128.0f, 127.0f));
  }
  if (check_jump(context, frame)) {
    // The jump has cleared walking, so the friction call inside air_move applies no ground
    // friction in this step.
    air_move(context, world, frame);
    return;
  }
  friction(context, frame);

  const int f = cmd.forward_move, s = cmd.right_move;
  float factor = walk_speed_factor(context, f, s);
  if (ps.damage_timer != 0 && params.player_dmgtimer_maxTime != 0) {
    factor *= 1 - static_cast<float>(ps.damage_timer) * params.player_dmgtimer_minScale / params.player_dmgtimer_maxTime;
  }
  ps.damage_timer -= static_cast<std::int32_t>(frame.frame_time * 1000);
  if (ps.damage_timer < 1) ps.damage_timer = 0;

  level_axes(frame);
  const Vec3 wish = add(scale(frame.forward, static_cast<float>(f)), scale(frame.right, static_cast<float>(s)));
  const float wish_length = length(wish);
  Vec3 wish_dir = normalized(wish);
  const Vec3 n = frame.ground_trace.normal;
  if (std::fabs(n[2]) >= 0.001f && (wish_dir[0] != 0 || wish_dir[1] != 0 || wish_dir[2] != 0)) {
    // Solves for the height c that makes the direction lie in the ground plane, then shrinks it
    // back to unit length. On a 45 degree rise along +x, (1, 0, 0) gets c = 1 and becomes (0.707,
    // 0, 0.707), so the heading is kept and slopes cost no speed.
    const float c = -(n[0] * wish_dir[0] + n[1] * wish_dir[1]) / n[2];
    if (c != 0) {
      const float flat = wish_dir[0] * wish_dir[0] + wish_dir[1] * wish_dir[1];
      wish_dir = scale(Vec3{wish_dir[0], wish_dir[1], c}, std::sqrt(flat / (c * c + flat)));
    }
  }
  const float wish_speed = factor * wish_length;
  const bool slippery = has(ps.move_flags, MoveFlags::NO_FRICTION) || is_slick(frame);
  const float land_slow = has(ps.move_flags, MoveFlags::LAND_SLOW) ? 0.25f : 1.0f;
  // Slippery ground ignores the stance and uses a rate of 1, or 0.25 after a hard landing.
  // Standing on firm ground gives 9, or 2.25.
  const float acceleration = slippery ? land_slow : stance_motion(ps.view_height_target).acceleration * land_slow;
  accelerate(ps, params, frame, wish_dir, wish_speed, acceleration);
  if (slippery) ps.velocity[2] -= frame.frame_time * static_cast<float>(ps.gravity);

  store(ps.velocity, detail::along_surface(load(ps.velocity), n));
  if (ps.velocity[0] != 0 || ps.velocity[1] != 0) step_slide_move(context, world, frame, false);
  set_move_dir(context, frame);
}

void air_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  friction(context, frame);
  const int f = context.cmd.forward_move, s = context.cmd.right_move;
  const float factor = air_speed_factor(ps, *context.params, f, s);
  level_axes(frame);
  const Vec3 wish = add(scale(frame.forward, static_cast<float>(f)), scale(frame.right, static_cast<float>(s)));
  accelerate(ps, *context.params, frame, normalized(wish), factor * length(wish), 1);
  if (frame.ground_plane) store(ps.velocity, detail::clip_velocity(load(ps.velocity), frame.ground_trace.normal));
  step_slide_move(context, world, frame, true);
  set_move_dir(context, frame);
}

std::int8_t set_move_dir(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const float view_yaw = ps.view_angles[1];
  float angle = 0;
  if (has(ps.move_flags, MoveFlags::PRONE) && !detail::is_mounted(ps)) {
    angle = ps.prone_yaw - view_yaw;
  } else if (has(ps.move_flags, MoveFlags::LADDER)) {
    angle = skel::vector_yaw(load(ps.ladder_normal)) + 180 - view_yaw;
  } else {
    // Uses the distance actually covered, so this must run after the slide move. Below 5 units per
    // second the direction stays at zero.
    const Vec3 moved = sub(load(ps.origin), frame.previous_origin);
    const bool has_input = context.cmd.forward_move != 0 || context.cmd.right_move != 0;
    const bool in_air = ps.ground_entity == cm::kNoEntity;
    if (has_input && !in_air && length(moved) >= 5 * frame.frame_time) {
      angle = skel::vector_yaw(moved) - view_yaw;
      // Walking backwards turns the body the other way round. Moving back and right at view yaw 0
      // has a yaw of -135, which becomes 45.
      if (context.cmd.forward_move < 0) angle += 180;
    }
  }
  // Converting a NaN or infinite value to int is undefined.
  if (!std::isfinite(angle)) angle = 0;
  const auto degrees = static_cast<int>(detail::wrap180(angle));
  ps.move_dir = static_cast<std::int8_t>(std::clamp(degrees, -90, 90));
  return ps.move_dir;
}

}  // namespace sim::pm
