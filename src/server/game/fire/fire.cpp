/*
 * Turns the weapon events one client raised into changes to the level: notifies, temp events,
 * shots, launches, damage and kick. fire_weapon walks the events in order, and a fire event goes
 * through fire_event, which builds the aim frame, picks the path by weapon type and then adds the
 * view kick. Bullets and melee borrow scratch lists, rewind the other players, trace, deal damage
 * and only then restore, so all of that sees the rewound positions. Grenades and rockets are given
 * a velocity or direction here and handed to FireHooks to launch; a failed launch ends as a queued
 * print.
 */
#include "server/game/fire/fire.h"

#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/fire/kick.h"
#include "server/game/random.h"
#include "server/game/combat.h"
#include "server/game/lagcomp.h"
#include "server/game/tempev/tempev.h"
#include "sim/skel/math.h"

namespace server::fire {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::weapon::WeaponDef;

// Either this bit or the next one in the entity's flags stops grenade_suicide from killing the
// player.
constexpr std::uint32_t kGodMode = 0x1;
constexpr std::uint32_t kDemigod = 0x2;
// A melee trace stopped by a surface with this bit counts as a miss, so the search goes on to its
// next trace.
constexpr std::uint32_t kPassThroughSurface = 0x10;
constexpr std::int32_t kGrenadeSuicideDamage = 100000;
// Speed taken off the shooter along the aim for each rocket fired.
constexpr float kKickback = 64.0f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes back as zero instead of dividing by zero, so a throw with no speed simply
// inherits nothing.
Vec3 normalized(const Vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length == 0.0f ? Vec3{} : scale(v, 1.0f / length);
}
Vec3 lerp(const Vec3& a, const Vec3& b, float f) { return add(a, scale(sub(b, a), f)); }

// A shot's scratch lists, lent out per shot so that a shot fired from inside another's damage (a script
// woken by it) gets lists of its own; a warm pool allocates nothing.
struct Scratch {
  std::vector<BulletHit> hits;
  std::vector<game::MovedClient> moved;
};

// Holds one Scratch for the length of a scope and gives it back on every way out. Copying is
// deleted because two leases returning the same lists would let two shots share them.
class ScratchLease {
 public:
  ScratchLease() {
    // Taking from the back hands out the lists returned last. The pool grows only when shots nest
    // deeper than before: a shot inside another's damage finds the outer lists gone and makes a
    // second set.
    if (pool().empty()) {
      scratch_ = std::make_unique<Scratch>();
    } else {
      scratch_ = std::move(pool().back());
      pool().pop_back();
    }
  }
  ~ScratchLease() {
    // Clearing drops the elements but keeps the capacity, so the next borrower starts empty and
    // without a new allocation.
    scratch_->hits.clear();
    scratch_->moved.clear();
    pool().push_back(std::move(scratch_));
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& operator*() { return *scratch_; }

 private:
  static std::vector<std::unique_ptr<Scratch>>& pool() {
    // One pool per thread, so borrowing needs no lock.
    thread_local std::vector<std::unique_ptr<Scratch>> scratches;
    return scratches;
  }
  std::unique_ptr<Scratch> scratch_;
};

bool valid_client(const FireContext& ctx, std::uint16_t client) { return game::is_client_number(ctx.game.server, client); }
bool valid_weapon(const FireContext& ctx, std::uint16_t weapon) { return ctx.weapons.contains(weapon); }

// Tests for a player entity in use within the client range; health is not looked at, so a player
// at zero health still passes. The entity's kind is read only after the in-use test.
bool is_live_player(const Server& server, std::uint16_t n) {
  return n != kWorldEntity && game::entity_in_use(server, n) && server.level.entities[n].kind == EntityKind::Player &&
         n < server.level.client_count;
}

void notify_player(FireContext& ctx, std::uint16_t client, std::string_view event) {
  if (game::entity_in_use(ctx.game.server, client)) game::notify(ctx.game, client, event, {});
}

// With a game present its own view origin decides; otherwise the eye is the origin raised by
// view_height, so origin z 100 and view height 60 give 160.
Vec3 eye_of(const Server& server, const sim::state::PlayerState& ps) {
  if (server.game) return server.game->view_origin(ps);
  return {ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height};
}

Vec3 view_angles_of(const sim::state::PlayerState& ps) { return {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]}; }

// The moment the shot is judged at. With g_antilag on it is the client's last command time,
// otherwise the current level time, which makes the shot's age zero. The client number indexes the
// array directly, so callers check it first.
std::int32_t shot_time_of(const FireContext& ctx, std::uint16_t client) {
  const Server& server = ctx.game.server;
  if (cvar::get_int(server.cvars, "g_antilag") != 0) return server.level.clients[client].last_command_time;
  return server.level.level_time;
}

void queue_print(Server& server, std::string text) { server.level.queued_prints.push_back(std::move(text)); }

// Index 0 is the speed along the aim, 1 is added straight up, and 2 is added along the aim
// flattened to the ground.
std::int32_t speed_of(const WeaponDef& def, std::size_t which) {
  return static_cast<std::int32_t>(roles::projectile_speeds(def.params)[which]);
}

// The launch velocity along the aim, and the share of the player's own velocity along it.
std::pair<Vec3, Vec3> throw_velocity(const FireContext& ctx, std::uint16_t client, const WeaponDef& def,
                                     const Vec3& forward, bool forward_speed) {
  // The base speed follows the aim in all three axes, while the second is added to world z
  // whatever the pitch. Aiming along x with speeds 900, 100 and 50 gives (900, 0, 100), or (950,
  // 0, 100) when forward_speed is set.
  Vec3 v = scale(forward, static_cast<float>(speed_of(def, 0)));
  v[2] += static_cast<float>(speed_of(def, 1));
  const std::int32_t f = speed_of(def, 2);
  if (forward_speed && f != 0) {
    // Flattened and normalised again, so the extra speed is the same whether the player looks
    // level or steeply up. Looking exactly vertical leaves no flat direction and adds nothing.
    const Vec3 flat = normalized({forward[0], forward[1], 0.0f});
    v[0] += static_cast<float>(f) * flat[0];
    v[1] += static_cast<float>(f) * flat[1];
  }
  const Vec3 d = normalized(v);
  // Stays zero for a number that is not a client, so nothing is inherited then.
  Vec3 player{};
  if (valid_client(ctx, client)) {
    const auto& velocity = ctx.game.server.level.clients[client].ps.velocity;
    player = {velocity[0], velocity[1], velocity[2]};
  }
  // Only the part of the player's motion that lies along the launch is passed on. For a launch
  // along x, a player moving at (100, 50, 0) gives (100, 0, 0); one backing away at (-100, 0, 0)
  // gives a negative share that slows the throw. The two vectors are returned apart and the launch
  // receives both.
  return {v, scale(d, dot(player, d))};
}

// Works out the kick from the weapon, how far the player is aimed in and the kick-scale switch,
// then hands pitch and yaw to the weapon view through the hook.
void view_kick(FireContext& ctx, std::uint16_t client, const WeaponDef& def) {
  LevelState& level = ctx.game.server.level;
  weapon::KickRandom random;
  // All the values are drawn up front, so each call takes the same number from the level's random
  // sequence however many the kick rules use.
  for (float& value : random.values) value = game::random_kick_fraction(level);
  random.count = random.values.size();
  const auto& ps = level.clients[client].ps;
  const auto kick = weapon::view_kick(def, ps.ads_fraction, ctx.hooks.kick_scale_switch(ctx.game.server, client), random);
  ctx.hooks.add_weapon_view_kick(ctx.game.server, client, kick[0], kick[1]);
}

// Handles one fire event. The notify goes out before the weapon is checked, so scripts hear of the
// shot even when nothing else follows.
void fire_event(FireContext& ctx, std::uint16_t client, const sim::weapon::record::Fire& event) {
  notify_player(ctx, client, "weapon_fired");
  if (!valid_weapon(ctx, event.weapon) || !valid_client(ctx, client)) return;
  Server& server = ctx.game.server;
  LevelState& level = server.level;
  const WeaponDef& def = ctx.weapons.def(event.weapon);
  const sim::state::PlayerState& ps = level.clients[client].ps;
  // The weapon view's angles, with sway and recoil, win when the hook has them; otherwise the
  // plain view angles are used.
  const Vec3 angles = ctx.hooks.weapon_view_angles(server, client).value_or(view_angles_of(ps));
  const sim::pm::FireFrame frame = sim::pm::fire_frame(eye_of(server, ps), angles);
  const float spread = sim::pm::aim_spread(def, ps, ctx.params);
  // Counts fire events, not bullets that land; hits are counted per record in apply_bullet_hits.
  ++level.counters.shots;
  ++level.clients[client].shots_fired;
  tempev::weapon_fire(level.temp_events, level.level_time,
                      {.origin = frame.origin, .angles = angles, .weapon = event.weapon, .shooter = client,
                       .parameter = static_cast<std::uint8_t>(event.last ? 1 : 0)});
  switch (def.weapon_type) {
    case sim::weapon::WeaponType::Bullet:
      fire_bullets(ctx, client, event.weapon, frame, spread, shot_time_of(ctx, client));
      break;
    case sim::weapon::WeaponType::Grenade:
      // The time left is passed by value, which matters because fire_grenade sets the player's
      // field to zero before it launches.
      fire_grenade(ctx, client, event.weapon, frame, level.clients[client].ps.grenade_time_left);
      break;
    case sim::weapon::WeaponType::Projectile:
      // A grenade-class projectile is launched rather than thrown: no flat forward speed, no
      // tumble, a fuse of 0, and the player's grenade_time_left is left alone.
      if (def.weapon_class == sim::weapon::WeaponClass::Grenade) {
        const auto [v, inherited] = throw_velocity(ctx, client, def, frame.forward, false);
        const auto launched = ctx.hooks.launch_grenade(
            ctx.game, ctx.weapons,
            {.client = client, .weapon = event.weapon, .start = frame.origin, .velocity = v, .inherited = inherited,
             .tumble = false, .fuse_ms = 0, .grenade_owner = ctx.hooks.held_grenade_owner(server, client)});
        if (!launched) queue_print(server, fmt::format("fire_grenade: {}\n", launched.error()));
      } else {
        fire_rocket(ctx, client, event.weapon, frame, spread);
      }
      break;
    case sim::weapon::WeaponType::Binoculars:
      break;
  }
  // Added after the shot, whose aim frame is already fixed, so the kick can only affect later
  // ones.
  if (valid_client(ctx, client)) view_kick(ctx, client, def);
}

// Kills the holder of a grenade that goes off in the hand. It calls player_die directly instead of
// going through combat::damage, so health has to be set to zero here first.
void grenade_suicide(FireContext& ctx, std::uint16_t client, std::uint16_t weapon) {
  Server& server = ctx.game.server;
  if (!valid_client(ctx, client) || !valid_weapon(ctx, weapon) || !game::entity_in_use(server, client)) return;
  GameEntity& entity = server.level.entities[client];
  if ((entity.flags & (kGodMode | kDemigod)) != 0) return;
  entity.health = 0;
  const std::uint16_t owner = ctx.hooks.held_grenade_owner(server, client);
  const bool someone_elses = owner != kNoEntity;
  // Someone else's grenade credits its owner, with the grenade means of death. With kNoEntity the
  // client is its own attacker and the death is a suicide.
  const std::uint16_t attacker = someone_elses ? owner : client;
  combat::player_die(ctx.game, client,
                     {.inflictor = attacker,
                      .attacker = attacker,
                      .damage = kGrenadeSuicideDamage,
                      .weapon = weapon,
                      .means_of_death = someone_elses ? kModGrenade : combat::kModSuicide},
                     kGrenadeSuicideDamage);
}

}  // namespace

