// What the movement phases share inside the module: vector access to the player state, the clip rule, the
// small rules several phases apply, and the phases whose own rules are kept apart from the walk (aiming,
// sprint, mantle, ladder, the prone body, footsteps, foliage and the weapon step).
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/cm/vec3.h"
#include "sim/pm/move.h"

namespace sim::pm::detail {

inline Vec3 load(const float (&v)[3]) { return {v[0], v[1], v[2]}; }
inline void store(float (&out)[3], const Vec3& v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

inline bool has(std::uint32_t bits, std::uint32_t flag) { return (bits & flag) != 0; }

// An angle difference in degrees brought into −180 to 180.
inline float wrap180(float a) { return a - std::floor(a / 360.0f + 0.5f) * 360.0f; }
// An angle brought into 0 to 360.
inline float wrap360(float a) { return a - std::floor(a / 360.0f) * 360.0f; }

inline float horizontal_length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// The point a trace from start to end reached.
inline Vec3 end_point(const Vec3& start, const Vec3& end, const cm::Trace& trace) {
  return {start[0] + trace.fraction * (end[0] - start[0]), start[1] + trace.fraction * (end[1] - start[1]),
          start[2] + trace.fraction * (end[2] - start[2])};
}

// Takes the part of v that goes into the plane away, and a little more, so the next move leaves it.
inline Vec3 clip_velocity(const Vec3& v, const Vec3& normal) {
  const float d = dot(v, normal);
  return sub(v, scale(normal, d - 0.001f * std::fabs(d)));
}

// Tilts a velocity onto a sloped surface along its horizontal heading, keeping its speed.
inline Vec3 along_surface(const Vec3& v, const Vec3& n) {
  if (std::fabs(n[2]) < 0.001f || (v[0] == 0 && v[1] == 0)) return v;
  const float c = -(n[0] * v[0] + n[1] * v[1]) / n[2];
  const float flat = v[0] * v[0] + v[1] * v[1];
  const float k = std::sqrt((v[2] * v[2] + flat) / (c * c + flat));
  if (v[2] > 0 || c < 0 || k < 1) return {v[0] * k, v[1] * k, c * k};
  return v;
}

inline bool is_mounted(const PlayerState& ps) {
  return has(ps.player_flags, EntityFlags::TURRET | EntityFlags::MOUNTED);
}
// The weapon holds the player still while it fires.
inline bool fire_holds_still(const MoveContext& context) {
  const PlayerState& ps = context.player_state;
  return ps.weapon_state == 5 && ps.weapon != 0 && context.weapon_move.fire_freezes_move;
}

void add_touch(MoveContext& context, std::uint16_t entity);
// Clears `LADDER` and sets `LADDER_LEFT` when the player was on a ladder.
void leave_ladder(PlayerState& ps);
void slow_ads_rule(MoveContext& context);
void move_time_countdown(MoveContext& context, const StepFrame& frame);

// Phases kept apart from the walk. Until their rules are filled in they leave the state as it is.
void copy_weapon_move(MoveContext& context);
void aim_spread_update(MoveContext& context, StepFrame& frame);
void update_ads(MoveContext& context, StepFrame& frame);
void update_ads_fraction(MoveContext& context, StepFrame& frame);
void sprint(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void mantle_check(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void mantle_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void prone_update(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void check_ladder(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void ladder_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void footstep_phase(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void foliage_phase(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void weapon_step(MoveContext& context, StepFrame& frame);

}  // namespace sim::pm::detail
