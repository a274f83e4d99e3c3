/*
 * Creates rockets and grenades as game entities and supplies steps that their later flight uses. A
 * launch looks the weapon up, fills a shared missile record with a copy of the weapon definition,
 * builds the entity around it, and moves the record into the entity just before spawning and
 * linking it. Times are level times in milliseconds, computed with saturating sums and capped at a
 * minute of flight. Launches take numbers from the level's random source only for wobble and
 * tumble, so adding, dropping or reordering a draw changes the results that follow. The remaining
 * functions trace impacts, compute vertical steering, free entities, return a record after a run
 * and precache models.
 */
#include "server/game/missile/missile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "content/registry.h"
#include "server/game/random.h"
#include "server/game/missile/detail.h"
#include "server/core/ui.h"
#include "sim/skel/math.h"
#include "util/saturate.h"

namespace server {
namespace missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::world::TrajectoryKind;

float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// The zero vector stays zero instead of becoming NaN, so a rocket launched without a direction
// gets no velocity.
Vec3 unit(const Vec3& v) {
  const float l = length(v);
  return l == 0.0f ? Vec3{} : Vec3{v[0] / l, v[1] / l, v[2] / l};
}
// Drops the fraction but stays a float: 70.7 becomes 70. Values outside the integer range saturate
// rather than overflow.
float trunc_to_int(float v) { return static_cast<float>(util::saturating_int(v)); }
// The sum is made in 64 bits and then clamped, so a late level time plus a long delay stops at
// INT32_MAX instead of wrapping into the past.
std::int32_t plus(std::int32_t time, std::int64_t ms) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{time} + ms, INT32_MIN, INT32_MAX));
}

std::unexpected<std::string> unknown_weapon(std::uint16_t weapon) {
  return std::unexpected(fmt::format("unknown weapon {}", weapon));
}

Vec3 pitch_yaw_of(const Vec3& v) { return {sim::skel::vector_pitch(v), sim::skel::vector_yaw(v), 0.0f}; }

// Anything that is not a client number has team 0; the check also keeps the index within the
// clients.
std::uint8_t team_of(const Server& server, std::uint16_t client) {
  return game::is_client_number(server, client) ? server.level.clients[client].team : 0;
}

// A rocket fired by a vehicle takes the team of the vehicle's driver.
std::uint8_t owner_team(const game::GameContext& ctx, std::uint16_t owner) {
  const auto driver = ctx.game.hooks->vehicle_owner_client(ctx.server, owner);
  return team_of(ctx.server, driver.value_or(owner));
}

// The weapon asset's projectile model, the map's zones first.
void give_projectile_model(const Server& server, std::string_view weapon, GameEntity& entity) {
  // Content, registry, weapon asset and model name may each be absent. The entity's model is then
  // left as it was and the launch goes on.
  const content::ContentRegistry* registry = server.content ? server.content->content_registry() : nullptr;
  if (registry == nullptr) return;
  const auto asset = content::find_weapon(*registry, weapon);
  if (!asset) return;
  const auto& model = roles::projectile_model(asset->refs);
  if (model && model->name) entity.model = *model->name;
}

// Four steps of the level's random source: a fraction, a sign, a fraction, a sign.
sim::world::Trajectory tumble_trajectory(LevelState& level, const Vec3& angles) {
  // The draws are separate statements to fix their order. With f1 and f2 both 0.5, the pitch rate
  // is 560 and the roll rate 360, each with its own random sign.
  const float f1 = game::random_float(level);
  const float s1 = (game::random_step(level) >> 33 & 1) != 0 ? 1.0f : -1.0f;
  const float f2 = game::random_float(level);
  const float s2 = (game::random_step(level) >> 33 & 1) != 0 ? 1.0f : -1.0f;
  // fmod keeps the sign of its input, so a negative result is lifted into 0 to 360: a pitch of 0
  // gives -120, then 240.
  float pitch = std::fmod(angles[0] - 120.0f, 360.0f);
  if (pitch < 0.0f) pitch += 360.0f;
  return {.time = level.level_time,
          .duration = 0,
          .base = {pitch, angles[1], 0.0f},
          .delta = {s1 * (320.0f + f1 * 480.0f), 0.0f, s2 * (180.0f + f2 * 360.0f)},
          .kind = sim::world::TrajectoryKind::Linear};
}

