// What a grenade does when its move hits something, and how a missile explodes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "logging/log.h"
#include "server/game/combat.h"
#include "server/game/missile/missile.h"
#include "server/game/missile/detail.h"
#include "server/game/tempev/tempev.h"
#include "sim/skel/math.h"
#include "util/saturate.h"

namespace server::missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::world::TrajectoryKind;

// fmod keeps the sign of its first operand, so a negative remainder is lifted by one turn: -120
// becomes 240, while 370 becomes 10.
float wrap_360(float degrees) {
  const float wrapped = std::fmod(degrees, 360.0f);
  return wrapped < 0.0f ? wrapped + 360.0f : wrapped;
}
// The result lies above -180 and goes up to 180 itself: 270 becomes -90, 180 stays 180. A pitch
// difference of 340 thus counts as -20, the short way round.
float wrap_180(float degrees) {
  const float wrapped = wrap_360(degrees);
  return wrapped > 180.0f ? wrapped - 360.0f : wrapped;
}
// Whether a pitch points more than 90 degrees away from level (the grenade lies upside down).
bool beyond_level(float pitch) { return std::fabs(wrap_180(pitch)) > 90.0f; }

// The table holds each factor as the bit pattern of a float, so it is reinterpreted and not
// converted. The surface must be below 29; grenade_think clamps it to kMaxSurface first.
float bounce_factor(const std::array<std::uint32_t, 29>& bits, std::uint8_t surface) {
  return std::bit_cast<float>(bits[surface]);
}

// The roll that lays the angles' up axis onto a surface of normal n.
float roll_on(const Vec3& n, float pitch, float yaw) {
  // The axes are built with zero roll, so the angle measured from them is the whole roll and not a
  // correction to an earlier one.
  const sim::skel::Axes axes = sim::skel::angle_vectors({pitch, yaw, 0.0f});
  return static_cast<float>(sim::skel::atan2(sim::dot(n, axes.right), sim::dot(n, axes.up)) * 180.0 / sim::skel::kPi);
}

// Stickiness decides how much of the old attitude survives. With 1 or 2 the forward axis is laid
// into the surface; with 3 the yaw is kept while pitch and roll follow the slope; otherwise only
// the pitch changes, and only on surfaces that face upwards.
Vec3 resting_angles(const Vec3& a, const Vec3& n, std::int32_t stickiness) {
  if (stickiness == 1 || stickiness == 2) {
    const Vec3 forward = sim::skel::angle_vectors({a[0], a[1], a[2]}).forward;
    // Removing the part along the normal leaves the direction within the surface: forward (0.6, 0,
    // -0.8) on a floor of normal (0, 0, 1) has a dot of -0.8 and becomes (0.6, 0, 0).
    const Vec3 along = sim::add_scaled(forward, -sim::dot(forward, n), n);
    const float pitch = sim::skel::vector_pitch(along);
    const float yaw = sim::skel::vector_yaw(along);
    return {pitch, yaw, roll_on(n, pitch, yaw)};
  }
  if (stickiness == 3) {
    const float pitch = sim::skel::surface_pitch_along_yaw(a[1], n);
    return {pitch, a[1], roll_on(n, pitch, a[1])};
  }
  Vec3 angles = a;
  if (n[2] > 0.1f) {
    float pitch = sim::skel::surface_pitch_along_yaw(a[1], n);
    // A grenade lying upside down stays so: with a surface pitch of 10, one that came in at 170
    // rests at 190.
    if (beyond_level(a[0])) pitch += 180.0f;
    angles[0] = wrap_360(pitch);
  }
  return angles;
}

void bounce_event(game::GameContext& ctx, const MissileRecord& r, const Vec3& origin, const Vec3& normal) {
  tempev::missile_bounce(ctx.server.level.temp_events, ctx.server.level.level_time,
                         {.origin = origin, .direction = normal, .surface = r.surface, .weapon = r.weapon,
                          .owner = r.owner.value_or(kNoEntity)});
}

