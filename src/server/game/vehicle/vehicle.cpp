/*
 * Creates helicopter entities from vehicle definition files, runs their think and fires their
 * turret weapon. Spawning hangs a shared VehicleState on the entity; a think flies that state one
 * step, copies the result to the entity, turns the turret toward its target and then raises the
 * notifies it gathered. Firing reads the turret angles the last think left, so a shot goes where
 * the turret points and not straight at the target. Notifies and bullet damage can run scripts
 * that change or free entities, so the code holds the state by shared pointer and keeps copies of
 * what it needs afterwards.
 */
#include "server/game/vehicle/vehicle.h"

#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/game/bullet/bullet.h"
#include "server/core/cvar.h"
#include "server/game/fire/fire.h"
#include "server/game/combat.h"
#include "server/game/random.h"
#include "server/game/missile/missile.h"
#include "server/game/mover/tags.h"
#include "sim/orient/orient.h"
#include "server/game/tempev/tempev.h"
#include "server/game/vehicle/flight.h"
#include "server/game/vehicle/state.h"
#include "sim/pm/params.h"
#include "sim/skel/math.h"
#include "util/ascii.h"

namespace server::game {
namespace {

constexpr std::string_view kTarget = "server::game";
constexpr float kTurretStep = 0.05f;  // seconds a think turns the turret for

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The tag's point carried into the frame of the angles at the origin.
Vec3 place_point(const sim::orient::Orientation& tag, const Vec3& origin, const Vec3& angles) {
  const sim::orient::Axes axes = sim::orient::axes_from_angles(angles);
  const Vec3& p = tag.origin;
  Vec3 out = origin;
  // The tag's y counts to the left. A tag at (100, 0, -20) on a level vehicle with yaw 90 lands at
  // the origin plus (0, 100, -20).
  for (int j = 0; j < 3; ++j) out[j] += p[0] * axes.forward[j] + p[1] * axes.left[j] + p[2] * axes.up[j];
  return out;
}

// The frame `a` seen from inside the frame `b`: each axis of a as weights of b's axes.
sim::orient::Axes in_frame(const sim::orient::Axes& a, const sim::orient::Axes& b) {
  // The axes of b are unit length and at right angles, so a dot product with each gives the weight
  // directly. When a equals b the result is the identity.
  const auto dot = [](const Vec3& x, const Vec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const auto row = [&](const Vec3& w) { return Vec3{dot(w, b.forward), dot(w, b.left), dot(w, b.up)}; };
  return {row(a.forward), row(a.left), row(a.up)};
}

// The turret's frame in the world: the vehicle's angles turned by the turret's pitch and yaw.
sim::orient::Axes turret_axes(const VehicleState& s) {
  // The turret's own rotation goes first and the vehicle's second, because the turret angles are
  // relative to the vehicle. On a level vehicle with yaw 90, a turret yaw of 30 points at 120.
  return sim::orient::compose(sim::orient::axes_from_angles({s.turret_pitch, s.turret_yaw, 0.0f}), sim::orient::axes_from_angles(s.angles));
}

// A direction says nothing about roll, so it is 0. Callers pass unit vectors as well as plain
// differences of two points.
Vec3 direction_angles(const Vec3& direction) {
  return {sim::skel::vector_pitch(direction), sim::skel::vector_yaw(direction), 0.0f};
}

const sim::pm::MoveParams& move_params(const Server& server) {
  // Static, so the returned reference stays valid when the level has no parameters of its own.
  static const sim::pm::MoveParams defaults;
  return server.level.move_params ? *server.level.move_params : defaults;
}

// The notifies of one think, raised once the think is done.
struct Notifies {
  // A think adds six names at most: three from the turret and one for each of the three flight
  // events. add does not check the count, so new notifies must keep the total within eight. The
  // names are views, and their text must outlive the think.
  std::array<std::string_view, 8> names{};
  std::size_t count = 0;
  void add(std::string_view name) { names[count++] = name; }
};

// One axis of the turret turned toward `desired` at `step` degrees at most and clamped to lo..hi (unless
// the range is reversed); gives the turn still wanted before this think.
float turn_axis(float& angle, float desired, float step, float lo, float hi, bool unclamped, bool& clamped) {
  // Wrapping picks the shorter way round: from 170 to -170 the turn is 20 degrees, not -340.
  const float delta = heli::wrap_angle(desired - angle);
  const float turned =
      heli::wrap_angle(std::fabs(delta) <= step ? angle + delta : angle + (delta > 0.0f ? step : -step));
  float kept = turned;
  // With a reversed range such as lo 10 and hi -10 this expression would give 10 for any angle, so
  // such an axis skips it.
  if (!unclamped) kept = std::max(lo, std::min(turned, hi));
  // An exact comparison is right here, since kept is a plain copy of turned unless a limit
  // replaced it.
  clamped = kept != turned;
  angle = kept;
  return delta;
}

// Finds the direction from the barrel to the aim point, expresses it in the vehicle's frame and
// turns both axes toward it by one step. The notes are judged by the turns wanted before that
// step, so a turret that closes its last 4 degrees in this think is reported on target in the next
// one.
void aim_turret(GameContext& ctx, std::uint16_t v, VehicleState& s, const sim::orient::Orientation& barrel_pose,
                const Vec3& aim, std::uint16_t target_entity, bool point_target, Notifies& notes) {
  const Server& server = ctx.server;
  const GameEntity& entity = server.level.entities[v];
  // Placed from the entity's origin and angles, so the think must have stored the flight's result
  // before it aims.
  const Vec3 barrel = place_point(barrel_pose, entity.origin, entity.angles);
  const Vec3 d = {aim[0] - barrel[0], aim[1] - barrel[1], aim[2] - barrel[2]};
  const sim::orient::Axes wanted = sim::orient::axes_from_angles(direction_angles(d));
  const Vec3 relative = sim::orient::relative_angles(in_frame(wanted, sim::orient::axes_from_angles(s.angles)));

  const VehicleDef& def = *s.def;
  // A rotation rate of 90 degrees a second gives 4.5 degrees a think.
  const float step = def.rotation_rate * kTurretStep;
  bool pitch_clamped = false;
  bool yaw_clamped = false;
  // Positive pitch is down, so the range runs from -arc_up to arc_down: arcs of 20 up and 60 down
  // allow -20 to 60.
  const float delta_pitch =
      turn_axis(s.turret_pitch, relative[0], step, -def.arc_up, def.arc_down, s.pitch_unclamped, pitch_clamped);
  // Positive yaw is to the left, so the right arc gives the lower limit.
  const float delta_yaw =
      turn_axis(s.turret_yaw, relative[1], step, -def.arc_right, def.arc_left, s.yaw_unclamped, yaw_clamped);

  // An axis held by its arc does not count as rotating, however far away the target is. The stop
  // takes two quiet thinks: the first moves 1 to 2, the second raises the notify and moves 2 to 0.
  // A large turn in between goes back to 1 with no notify.
  if ((std::fabs(delta_pitch) >= 2.0f && !pitch_clamped) || (std::fabs(delta_yaw) >= 2.0f && !yaw_clamped)) {
    s.turret_rotation = 1;
  } else if (s.turret_rotation == 2) {
    notes.add("turret_rotate_stopped");
    s.turret_rotation = 0;
  } else if (s.turret_rotation == 1) {
    s.turret_rotation = 2;
  }

  // Here a clamped axis does count, so a target a degree or more outside the arcs is never
  // reported as on target.
  if (std::fabs(delta_pitch) >= 1.0f || std::fabs(delta_yaw) >= 1.0f) {
    notes.add("turret_not_on_target");
    notes.add("turret_no_vis");
    return;
  }
  notes.add("turret_on_target");
  // Sight is traced only for entity targets, so a point target is reported as not visible even
  // when nothing is in the way.
  if (point_target || !server.game || !server.game->has_world()) {
    notes.add("turret_no_vis");
    return;
  }
  const WorldTrace sight = server.game->trace_point(barrel, aim, v, kTurretSightMask);
  // The aim point may lie inside the target's body, where the trace stops short of its end, so
  // hitting the target itself also counts as clear.
  const bool clear = sight.fraction >= 1.0f || (target_entity != kNoEntity && sight.entity == target_entity);
  notes.add(clear ? "turret_on_vistarget" : "turret_no_vis");
}

void aim_or_rest(GameContext& ctx, std::uint16_t v, VehicleState& s, Notifies& notes) {
  const Server& server = ctx.server;
  const GameEntity& entity = server.level.entities[v];
  const bool has_target = !std::holds_alternative<std::monostate>(s.turret_target);
  // Without a target, or with no health left, the turret keeps its angles and the rotation state
  // runs down 1, 2, 0 over two thinks without the stop notify.
  if (!has_target || entity.health < 1) {
    if (s.turret_rotation == 1) {
      s.turret_rotation = 2;
    } else if (s.turret_rotation == 2) {
      s.turret_rotation = 0;
    }
    return;
  }
  Vec3 aim{};
  std::uint16_t target_entity = kNoEntity;
  if (const auto* target = std::get_if<TurretEntityTarget>(&s.turret_target)) {
    // A target entity that is gone leaves the turret, its rotation state and the notes as they
    // are; so does a model without a barrel tag below.
    if (!entity_in_use(server, target->entity)) return;
    const Vec3& o = server.level.entities[target->entity].origin;
    aim = {o[0] + target->offset[0], o[1] + target->offset[1], o[2] + target->offset[2]};
    target_entity = target->entity;
  } else {
    aim = std::get<Vec3>(s.turret_target);
  }
  const auto barrel = mover::find_tag(server, v, "tag_barrel");
  if (!barrel) return;
  aim_turret(ctx, v, s, *barrel, aim, target_entity, target_entity == kNoEntity, notes);
}

}  // namespace

// Everything that can be refused for the owner or the definition is checked before the entity is
// made, so those errors leave the level unchanged. On success the result is the new entity's
// number.
std::expected<std::uint16_t, std::string> spawn_helicopter(Server& server, const HelicopterSpawn& spawn) {
  LevelState& level = server.level;
  if (!entity_in_use(server, spawn.owner) || level.entities[spawn.owner].kind != EntityKind::Player ||
      !is_client_number(server, spawn.owner)) {
    return std::unexpected(std::string("Owner entity is not a player"));
  }
  // A server without content takes the same path as a missing file and gets the same error.
  const std::optional<std::string> file =
      server.content ? server.content->find_raw_file(server, fmt::format("vehicles/{}", spawn.vehicle)) : std::nullopt;
  if (!file) return std::unexpected(fmt::format("Can't find info for script vehicle [{}]", spawn.vehicle));
  auto def = parse_vehicle_file(spawn.vehicle, *file);
  if (!def) return std::unexpected(std::move(def.error()));

  auto state = std::make_shared<VehicleState>();
  // The index is not checked here; vehicle_fire_weapon gives an error if the weapon table does not
  // hold it.
  state->weapon = sim::weapon::weapon_table::weapon_index(server.weapons, def->turret_weapon);
  // A reversed range leaves its axis unclamped: installs may hold such a file.
  state->pitch_unclamped = -def->arc_up > def->arc_down;
  // Arcs of -30 on both sides give a range from 30 to -30, which is reversed. Arcs of 0 are not:
  // they fix the axis at 0.
  state->yaw_unclamped = -def->arc_right > def->arc_left;
  if (state->pitch_unclamped || state->yaw_unclamped) {
    logging::warn(kTarget, "vehicle turret arcs give a reversed range; that axis turns unclamped",
                  {{"vehicle", spawn.vehicle}, {"pitch", state->pitch_unclamped}, {"yaw", state->yaw_unclamped}});
  }
  // Moves the definition away, so the reads of its weapon and arcs have to stay above this line.
  state->def = std::make_shared<const VehicleDef>(std::move(*def));
  state->owner = spawn.owner;
  // The angles live in both the state and the entity: the flight step turns the state's, and the
  // think copies them to the entity.
  state->angles = spawn.angles;
  state->next_think = level.level_time + kVehicleThinkMs;

  GameEntity entity = new_entity(EntityKind::General, "script_vehicle");
  entity.model = std::string(spawn.model);
  entity.origin = spawn.origin;
  entity.angles = spawn.angles;
  entity.health = kHelicopterHealth;
  entity.takes_damage = 1;
  entity.contents = kHelicopterContents;
  entity.mins = {-50.0f, -50.0f, -50.0f};
  entity.maxs = {50.0f, 50.0f, 50.0f};
  entity.vehicle = std::move(state);
  entity.is_helicopter = true;
  const auto number = spawn_entity(level, std::move(entity));
  if (!number) return std::unexpected(number.error());
  register_model(server, spawn.model);
  if (server.game) link_entity(level, *server.game, *number);
  return *number;
}

void vehicle_think(GameContext& ctx, std::uint16_t v) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!entity_in_use(server, v)) return;
  // Held here, so a notify that frees the record or the entity cannot pull it from under the think.
  const std::shared_ptr<VehicleState> held = level.entities[v].vehicle;
  if (!held) return;
  VehicleState& s = *held;
  // A call before the due time does nothing. The next time counts from now, so missed thinks are
  // not made up: with 50 ms thinks, one due at 1050 but run at 1200 flies a single step and is
  // next due at 1250.
  if (level.level_time < s.next_think) return;
  s.next_think = level.level_time + kVehicleThinkMs;

