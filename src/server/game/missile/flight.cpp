// One frame of a missile: where its flight wants it (motor, drift, homing, top attack, wobble and
// attractors), the move there through water and glass, settling, and what it does where it strikes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "server/core/cvar.h"
#include "server/game/combat.h"
#include "server/game/random.h"
#include "server/game/missile/detail.h"
#include "server/game/missile/missile.h"
#include "server/game/tempev/tempev.h"
#include "sim/skel/math.h"
#include "util/saturate.h"

namespace server::missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::world::TrajectoryKind;

// Compared in impact with the number from surface_of. A projectile weapon that strikes this
// surface blows up there whatever its speed or angle.
constexpr std::uint8_t kFleshSurface = 7;
// About the cosine of 45 degrees. A hit whose direction lies closer than that to the surface
// normal counts as head-on; at 50 degrees the cosine is 0.643 and the missile glances off.
constexpr float kSteep = 0.707f;
// In units a second. Off anything but flesh, a slower projectile bounces even when it strikes
// head-on, while exactly 500 still goes on to the angle test.
constexpr float kBounceSpeed = 500.0f;

// For the two kinds excluded here fly does not evaluate apos, so the entity keeps the angles last
// written to it by the wobble or by the velocity.
bool moving(const sim::world::Trajectory& tr) {
  return tr.kind != TrajectoryKind::Stationary && tr.kind != TrajectoryKind::Frozen;
}

// A trajectory the runner moves itself (kind 1) keeps its velocity in the delta.
Vec3 velocity_at(const MissileRecord& r, std::int32_t time) {
  // For Frozen the time is ignored and the answer is the velocity as last steered; the other kinds
  // depend on the time asked for, which matters when a hit falls partway through a frame.
  return r.pos.kind == TrajectoryKind::Frozen ? r.pos.delta : sim::world::evaluate_trajectory_delta(r.pos, time);
}

// The first of the weapon's speeds is the flight speed for the motor, the homing and the wobble.
// It is read as a signed integer before it becomes a float.
float projectile_speed(const MissileRecord& r) {
  return static_cast<float>(static_cast<std::int32_t>(roles::projectile_speeds(r.weapon_def.params)[0]));
}
std::int32_t guidance(const MissileRecord& r) { return static_cast<std::int32_t>(roles::guidance_kind(r.weapon_def.params)); }
std::int32_t arming_distance(const MissileRecord& r) {
  return static_cast<std::int32_t>(roles::arming_distance(r.weapon_def.params));
}
// Zero means no direct hit: impact then deals no damage to what was struck, glass in the way is
// not damaged, and end_in_explosion skips its damage triggers.
std::int32_t direct_damage(const MissileRecord& r) {
  return static_cast<std::int32_t>(roles::direct_hit_damage(r.weapon_def.params));
}
bool is_projectile_weapon(const MissileRecord& r) { return r.weapon_def.weapon_type == sim::weapon::WeaponType::Projectile; }
bool is_grenade_weapon(const MissileRecord& r) { return r.weapon_def.weapon_type == sim::weapon::WeaponType::Grenade; }
// Bits 20 to 24 hold the surface number, so the result lies between 0 and 31; flags of 0x00700000
// give 7.
std::uint8_t surface_of(const game::GameTrace& t) { return static_cast<std::uint8_t>((t.surface_flags >> 20) & 0x1F); }

Vec3 pitch_yaw_of(const Vec3& v) { return {sim::skel::vector_pitch(v), sim::skel::vector_yaw(v), 0.0f}; }
Vec3 forward_of(const Vec3& angles) { return sim::skel::angle_vectors({angles[0], angles[1], angles[2]}).forward; }

// Traces a move with the missile and its owner passed along, and tidies the result so that callers
// can rely on the fraction and the normal even when the whole move lies in solid.
game::GameTrace move_trace(game::GameContext& ctx, std::uint16_t missile, const MissileRecord& r, const Vec3& from,
                           const Vec3& to, std::uint32_t mask) {
  game::GameTrace t = game::trace(ctx.server, *ctx.game.hooks, ctx.game.player_hit_model, from, to, missile,
                                  r.owner.value_or(kNoEntity), mask, false);
  if (t.start_solid != 0 && t.fraction > 0.0f && t.all_solid != 0) t.fraction = 0.0f;
  // A move wholly in solid becomes a hit at its very start: fraction 0 keeps the missile where it
  // is, and the normal points back along the path. From (0,0,0) to (30,0,0) the normal is
  // (-1,0,0), so the angle test in impact sees a head-on hit.
  if (t.all_solid != 0) {
    t.fraction = 0.0f;
    t.normal = sim::normalized(sim::sub(from, to));
  }
  return t;
}

bool damageable(const Server& server, std::uint16_t n) {
  return game::entity_in_use(server, n) && server.level.entities[n].takes_damage == 1;
}

float cvar_float(const Server& server, std::string_view name) { return cvar::get_float(server.cvars, name); }