// Notifies each player in the game whose origin is nearer to the grenade than the explosion
// radius; a player exactly at the radius gets nothing. The notify can run scripts, so the grenade
// is checked again after each one and the loop ends once it is gone.
void warn_grenade_danger(game::GameContext& ctx, std::uint16_t grenade, const MissileRecord& r) {
  Server& server = ctx.server;
  const float radius = static_cast<float>(static_cast<std::int32_t>(roles::explosion_radius(r.weapon_def.params)));
  const Vec3 at = server.level.entities[grenade].origin;
  for (std::uint16_t c = 0; c < server.level.client_count && c < server.level.clients.size(); ++c) {
    if (server.level.clients[c].connection_state != GameClient::kInGame || !game::entity_in_use(server, c)) continue;
    if (!(sim::length(sim::sub(server.level.entities[c].origin, at)) < radius)) continue;
    const gsc::Value args[] = {game::entity_value(ctx.vm, grenade), game::entity_or_undefined(ctx, r.owner),
                               gsc::value::new_string(r.weapon_def.name)};
    game::notify(ctx, c, "grenadedanger", args);
    if (!game::entity_in_use(server, grenade)) return;  // a script freed it
  }
}

}  // namespace

// Reflects the velocity at the moment of impact, damps it by the surface, then either fixes the
// grenade where it is or restarts both trajectories from the impact. The record is changed in
// place, and the old trajectories must be evaluated before they are overwritten.
void grenade_think(game::GameContext& ctx, std::uint16_t entity, MissileRecord& r, const game::GameTrace& t) {
  LevelState& level = ctx.server.level;
  GameEntity& e = level.entities[entity];
  // Kept for the bounce event, because e.origin is moved off the surface further down.
  const Vec3 start_origin = e.origin;
  const auto& params = r.weapon_def.params;
  // The hit lies within the frame that ends at level_time: at 2050 with 50 ms frames and a
  // fraction of 0.5 the impact is at 2025.
  const std::int32_t impact_time =
      level.level_time - level.frame_duration +
      util::saturating_int(t.fraction * static_cast<float>(level.frame_duration));
  const Vec3 v = sim::world::evaluate_trajectory_delta(r.pos, impact_time);
  const Vec3& n = t.normal;
  const float vn = sim::dot(v, n);
  // Mirrors the velocity at the surface: (100, 0, -200) on a floor has vn = -200 and becomes (100,
  // 0, 200).
  Vec3 reflected = sim::add_scaled(v, -2.0f * vn, n);

  const auto stickiness = static_cast<std::int32_t>(roles::stickiness(params));
  const bool hits_missile = game::entity_in_use(ctx.server, t.entity) && level.entities[t.entity].missile != nullptr;
  // Another missile is no resting place at all; an entity numbered below 64 is refused only by a
  // grenade with nonzero stickiness.
  const bool no_stop = hits_missile || (t.entity < 64 && stickiness != 0);
  // This is noted even when the grenade bounces on. explode() reads it to tell whether a
  // projectile that waits for rest may go off.
  if (!no_stop && (n[2] > 0.7f || stickiness == 1)) r.rest_entity = t.entity;
  r.surface = static_cast<std::uint8_t>(std::min<std::uint32_t>((t.surface_flags >> 20) & 0x1F, kMaxSurface));

  if (r.bounces != 0) {
    const float speed_squared = sim::length_squared(v);
    if (speed_squared > 0.0f && vn <= 0.0f) {
      const float parallel = bounce_factor(roles::bounce_parallel(params), r.surface);
      const float perpendicular = bounce_factor(roles::bounce_perpendicular(params), r.surface);
      // vn over the speed runs from 0 at a grazing hit, which gives the parallel factor, to -1
      // head on, which gives the perpendicular one. With factors 0.5 and 0.25 and a ratio of -0.5
      // the speed is scaled by 0.375. The test above keeps a zero speed out of the division.
      reflected = sim::scale(reflected, parallel - (perpendicular - parallel) * vn / std::sqrt(speed_squared));
    }
  }
  r.pos.delta = reflected;

  // The speed limit of 20 applies after damping. Stickiness 1 holds on walls and ceilings too,
  // while 2 and 3 need a floor but ignore the speed.
  const bool rests = !no_stop && (stickiness == 1 || (n[2] > 0.7f && (sim::length(reflected) < 20.0f ||
                                                                         stickiness == 2 || stickiness == 3)));
  if (rests) {
    const Vec3 angles = resting_angles(sim::world::evaluate_trajectory(r.apos, impact_time), n, stickiness);
    r.pos = sim::world::stationary_trajectory(e.origin);
    r.apos = sim::world::stationary_trajectory(angles);
    e.angles = angles;
    r.rest_normal = n;
    if (!r.weapon_def.detonation_timed) r.explode_time = 0;
    // Trajectories, angles and normal are set before this call, since the scripts it wakes may
    // free the grenade. Nothing after it uses e.
    warn_grenade_danger(ctx, entity, r);
    if (t.all_solid == 0) bounce_event(ctx, r, start_origin, n);
    return;
  }

  // The push of 0.1 keeps the next move from starting on the surface, but it does not raise the
  // grenade: a floor shifts it by nothing, a wall sideways and a ceiling downwards.
  r.pos.base = sim::add(e.origin, {0.1f * n[0], 0.1f * n[1], std::min(0.1f * n[2], 0.0f)});
  r.pos.time = impact_time;
  e.origin = r.pos.base;
  Vec3 angles = sim::world::evaluate_trajectory(r.apos, impact_time);
  if (n[2] > 0.1f) {
    const float p = angles[0];
    const float s = sim::skel::surface_pitch_along_yaw(angles[1], n);
    const float d = wrap_180(s - p);
    // A pitch within 45 degrees of the surface snaps to it, one within 80 turns a quarter of the
    // way, and others stay. On a surface pitch of 0, 20 becomes 0, 60 becomes 45 and 100 remains
    // 100.
    if (std::fabs(d) < 45.0f) {
      angles[0] = wrap_360(beyond_level(p) ? s + 180.0f : s);
    } else {
      angles[0] = wrap_360(std::fabs(d) < 80.0f ? p + d / 4.0f : p);
    }
  }
  // Only base and time are replaced, so the spin in delta goes on from the corrected angles.
  r.apos.base = angles;
  r.apos.time = impact_time;
  const bool in_water = ctx.server.game && (ctx.server.game->point_contents(e.origin, kNoEntity, kWaterContents) != 0);
  if (!in_water && sim::length(sim::sub(reflected, v)) > 100.0f && t.all_solid == 0) {
    bounce_event(ctx, r, start_origin, n);
  }
}