  GameEntity& entity = level.entities[v];
  // Worked out anew each think, so the helicopter stops looking at an entity that has gone even
  // though look_at_entity stays set.
  s.has_look_at = s.look_at_entity && entity_in_use(server, *s.look_at_entity);
  if (s.has_look_at) {
    const Vec3& o = level.entities[*s.look_at_entity].origin;
    s.look_at = {o[0] - entity.origin[0], o[1] - entity.origin[1], o[2] - entity.origin[2]};
  }

  // Taken before the flight step so that a bad step can be undone as a whole. The origin is a copy
  // too, and the entity is not touched until the result has been checked.
  const VehicleState last = s;
  Vec3 origin = entity.origin;
  heli::FlightEvents flight;
  heli::fly(s, origin, level, flight);
  if (!finite(origin) || !finite(s.angles)) {
    // Settings the step cannot fly with keep the helicopter where it was.
    const std::int32_t next = s.next_think;
    // Restores the velocity, rates and mode along with the angles, so no bad value carries into
    // the next think and the flight can go on once the settings allow it.
    s = last;
    s.next_think = next;
    origin = entity.origin;
    // The step is undone, so an arrival it reported must not be raised either.
    flight = {};
    if (!s.warned_non_finite) {
      // Set after the restore, which would otherwise clear it and let the warning repeat every
      // think.
      s.warned_non_finite = true;
      logging::warn(kTarget, "helicopter flight gave a non-finite position or angle; it holds its place",
                    {{"entity", v}});
    }
  }
  // Stored before aiming, so the barrel and the sight trace start from the new place.
  entity.origin = origin;
  entity.angles = s.angles;
  if (server.game) link_entity(level, *server.game, v);

