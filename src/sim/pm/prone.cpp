// The prone body: whether it fits behind the player along its yaw, bending over steps and following the
// ground, and the per-sub-step update that keeps a prone player's body on the terrain. The body is probed
// with a small box from shoulder height backwards, then dropped onto the ground; the line from the origin
// over that ground to the back end must be clear and not kink more than a body can.
#include <algorithm>
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::wrap180;

constexpr std::uint32_t kProneMask = 0x810011;
constexpr Vec3 kProbeMins{-6, -6, -6};
constexpr Vec3 kProbeMaxs{6, 6, 6};
constexpr Vec3 kPoint{0, 0, 0};
// Degrees per second the body's pitches follow the ground.
constexpr float kPitchFollowRate = 70;

struct Probe {
  const cm::TraceWorld& world;
  std::uint16_t pass;

  cm::Trace box(const Vec3& from, const Vec3& to) const {
    return world.trace_box(from, to, kProbeMins, kProbeMaxs, pass, kProneMask);
  }
  bool line_clear(const Vec3& from, const Vec3& to) const {
    const cm::Trace t = world.trace_box(from, to, kPoint, kPoint, pass, kProneMask);
    return t.fraction == 1.0f && !t.start_solid;
  }
};

Vec3 raised(const Vec3& v, float dz) { return {v[0], v[1], v[2] + dz}; }

// A body that fits only because it is not asked to find ground leaves no pitches behind.
bool fits_unlaid(ProneFitCache* cache) {
  if (cache != nullptr) *cache = {};
  return true;
}
bool refused_or_unlaid(bool adjust, ProneFitCache* cache) { return !adjust && fits_unlaid(cache); }

// The rows of the player state that keep the prone fit's pitches.
ProneFitCache player_cache(const PlayerState& ps) { return {ps.prone_check_cache[0], ps.prone_check_cache[1]}; }
void store_player_cache(PlayerState& ps, const ProneFitCache& cache) {
  ps.prone_check_cache[0] = cache.body_pitch;
  ps.prone_check_cache[1] = cache.ground_pitch;
}

bool fits_with_player_cache(MoveContext& context, const cm::TraceWorld& world, const ProneFitRequest& request,
                            bool use_cache) {
  PlayerState& ps = context.player_state;
  ProneFitCache cache = player_cache(ps);
  const bool fits = prone_fits(world, ps.client_num, detail::load(ps.origin), request, use_cache ? &cache : nullptr);
  if (use_cache) store_player_cache(ps, cache);
  return fits;
}

float approach(float from, float to, float most) {
  const float d = wrap180(to - from);
  return from + std::clamp(d, -most, most);
}

}  // namespace