// Smoke with its switch set becomes an entity that lasts about a minute, and no event is sent for
// it. Other kinds send an explosion event, which a dud follows with a second one.
void smoke_explode(game::GameContext& ctx, const MissileRecord& r, const Vec3& point, const Vec3& normal,
                   std::uint8_t surface) {
  LevelState& level = ctx.server.level;
  const auto kind = static_cast<std::uint32_t>(r.weapon_def.proj_explosion);
  const std::uint16_t owner = r.owner.value_or(kNoEntity);
  if (kind == detail::kSmokeExplosion && roles::smoke_switch(r.weapon_def.params) != 0) {
    GameEntity smoke = game::new_entity(EntityKind::General, "smoke");
    for (int axis = 0; axis < 3; ++axis) smoke.origin[axis] = static_cast<float>(util::saturating_int(point[axis]));
    smoke.angles = tempev::angles_of(normal);
    smoke.free_time = level.level_time + 61001;
    smoke.explosion = ExplosionState{
        .start_time = level.level_time, .weapon = r.weapon, .owner = owner, .surface = surface};
    const auto number = game::spawn_entity(level, std::move(smoke));
    if (!number) {
      logging::warn("server::missile", "could not retain smoke explosion", {{"err", number.error()}});
      return;
    }
    if (ctx.server.game) game::link_entity(level, *ctx.server.game, *number);
    return;
  }
  const tempev::MissileEvent event{
      .origin = point, .angles = tempev::angles_of(normal), .surface = surface, .weapon = r.weapon, .owner = owner};
  tempev::missile_explosion(level.temp_events, level.level_time, tempev::kExplosion, event);
  if (kind == detail::kDudExplosion) tempev::missile_explosion(level.temp_events, level.level_time, tempev::kDud, event);
}