  Notifies notes;
  aim_or_rest(ctx, v, s, notes);
  for (const heli::FlightEvent e : flight) notes.add(heli::event_name(e));
  // Raised last because a notify can run scripts. If one of them frees the helicopter, the
  // remaining names are dropped; the entity reference above is not used from here on.
  for (std::size_t i = 0; i < notes.count; ++i) {
    if (!entity_in_use(server, v)) break;
    notify(ctx, v, notes.names[i], {});
  }
}

// Fires one shot from the named tag along the turret's forward axis. Returns the rocket's entity
// number, or no number for bullets, which also ignore the target. Every error returns before the
// fire event and the notify.
std::expected<std::optional<std::uint16_t>, std::string> vehicle_fire_weapon(GameContext& ctx, std::uint16_t v,
                                                                             std::optional<std::string_view> tag,
                                                                             std::optional<VehicleShotTarget> target) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!entity_in_use(server, v) || !level.entities[v].vehicle) return std::unexpected(std::string("not a vehicle"));
  const std::shared_ptr<VehicleState> held = level.entities[v].vehicle;
  const VehicleState& s = *held;
  if (level.entities[v].health < 1) {
    return std::unexpected(std::string("Vehicle must have health to control the turret"));
  }
  if (!server.weapons.contains(s.weapon)) return std::unexpected(std::string("Invalid weapon specified for vehicle"));
  const sim::weapon::WeaponDef def = server.weapons.def(s.weapon);
  // Copied, so the fire event names the weapon that was fired even if scripts woken by the damage
  // change the state's weapon.
  const std::uint16_t weapon = s.weapon;
  const std::string tag_name = util::to_lower(tag.value_or("tag_flash"));
  const auto pose = mover::find_tag(server, v, tag_name);
  if (!pose) return std::unexpected(fmt::format("vehicle has no tag '{}'", tag_name));
  const bool bullets = def.weapon_type == sim::weapon::WeaponType::Bullet;
  // Any other type, such as a grenade, is refused before anything is launched or counted.
  if (!bullets && def.weapon_type != sim::weapon::WeaponType::Projectile) {
    return std::unexpected(std::string("Vehicles only support bullet and projectile weapons"));
  }

  const GameEntity& entity = level.entities[v];
  // The point comes from the tag and the vehicle's angles, the direction from the turret's.
  // Turning the turret therefore changes where a shot goes but not where it starts.
  const Vec3 muzzle = place_point(*pose, entity.origin, entity.angles);
  const sim::orient::Axes axes = turret_axes(s);
  const Vec3 direction = axes.forward;
  ++level.counters.heli_shots;

  std::optional<std::uint16_t> launched;
  if (bullets) {
    fire_vehicle_bullets(ctx, v, weapon, muzzle, direction);
  } else {
    // A vehicle has no stance, movement or aim of its own: its rockets spread as the weapon does at rest.
    const float spread = std::tan(def.hip_spread_stand_min * 0.017453292f) * 16.0f;
    // Drawn in two statements so that the order is fixed and the random sequence repeats. Both are
    // drawn even when the spread is 0.
    const float u1 = random_float(level);
    const float u2 = random_float(level);
    // u1 picks the direction around the aim and u2 the distance from it, 16 units ahead. With a
    // spread of 5 degrees the full offset is 1.4; u1 0.25 and u2 0.5 move the aim 0.7 up, about
    // 2.5 degrees.
    const sim::skel::SinCos turn = sim::skel::sin_cos_deg(360.0f * u1);
    const float ox = turn.cos * u2 * spread;
    const float oy = turn.sin * u2 * spread;
    Vec3 aimed;
    for (int j = 0; j < 3; ++j) aimed[j] = 16.0f * direction[j] - ox * axes.left[j] + oy * axes.up[j];
    // The offset is at right angles to the direction, so the length is at least 16 and the
    // division cannot meet a zero.
    const float length = std::sqrt(aimed[0] * aimed[0] + aimed[1] * aimed[1] + aimed[2] * aimed[2]);
    for (float& c : aimed) c /= length;
    const auto rocket =
        missile::launch_rocket(ctx, server.weapons, {.owner = v, .weapon = weapon, .start = muzzle, .direction = aimed});
    if (!rocket) return std::unexpected(rocket.error());
    launched = *rocket;
    // The guidance is written to the rocket's own record after launch; without a target the record
    // stays as launch_rocket left it.
    if (const std::shared_ptr<MissileRecord>& missile = level.entities[*rocket].missile; target && missile) {
      missile->guidance_target = target->entity;
      missile->guidance_offset = target->offset;
    }
  }

  // The event carries the turret's direction, not the spread one the rocket took.
  tempev::vehicle_weapon_fire(level.temp_events, level.level_time,
                              {.origin = muzzle, .angles = direction_angles(direction), .weapon = weapon, .shooter = v});
  notify(ctx, v, "weapon_fired", {});
  return launched;
}

