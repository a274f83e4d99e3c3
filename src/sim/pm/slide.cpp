// Moving through the world: the slide move carries the player along its velocity for the sub-step,
// sliding along whatever it hits; the step slide move wraps it to climb stairs, step down onto ground
// close below and lift a jumping player onto a ledge.
#include <algorithm>
#include <array>
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {
namespace {

using detail::clip_velocity;
using detail::has;
using detail::load;
using detail::store;

constexpr int kMaxBumps = 4;
constexpr std::size_t kMaxPlanes = 8;
constexpr float kStepHeight = 18;
constexpr float kProneStepHeight = 10;
constexpr float kStepDown = 9;
// Entities below this number are players: nobody is stepped onto another player.
constexpr std::uint16_t kFirstNonPlayer = 64;

struct Planes {
  std::array<Vec3, kMaxPlanes> normals{};
  std::size_t count = 0;
  void add(const Vec3& n) { normals[count++] = n; }
};

// Most opposing first; of two equally opposing planes the later one comes first.
void order_by_opposition(Planes& planes, const Vec3& v) {
  std::array<std::size_t, kMaxPlanes> order{};
  for (std::size_t i = 0; i < planes.count; ++i) order[i] = i;
  std::array<float, kMaxPlanes> into{};
  for (std::size_t i = 0; i < planes.count; ++i) into[i] = dot(v, planes.normals[i]);
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(planes.count),
            [&](std::size_t a, std::size_t b) { return into[a] != into[b] ? into[a] < into[b] : a > b; });
  Planes sorted;
  for (std::size_t i = 0; i < planes.count; ++i) sorted.add(planes.normals[order[i]]);
  planes = sorted;
}

// A prone body after a step: nothing may stand where it lies, but it need not be laid on the new ground,
// or a body could never crawl up a step its own length does not clear.
bool prone_body_clear(const PlayerState& ps, const cm::TraceWorld& world) {
  ProneFitRequest request;
  request.body_yaw = ps.prone_yaw;
  return prone_fits(world, ps.client_num, detail::load(ps.origin), request, nullptr);
}

void restore(PlayerState& ps, const Vec3& origin, const Vec3& velocity) {
  store(ps.origin, origin);
  store(ps.velocity, velocity);
}

}  // namespace

bool slide_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame, bool gravity) {
  PlayerState& ps = context.player_state;
  const Vec3 primal = load(ps.velocity);
  Vec3 v = primal;
  Vec3 end_v = v;
  Planes planes;
  if (gravity) {
    end_v[2] = v[2] - static_cast<float>(ps.gravity) * frame.frame_time;
    v[2] = (v[2] + end_v[2]) * 0.5f;
    if (frame.ground_plane) {
      v = clip_velocity(v, frame.ground_trace.normal);
      planes.add(frame.ground_trace.normal);
    }
  } else if (frame.ground_plane) {
    planes.add(frame.ground_trace.normal);
  }
  planes.add(normalized(v));

  Vec3 origin = load(ps.origin);
  float time_left = frame.frame_time;
  int bump = 0;
  for (; bump < kMaxBumps; ++bump) {
    const Vec3 end = add_scaled(origin, time_left, v);
    const cm::Trace t = trace(context, world, origin, context.mins, context.maxs, end, context.content_mask);
    if (t.all_solid) {
      v[2] = 0;
      restore(ps, origin, v);
      return true;
    }
    if (t.fraction > 0) origin = detail::end_point(origin, end, t);
    if (t.fraction == 1) break;
    detail::add_touch(context, t.entity);
    time_left -= time_left * t.fraction;
    if (planes.count >= kMaxPlanes) {
      restore(ps, origin, {0, 0, 0});
      return true;
    }
    // The same plane again: nudge off it rather than clip against the whole list.
    const bool seen = std::any_of(planes.normals.begin(), planes.normals.begin() + static_cast<std::ptrdiff_t>(planes.count),
                                  [&](const Vec3& n) { return dot(t.normal, n) > 0.999f; });
    if (seen) {
      v = clip_velocity(v, t.normal);
      continue;
    }
    planes.add(t.normal);
    order_by_opposition(planes, v);

    const Vec3& p = planes.normals[0];
    Vec3 clipped = v, end_clipped = end_v;
    const float into_p = dot(v, p);
    if (into_p < 0.1f) {
      frame.impact_speed = std::max(frame.impact_speed, -into_p);
      clipped = clip_velocity(v, p);
      end_clipped = clip_velocity(end_v, p);
    }
    for (std::size_t j = 1; j < planes.count; ++j) {
      const Vec3& q = planes.normals[j];
      if (dot(clipped, q) >= 0.1f) continue;
      clipped = clip_velocity(clipped, q);
      end_clipped = clip_velocity(end_clipped, q);
      if (dot(clipped, p) >= 0) continue;
      // Pushed back into the first plane: slide along the crease of the two.
      const Vec3 dir = normalized(cross(p, q));
      clipped = scale(dir, dot(dir, v));
      end_clipped = scale(dir, dot(dir, end_v));
      for (std::size_t k = 1; k < planes.count; ++k) {
        if (k == j || dot(clipped, planes.normals[k]) >= 0.1f) continue;
        restore(ps, origin, {0, 0, 0});
        return true;
      }
    }
    v = clipped;
    end_v = end_clipped;
  }
  if (gravity) v = end_v;
  // A landing or jump timer holds the horizontal speed the move started with.
  if (ps.move_time != 0) v = {primal[0], primal[1], gravity ? end_v[2] : primal[2]};
  restore(ps, origin, v);
  return bump != 0;
}