// Takes the finished entity by value, because its number exists only after the spawn. A spawn
// error goes back to the launcher unchanged, and linking is skipped when the server has no game.
std::expected<std::uint16_t, std::string> place(game::GameContext& ctx, GameEntity entity) {
  const auto number = game::spawn_entity(ctx.server.level, std::move(entity));
  if (!number) return std::unexpected(number.error());
  if (ctx.server.game) game::link_entity(ctx.server.level, *ctx.server.game, *number);
  return *number;
}

}  // namespace

std::int32_t steer_offset(float speed) {
  return std::clamp(util::saturating_int(85.0f - 35.0f * speed / 600.0f), 20, 50);
}

std::expected<std::uint16_t, std::string> launch_rocket(game::GameContext& ctx, const sim::weapon::WeaponTable& weapons,
                                                        const RocketLaunch& launch) {
  // Checked before anything is allocated, drawn or spawned, so a bad weapon number leaves the
  // level untouched.
  if (!weapons.contains(launch.weapon)) return unknown_weapon(launch.weapon);
  Server& server = ctx.server;
  LevelState& level = server.level;
  auto record = std::make_shared<MissileRecord>();
  record->weapon_def = weapons.def(launch.weapon);
  const auto& n = record->weapon_def.params;
  const Vec3 dir = unit(launch.direction);
  const Vec3 angles = pitch_yaw_of(dir);

  GameEntity entity = game::new_entity(EntityKind::General, "rocket");
  entity.origin = launch.start;
  entity.angles = angles;
  give_projectile_model(server, record->weapon_def.name, entity);

  const auto speed = static_cast<std::int32_t>(roles::projectile_speeds(n)[0]);
  const float acceleration = roles::projectile_acceleration(n);
  record->pos = {.time = level.level_time, .duration = 0, .base = launch.start, .delta = {}, .kind = TrajectoryKind::Frozen};
  // Without a motor the rocket has its full speed from the start, truncated on each axis. With
  // one, it starts frozen with a zero delta. Writing the test as a negation puts a NaN
  // acceleration in the first group.
  if (!(acceleration > 0.0f)) {
    record->pos.kind = TrajectoryKind::Linear;
    for (int axis = 0; axis < 3; ++axis) record->pos.delta[axis] = trunc_to_int(dir[axis] * static_cast<float>(speed));
  }
  record->apos = sim::world::stationary_trajectory(angles);
  if (roles::destabilisation(n) > 0.0f) {
    // f1 picks a direction in the plane across the flight and f2 the strength, up to the weapon's
    // value. With f1 = 0.25 the turn is 90 degrees, so the push is along the up axis alone. The
    // trajectory is frozen afterwards, but a delta set above remains in the record.
    const float f1 = game::random_float(level);
    const float f2 = game::random_float(level);
    const float m = roles::destabilisation(n) * f2;
    const sim::skel::SinCos turn = sim::skel::sin_cos_deg(f1 * 360.0f);
    const sim::skel::Axes axes = sim::skel::angle_vectors({angles[0], angles[1], angles[2]});
    for (int axis = 0; axis < 3; ++axis) {
      record->destabilise[axis] = axes.right[axis] * (turn.cos * m) + axes.up[axis] * (turn.sin * m);
    }
    record->pos.kind = TrajectoryKind::Frozen;
  }
  const auto guidance = static_cast<std::int32_t>(roles::guidance_kind(n));
  // Guidance has the last word on the trajectory kind, overriding the choices made for motor and
  // wobble. It changes only the kinds, not base or delta.
  if (guidance != 0) {
    record->pos.kind = guidance == 3 ? TrajectoryKind::Gravity : TrajectoryKind::Frozen;
    record->apos.kind = TrajectoryKind::Frozen;
  }

  const float lifetime_ms = roles::projectile_lifetime(n) * 1000.0f;
  record->explode_time = plus(level.level_time, std::min(util::saturating_int(lifetime_ms), kLongestFlightMs));
  record->steer_time = plus(level.level_time, steer_offset(static_cast<float>(speed)));
  // The time needed to cover the activation distance at launch speed: 150 units at 600 a second is
  // 250 ms. A speed below 1 gives 0 and avoids the division.
  record->activation_delay =
      speed < 1 ? 0 : util::saturating_int(roles::activation_distance(n) / static_cast<float>(speed) * 1000.0f);
  record->launch_time = level.level_time;
  record->acceleration = acceleration;
  record->is_rocket = 1;
  record->bounces = 0;
  record->weapon = launch.weapon;
  record->owner = launch.owner;
  record->team = owner_team(ctx, launch.owner);

  // A switch of 0 sets the flag outright; otherwise the rocket copies the bit from its owner,
  // provided that entity is in use. The same bit is kStableMissileFlag, so this also decides
  // whether the rocket can wobble or be pulled by attractors.
  if (roles::owner_flag_switch(n) == 0.0f) {
    entity.flags |= kRocketOwnerFlag;
  } else if (game::entity_in_use(server, launch.owner)) {
    entity.flags |= level.entities[launch.owner].flags & kRocketOwnerFlag;
  }
  entity.missile = std::move(record);
  return place(ctx, std::move(entity));
}