// Scripts can run at each notify and may free the missile, so its use is checked before going on.
// The order is the explode notify, the visible effect, damage, flash, the death notify and last
// the release.
void explode(game::GameContext& ctx, std::uint16_t entity, MissileRecord& r) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  const auto& params = r.weapon_def.params;
  if (roles::projectile_body(params) == 2 && !r.rest_entity) {
    if (level.level_time - r.launch_time > kLongestFlightMs) {
      game::notify(ctx, entity, "death", {});
      detail::release(ctx, entity);
    } else {
      // Still in flight: the time is set to now so that the explosion is tried again, until the
      // flight has lasted longer than kLongestFlightMs.
      r.explode_time = level.level_time;
    }
    return;
  }
  const Vec3 p = sim::world::evaluate_trajectory(r.pos, level.level_time);
  level.entities[entity].origin = p;
  const gsc::Value at[] = {gsc::Value::make_vector(p[0], p[1], p[2])};
  game::notify(ctx, entity, "explode", at);
  if (!game::entity_in_use(server, entity)) return;

  if (server.game && server.game->has_world() && server.game->point_contents(p, kNoEntity, kWaterContents) != 0) {
    const float depth = cvar::get_float(server.cvars, "missileWaterMaxDepth");
    // The trace runs down from above the missile to find the water's surface. With a depth of 100
    // and a fraction of 0.25 the effect appears 75 above the missile. If no surface is found there
    // is no effect, but the damage below still follows.
    const WorldTrace surface = server.game->trace_line({p[0], p[1], p[2] + depth}, p, kNoEntity, kWaterContents);
    if (!surface.all_solid && surface.fraction < 1.0f) {
      const Vec3 top = {p[0], p[1], p[2] + depth * (1.0f - surface.fraction)};
      smoke_explode(ctx, r, top, surface.normal, kWaterSurface);
    }
  } else {
    const Vec3 normal = r.rest_normal == Vec3{} ? Vec3{0, 0, 1} : r.rest_normal;
    smoke_explode(ctx, r, p, normal, r.surface);
  }

  const bool owner_live = r.owner && game::entity_in_use(server, *r.owner);
  const auto inner = static_cast<std::int32_t>(roles::explosion_inner_damage(params));
  if (inner != 0 && owner_live) {
    combat::RadiusArgs args{.attacker = r.owner,
                            .inflictor = entity,
                            .origin = p,
                            .radius = static_cast<float>(static_cast<std::int32_t>(roles::explosion_radius(params))),
                            .max_damage = static_cast<float>(inner),
                            .min_damage = static_cast<float>(
                                static_cast<std::int32_t>(roles::explosion_outer_damage(params))),
                            .weapon = r.weapon,
                            .means_of_death = detail::splash_means(r)};
    const float cone = roles::explosion_cone_angle(params);
    // The angle is measured from the forward axis, so 60 gives a least dot of 0.5. From 180
    // upwards no cone is set.
    if (cone < 180.0f) {
      const Vec3& angles = level.entities[entity].angles;
      args.cone = combat::Cone{.min_dot = sim::skel::sin_cos_deg(cone).cos,
                               .axis = sim::skel::angle_vectors({angles[0], angles[1], angles[2]}).forward};
    }
    combat::radius_damage(ctx, args);
  }
  if (static_cast<std::uint32_t>(r.weapon_def.proj_explosion) == detail::kFlashExplosion) {
    combat::flashbang(ctx, p, static_cast<float>(static_cast<std::int32_t>(roles::explosion_radius(params))),
                      static_cast<float>(static_cast<std::int32_t>(roles::flash_parameter(params))), owner_live,
                      r.owner.value_or(kNoEntity), r.team);
  }
  if (!game::entity_in_use(server, entity)) return;
  game::notify(ctx, entity, "death", {});
  if (!game::entity_in_use(server, entity)) return;
  if (ctx.calls.empty() || ctx.entities_to_free == nullptr) {
    detail::release(ctx, entity);
    return;
  }
  // Callbacks queued by the damage still name the missile as their inflictor: it goes after them.
  if (server.game) {
    server.game->unlink_with_children(entity);
    if (server.game->has_world()) server.game->unlink(entity);
  }
  // When the caller has not moved the record out of the entity, r refers to this one, so r must
  // not be read after the reset.
  level.entities[entity].missile.reset();
  ctx.entities_to_free->push_back(entity);
}

void detonate(game::GameContext& ctx, std::uint16_t entity) {
  LevelState& level = ctx.server.level;
  if (!game::entity_in_use(ctx.server, entity) || !level.entities[entity].missile) return;
  // Holding the record here keeps it alive if the entity is freed during the explosion. It also
  // makes a nested detonate of the same missile return at the check above.
  std::shared_ptr<MissileRecord> record = std::move(level.entities[entity].missile);
  // Cleared before the call and not after it, because explode() may set a new time for a
  // projectile that has to wait.
  record->explode_time = 0;
  explode(ctx, entity, *record);
  detail::put_back(ctx, entity, std::move(record));
}

}  // namespace server::missile