void step_slide_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame, bool gravity) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;

  bool step_down = false;
  if (has(ps.move_flags, MoveFlags::LADDER)) {
    ps.move_flags &= ~MoveFlags::JUMPED;
    ps.jump_origin_z = 0;
  } else if (frame.ground_plane) {
    step_down = true;
  } else if (has(ps.move_flags, MoveFlags::JUMPED) && ps.move_time != 0) {
    ps.move_flags &= ~(MoveFlags::JUMPED | MoveFlags::LADDER);
    ps.jump_origin_z = 0;
  }

  const Vec3 start_o = load(ps.origin);
  const Vec3 start_v = load(ps.velocity);
  const bool blocked = slide_move(context, world, frame, gravity);
  float h = has(ps.move_flags, MoveFlags::PRONE) ? kProneStepHeight : kStepHeight;

  bool jump_step = false;
  const float apex = ps.jump_origin_z + params.jump_height;
  if (ps.ground_entity == cm::kNoEntity) {
    if (has(ps.move_flags, MoveFlags::JUMPED) && ps.move_time != 0) {
      ps.move_flags &= ~MoveFlags::JUMPED;
      ps.jump_origin_z = 0;
    } else if (has(ps.move_flags, MoveFlags::JUMPED) && blocked && start_o[2] < apex) {
      // Jumping against a ledge lifts the player a little, never above the jump's apex.
      h = std::min(apex - start_o[2], params.jump_stepSize);
      if (h < 1) return;
      jump_step = true;
    }
    if (!jump_step && !(has(ps.move_flags, MoveFlags::LADDER) && ps.velocity[2] > 0)) return;
  }

  const Vec3 slide_o = load(ps.origin);
  const Vec3 slide_v = load(ps.velocity);
  float d = 0;
  if (blocked || (frame.ground_plane && frame.ground_trace.normal[2] < 0.9f)) {
    const Vec3 up = add(start_o, {0, 0, h + 1});
    const cm::Trace t = trace(context, world, start_o, context.mins, context.maxs, up, context.content_mask);
    d = (h + 1) * t.fraction - 1;
    if (d >= 1) {
      restore(ps, add(start_o, {0, 0, d}), start_v);
      slide_move(context, world, frame, gravity);
    } else {
      d = 0;
    }
  }

  if (d != 0 || step_down) {
    const Vec3 here = load(ps.origin);
    const Vec3 down = add(here, {0, 0, -(d + (step_down ? kStepDown : 0))});
    const cm::Trace t = trace(context, world, here, context.mins, context.maxs, down, context.content_mask);
    if (t.entity < kFirstNonPlayer) {
      restore(ps, slide_o, slide_v);
      return;
    }
    if (t.fraction == 1) {
      if (d != 0) ps.origin[2] -= d;
    } else if (!t.walkable && t.normal[2] < 0.3f) {
      restore(ps, slide_o, slide_v);
      return;
    } else {
      store(ps.origin, detail::end_point(here, down, t));
      store(ps.velocity, detail::along_surface(load(ps.velocity), t.normal));
    }
  }

  // Keep the step only when it got further along the way the player was going.
  const Vec3 stepped = load(ps.origin);
  const float stepped_gain = start_v[0] * (stepped[0] - start_o[0]) + start_v[1] * (stepped[1] - start_o[1]);
  const float slide_gain = start_v[0] * (slide_o[0] - start_o[0]) + start_v[1] * (slide_o[1] - start_o[1]);
  const bool over_apex = jump_step && stepped[2] >= apex;
  if (!(stepped_gain > slide_gain + 0.001f) || over_apex) {
    restore(ps, slide_o, slide_v);
    if (step_down) {
      const Vec3 down = add(slide_o, {0, 0, -kStepDown});
      const cm::Trace t = trace(context, world, slide_o, context.mins, context.maxs, down, context.content_mask);
      if (t.fraction < 1) {
        store(ps.origin, detail::end_point(slide_o, down, t));
        store(ps.velocity, clip_velocity(load(ps.velocity), t.normal));
      }
    }
  }

  if (jump_step && ps.origin[2] > slide_o[2]) {
    const float rest = apex - ps.origin[2];
    ps.velocity[2] = rest >= 0.1f
                         ? std::min(ps.velocity[2], std::sqrt(std::max(2 * static_cast<float>(ps.gravity) * rest, 0.0f)))
                         : 0.0f;
  }

  if (!step_down || ps.move_type >= static_cast<std::uint8_t>(MoveType::Dead)) return;
  if (has(ps.move_flags, MoveFlags::PRONE) &&
      !prone_body_clear(ps, world)) {
    restore(ps, start_o, start_v);
    return;
  }
  const float rise = ps.origin[2] - slide_o[2];
  const int rounded = static_cast<int>(std::nearbyint(rise));
  if (std::fabs(rise) <= 0.5f || rounded == 0) return;
  if (context.step_time < ps.command_time) {
    context.step_height += rise;
    context.step_time = ps.command_time;
  }
  // A full step costs most of the speed; the walk builds it up again.
  const float kept = (1 - std::fabs(ps.origin[2] - start_o[2]) / h) * 0.8f + 0.2f;
  store(ps.velocity, scale(load(ps.velocity), kept));
  context.xy_speed = detail::horizontal_length(load(ps.velocity));
  const std::int32_t target = ps.view_height_target;
  const bool steady_stance = target != kProneHeight && target != kDownedHeight && target != kCrouchedHeight;
  if (std::abs(rounded) > 3 && ps.ground_entity != cm::kNoEntity && steady_stance &&
      !has(ps.move_flags, MoveFlags::SLOW_ADS) && context.xy_speed >= params.player_footstepsThreshhold) {
    const float advance = static_cast<float>(std::min(std::abs(rounded) / 2, 4)) * 1.25f + 7;
    advance_bob(context, world, frame, advance);
  }
}

}  // namespace sim::pm