bool prone_fits(const cm::TraceWorld& world, std::uint16_t pass_entity, const Vec3& origin,
                const ProneFitRequest& request, ProneFitCache* cache) {
  const Probe probe{world, pass_entity};
  const float h = request.half_width, body = request.body_length, r = request.reach;
  if (!request.quick) {
    const cm::Trace above =
        world.trace_box(origin, raised(origin, 10), {-h, -h, 0}, {h, h, body}, pass_entity, kProneMask);
    if (above.start_solid) return false;
  }
  if (request.adjust && !request.on_ground) return false;

  Vec3 d = skel::angle_vectors({0, request.body_yaw - 180, 0}).forward;
  const Vec3 s = raised(origin, body - 6);
  Vec3 e = add_scaled(s, r - 6, d);
  const cm::Trace back = probe.box(s, e);
  float reach = r;
  bool shortened = false;
  Vec3 blocked_at = e;
  if (back.fraction < 1) {
    if (!request.adjust) return false;
    const float w = (r - 6) * back.fraction + 6;
    if (w < h + 2) return false;
    const float shortest = 0.7f * (body - 6) + 18;
    blocked_at = detail::end_point(s, e, back);
    if (w >= shortest) {
      reach = w;
      shortened = true;
    } else {
      // Something low behind: let the body climb over it.
      e = raised(e, 22);
      const Vec3 up_back = sub(e, s);
      const float span = length(up_back);
      d = scale(up_back, 1.0f / span);
      const cm::Trace step = probe.box(s, e);
      if (step.fraction < 1) {
        reach = span * step.fraction + 6;
        if (reach < shortest) return false;
        shortened = true;
        blocked_at = detail::end_point(s, e, step);
      }
    }
  }

  const float depth = 2.5f * h + body - 12;
  const Vec3 p = add_scaled(s, 18, d);
  const Vec3 p_low = raised(p, -depth);
  const cm::Trace ground = probe.box(p, p_low);
  if (ground.fraction == 1) return refused_or_unlaid(request.adjust, cache);
  if (!ground.walkable) return false;
  // The ground point: the bottom of the probe where it came to rest.
  const Vec3 under = raised(detail::end_point(p, p_low, ground), -6);

  Vec3 back_ground;
  if (shortened) {
    const float drop = depth * ground.fraction + 6;
    if (reach - drop < -0.75f * drop) return refused_or_unlaid(request.adjust, cache);
    // Lay the shortened body from where it was stopped down toward the ground point, over the obstacle if
    // the straight way is blocked.
    const Vec3 toward = raised(under, 6);
    cm::Trace lay = probe.box(blocked_at, toward);
    Vec3 from = blocked_at;
    if (lay.fraction < 1) {
      from = raised(blocked_at, 18);
      lay = probe.box(from, raised(toward, 18));
      if (lay.fraction < 1) return refused_or_unlaid(request.adjust, cache);
    }
    const cm::Trace drop_back = probe.box(from, raised(from, -depth));
    back_ground = raised(detail::end_point(from, raised(from, -depth), drop_back), -6);
  } else {
    const Vec3 end = add_scaled(s, reach - 6, d);
    const Vec3 end_low = raised(end, -depth);
    const cm::Trace drop_back = probe.box(end, end_low);
    back_ground = raised(detail::end_point(end, end_low, drop_back), -6);
  }

  const Vec3 o5 = raised(origin, 5), under5 = raised(under, 5), back5 = raised(back_ground, 5);
  const float ground_pitch = wrap180(skel::vector_pitch(sub(under5, o5)));
  const float body_pitch = wrap180(skel::vector_pitch(sub(back5, under5)));
  const float kink = wrap180(body_pitch - ground_pitch);
  if (probe.line_clear(o5, under5) && probe.line_clear(under5, back5) && kink >= -50 && kink <= 70) {
    if (cache != nullptr) *cache = {body_pitch, ground_pitch};
    return true;
  }
  return refused_or_unlaid(request.adjust, cache);
}

bool prone_fits_at_yaw(MoveContext& context, const cm::TraceWorld& world, float yaw) {
  const PlayerState& ps = context.player_state;
  const float d = wrap180(yaw - ps.view_angles[1]);
  const float far = std::fabs(d) / 240.0f;
  ProneFitRequest request;
  request.body_yaw = yaw - d * (1 - far);
  request.reach = 50 * (1 - far) + 45 * far;
  request.quick = true;
  request.adjust = ps.ground_entity != cm::kNoEntity;
  request.on_ground = true;
  return fits_with_player_cache(context, world, request, true);
}

bool prone_fits_plain(MoveContext& context, const cm::TraceWorld& world, float yaw, bool quick, bool on_ground,
                      float reach, bool use_cache) {
  ProneFitRequest request;
  request.body_yaw = yaw;
  request.reach = reach;
  request.quick = quick;
  request.adjust = context.player_state.ground_entity != cm::kNoEntity;
  request.on_ground = on_ground;
  return fits_with_player_cache(context, world, request, use_cache);
}

namespace detail {

void prone_update(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  if (!has(ps.move_flags, MoveFlags::PRONE)) return;
  if (ps.ground_entity == cm::kNoEntity) {
    ProneFitRequest request;
    request.body_yaw = ps.prone_yaw;
    request.quick = true;
    if (!fits_with_player_cache(context, world, request, true)) {
      add_event(ps, MoveEvent::CROUCH, 0);
      ps.move_flags |= MoveFlags::PRONE_FAILED;
    }
  } else if (frame.ground_plane && !frame.walking) {
    add_event(ps, MoveEvent::CROUCH, 0);
  }
  const float most = kPitchFollowRate * frame.frame_time;
  float body_target = 0, view_target = 0;
  if (frame.ground_plane) {
    body_target = skel::surface_pitch_along_yaw(ps.prone_yaw, frame.ground_trace.normal);
    view_target = skel::surface_pitch_along_yaw(ps.view_angles[1], frame.ground_trace.normal);
  }
  ps.prone_ground_pitch = approach(ps.prone_ground_pitch, body_target, most);
  ps.prone_pitch_limit = approach(ps.prone_pitch_limit, view_target, most);
}

}  // namespace detail
}  // namespace sim::pm