std::expected<std::uint16_t, std::string> launch_grenade(game::GameContext& ctx, const sim::weapon::WeaponTable& weapons,
                                                         const GrenadeLaunch& launch) {
  if (!weapons.contains(launch.weapon)) return unknown_weapon(launch.weapon);
  Server& server = ctx.server;
  LevelState& level = server.level;
  const std::int32_t now = level.level_time;
  auto record = std::make_shared<MissileRecord>();
  record->weapon_def = weapons.def(launch.weapon);
  const sim::weapon::WeaponDef& def = record->weapon_def;
  const auto& n = def.params;

  GameEntity entity = game::new_entity(EntityKind::General, "grenade");
  const bool small = roles::projectile_body(n) == 1;
  entity.contents = small ? 0x202100 : 0x2100;
  // Half the edge of the collision cube: 2 units across for the small body, 3 for the others.
  const float half = small ? 1.0f : 1.5f;
  entity.mins = {-half, -half, -half};
  entity.maxs = {half, half, half};

  std::optional<std::uint16_t> owner = launch.client;
  if (game::is_client_number(server, launch.client)) {
    const sim::state::PlayerState& ps = level.clients[launch.client].ps;
    // A negative grenade time together with a recorded, live grenade owner credits that owner
    // instead of the client launching it. The team further down still comes from the launching
    // client.
    if (ps.grenade_time_left < 0 && launch.grenade_owner != kNoEntity && game::entity_in_use(server, launch.grenade_owner)) {
      owner = launch.grenade_owner;
    }
    if (!game::entity_in_use(server, *owner)) owner.reset();
  }

  Vec3 w{};
  // Only the throw itself is truncated; the inherited velocity is added later with its fraction.
  // The angles follow the truncated throw, without the inherited part.
  for (int axis = 0; axis < 3; ++axis) w[axis] = trunc_to_int(launch.velocity[axis]);
  const Vec3 angles = pitch_yaw_of(w);
  entity.origin = launch.start;
  entity.angles = angles;
  give_projectile_model(server, def.name, entity);
  record->apos = launch.tumble && roles::tumble(n) != 0 ? tumble_trajectory(level, angles)
                                                        : sim::world::stationary_trajectory(angles);
  record->pos = {.time = now,
                 .duration = 0,
                 .base = launch.start,
                 .delta = {w[0] + launch.inherited[0], w[1] + launch.inherited[1], w[2] + launch.inherited[2]},
                 .kind = TrajectoryKind::Gravity};

  const auto arming = static_cast<std::int32_t>(roles::arming_distance(n));
  std::int32_t t = 0;
  // A negative fuse gives a time already past. A timed weapon uses the given fuse or, at 0, its
  // own, unless it has an arming distance and no fuse was given. In the remaining cases t stays 0,
  // even for a positive fuse on an untimed weapon.
  if ((arming < 1 || launch.fuse_ms > 0) && def.detonation_timed) {
    t = launch.fuse_ms < 0 ? now - 1 : plus(now, launch.fuse_ms > 0 ? launch.fuse_ms : def.fuse_time);
  } else {
    t = launch.fuse_ms < 0 ? now - 1 : 0;
  }
  // Here 0 means no fuse was chosen, while in the record it would mean exploding at once, so it
  // has to be replaced before it is stored.
  if (t == 0) t = plus(now, kUnfusedMs);
  record->explode_time = std::min(plus(now, kLongestFlightMs), t);
  record->steer_time = plus(now, steer_offset(length(launch.velocity)));
  record->launch_time = now;
  record->bounces = 1;
  record->is_rocket = 0;
  record->clip_mask = kClipMask;
  record->weapon = launch.weapon;
  record->owner = owner;
  record->team = team_of(server, launch.client);
  entity.missile = std::move(record);

  const auto number = place(ctx, std::move(entity));
  if (!number) return number;
  // Sent after placing, since the script receives the new entity's number. The name is still valid
  // because def refers into the record the entity now owns.
  if (arming < 1 && owner) {
    const gsc::Value args[] = {game::entity_value(ctx.vm, *number), gsc::value::new_string(def.name)};
    game::notify(ctx, *owner, "grenade_fire", args);
  }
  return number;
}

