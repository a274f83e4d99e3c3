// Ladders: a surface whose flags carry the ladder bit is caught by walking into it (or, in the air, by
// coming close), climbed by looking up or down while moving forward, and left by walking off it, jumping,
// or losing it from the probe. Leaving marks the player so the same ladder is not caught again before
// they touch ground.
#include <algorithm>
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::load;
using detail::store;

constexpr std::uint32_t kLadderSurface = 0x8;
constexpr std::int32_t kJumpCatchDelayMs = 300;
constexpr float kLadderAcceleration = 9;
constexpr float kLadderPush = 50;
constexpr float kFacingLimit = 75;

Vec3 horizontal_unit(const Vec3& v) { return normalized(Vec3{v[0], v[1], 0}); }

// The yaw that looks into the ladder.
float ladder_yaw(const PlayerState& ps) {
  if (ps.ladder_normal[0] == 0 && ps.ladder_normal[1] == 0) return 180;
  return skel::vector_yaw(load(ps.ladder_normal)) + 180;
}

bool ladder_hit(const cm::Trace& t) { return t.fraction < 1 && has(t.surface_flags, kLadderSurface); }

// The speed a move command asks for, as in the fly moves.
float command_scale(const PlayerState& ps, int f, int s) {
  const int largest = std::max(std::abs(f), std::abs(s));
  if (largest == 0) return 0;
  float d = static_cast<float>(largest) * static_cast<float>(ps.speed) /
            (std::sqrt(static_cast<float>(f * f + s * s)) * 127.0f);
  if (has(ps.move_flags, MoveFlags::SLOW_ADS) || ps.lean != 0) d *= 0.4f;
  return d;
}

}  // namespace

void check_ladder(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  if (frame.walking) ps.move_flags &= ~MoveFlags::LADDER_LEFT;
  if (ps.move_time != 0 && !has(ps.move_flags, MoveFlags::LADDER) &&
      has(ps.move_flags, MoveFlags::LAND_SLOW | MoveFlags::NO_FRICTION)) {
    return;
  }
  const float reach = frame.walking ? 8.0f : 30.0f;
  const Vec3 direction = has(ps.move_flags, MoveFlags::LADDER) && ps.ground_entity == cm::kNoEntity
                             ? scale(load(ps.ladder_normal), -1)
                             : horizontal_unit(frame.forward);
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) {
    ps.ground_entity = cm::kNoEntity;
    frame.walking = false;
    frame.near_ground = false;
  } else if (!has(ps.move_flags, MoveFlags::LADDER_LEFT) && ps.view_height_target != kProneHeight &&
             static_cast<std::int64_t>(ps.command_time) - ps.jump_time >= kJumpCatchDelayMs) {
    const Vec3 origin = load(ps.origin);
    const Vec3 mins{context.mins[0] + 6, context.mins[1] + 6, 8};
    const Vec3 maxs{context.maxs[0] - 6, context.maxs[1] - 6, std::max(context.maxs[2], 8.0f)};
    const cm::Trace ahead = trace(context, world, origin, mins, maxs, add_scaled(origin, reach, direction),
                                  context.content_mask);
    if (ladder_hit(ahead) && (!frame.walking || context.cmd.forward_move > 0)) {
      if (has(ps.move_flags, MoveFlags::LADDER)) return;
      // The ladder must also be there straight along its own normal, not only at a glancing angle.
      store(ps.ladder_normal, ahead.normal);
      const cm::Trace into = trace(context, world, origin, mins, maxs, add_scaled(origin, -reach, ahead.normal),
                                   context.content_mask);
      if (ladder_hit(into)) ps.move_flags |= MoveFlags::LADDER;
      return;
    }
  }
  detail::leave_ladder(ps);
}

void ladder_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  if (check_jump(context, frame)) {
    air_move(context, world, frame);
    return;
  }
  const Vec3 n = load(ps.ladder_normal);
  const float look_z = frame.forward[2];
  const Vec3 level_right = horizontal_unit(frame.right);
  frame.forward = horizontal_unit(frame.forward);
  frame.right = sub(level_right, scale(n, dot(level_right, n)));

  const int f = context.cmd.forward_move, s = context.cmd.right_move;
  float d = command_scale(ps, f, s);
  switch (static_cast<MoveType>(ps.move_type)) {
    case MoveType::Spectator: d *= params.player_spectateSpeedScale; break;
    case MoveType::FastFly: d *= 6; break;
    case MoveType::Fly: d *= 3; break;
    default: break;
  }
  float up = 0;
  // Looking a little up climbs at the full rate, straight ahead at most of it, well down climbs down.
  if (f != 0) up = static_cast<float>(f) * std::clamp((look_z + 0.25f) * 2.5f, -1.0f, 1.0f) * 0.5f * d;
  const float h = s != 0 ? static_cast<float>(s) * d * 0.2f : 0.0f;
  const Vec3 wish{frame.right[0] * h, frame.right[1] * h, up + frame.right[2] * h};
  accelerate(ps, params, frame, normalized(wish), length(wish), kLadderAcceleration);

  Vec3 v = load(ps.velocity);
  if (f == 0) {
    const float fall = static_cast<float>(ps.gravity) * frame.frame_time;
    v[2] = v[2] > 0 ? std::max(v[2] - fall, 0.0f) : std::min(v[2] + fall, 0.0f);
  }
  if (s == 0) {
    // Sideways drift dies away, by at least a unit per sub-step, and never swings back past zero.
    const float q = v[0] * level_right[0] + v[1] * level_right[1];
    if (q != 0) {
      v[0] -= q * level_right[0];
      v[1] -= q * level_right[1];
      const float j = 16 * q * frame.frame_time;
      if (std::fabs(q) > std::fabs(j)) {
        const float k = std::fabs(j) < 1 ? std::copysign(1.0f, j) : j;
        v[0] += (q - k) * level_right[0];
        v[1] += (q - k) * level_right[1];
      }
    }
  }
  if (!frame.walking) {
    const float into = n[0] * v[0] + n[1] * v[1];
    v[0] -= n[0] * into;
    v[1] -= n[1] * into;
    if ((v[0] != 0 || v[1] != 0 || v[2] != 0) && v[2] * v[2] >= v[0] * v[0] + v[1] * v[1]) {
      v[0] -= n[0] * kLadderPush;
      v[1] -= n[1] * kLadderPush;
    }
  }
  store(ps.velocity, v);
  step_slide_move(context, world, frame, false);

  const float facing = std::trunc(detail::wrap180(ladder_yaw(ps) - ps.view_angles[1]));
  ps.move_dir = static_cast<std::int8_t>(std::clamp(facing, -kFacingLimit, kFacingLimit));
}

void ladder_yaw_cap(MoveContext& context) {
  PlayerState& ps = context.player_state;
  const float into = ladder_yaw(ps);
  const float e = detail::wrap180(into - ps.view_angles[1]);
  const float cap = context.params->bg_ladder_yawcap;
  if (e >= -cap && e <= cap) return;
  const float excess = e > cap ? e - cap : e + cap;
  ps.delta_angles[1] += excess;
  ps.view_angles[1] = detail::wrap360(excess > 0 ? into - cap : into + cap);
}

namespace detail {

void check_ladder(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  pm::check_ladder(context, world, frame);
}
void ladder_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  pm::ladder_move(context, world, frame);
}

}  // namespace detail
}  // namespace sim::pm