// The top attack's steer toward q: a limited turn and the climb or dive speed.
void steer_top_attack(const Server& server, MissileRecord& r, const Vec3& q, bool raised, float dt) {
  // A reference into the record: the new velocity written at the end is what fly integrates this
  // frame and steers again in the next.
  Vec3& velocity = r.pos.delta;
  const Vec3 d = sim::normalized(sim::sub(q, r.pos.base));
  const Vec3 c = sim::normalized(velocity);
  float s = sim::length(velocity);
  // Not a true angle but a scale linear in the cosine: same heading gives 0, a right angle 90,
  // opposite 180, yet 60 degrees apart (cosine 0.5) gives 45. The turn rate and the slowdown below
  // are both measured on this scale.
  float theta = 180.0f * (1.0f - (sim::dot(c, d) + 1.0f) / 2.0f);
  const float turn_rate = cvar_float(server, "missileJavTurnRateDirect");
  Vec3 heading = d;
  bool speed_step = true;
  // When the rest of the turn fits into this frame the heading snaps to the goal, and theta
  // becomes 0 so that the turn costs no speed. The first test also keeps a zero theta out of the
  // division below.
  if (theta <= 0.1f || theta / dt < turn_rate) {
    theta = 0.0f;
  } else {
    const sim::skel::Quat from = sim::skel::angles_to_quat(pitch_yaw_of(c));
    const sim::skel::Quat to = sim::skel::angles_to_quat(pitch_yaw_of(d));
    // Turns by the share of the angle the frame allows. With a rate of 50, a frame of 0.05 seconds
    // and theta 10, the share is 50 * 0.05 / 10 = 0.25. Rotating the x axis by the blended
    // rotation gives the new heading.
    heading = sim::skel::quat_rotate(sim::skel::quat_slerp(from, to, turn_rate * dt / theta), {1.0f, 0.0f, 0.0f});
    // In a sharp turn the missile does not accelerate; it just loses speed through the turn factor
    // below.
    speed_step = theta < 30.0f;
  }
  if (speed_step) {
    // Judged by the velocity before this frame's turn. While the aim is the raised point the climb
    // figures hold even if the missile is sinking.
    const bool climbing = raised || velocity[2] > 0.0f;
    const float accel = cvar_float(server, climbing ? "missileJavAccelClimb" : "missileJavAccelDescend");
    const float limit = cvar_float(server, climbing ? "missileJavSpeedLimitClimb" : "missileJavSpeedLimitDescend");
    // The limit acts at once: a missile already faster than it drops to the limit in this frame
    // instead of easing down.
    s = std::min(s + accel * dt, limit);  // a NaN limit leaves the speed as it is
  }
  // The loss grows with the turn: at theta 90 the speed is multiplied by one minus half the cvar.
  s *= 1.0f - theta * cvar_float(server, "missileJavTurnDecel") / 180.0f;
  velocity = sim::scale(heading, s);
}

// Runs the stages of the top attack: 0 waits out the climb delay, 1 climbs toward a point above
// the target, 2 dives at the target itself. The stage goes up and not back, and a change of stage
// takes effect in the same frame. It sets the velocity; fly does the moving afterwards.
void top_attack(game::GameContext& ctx, std::uint16_t n, MissileRecord& r, const Vec3& aim, float dt) {
  const Server& server = ctx.server;
  const std::int32_t t = server.level.level_time;
  if (r.top_attack_stage == 0) {
    const auto delay = static_cast<std::int32_t>(roles::top_attack_climb_delay(r.weapon_def.params));
    // Widened to 64 bits so that the difference of two times cannot overflow. Until the delay has
    // passed fly keeps evaluating the trajectory.
    if (std::int64_t{t} - r.steer_time < delay) return;
    r.top_attack_stage = 1;
    // From here on fly adds the velocity to the base each frame, so the base must be the present
    // position. Left at its earlier value, it would throw the missile back along its path.
    r.pos.kind = TrajectoryKind::Frozen;
    r.pos.base = server.level.entities[n].origin;
  }
  const float z = r.pos.base[2];
  // The dive is considered only above the ceiling; below it the missile keeps climbing however
  // close the target is. Written as a negation so that a NaN height falls through to the checks
  // inside.
  if (r.top_attack_stage == 1 && !(cvar_float(server, "missileJavClimbCeilingDirect") >= z - aim[2] - r.guidance_offset[2])) {
    const std::array<float, 2> to_aim = {aim[0] - r.pos.base[0], aim[1] - r.pos.base[1]};
    const float horizontal = std::sqrt(to_aim[0] * to_aim[0] + to_aim[1] * to_aim[1]);
    const float speed = std::sqrt(r.pos.delta[0] * r.pos.delta[0] + r.pos.delta[1] * r.pos.delta[1]);
    // The distance to the aim point along the missile's horizontal course. A missile with no
    // horizontal speed has no course, and the zero avoids a division by zero.
    const float along = speed == 0.0f ? 0.0f : (to_aim[0] * r.pos.delta[0] + to_aim[1] * r.pos.delta[1]) / speed;
    // The angle between straight down and the aim point, seen along the course: 1000 units ahead
    // and 1000 below gives 45 in size. The sign is negative above the target, hence the fabs in
    // the test.
    const float a = static_cast<float>(std::atan(along / (aim[2] - z)) * 180.0 / sim::skel::kPi);
    // With the aim point at the same height and nothing along the course the quotient is 0/0, a
    // NaN, which counts as time to dive. So does a target nearer than 400 units horizontally,
    // whatever the angle.
    if (std::isnan(a) || std::fabs(a) < cvar_float(server, "missileJavClimbAngleDirect") || horizontal < 400.0f) {
      r.top_attack_stage = 2;
    }
  }
  if (r.top_attack_stage == 2) {
    steer_top_attack(server, r, aim, false, dt);
    return;
  }
  Vec3 raised = {aim[0], aim[1], aim[2] + cvar_float(server, "missileJavClimbHeightDirect")};
  // Moves the climb point from above the target back toward the shooter. With the target at x
  // 1000, the owner at x 0 and a shift of 200, the point lies above x 800. Without a live owner,
  // or with the owner exactly over or under the target, it stays straight above.
  if (r.owner && game::entity_in_use(server, *r.owner)) {
    const Vec3& owner = server.level.entities[*r.owner].origin;
    const std::array<float, 2> toward = {owner[0] - aim[0], owner[1] - aim[1]};
    const float length = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1]);
    if (length > 0.0f) {
      const float shift = cvar_float(server, "missileJavClimbToOwner") / length;
      raised[0] += toward[0] * shift;
      raised[1] += toward[1] * shift;
    }
  }
  steer_top_attack(server, r, raised, true, dt);
}