game::GameTrace trace_impact(const game::GameContext& ctx, std::uint32_t clip_mask, std::uint16_t missile,
                             const Vec3& start, const Vec3& end) {
  game::GameTrace t = game::trace(ctx.server, *ctx.game.hooks, ctx.game.player_hit_model, start, end, missile, kNoEntity,
                                  clip_mask, false);
  // A trace that lies wholly in solid has no surface to report, so the impact is put at the start
  // and faces back along the move. A move of zero length yields a zero normal.
  if (t.all_solid != 0) {
    t.fraction = 0.0f;
    t.normal = unit({start[0] - end[0], start[1] - end[1], start[2] - end[2]});
  }
  return t;
}

float limit_speed(MissileRecord& r, const Vec3& offset, float s) {
  const auto& n = r.weapon_def.params;
  const float forward = offset[0];
  const float h = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]);
  if (h == 0.0f) return 0.0f;
  // A negative limit in the weapon data counts as none.
  const float c = std::max(roles::climb_acceleration_limit(n), 0.0f);
  const float w = r.pos.delta[2];
  // The duration word works as a latch: once it is 1, a kind 2 rocket takes the same branch as the
  // other kinds.
  const bool climbing = static_cast<std::int32_t>(roles::guidance_kind(n)) == 2 && r.pos.duration != 1;
  if (!climbing) {
    // q is the cosine of the bearing, so s * q is the closing speed and the product is the climb
    // rate that meets the target's height. Targets behind get no correction. The factor 20 would
    // close the gap in a twentieth of a second, within the limit c.
    const float q = forward / h;
    if (q < 0.0f) return 0.0f;
    return std::clamp((std::fabs(s * q) * offset[2] / h - w) * 20.0f, -c, c);
  }
  const float speed = static_cast<float>(static_cast<std::int32_t>(roles::projectile_speeds(n)[0]));
  // tau is the flight time to the target at projectile speed. The bracketed sum is the vertical
  // speed that gains the height in tau seconds under a constant downward pull of c; nine tenths of
  // it is used, and at most half the horizontal speed.
  const float tau = (forward > 0.0f && s != 0.0f ? forward : h) / speed;
  const float target = std::min(s * 0.5f, (c * 0.5f * tau + offset[2] / tau) * 0.9f);
  if (w >= target) {
    r.pos.duration = 1;
    return 0.0f;
  }
  return std::clamp((target - w) * 20.0f, -c, 1000.0f);
}

namespace detail {

// The script object is freed even when the server has no game to free the entity from.
void release(game::GameContext& ctx, std::uint16_t entity) {
  if (ctx.server.game) game::free_entity(ctx.server.level, *ctx.server.game, entity);
  gsc::vm::free_entity_object(ctx.vm, entity);
}

// A run may free the entity, queue it for freeing or give it a new record. In those cases nothing
// is stored, and the old record loses this reference on return.
void put_back(game::GameContext& ctx, std::uint16_t entity, std::shared_ptr<MissileRecord> record) {
  if (!game::entity_in_use(ctx.server, entity) || ctx.server.level.entities[entity].missile) return;
  if (ctx.entities_to_free && std::ranges::find(*ctx.entities_to_free, entity) != ctx.entities_to_free->end()) return;
  ctx.server.level.entities[entity].missile = std::move(record);
}

}  // namespace detail
}  // namespace missile

namespace game {

void register_model(Server& server, std::string_view name) {
  if (name.starts_with('*')) return;
  const auto number = netsv::precache(server, PrecacheKind::Models, name);
  // The caller gets no result, so a failed precache does not stop it.
  if (!number) server.level.queued_prints.push_back(fmt::format("setmodel: {}\n", number.error()));
}

}  // namespace game
}  // namespace server