void fire_vehicle_bullets(GameContext& ctx, std::uint16_t v, std::uint16_t weapon, const Vec3& muzzle,
                          const Vec3& direction) {
  combat::ensure_player_hit_model(ctx);
  // Held for the whole call, because the trace takes the table by reference.
  const std::shared_ptr<const sim::pm::PenetrationTable> table = bullet_penetration_table(ctx);
  Server& server = ctx.server;
  const bool friendly_fire = cvar::get_int(server.cvars, "scr_friendlyfire") != 0;
  if (!server.weapons.contains(weapon)) return;
  const sim::pm::MoveParams& params = move_params(server);
  // Built from angles with roll 0, so the right axis stays level even when the helicopter is
  // banked.
  const sim::skel::Axes axes = sim::skel::angle_vectors(direction_angles(direction));
  const sim::pm::FireFrame frame{.origin = muzzle, .forward = direction, .right = axes.right, .up = axes.up};
  // Its own list: the damage it deals may wake scripts that fire again.
  std::vector<BulletHit> hits;
  // The whole path is traced before any damage is dealt, so scripts woken by the first hit cannot
  // change what the same bullet hits next.
  trace_bullet(ctx,
               {.weapon = server.weapons.def(weapon), .params = params, .penetration = *table, .perks = 0,
                .shooter = v, .friendly_fire = friendly_fire},
               frame, 0.0f, server.level.level_time, hits);
  fire::FireContext fire{.game = ctx, .weapons = server.weapons, .params = params};
  fire::apply_bullet_hits(fire, v, weapon, hits, 0);
}

}  // namespace server::game

namespace server::netsv {

// One text row for each entity in use that carries a vehicle record, from number first on. A first
// at or past the end gives no rows.
std::vector<std::string> devheli_rows(std::span<const GameEntity> entities, std::uint16_t first) {
  constexpr std::array<std::string_view, 3> kModes = {"Stop", "Move", "Hover"};  // by FlightMode
  std::vector<std::string> rows;
  for (std::size_t n = first; n < entities.size(); ++n) {
    const GameEntity& e = entities[n];
    if (!e.in_use() || !e.vehicle) continue;
    const VehicleState& s = *e.vehicle;
    const auto mode = static_cast<std::size_t>(s.flight_mode);
    // The speed is kept in units per second and printed in miles per hour: 880 prints as 50.0. A
    // mode outside the table prints as Stop.
    rows.push_back(fmt::format("heli {}: origin {} {} {}, {:.1f} mph, angles {} {} {}, stage {}, {}\n", n, e.origin[0],
                               e.origin[1], e.origin[2], s.current_speed / kMilesPerHour, e.angles[0], e.angles[1],
                               e.angles[2], s.damage_stage, mode < kModes.size() ? kModes[mode] : kModes[0]));
  }
  return rows;
}

}  // namespace server::netsv