// Adds one frame of steering to the velocity. Sideways steering comes from homing_steer and works
// in the horizontal plane; the climb is found separately by limit_speed.
void direct_homing(MissileRecord& r, const Vec3& aim, float dt) {
  Vec3& velocity = r.pos.delta;
  const float horizontal = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
  // The horizontal unit heading. It is zero in purely vertical flight; the lateral axis made from
  // it is then zero too, so homing_steer yields no sideways push and there is no division by zero.
  const std::array<float, 2> d =
      horizontal == 0.0f ? std::array<float, 2>{} : std::array<float, 2>{velocity[0] / horizontal, velocity[1] / horizontal};
  const Vec3 delta = sim::sub(aim, r.pos.base);
  // Splits the way to the target into a part along the heading and a part to its right. Heading
  // along +x, a target at (800, -400) has along 800 and cross 400, on the axis (d[1], -d[0]) = (0,
  // -1) handed to homing_steer.
  const float along = delta[0] * d[0] + delta[1] * d[1];
  const float cross = delta[0] * d[1] - delta[1] * d[0];
  const std::array<float, 2> steer =
      homing_steer(projectile_speed(r), roles::max_steering_acceleration(r.weapon_def.params), {d[1], -d[0]}, along,
                   cross, horizontal);
  const float climb = limit_speed(r, {along, cross, delta[2]}, horizontal);
  velocity = sim::add(velocity, {steer[0] * dt, steer[1] * dt, climb * dt});
}

// Steps 1 to 5 of a frame: where the missile wants to be at the level time.
Vec3 fly(game::GameContext& ctx, std::uint16_t n, MissileRecord& r) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  GameEntity& e = level.entities[n];
  const std::int32_t t = level.level_time;
  // Milliseconds to seconds, as speeds are in units a second: a 50 ms frame gives 0.05.
  const float dt = static_cast<float>(level.frame_duration) / 1000.0f;
  if (moving(r.apos)) e.angles = sim::world::evaluate_trajectory(r.apos, t);

  // A missile at rest on an entity must find out when its support leaves. One resting on the world
  // is not checked again. An empty rest_entity also differs from kWorldEntity, so that missile is
  // checked too.
  if (r.pos.kind == TrajectoryKind::Stationary && r.rest_entity != kWorldEntity) {
    const Vec3 below = sim::add_scaled(e.origin, -1.635f, r.rest_normal);
    const game::GameTrace support = game::trace(server, *ctx.game.hooks, ctx.game.player_hit_model, e.origin, below, n,
                                                r.owner.value_or(kNoEntity), r.clip_mask, false);
    // Nothing below: it starts to fall from where it lies with no velocity. As the fall begins at
    // the present time, it first drops in the next frame. A probe that starts in solid counts as
    // supported.
    if (support.start_solid == 0 && support.fraction == 1.0f) {
      r.pos = {.time = t, .duration = 0, .base = e.origin, .delta = {}, .kind = TrajectoryKind::Gravity};
    }
  }

  // These flights are a pure function of time: missiles that are not rockets, linear ones, and
  // rockets up to and including their steer time. The rest of the function integrates the velocity
  // frame by frame.
  if (!(t > r.steer_time) || r.pos.kind == TrajectoryKind::Linear || r.is_rocket == 0) {
    return sim::world::evaluate_trajectory(r.pos, t);
  }
  Vec3& velocity = r.pos.delta;
  // The motor pushes along the nose, not along the velocity, so the angles evaluated above must
  // come first.
  const Vec3 forward = forward_of(e.angles);
  const float motor_time = r.acceleration;
  if (motor_time > 0.0f) {
    const float speed = projectile_speed(r);
    const float along = sim::dot(velocity, forward);
    // Adds speed by equal steps until the part along the nose reaches the weapon's speed: 1000
    // units a second over 1 second adds 50 in a 50 ms frame. Once there, the second branch
    // corrects that part to exactly the full speed, taking off any overshoot, and leaves sideways
    // velocity alone.
    velocity = speed > along ? sim::add_scaled(velocity, speed / motor_time * dt, forward)
                             : sim::add_scaled(velocity, speed - along, forward);
  }
  if (roles::drift_strength(r.weapon_def.params) > 0.0f) velocity = sim::add_scaled(velocity, dt, r.destabilise);
  // Counted from the trajectory's start time in milliseconds. A motor time of zero is done from
  // the start, so guidance need not wait.
  const bool motor_done = static_cast<float>(std::int64_t{t} - r.pos.time) >= motor_time * 1000.0f;
  const std::int32_t kind = guidance(r);
  // Without a live target the missile is not steered and flies on with the velocity it has.
  if (kind != 0 && motor_done && r.guidance_target && game::entity_in_use(server, *r.guidance_target)) {
    // Taken anew each frame, so a moving target is followed.
    const Vec3 aim = sim::add(level.entities[*r.guidance_target].origin, r.guidance_offset);
    if (kind == 3) {
      top_attack(ctx, n, r, aim, dt);
    } else if (roles::max_steering_acceleration(r.weapon_def.params) > 0.0f) {
      direct_homing(r, aim, dt);
    }
  }
  Vec3 next;
  // Asked after top_attack, which may just have left stage 0; in that case the base is already
  // fresh and the integration below applies at once.
  if (kind == 3 && r.top_attack_stage == 0) {
    next = sim::world::evaluate_trajectory(r.pos, t);
  } else {
    // The base, not the entity's origin, carries the position to the next frame. That is why the
    // settling in move must shift both by the same amount.
    r.pos.base = sim::add_scaled(r.pos.base, dt, velocity);
    next = r.pos.base;
  }
  // Turns the nose to the course once the motor is done. At a speed of 1 or less the direction
  // means too little to aim by, and the old angles stay.
  if (r.apos.kind == TrajectoryKind::Frozen && motor_done && sim::length(velocity) > 1.0f) {
    r.apos.base = pitch_yaw_of(velocity);
    e.angles = r.apos.base;
  }
  return next;
}