std::expected<std::uint16_t, std::string> FireHooks::launch_grenade(game::GameContext& ctx,
                                                                    const sim::weapon::WeaponTable& weapons,
                                                                    const GrenadeLaunch& launch) {
  return missile::launch_grenade(ctx, weapons, launch);
}

std::expected<std::uint16_t, std::string> FireHooks::launch_rocket(game::GameContext& ctx,
                                                                   const sim::weapon::WeaponTable& weapons,
                                                                   const RocketLaunch& launch) {
  return missile::launch_rocket(ctx, weapons, launch);
}

// One shared instance serves every context built without hooks. The base class has no data
// members, so sharing it carries nothing from one context to another.
FireHooks& no_fire_hooks() {
  static FireHooks hooks;
  return hooks;
}

void fire_weapon(FireContext& ctx, std::uint16_t client, const sim::pm::MoveContext& move) {
  fire_weapon(ctx, client, move.weapon_events);
}

// Events are handled strictly in the order they were raised. An event with a bad client or weapon
// is skipped and the walk goes on to the next; kinds not named here are ignored.
void fire_weapon(FireContext& ctx, std::uint16_t client, const sim::weapon::WeaponEventList& events) {
  namespace record = sim::weapon::record;
  for (const sim::weapon::WeaponEventRecord& event : sim::weapon::event_list(events)) {
    if (const auto* fire = std::get_if<record::Fire>(&event)) {
      fire_event(ctx, client, *fire);
    } else if (const auto* brass = std::get_if<record::RechamberDone>(&event)) {
      if (!valid_client(ctx, client) || !valid_weapon(ctx, brass->weapon)) continue;
      LevelState& level = ctx.game.server.level;
      tempev::eject_brass(level.temp_events, level.level_time, brass->weapon, client);
    } else if (const auto* strike = std::get_if<record::Melee>(&event)) {
      melee(ctx, client, strike->weapon);
    } else if (const auto* thrown = std::get_if<record::OffhandThrow>(&event)) {
      if (!valid_client(ctx, client) || !valid_weapon(ctx, thrown->weapon)) continue;
      const sim::state::PlayerState& ps = ctx.game.server.level.clients[client].ps;
      const Vec3 angles = ctx.hooks.weapon_view_angles(ctx.game.server, client).value_or(view_angles_of(ps));
      // The fuse comes from the event itself, unlike a fired grenade, which takes it from the
      // player state.
      fire_grenade(ctx, client, thrown->weapon, sim::pm::fire_frame(eye_of(ctx.game.server, ps), angles),
                   thrown->fuse_left);
    } else if (const auto* in_hand = std::get_if<record::GrenadeExplodeInHand>(&event)) {
      grenade_suicide(ctx, client, in_hand->weapon);
    } else if (std::holds_alternative<record::Detonate>(event)) {
      if (valid_client(ctx, client)) notify_player(ctx, client, "detonate");
    } else if (std::holds_alternative<record::ReloadAddAmmo>(event)) {
      if (valid_client(ctx, client)) notify_player(ctx, client, "reload");
    }
  }
}

