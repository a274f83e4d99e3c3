/*
 * Turns one shot into a list of hits. `trace_bullet` makes the rays and sends each down one of two
 * paths: the simple one, which stops at most things, or the penetrating one, which pays for the
 * material it passes with a falling power. Both describe a ray as a BulletSegment and append
 * through `record_bullet_hit`, which works out the damage from range and power at that moment, so
 * power has to be set before a hit is recorded. Nothing here hurts anyone; the hits only say what
 * should be damaged or marked.
 */
#include "server/game/bullet/bullet.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace server::game {
namespace {

namespace roles = assets::zone::weapon_roles;

constexpr std::uint32_t kPassThroughContents = 0x10;
// Makes the surface count as type 0, which has no depth, so a penetrating ray stops there.
constexpr std::uint32_t kNoDamageSurface = 0x100;
// Two bits; either one suppresses the impact mark.
constexpr std::uint32_t kNoImpactSurface = 0x14;
constexpr std::uint32_t kNoExitSurface = 0x4;
constexpr std::uint32_t kPenetrationPerk = 0x20;
// The cosine between ray and surface normal, negative when the ray runs into the surface. Above
// -0.125 the ray is within about 7 degrees of lying along it.
constexpr float kGrazing = -0.125f;
constexpr float kExitTooClose = 900.0f;  // 30 units, squared

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float distance_squared(const Vec3& a, const Vec3& b) { return dot(sub(a, b), sub(a, b)); }
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

// Players of a client slot and player corpses are flesh wherever their surfaces say nothing.
bool is_flesh(const Server& server, std::uint16_t n) {
  if (!entity_in_use(server, n)) return false;
  const GameEntity& entity = server.level.entities[n];
  return (entity.kind == EntityKind::Player && is_client_number(server, n)) || entity.corpse != nullptr;
}

bool is_player_target(const Server& server, std::uint16_t n) {
  if (!entity_in_use(server, n)) return false;
  const GameEntity& entity = server.level.entities[n];
  return entity.takes_damage != 0 && entity.kind == EntityKind::Player && is_client_number(server, n);
}

// Bits 20 to 24 hold the type, from 0 to 31: flags of 0x00700000 give 7. Zero means that the
// surface names none.
std::uint8_t surface_type(std::uint32_t flags) { return static_cast<std::uint8_t>((flags >> 20) & 31); }

GameTrace raw_trace(const GameContext& ctx, const Vec3& start, const Vec3& end, std::uint16_t pass,
                    std::uint8_t mode) {
  return trace(ctx.server, *ctx.game.hooks, ctx.game.player_hit_model, start, end, pass, kNoEntity, kBulletMask,
               mode != 0);
}

void apply_flesh_rule(const Server& server, GameTrace& t) {
  // Only when no flag at all is set; a surface with any flag keeps what it says.
  if (t.entity != kWorldEntity && t.surface_flags == 0 && is_flesh(server, t.entity)) t.surface_flags = kFleshSurface;
}

// Where a ray goes on past a world hit; none when it grazes the surface and stops there.
std::optional<Vec3> past_surface(const Vec3& point, const Vec3& normal, const Vec3& direction) {
  const float c = dot(normal, direction);
  if (c > kGrazing) return std::nullopt;
  // Dividing by the cosine puts the new start 0.135 units behind the surface, measured along the
  // normal, whatever the angle: head-on (c = -1) the ray moves 0.135 units, at c = -0.5 it moves
  // 0.27. The grazing test above also keeps c away from zero.
  return add(point, scale(direction, -0.135f / c));
}

float depth_of(const BulletContext& b, std::uint8_t surface) {
  // Guards the table index. A type can be as high as 31, so 29 to 31 end up here as well, and a
  // depth of 0 means that nothing gets through.
  if (surface < 1 || surface > 28) return 0.0f;
  const float depth = b.penetration.depth[static_cast<std::size_t>(b.weapon.penetrate_type)][surface];
  return (b.perks & kPenetrationPerk) != 0 ? depth * b.params.perk_bulletPenetrationMultiplier : depth;
}

// Follows a ray without penetration through at most `kSimpleSegments` hits. The segment is a copy
// that is moved on after each hit, while its `origin` stays at the muzzle so that range is still
// measured from there. Each hit is recorded before the code decides whether the ray goes on.
void simple_ray(const GameContext& ctx, const BulletContext& b, BulletSegment segment, std::vector<BulletHit>& hits) {
  const Server& server = ctx.server;
  const std::uint8_t mode = bullet_kind(b.weapon);
  for (std::size_t n = 0; n < kSimpleSegments; ++n) {
    BulletTrace hit;
    hit.trace = raw_trace(ctx, segment.start, segment.end, segment.pass, mode);
    if (hit.trace.entity == kNoEntity || !(hit.trace.fraction < 1.0f)) return;
    apply_flesh_rule(server, hit.trace);
    hit.entity = hit.trace.entity;
    hit.kind = hit.entity == kWorldEntity ? BulletTrace::kWorld : BulletTrace::kEntity;
    hit.point = add(segment.start, scale(sub(segment.end, segment.start), hit.trace.fraction));
    record_bullet_hit(server.level, hit, segment, b.weapon, 0, true, hits);
    segment.pass = hit.entity;
    if ((hit.trace.contents & kPassThroughContents) != 0) {
      if (hit.entity == kWorldEntity) {
        const auto next = past_surface(hit.point, hit.trace.normal, segment.direction);
        if (!next) return;
        segment.start = *next;
      } else {
        segment.start = hit.point;
      }
    } else if (mode == 1 && is_player_target(server, hit.entity)) {
      const std::uint8_t team = server.level.clients[hit.entity].team;
      // A teammate stops the bullet when friendly fire is off, though the hit is already in the
      // list. Only axis and allies count as teams here; two players without a team do not shield
      // each other.
      if (is_client_number(server, b.shooter) && !b.friendly_fire && team == server.level.clients[b.shooter].team &&
          (team == GameClient::kTeamAxis || team == GameClient::kTeamAllies)) {
        return;
      }
      segment.start = hit.point;
      segment.power *= 0.5f;
    } else {
      return;
    }
  }
}

void record_exit_hole(const Server& server, const BulletTrace& exit, const BulletSegment& back,
                      const sim::weapon::WeaponDef& weapon, std::vector<BulletHit>& hits) {
  record_bullet_hit(server.level, exit, back, weapon, 0, true, hits);
  // `record_bullet_hit` appends exactly one record, so the last one is the hole. It is then
  // stripped of its damage, and its direction is turned round because the back trace ran against
  // the bullet.
  BulletHit& hole = hits.back();
  hole.kind = BulletHit::kImpactOnly;
  hole.to_be_damaged = 0;
  hole.damage = 0;
  hole.direction = scale(hole.direction, -1.0f);
}

// Each pass pierces the thing hit last. A forward trace from the entry finds the next hit, then a
// back trace from there towards the entry finds the far side of what was pierced. The distance
// between entry and far side is the thickness, and it costs power in proportion to the depth the
// surface allows. The loop ends when power, depth or passes run out, or when nothing lies ahead.
void penetration_ray(const GameContext& ctx, const BulletContext& b, BulletSegment segment,
                     std::vector<BulletHit>& hits) {
  const Server& server = ctx.server;
  BulletTrace current = trace_bullet_segment(ctx, segment, b.weapon, 0);
  if (current.kind == BulletTrace::kNothing) return;
  record_bullet_hit(server.level, current, segment, b.weapon, 0, true, hits);
  float power = 1.0f;
  for (std::size_t pass = 0; pass < kPenetrationPasses; ++pass) {
    const float depth = depth_of(b, current.surface);
    if (!(depth > 0.0f)) return;
    const Vec3 entry = current.point;
    Vec3 start = entry;
    // Only a world hit needs the step behind its surface; for an entity the ray goes on from the
    // point itself, with that entity as its pass.
    if (current.kind == BulletTrace::kWorld) {
      const auto next = past_surface(entry, current.trace.normal, segment.direction);
      if (!next) return;
      start = *next;
    }

    BulletSegment forward = segment;
    forward.start = start;
    forward.pass = current.entity;
    forward.power = power;
    // The current surface is handed on as the default, so a next hit without a type of its own is
    // treated as the same material.
    BulletTrace next = trace_bullet_segment(ctx, forward, b.weapon, current.surface);
    const bool has_next = next.kind != BulletTrace::kNothing;
    if (!has_next) {
      next = BulletTrace{};
      next.trace.fraction = 1.0f;
      next.trace.entity = kNoEntity;
    }

    BulletSegment back = segment;
    back.direction = scale(segment.direction, -1.0f);
    back.pass = has_next ? next.entity : current.entity;
    // Ends slightly on the near side of the entry, so that the back trace covers the whole
    // thickness.
    back.end = sub(entry, scale(segment.direction, 0.01f));
    back.power = power;
    if (!has_next) {
      back.start = segment.end;
    } else if (next.kind == BulletTrace::kWorld) {
      // The back trace must start clear of the next surface. At a grazing angle it steps back 0.08
      // units along the ray; otherwise, with c2 negative, it steps back until it is 0.01 units off
      // the surface along the normal, which is 0.02 along the ray at c2 = -0.5.
      const float c2 = dot(next.trace.normal, segment.direction);
      back.start = c2 > kGrazing ? sub(next.point, scale(segment.direction, 0.08f))
                                 : add(next.point, scale(segment.direction, 0.01f / c2));
    } else {
      back.start = next.point;
    }
    const BulletTrace exit = trace_bullet_segment(ctx, back, b.weapon, has_next ? next.surface : 0);

    // No far side was found, so there is no thickness to charge: the next hit keeps the full
    // current power, and it gets an impact mark only when more than 30 units from the entry.
    if (exit.kind == BulletTrace::kNothing) {
      if (!has_next) return;
      record_bullet_hit(server.level, next, forward, b.weapon, 8, distance_squared(entry, next.point) > kExitTooClose,
                        hits);
      current = next;
      continue;
    }
    const bool solid = exit.trace.all_solid != 0 || (has_next && exit.trace.start_solid != 0 && next.trace.start_solid != 0);
    // Inside solid there is no far face to measure to, so the whole length of the back trace is
    // charged.
    const float thickness = solid ? length(sub(back.end, back.start)) : length(sub(exit.point, entry));
    // The weaker of the two faces decides; a far side of type 0 has depth 0 and stops the bullet.
    const float w = std::min(depth_of(b, exit.surface), depth);
    if (!(w > 0.0f)) return;
    // Ten units of material with a depth of 40 on one face and 20 on the other cost 10 / 20, half
    // of a full power. Anything thinner than one unit is charged as one, so even a sheet costs
    // something.
    power -= std::max(thickness, 1.0f) / w;
    segment.power = power;
    if (!(power > 0.0f)) return;
    if (solid) {
      if (!has_next) return;
      current = next;
      continue;
    }
    // Both segments took the old power at the top of the pass; the hits recorded below must carry
    // what is left.
    back.power = power;
    forward.power = power;
    if (!has_next) {
      // With nothing beyond, the hole is measured against the ray's end.
      if (distance_squared(exit.point, segment.end) > kExitTooClose) record_exit_hole(server, exit, back, b.weapon, hits);
      return;
    }
    // Marks less than 30 units apart are left out: the next hit is still recorded with its damage,
    // but without an impact and without a hole before it.
    if (distance_squared(exit.point, next.point) > kExitTooClose) {
      if ((next.trace.surface_flags & kNoExitSurface) == 0) record_exit_hole(server, exit, back, b.weapon, hits);
      record_bullet_hit(server.level, next, forward, b.weapon, 8, true, hits);
    } else {
      record_bullet_hit(server.level, next, forward, b.weapon, 8, false, hits);
    }
    current = next;
  }
}

}  // namespace