// Gone means the entity number no longer belongs to this missile, so the caller must leave the
// entity alone and not run the fuse.
enum class Outcome : std::uint8_t { Continue, Gone };

// Ends the flight at the point of impact and returns Gone on every path. Damage, notifies and
// triggers can free the missile, so its entity is checked after them before it is touched again. A
// dud takes the same road but skips the splash and the blast effects, and sends a dud event
// instead.
Outcome end_in_explosion(game::GameContext& ctx, std::uint16_t n, MissileRecord& r, const game::GameTrace& tr,
                         const Vec3& point, bool dud, std::uint8_t means, std::uint16_t hit) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  const auto& params = r.weapon_def.params;
  const std::uint16_t attacker = r.owner.value_or(kWorldEntity);
  if (direct_damage(r) != 0) {
    ctx.game.hooks->notify_damage_triggers(server, ctx.vm, attacker, point, point, direct_damage(r), means, false);
  }
  if (!game::entity_in_use(server, n)) return Outcome::Gone;
  level.entities[n].origin = point;
  const auto inner = static_cast<std::int32_t>(roles::explosion_inner_damage(params));
  const auto radius = static_cast<std::int32_t>(roles::explosion_radius(params));
  // The splash needs a live owner; without one the effects below still play but nobody is hurt by
  // it. The struck entity is passed as the one to ignore, as impact deals with it separately.
  if (!dud && inner != 0 && r.owner && game::entity_in_use(server, *r.owner)) {
    combat::RadiusArgs args{.attacker = r.owner,
                            .inflictor = n,
                            .ignore = hit,
                            .origin = point,
                            .radius = static_cast<float>(radius),
                            .max_damage = static_cast<float>(inner),
                            .min_damage = static_cast<float>(static_cast<std::int32_t>(roles::explosion_outer_damage(params))),
                            .weapon = r.weapon,
                            .means_of_death = detail::splash_means(r)};
    const float cone = roles::explosion_cone_angle(params);
    // Below 180 degrees the blast is limited to a cone around the flight direction; 60 gives a
    // min_dot of 0.5. At 180 or more no cone is set.
    if (cone < 180.0f) {
      args.cone = combat::Cone{.min_dot = sim::skel::sin_cos_deg(cone).cos,
                               .axis = sim::normalized(velocity_at(r, level.level_time))};
    }
    combat::radius_damage(ctx, args);
    // Asked again because the blast may just have removed the owner.
    if (r.owner && game::entity_in_use(server, *r.owner)) {
      const gsc::Value impact[] = {gsc::value::new_string(r.weapon_def.name),
                                   gsc::Value::make_vector(point[0], point[1], point[2]), gsc::Value::make_int(radius)};
      game::notify(ctx, *r.owner, "projectile_impact", impact);
    }
    if (!game::entity_in_use(server, n)) return Outcome::Gone;
  }
  // surface_of can yield up to 31, so the number is capped before it goes into the record and the
  // events.
  r.surface = std::min(surface_of(tr), kMaxSurface);
  if (!dud) {
    smoke_explode(ctx, r, point, tr.normal, r.surface);
    if (static_cast<std::uint32_t>(r.weapon_def.proj_explosion) == detail::kFlashExplosion) {
      const bool owner_live = r.owner && game::entity_in_use(server, *r.owner);
      combat::flashbang(ctx, point, static_cast<float>(radius),
                        static_cast<float>(static_cast<std::int32_t>(roles::flash_parameter(params))), owner_live,
                        r.owner.value_or(kNoEntity), r.team);
    }
  } else {
    tempev::dud(level.temp_events, level.level_time, tempev::kDud,
                {.origin = sim::world::evaluate_trajectory(r.pos, level.level_time), .direction = tr.normal,
                 .surface = r.surface, .weapon = r.weapon, .owner = r.owner.value_or(kNoEntity)});
  }
  if (!game::entity_in_use(server, n)) return Outcome::Gone;
  game::notify(ctx, n, "death", {});
  // Scripts answering the notify may already have freed the missile; releasing it again could hit
  // whatever took its number.
  if (game::entity_in_use(server, n)) detail::release(ctx, n);
  return Outcome::Gone;
}

