// The view angles of a sub-step: the command's angles plus the player's delta angles, held inside the
// limits of pitch, turret arcs, mantles, ladders and the prone body by moving the delta, so the view stops
// where the limit is however far the mouse goes on.
#include <algorithm>
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::wrap180;
using detail::wrap360;

// 16-bit angle units of the command to degrees; the factor is exact in binary.
constexpr float kDegreesPerUnit = 360.0f / 65536.0f;
// Degrees per second a prone body turns after the view.
constexpr float kProneTurnRate = 55;
constexpr std::int32_t kNoDeathYaw = 999;

// Moves view angle i to `angle`, the delta taking the change so the next command lands there too.
void set_view(PlayerState& ps, int i, float angle) {
  ps.delta_angles[i] += wrap180(angle - ps.view_angles[i]);
  ps.view_angles[i] = wrap360(angle);
}

// Keeps view angle i within `cap` of `centre`.
void cap_view(PlayerState& ps, int i, float centre, float cap) {
  const float d = wrap180(ps.view_angles[i] - centre);
  if (d > cap) set_view(ps, i, centre + cap);
  if (d < -cap) set_view(ps, i, centre - cap);
}

// Moves `from` toward `to` by at most `most` degrees.
float turn_toward(float from, float to, float most) {
  const float d = wrap180(to - from);
  return std::fabs(d) <= most ? to : from + std::copysign(most, d);
}

bool body_fits_with_view(MoveContext& context, const cm::TraceWorld& world, float body_yaw) {
  return prone_fits_plain(context, world, body_yaw, true, true, 45, false) &&
         prone_fits_at_yaw(context, world, body_yaw);
}

// The body turns after a view that strays or a player that moves. Returns whether it was blocked.
bool turn_prone_body(MoveContext& context, const cm::TraceWorld& world, float view_yaw, float cap,
                     std::int32_t msec) {
  PlayerState& ps = context.player_state;
  const float d = wrap180(ps.prone_yaw - view_yaw);
  const bool still = context.cmd.forward_move == 0 && context.cmd.right_move == 0;
  if (d >= -(cap - 5) && d <= cap - 5 && (still || d == 0)) return false;
  float candidate = turn_toward(ps.prone_yaw, view_yaw, kProneTurnRate * static_cast<float>(msec) / 1000.0f);
  // Tried from the full turn back toward the body a degree at a time; one that had to come back was blocked.
  for (bool came_back = false;; came_back = true) {
    // The view is still where the command put it, so this is the test at the view's reach.
    if (prone_fits_at_yaw(context, world, candidate)) {
      if (!prone_fits_plain(context, world, view_yaw, true, true, 45, false) ||
          !prone_fits_plain(context, world, candidate, true, true, 45, false)) {
        return true;
      }
      ps.prone_yaw = wrap360(candidate);
      return came_back;
    }
    if (std::fabs(wrap180(candidate - ps.prone_yaw)) <= 1) return true;
    candidate = turn_toward(candidate, ps.prone_yaw, 1);
  }
}

void prone_view(MoveContext& context, const cm::TraceWorld& world, float yaw_before, std::int32_t msec) {
  PlayerState& ps = context.player_state;
  const float cap = context.params->bg_prone_yawcap;
  const float commanded_yaw = ps.view_angles[1];
  bool blocked = turn_prone_body(context, world, commanded_yaw, cap, msec);

  // A body that cannot lie where the view looks holds the view back, a degree at a time.
  if (wrap180(ps.prone_yaw - ps.view_angles[1]) != 0 && !body_fits_with_view(context, world, ps.prone_yaw)) {
    blocked = true;
    for (;;) {
      set_view(ps, 1, turn_toward(ps.view_angles[1], ps.prone_yaw, 1));
      if (wrap180(ps.prone_yaw - ps.view_angles[1]) == 0 || body_fits_with_view(context, world, ps.prone_yaw)) break;
    }
  }
  cap_view(ps, 1, ps.prone_yaw, cap);

  if (blocked) {
    ps.move_flags |= MoveFlags::PRONE_FAILED;
    const float back = wrap180(yaw_before - ps.view_angles[1]);
    const float asked = wrap180(commanded_yaw - ps.view_angles[1]);
    if (std::fabs(back) <= 1 && back * asked > 0) set_view(ps, 1, ps.view_angles[1] + 0.98f * back);
  }
  cap_view(ps, 0, ps.prone_pitch_limit, 45);
}

}  // namespace

void update_view_angles(MoveContext& context, const cm::TraceWorld& world, std::int32_t msec) {
  PlayerState& ps = context.player_state;
  // Still players hold their view; the dead keep theirs, and a lean comes back.
  if (ps.move_type == static_cast<std::uint8_t>(MoveType::Still)) return;
  if (ps.move_type >= static_cast<std::uint8_t>(MoveType::Dead)) {
    if (ps.death_yaw == kNoDeathYaw) {
      const float yaw = static_cast<float>(context.cmd.angles[1] & 0xFFFF) * kDegreesPerUnit + ps.delta_angles[1];
      // A delta past any real angle (a damaged state) must not make the truncation undefined.
      ps.death_yaw = std::isfinite(yaw) ? static_cast<std::int32_t>(std::clamp(yaw, -1e9f, 1e9f)) : 0;
    }
    update_lean(context, world, static_cast<float>(msec));
    return;
  }
  const MoveParams& params = *context.params;
  const float yaw_before = ps.view_angles[1];
  for (int i = 0; i < 3; ++i) {
    const float commanded = static_cast<float>(context.cmd.angles[i] & 0xFFFF) * kDegreesPerUnit;
    float angle = wrap180(commanded + ps.delta_angles[i]);
    if (i == 0) {
      const float held = angle > params.player_view_pitch_down  ? params.player_view_pitch_down
                         : angle < -params.player_view_pitch_up ? -params.player_view_pitch_up
                                                                : angle;
      ps.delta_angles[0] += held - angle;
      angle = held;
    }
    ps.view_angles[i] = wrap360(angle);
  }
  if (detail::is_mounted(ps)) {
    // Half-arcs of 180 or more leave the turret free to turn all the way round.
    if (ps.turret_yaw_arc < 180) cap_view(ps, 1, ps.turret_centre_yaw, ps.turret_yaw_arc);
    if (ps.turret_pitch_arc < 180) cap_view(ps, 0, ps.turret_centre_pitch, ps.turret_pitch_arc);
    return;
  }
  if (has(ps.move_flags, MoveFlags::MANTLE) && params.mantle_enable) {
    cap_view(ps, 1, ps.mantle_yaw, params.mantle_view_yawcap);
    return;
  }
  if (has(ps.move_flags, MoveFlags::LADDER) && ps.ground_entity == cm::kNoEntity && params.bg_ladder_yawcap != 0) {
    ladder_yaw_cap(context);
  }
  if (has(ps.move_flags, MoveFlags::PRONE)) prone_view(context, world, yaw_before, msec);
  const auto type = static_cast<MoveType>(ps.move_type);
  if (type != MoveType::Fly && type != MoveType::FastFly && type != MoveType::Spectator) {
    update_lean(context, world, static_cast<float>(msec));
  }
}

}  // namespace sim::pm