// Rewinds, traces, applies the hits and restores, in that order. The trace only fills the list of
// hits; the damage is dealt afterwards by apply_bullet_hits.
void fire_bullets(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                  float spread, std::int32_t shot_time) {
  combat::ensure_player_hit_model(ctx.game);
  // Held as a shared pointer so the table lives until the shot is over.
  const std::shared_ptr<const sim::pm::PenetrationTable> table = game::bullet_penetration_table(ctx.game);
  Server& server = ctx.game.server;
  // Leaves before the rewind, so no early return can skip the restore below.
  if (!valid_client(ctx, client)) return;
  const bool friendly_fire = cvar::get_int(server.cvars, "scr_friendlyfire") != 0;
  // The list of hits is walked while damage is dealt, and that damage can fire another shot. Lists
  // shared with that shot would be changed in the middle of the loop.
  ScratchLease lease;
  Scratch& scratch = *lease;
  lagcomp::rewind(server, ctx.game.game.lag, shot_time, scratch.moved);
  // With an unknown weapon nothing is traced, the list stays empty and no hits are applied, but
  // the players moved by the rewind are still put back.
  if (valid_weapon(ctx, weapon)) {
    const game::BulletContext bullet{.weapon = ctx.weapons.def(weapon),
                                     .params = ctx.params,
                                     .penetration = *table,
                                     .perks = server.level.clients[client].ps.perks,
                                     .shooter = client,
                                     .friendly_fire = friendly_fire};
    game::trace_bullet(ctx.game, bullet, frame, spread, shot_time, scratch.hits);
  }
  // The last argument is the shot's age: at level time 10000, a shot judged at 9900 passes 100,
  // which reaches combat::damage as the time offset.
  apply_bullet_hits(ctx, client, weapon, scratch.hits, server.level.level_time - shot_time);
  // Must come after the hits are applied, so damage is dealt with the players where the trace
  // found them.
  lagcomp::restore(server, scratch.moved);
}