// The impact of a move that hit something other than the sky.
Outcome impact(game::GameContext& ctx, std::uint16_t n, MissileRecord& r, game::GameTrace tr, const Vec3& point) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  const std::uint16_t hit = tr.entity;
  const bool hit_damageable = damageable(server, hit);
  bool dud = false;
  bool explodes = false;
  std::uint8_t means = detail::kModImpact;
  const std::int32_t arming = arming_distance(r);
  // A dud if the path flown, this move included, is shorter than the arming distance, or if a top
  // attack has not begun its climb. 884 units flown with an arming distance of 5000 is a dud. It
  // still deals its direct damage, but cannot explode by impact_explode.
  if ((arming > 0 && r.travelled < static_cast<float>(arming)) || (guidance(r) == 3 && r.top_attack_stage == 0)) {
    dud = true;
    // The counter no longer holds the real path: should the dud bounce, its next arming test
    // starts from this value.
    r.travelled = kDudDistance;
  } else if (roles::impact_explode(r.weapon_def.params) != 0) {
    explodes = true;
    means = r.is_rocket != 0 ? detail::kModProjectile : detail::kModGrenade;
  }
  const std::int32_t t = level.level_time;
  const Vec3 velocity = velocity_at(r, t);

  // Blast or bounce for whatever did not explode outright. Only projectile weapons can blow here,
  // on flesh or when fast and head-on. The trace is captured by reference, so a flesh flag added
  // before the call is seen.
  const auto bounce_rule = [&](bool from_grenade) {
    bool blow = false;
    if (is_projectile_weapon(r)) {
      if (surface_of(tr) == kFleshSurface) {
        blow = true;
      } else {
        // The moment of the hit inside the frame. At time 1000 with a 50 ms frame and fraction 0.4
        // it is 1000 - 50 + 20 = 970. A falling missile has another speed then than at the frame's
        // end.
        const std::int32_t at = t - level.frame_duration + util::saturating_int(tr.fraction * static_cast<float>(level.frame_duration));
        const Vec3 v = velocity_at(r, at);
        if (!(sim::length(v) < kBounceSpeed)) blow = -sim::dot(sim::normalized(v), tr.normal) > kSteep;
      }
    }
    if (blow) return end_in_explosion(ctx, n, r, tr, point, dud, means, hit);
    grenade_think(ctx, n, r, tr);
    if (!game::entity_in_use(server, n)) return Outcome::Gone;
    // A grenade with an arming distance that came to rest against something not damageable ends
    // here with a dud event and without waiting for its fuse.
    if (from_grenade && arming > 0 && r.pos.kind == TrajectoryKind::Stationary) {
      tempev::dud(level.temp_events, t, tempev::kDudAlone,
                  {.origin = level.entities[n].origin, .direction = tr.normal, .surface = r.surface, .weapon = r.weapon,
                   .owner = r.owner.value_or(kNoEntity)});
      detail::release(ctx, n);
      return Outcome::Gone;
    }
    return Outcome::Continue;
  };

  if (is_grenade_weapon(r) && !hit_damageable && !explodes) return bounce_rule(true);
  if (hit_damageable && direct_damage(r) != 0) {
    const std::optional<std::uint16_t> owner = r.owner;
    // Counts a hit for the shooter's side of the statistics: both must be clients, the victim
    // alive and not the shooter. Team mates do not count, but a victim in neither team does.
    if (owner && *owner != hit && game::is_client_number(server, hit) &&
        level.clients[hit].ps.move_type < static_cast<std::uint8_t>(PlayerType::Dead) &&
        game::is_client_number(server, *owner)) {
      const std::uint8_t team = level.clients[hit].team;
      const bool teamed = team == GameClient::kTeamAxis || team == GameClient::kTeamAllies;
      if (!teamed || team != level.clients[*owner].team) ++level.counters.hits;
    }
    // A grenade must be faster than the cvar to hurt; one at exactly that speed just bounces.
    const bool too_slow =
        is_grenade_weapon(r) && !(sim::length(velocity) > cvar_float(server, "g_minGrenadeDamageSpeed"));
    if (!too_slow) {
      // Damage gets a direction even when the missile stands still; straight up is used then.
      const Vec3 direction = velocity == Vec3{} ? Vec3{0, 0, 1} : velocity;
      combat::damage(ctx, hit,
                     {.direction = direction, .point = level.entities[n].origin, .inflictor = n,
                      .attacker = owner.value_or(kWorldEntity), .damage = direct_damage(r), .weapon = r.weapon,
                      .means_of_death = means, .hit_location = tr.hit_location});
      if (!game::entity_in_use(server, n)) return Outcome::Gone;
    }
  }
  if (explodes) return end_in_explosion(ctx, n, r, tr, point, dud, means, hit);
  // A player's body that reports no surface number is marked as flesh first, so the bounce rule
  // can tell it from a wall.
  if (game::is_client_number(server, hit) && surface_of(tr) == 0) tr.surface_flags |= game::kFleshSurface;
  if (is_projectile_weapon(r)) return bounce_rule(false);
  grenade_think(ctx, n, r, tr);
  return game::entity_in_use(server, n) ? Outcome::Continue : Outcome::Gone;
}