// The 0 or 1 has two uses: it selects the trace mode, and plus one it becomes the means of death.
std::uint8_t bullet_kind(const sim::weapon::WeaponDef& weapon) { return roles::rifle_bullet(weapon.params) != 0 ? 1 : 0; }

bool adds_damage_flag(const sim::weapon::WeaponDef& weapon) { return roles::bullet_damage_flag(weapon.params) == 1; }

// A miss returns the default result, whose kind the callers compare with kNothing. The flesh rule
// has to run before the flags are read, or an unmarked player would take the default surface
// instead of flesh.
BulletTrace trace_bullet_segment(const GameContext& ctx, const BulletSegment& segment,
                                 const sim::weapon::WeaponDef& weapon, std::uint8_t default_surface) {
  BulletTrace result;
  const GameTrace t = raw_trace(ctx, segment.start, segment.end, segment.pass, bullet_kind(weapon));
  if (t.entity == kNoEntity || !(t.fraction < 1.0f)) return result;
  result.trace = t;
  apply_flesh_rule(ctx.server, result.trace);
  result.point = add(segment.start, scale(sub(segment.end, segment.start), t.fraction));
  const std::uint32_t flags = result.trace.surface_flags;
  // The no-damage flag wins over the surface's own type, and the default fills in only when there
  // is neither.
  result.surface = (flags & kNoDamageSurface) != 0 ? 0 : surface_type(flags) != 0 ? surface_type(flags) : default_surface;
  result.entity = t.entity;
  result.kind = t.entity == kWorldEntity ? BulletTrace::kWorld : BulletTrace::kEntity;
  return result;
}