// Each record can do three things in turn: wake damage triggers, leave an impact event and deal
// damage. An impact-only record skips the first and the last.
void apply_bullet_hits(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, std::vector<BulletHit>& hits,
                       std::int32_t shot_age) {
  Server& server = ctx.game.server;
  for (const BulletHit& hit : hits) {
    if (hit.kind == BulletHit::kEndOfList) break;
    const bool impact_only = (hit.kind & BulletHit::kImpactOnly) != 0;
    if (!impact_only) ctx.hooks.notify_damage_triggers(ctx.game, client, hit.start, hit.point, hit.damage, hit.means_of_death);
    if (hit.no_impact != 1) {
      const bool player = is_live_player(server, hit.entity);
      LevelState& level = server.level;
      tempev::bullet_impact(level.temp_events, level.level_time,
                            {.point = hit.point,
                             .normal = hit.normal,
                             .hit_kind = hit.kind,
                             .surface = player ? std::uint8_t{7} : hit.surface,
                             .weapon = weapon,
                             .shooter = client,
                             .head = player && hit.to_be_damaged == 1 && hit.hit_location == 2});
    }
    if (impact_only || hit.to_be_damaged != 1) continue;
    const std::uint16_t target = hit.entity;
    // Counted before this record's damage, which could change the very fields tested. Shooting
    // oneself never counts.
    if (target != client && is_live_player(server, target) && is_live_player(server, client) &&
        server.level.entities[target].takes_damage != 0 && server.level.clients[target].ps.move_type <= 6) {
      const std::uint8_t team = server.level.clients[target].team;
      // Sharing a team rules out a hit only on teams 1 and 2. Two players both on team 1 count
      // nothing, while two both on team 0 count as enemies. Each record counts, so a shot striking
      // two enemies adds 2.
      if (team != server.level.clients[client].team || (team != 1 && team != 2)) {
        ++server.level.counters.hits;
        ++server.level.clients[client].enemy_hits;
      }
    }
    combat::damage(ctx.game, target,
                   {.direction = hit.direction,
                    .point = hit.point,
                    .inflictor = client,
                    .attacker = client,
                    .damage = hit.damage,
                    .flags = static_cast<std::int32_t>(hit.damage_flags),
                    .weapon = weapon,
                    .time_offset = shot_age,
                    .means_of_death = hit.means_of_death,
                    .hit_location = hit.hit_location});
  }
  hits.clear();
}