// Steps 6 to 13: the move from the entity's origin to `next` and what it meets; the timed explosion.
void move(game::GameContext& ctx, std::uint16_t n, MissileRecord& r, const Vec3& next) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  const std::int32_t t = level.level_time;
  const Vec3 from = level.entities[n].origin;
  // The fuse, run at the end of each path on which the missile lives on. An explode_time of 0
  // counts as due, so a missile without a fuse must carry a time not yet reached.
  const auto timed = [&] {
    if (!game::entity_in_use(server, n) || r.explode_time > t) return;
    r.explode_time = 0;
    explode(ctx, n, r);
  };
  // A missile at rest needs no trace, but its fuse must still run.
  if (sim::length(sim::sub(next, from)) < 0.001f) return timed();

  const Vec3 velocity = velocity_at(r, t);
  std::uint32_t mask = r.clip_mask;
  const bool in_water = server.game && (server.game->point_contents(from, kNoEntity, kWaterContents) != 0);
  // Water stops the first trace only for a missile moving up or down faster than 30 and not
  // already in it. Flat flight over a pool makes no splash, nor does movement below the surface.
  if (std::fabs(velocity[2]) > 30.0f && !in_water) mask |= kWaterContents;
  game::GameTrace tr = move_trace(ctx, n, r, from, next, mask);

  if (tr.fraction < 1.0f && surface_of(tr) == kWaterSurface) {
    tempev::missile_bounce(level.temp_events, t,
                           {.origin = from, .direction = tr.normal, .surface = kWaterSurface, .weapon = r.weapon,
                            .owner = r.owner.value_or(kNoEntity)});
    // Traced again without water, so after the splash the missile goes on through in the same
    // frame.
    tr = move_trace(ctx, n, r, from, next, r.clip_mask);
  }
  // Damages a pane on the way and tries to carry on through it in the same frame, instead of
  // treating it as an impact.
  if (tr.fraction < 1.0f && surface_of(tr) == kGlassSurface && tr.entity < kWorldEntity && damageable(server, tr.entity) &&
      direct_damage(r) != 0 && sim::length(velocity) >= 1.0f) {
    const std::uint16_t pane = tr.entity;
    combat::damage(ctx, pane,
                   {.direction = velocity, .point = from, .inflictor = n, .attacker = r.owner,
                    .damage = direct_damage(r), .weapon = r.weapon, .means_of_death = detail::kModImpact});
    if (!game::entity_in_use(server, n)) return;
    if (game::entity_in_use(server, pane)) {
      GameEntity& glass = level.entities[pane];
      const std::uint32_t contents = glass.contents;
      const std::uint32_t serial = glass.spawn_serial;
      // With its contents cleared and the entity linked again, the pane does not stop the second
      // trace. The contents are put back afterwards.
      glass.contents = 0;
      if (server.game) game::link_entity(level, *server.game, pane);
      tr = trace_impact(ctx, r.clip_mask, n, from, next);
      // The damage may have freed the pane and its number gone to another entity.
      if (game::entity_in_use(server, pane) && level.entities[pane].spawn_serial == serial) {
        level.entities[pane].contents = contents;
        if (server.game) game::link_entity(level, *server.game, pane);
      }
    }
  }

  Vec3 end = sim::add_scaled(from, tr.fraction, sim::sub(next, from));
  // Once it has bounced, a missile is kept 1.5 units off the surface it touches, so that it can
  // come to rest there. Mode 1 does this on any slope, modes 2 and 3 along the normal of
  // floor-like ground; otherwise a straight downward probe finds the ground.
  if (r.bounces != 0 && server.game) {
    const auto settle = static_cast<std::int32_t>(roles::settle_mode(r.weapon_def.params));
    const Vec3& nrm = tr.normal;
    const auto settle_trace = [&](const Vec3& a, const Vec3& b) {
      game::GameTrace s = move_trace(ctx, n, r, a, b, r.clip_mask);
      // A probe that begins in solid counts as touching at once, which lifts the missile by the
      // probe's full 1.635 units.
      if (s.start_solid != 0) s.fraction = 0.0f;
      return s;
    };
    if ((settle == 1 || ((settle == 2 || settle == 3) && nrm[2] > 0.7f)) && tr.fraction < 1.0f) {
      const Vec3 low = sim::add_scaled(end, -1.5f, nrm);
      const game::GameTrace s = settle_trace(sim::add_scaled(end, 0.135f, nrm), low);
      if (s.fraction < 1.0f) {
        const Vec3 a = sim::add_scaled(end, 0.135f, nrm);
        const Vec3 stop = sim::add_scaled(a, s.fraction, sim::sub(low, a));
        const Vec3 lift = sim::sub(stop, low);
        // Doubling back from the far end of the probe puts the missile 1.5 units off the surface:
        // a touch at the old end gives a lift of 1.5 along the normal.
        end = sim::add(stop, lift);
        r.pos.base = sim::add(r.pos.base, lift);
        tr = s;
      }
    } else if (tr.fraction == 1.0f || nrm[2] > 0.7f) {
      const Vec3 a = {end[0], end[1], end[2] + 0.135f};
      const Vec3 low = {end[0], end[1], end[2] - 1.5f};
      const game::GameTrace s = settle_trace(a, low);
      if (s.fraction < 1.0f) {
        const float h = a[2] + s.fraction * (low[2] - a[2]);
        // Floor at 0 and the end at 1: the probe touches at h 0, the lift is 0 + 1.5 - 1 = 0.5,
        // and the missile ends at 1.5.
        const float lift = h + 1.5f - end[2];
        end[2] += lift;
        r.pos.base[2] += lift;
        // The probe's hit replaces the move's, so a move that met nothing but ended close over the
        // ground is handled as an impact.
        tr = s;
      }
    }
  }

  // Set and linked before the impact, because damage reads the entity's origin as the point of the
  // hit.
  level.entities[n].origin = end;
  if (server.game) game::link_entity(level, *server.game, n);
  if (arming_distance(r) > 0) r.travelled += sim::length(sim::sub(end, from));
  if (r.is_rocket == 0) {
    ctx.game.hooks->notify_damage_triggers(
        server, ctx.vm, r.owner.value_or(kWorldEntity), from, end,
        static_cast<std::int32_t>(roles::explosion_inner_damage(r.weapon_def.params)), detail::kModGrenade, true);
    if (!game::entity_in_use(server, n)) return;
  }

  if (tr.fraction == 1.0f) {
    if (velocity_at(r, t) != Vec3{}) {
      // In free flight it rests on nothing.
      r.rest_entity.reset();
      // Only unguided rockets of projectile weapons wobble or feel attractors, and those flagged
      // stable do neither.
      if (r.is_rocket != 0 && is_projectile_weapon(r) && guidance(r) == 0 &&
          (level.entities[n].flags & kStableMissileFlag) == 0) {
        wobble_and_attract(ctx, n, r);
      }
    }
    return timed();
  }
  // The sky swallows the missile: a death notify and release, with no impact, blast or fuse.
  if ((tr.surface_flags & kSkySurfaceFlag) != 0) {
    game::notify(ctx, n, "death", {});
    if (game::entity_in_use(server, n)) detail::release(ctx, n);
    return;
  }
  if (impact(ctx, n, r, tr, end) == Outcome::Continue) timed();
}

}  // namespace