void record_bullet_hit(const LevelState& level, const BulletTrace& hit, const BulletSegment& segment,
                       const sim::weapon::WeaponDef& weapon, std::uint32_t damage_flags, bool impact,
                       std::vector<BulletHit>& hits) {
  BulletHit& record = hits.emplace_back();
  record.normal = hit.trace.normal;
  record.start = segment.start;
  record.point = hit.point;
  record.direction = segment.direction;
  // Range runs from `origin`, not from `start`, which moves forward with each thing passed;
  // otherwise damage would recover behind every wall.
  record.damage = sim::pm::damage_at_range(weapon, length(sub(hit.point, segment.origin)), segment.power);
  record.damage_flags = damage_flags | (adds_damage_flag(weapon) ? 2u : 0u);
  record.entity = hit.entity == kNoEntity ? kWorldEntity : hit.entity;
  // Read from the flags alone, so a default surface used for penetration does not show up in the
  // record.
  record.surface = surface_type(hit.trace.surface_flags);
  record.means_of_death = segment.means_of_death;
  record.hit_location = hit.trace.hit_location;
  // The index is checked against the entity list before it is used, and the world and free slots
  // count as not damageable.
  const bool entity = record.entity < level.entities.size() && record.entity != kWorldEntity &&
                      level.entities[record.entity].in_use();
  record.to_be_damaged = entity ? level.entities[record.entity].takes_damage : 0;
  record.no_impact = (hit.trace.surface_flags & kNoImpactSurface) != 0 || !impact ? 1 : 0;
  record.kind = 0;
}