// Throws a tumbling grenade with the full velocity, flat forward speed included. Both the fired
// and the offhand grenade end here, differing in where the fuse comes from.
void fire_grenade(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                  std::int32_t fuse_ms) {
  if (!valid_weapon(ctx, weapon)) return;
  Server& server = ctx.game.server;
  const auto [v, inherited] = throw_velocity(ctx, client, ctx.weapons.def(weapon), frame.forward, true);
  // Cleared before the launch and not put back if it fails; the fuse was already copied into
  // fuse_ms.
  if (valid_client(ctx, client)) server.level.clients[client].ps.grenade_time_left = 0;
  const auto launched = ctx.hooks.launch_grenade(
      ctx.game, ctx.weapons,
      {.client = client, .weapon = weapon, .start = frame.origin, .velocity = v, .inherited = inherited, .tumble = true,
       .fuse_ms = fuse_ms, .grenade_owner = ctx.hooks.held_grenade_owner(server, client)});
  if (!launched) queue_print(server, fmt::format("fire_grenade: {}\n", launched.error()));
}

// Picks a random direction inside the spread cone, launches the rocket and pushes the shooter
// back.
void fire_rocket(FireContext& ctx, std::uint16_t client, std::uint16_t weapon, const sim::pm::FireFrame& frame,
                 float spread) {
  Server& server = ctx.game.server;
  LevelState& level = server.level;
  // The radius of the cone at 16 units ahead; the constant turns degrees into radians. A spread of
  // 2 degrees gives about 0.56.
  const float t = std::tan(spread * 0.017453292f) * 16.0f;
  // Angle first, then radius: swapping the two draws would change the outcome for the same random
  // sequence.
  const float angle = game::random_float(level) * 360.0f;
  const float radius = game::random_float(level);
  const sim::skel::SinCos turn = sim::skel::sin_cos_deg(angle);
  // The offset is a point on the disc 16 units ahead. With radius 1 it sits 0.56 from the centre,
  // which is the full 2 degrees off the aim; with radius 0 the rocket flies straight along it.
  const Vec3 dir = normalized(add(add(scale(frame.forward, 16.0f), scale(frame.right, turn.cos * radius * t)),
                                  scale(frame.up, turn.sin * radius * t)));
  const auto launched = ctx.hooks.launch_rocket(ctx.game, ctx.weapons,
                                                {.owner = client, .weapon = weapon, .start = frame.origin, .direction = dir});
  if (!launched) queue_print(server, fmt::format("fire_rocket: {}\n", launched.error()));
  if (valid_client(ctx, client)) {
    auto& velocity = level.clients[client].ps.velocity;
    // Pushes against the aim, not the spread direction, and happens even if the launch failed. A
    // shooter at rest aiming along x ends with x velocity -64. Coming after the launch, it leaves
    // the velocity untouched until the rocket is away.
    for (int axis = 0; axis < 3; ++axis) velocity[axis] -= frame.forward[axis] * kKickback;
  }
}