// Finds the sideways acceleration toward a target `along` ahead and `cross` to the side on the
// unit axis `lateral`. It pictures the circle that leaves along the heading and passes through the
// target, and turns only if the missile can fly it. max_acceleration must be above zero; fly
// checks that first.
std::array<float, 2> homing_steer(float speed, float max_acceleration, const std::array<float, 2>& lateral, float along,
                                  float cross, float horizontal_speed) {
  // Radius of that circle, with the sign of the side. A target dead ahead has an endless one,
  // which also avoids dividing by zero.
  const float radius = cross == 0.0f ? std::numeric_limits<float>::max() : (along * along + cross * cross) / (2.0f * cross);
  // The tightest circle at full acceleration: at speed 600 and 1000 a second squared it is 360.
  const float tightest = speed * speed / max_acceleration;
  float acceleration = 0.0f;
  if (along <= 0.0f) {
    // Target behind: turn as hard as possible toward its side, but only if it lies beyond the
    // tightest circle plus 60. Otherwise fly straight on and gain room first.
    if (!(std::fabs(radius) < tightest + 60.0f)) acceleration = cross > 0.0f ? max_acceleration : -max_acceleration;
  } else if (cross != 0.0f && !(std::fabs(radius) < tightest)) {
    // Target ahead: twice the acceleration the circle needs, capped. For along 800 and cross 400
    // the radius is 1000, and at speed 600 the result is 720.
    acceleration = std::clamp(2.0f * horizontal_speed * horizontal_speed / radius, -max_acceleration, max_acceleration);
  }
  return {lateral[0] * acceleration, lateral[1] * acceleration};
}