// Appends to `hits` without clearing it, so one list can gather several calls. Every ray of the
// shot gets its own seed from the shot and the ray's index.
void trace_bullet(const GameContext& ctx, const BulletContext& b, const sim::pm::FireFrame& frame, float spread,
                  std::int32_t shot_time, std::vector<BulletHit>& hits) {
  const bool penetrates = b.params.bullet_penetrationEnabled && b.weapon.penetrate_type != sim::weapon::PenetrateType::Type0;
  const sim::pm::BulletFireParams shot = sim::pm::bullet_fire_params(b.weapon, frame, spread, shot_time);
  for (std::uint64_t k = 0; k < shot.ray_count; ++k) {
    const sim::pm::BulletRay ray = sim::pm::bullet_direction(frame, shot.spread, shot.range, sim::pm::seed_of(shot, k));
    BulletSegment segment;
    // Start and origin begin as the same point; later segments move only the start.
    segment.start = segment.origin = ray.start;
    segment.end = ray.end;
    segment.direction = ray.direction;
    segment.pass = b.shooter;
    segment.means_of_death = static_cast<std::uint8_t>(bullet_kind(b.weapon) + 1);
    if (penetrates) {
      penetration_ray(ctx, b, segment, hits);
    } else {
      simple_ray(ctx, b, segment, hits);
    }
  }
}

// Loads the table on first use and keeps it in the game state. The result is stored even when
// there is no content source or no file, so the lookup is not repeated for every shot.
std::shared_ptr<const sim::pm::PenetrationTable> bullet_penetration_table(const GameContext& ctx) {
  if (!ctx.game.bullet_penetration) {
    std::optional<std::string> text;
    if (ctx.server.content) text = ctx.server.content->find_raw_file(ctx.server, sim::pm::kPenetrationTableFile);
    std::optional<std::string_view> view;
    // Cuts the text at its first NUL byte, or keeps all of it when there is none. The view points
    // into `text`, which therefore has to live until the table is built.
    if (text) view = std::string_view(*text).substr(0, std::string_view(*text).find('\0'));
    ctx.game.bullet_penetration =
        std::make_shared<const sim::pm::PenetrationTable>(sim::pm::penetration_table_from_file(view));
  }
  return ctx.game.bullet_penetration;
}

}  // namespace server::game