// Searches for a target with up to seven traces, the first that hits deciding, then notifies the
// damage triggers and strikes what was found. As with bullets, players stay rewound until the end.
void melee(FireContext& ctx, std::uint16_t client, std::uint16_t weapon) {
  Server& server = ctx.game.server;
  if (!valid_client(ctx, client)) return;
  ScratchLease lease;
  Scratch& scratch = *lease;
  lagcomp::rewind(server, ctx.game.game.lag, shot_time_of(ctx, client), scratch.moved);
  combat::ensure_player_hit_model(ctx.game);
  if (valid_weapon(ctx, weapon)) {
    const WeaponDef& def = ctx.weapons.def(weapon);
    const float range = ctx.params.player_meleeRange;
    const float width = ctx.params.player_meleeWidth;
    const float height = ctx.params.player_meleeHeight;
    const sim::state::PlayerState& ps = server.level.clients[client].ps;
    // Uses the plain view angles, so sway and recoil from the weapon view do not shift a melee
    // strike.
    const sim::pm::FireFrame frame = sim::pm::fire_frame(eye_of(server, ps), view_angles_of(ps));
    const Vec3 muzzle = frame.origin;
    const auto trace = [&](const Vec3& from, const Vec3& to) {
      return game::trace(server, *ctx.game.game.hooks, ctx.game.game.player_hit_model, from, to, client, kNoEntity,
                         kMeleeMask, false);
    };
    // A fraction of 1 means the trace reached its end without touching anything.
    const auto hits = [](const game::GameTrace& t) { return t.fraction != 1.0f && (t.surface_flags & kPassThroughSurface) == 0; };

    const Vec3 end = add(muzzle, scale(frame.forward, range));
    game::GameTrace hit = trace(muzzle, end);
    // Fixed by the centre trace alone. If a later trace finds the target, hit_point moves there
    // but the triggers still get this point.
    const Vec3 trigger_point = lerp(muzzle, end, hit.fraction);
    Vec3 hit_point = trigger_point;
    bool found = hits(hit);
    // With no width and no height the extra traces would only repeat the centre line, so they are
    // skipped.
    const bool wide = width > 0.0f || height > 0.0f;
    if (!found && wide) {
      // Right and up signs for the corners of a rectangle around the end point. Both upper corners
      // are tried before the lower ones, so an upper hit wins.
      static constexpr float kCorners[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
      for (const auto& corner : kCorners) {
        const Vec3 to = add(end, add(scale(frame.right, corner[0] * width), scale(frame.up, corner[1] * height)));
        const game::GameTrace t = trace(muzzle, to);
        if (!hits(t)) continue;
        hit = t;
        hit_point = lerp(muzzle, to, t.fraction);
        found = true;
        break;
      }
    }
    if (!found && wide) {
      // Last resort: sweeps from right to left across the far end, first at the upper edge, then
      // the lower. With width 10 each sweep is 20 long. It can catch something standing between
      // the corner lines.
      for (const float side : {1.0f, -1.0f}) {
        const Vec3 up = scale(frame.up, side * height);
        const Vec3 from = add(add(end, scale(frame.right, width)), up);
        const Vec3 to = add(sub(end, scale(frame.right, width)), up);
        const game::GameTrace t = trace(from, to);
        // These sweeps begin out at the far end rather than at the eye, so one may start inside
        // something solid; that is not taken as a hit.
        if (!hits(t) || t.start_solid != 0) continue;
        hit = t;
        hit_point = lerp(from, to, t.fraction);
        found = true;
        break;
      }
    }

    // Drawn once, hit or miss, so the triggers and the target get the same damage and a miss uses
    // up the random bonus too.
    const std::int32_t damage = def.melee_damage + game::random_melee_bonus(server.level);
    ctx.hooks.notify_damage_triggers(ctx.game, client, muzzle, trigger_point, damage, combat::kModMelee);
    if (found) {
      LevelState& level = server.level;
      tempev::melee_hit(level.temp_events, level.level_time,
                        is_live_player(server, hit.entity) ? tempev::kMeleeHitPlayer : tempev::kMeleeHitOther,
                        {.origin = hit_point,
                         .normal = hit.normal,
                         .hit_entity = hit.entity,
                         .weapon = weapon,
                         .attacker = client,
                         .parameter = static_cast<std::uint8_t>(roles::melee_hit_flag(def.params))});
      // The hit event above is sent for anything struck, the world included; damage needs an
      // entity in use that takes it.
      if (hit.entity != kWorldEntity && game::entity_in_use(server, hit.entity) &&
          server.level.entities[hit.entity].takes_damage != 0) {
        combat::damage(ctx.game, hit.entity,
                       {.direction = frame.forward,
                        .point = hit_point,
                        .inflictor = client,
                        .attacker = client,
                        .damage = damage,
                        .weapon = weapon,
                        .means_of_death = combat::kModMelee,
                        .hit_location = hit.hit_location});
      }
    }
  }
  // Outside the weapon check, so the rewind is undone even when the weapon is unknown.
  lagcomp::restore(server, scratch.moved);
}

}  // namespace server::fire