// Bends velocity v of a missile at m by all slots and returns it with length s. If nothing acts on
// it, v comes back unchanged to the bit, and wobble_and_attract relies on that to tell whether
// anything pulled.
Vec3 apply_attractors(const Server& server, const Vec3& m, const Vec3& v, float s) {
  const float speed = sim::length(v);
  if (speed < 0.00001f) return v;
  const Vec3 d = sim::scale(v, 1.0f / speed);
  Vec3 sum{};
  for (const AttractorSlot& slot : server.level.attractors) {
    if (slot.tag == 2) continue;
    // A bound slot follows its entity while that lives and falls back to the stored point once it
    // is gone.
    const bool bound = slot.tag == 1 && game::entity_in_use(server, slot.entity);
    const Vec3 p = bound ? server.level.entities[slot.entity].origin : slot.origin;
    const Vec3 r = sim::sub(p, m);
    const float a = sim::dot(d, r);
    // Points beside or behind the missile have no effect.
    if (!(a > 0.0f)) continue;
    // The part of the way to the point that lies across the course; pushing along it turns the
    // missile without braking it directly.
    const Vec3 q = sim::add_scaled(r, -a, d);
    float across = sim::length(q);
    Vec3 push{0.0f, 0.0f, -1.0f};
    if (across < 0.00001f) {
      if (slot.attracts) continue;
    } else {
      push = sim::scale(q, 1.0f / across);
      // A repulsor's factor g is negative, so this downward push acts upward. A point above the
      // course would otherwise press the missile toward the ground; it is treated as dead ahead
      // and lifts at full strength.
      if (!slot.attracts && push[2] > 0.0f) {
        push = {0.0f, 0.0f, -1.0f};
        across = 0.0f;
      }
    }
    const float distance = sim::length(r);
    if (distance > slot.max_dist) continue;
    // Falls off evenly with distance: half the strength at half the reach, nothing at its edge.
    const float f = (1.0f - distance / slot.max_dist) * slot.strength;
    const auto theta = static_cast<float>(std::atan(across / a) * 2.0 / sim::skel::kPi);
    // Attraction grows with the angle off the course, repulsion is strongest dead ahead. The cap
    // stops overshoot: with across 50, a 300 and s 600 it is 2000, and the 0.05 below makes that
    // 100 sideways, just enough to drift 50 units while covering 300.
    const float g = slot.attracts ? std::min(f * theta, 20.0f * across * s / a) : f * (theta - 1.0f);
    sum = sim::add_scaled(sum, g, push);
  }
  if (sum == Vec3{}) return v;
  return sim::scale(sim::normalized(sim::add_scaled(v, 0.05f, sum)), s);
}

void wobble_and_attract(game::GameContext& ctx, std::uint16_t n, MissileRecord& r) {
  LevelState& level = ctx.server.level;
  GameEntity& e = level.entities[n];
  const std::int32_t t = level.level_time;
  const auto& params = r.weapon_def.params;
  const float speed = projectile_speed(r);
  // pos.time doubles as the time of the last wobble here; the 64-bit sum cannot overflow with a
  // long period.
  if (std::int64_t{t} > std::int64_t{r.pos.time} + r.wobble_period) {
    const float w = roles::wobble_strength(params);
    const float u1 = game::random_float(level);
    const float u2 = game::random_float(level);
    const float u3 = game::random_float(level);
    if ((e.flags & kWobblingFlag) == 0) {
      r.destabilise = {w * (2.0f * u1 - 1.0f), w * (2.0f * u2 - 1.0f), w * (2.0f * u3 - 1.0f)};
    } else {
      const Vec3 last = r.destabilise;
      // The signs come from the last kick, crossed and one of them reversed, so the first two
      // components walk round the quadrants (+,+), (+,-), (-,-), (-,+) and the missile corkscrews.
      // The third is no longer centred on zero.
      r.destabilise = {last[1] < 0.0f ? -w * u1 : w * u1, last[0] > 0.0f ? -w * u2 : w * u2, w * u3};
    }
    r.pos.time = t;
    r.wobble_period = util::saturating_int(roles::wobble_period(params) * 1000.0f);
    e.flags |= kWobblingFlag;
  }
  if ((e.flags & kWobblingFlag) != 0) {
    r.apos.base = sim::add_scaled(r.apos.base, 0.05f, r.destabilise);
    r.apos.kind = TrajectoryKind::Frozen;
    e.angles = r.apos.base;
    // The course follows the shaken nose at the weapon's full speed, restarting from the present
    // position.
    r.pos.delta = sim::scale(forward_of(e.angles), speed);
    r.pos.base = e.origin;
    r.pos.kind = TrajectoryKind::Frozen;
  }
  const Vec3 velocity = velocity_at(r, t);
  const Vec3 pulled = apply_attractors(ctx.server, e.origin, sim::scale(sim::normalized(velocity), speed), speed);
  // Compared with exactly the vector handed in, so an untouched missile keeps its trajectory as it
  // is.
  if (pulled == sim::scale(sim::normalized(velocity), speed)) return;
  // A linear flight goes on from where it is now, along the new velocity.
  r.pos.base = e.origin;
  r.pos.time = t;
  r.pos.delta = pulled;
  r.apos.base = pitch_yaw_of(pulled);
  e.angles = r.apos.base;
}

}  // namespace server::missile

namespace server::game {

// Runs one frame for the missile on entity n; an entity number out of range or without a record is
// ignored.
void run_missile(GameContext& ctx, std::uint16_t n) {
  LevelState& level = ctx.server.level;
  if (n >= level.entities.size() || !level.entities[n].missile) return;
  // The record is taken out of the entity for the whole frame. Damage and scripts may free the
  // entity meanwhile, and the record fly and move work on must outlive that.
  std::shared_ptr<MissileRecord> record = std::move(level.entities[n].missile);
  if (!level.entities[n].in_use()) return;
  const std::uint32_t serial = level.entities[n].spawn_serial;
  const Vec3 next = missile::fly(ctx, n, *record);
  missile::move(ctx, n, *record, next);
  // The number may have been freed and given to another entity during the run; only the same spawn
  // gets its record back, else the record goes when this function returns.
  if (entity_in_use(ctx.server, n) && level.entities[n].spawn_serial == serial) {
    missile::detail::put_back(ctx, n, std::move(record));
  }
}

}  // namespace server::game
