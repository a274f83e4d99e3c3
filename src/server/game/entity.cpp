/*
 * Gives scripts named access to entity fields, traces lines against the world and player bodies,
 * and applies moves, contents and events to clients and their entities. Field names are looked up
 * in one table, and a switch on the result reads or writes the member; a value is converted before
 * it is stored, so a refusal leaves the old one. The trace starts from the world's hit and lets a
 * body replace it only when it is nearer. A client and its entity share one number, but their
 * lists may differ in length and are checked separately.
 */
#include "server/game/entity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "sim/pm/hit_box.h"
#include "util/saturate.h"

namespace server::game {
namespace {

// An unset text reads as undefined, so a script can tell it from an empty string.
gsc::Value text_or_undefined(const std::optional<std::string>& text) {
  return text ? gsc::value::new_string(*text) : gsc::Value();
}

gsc::Value vector_value(const Vec3& v) { return gsc::Value::make_vector(v[0], v[1], v[2]); }

// Returning a bare unexpected lets functions with different result types share this one refusal
// text.
std::unexpected<std::string> not_a(const gsc::Value& value, std::string_view what) {
  return std::unexpected(fmt::format("type {} is not {}", gsc::value::type_name(value), what));
}

// The field is assigned only after the conversion succeeded. Undefined converts to none and so
// clears it.
std::expected<FieldWrite, std::string> write_optional_text(std::optional<std::string>& field, const gsc::Value& value) {
  auto text = value_to_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  field = std::move(*text);
  return FieldWrite::Handled;
}

// The segment start..end, prepared once for the slab tests of every body.
struct Segment {
  Vec3 start{};
  Vec3 inverse{};            // 1 / (end - start) per axis
  std::array<bool, 3> flat{};  // the axis barely moves: the start must lie within the slab
};

// The divisions are done once here, as the same line is tested against many bodies.
Segment make_segment(const Vec3& start, const Vec3& end) {
  Segment s{start, {}, {}};
  for (int axis = 0; axis < 3; ++axis) {
    const float d = end[axis] - start[axis];
    // Dividing by so small a step would give a huge or infinite inverse. The 0 stored instead is
    // not used, because segment_enters_box looks at flat first.
    s.flat[axis] = std::fabs(d) < 1e-9f;
    s.inverse[axis] = s.flat[axis] ? 0.0f : 1.0f / d;
  }
  return s;
}

// Where the segment enters the box, as a fraction of its length; none when it misses.
std::optional<float> segment_enters_box(const Segment& s, const Vec3& lo, const Vec3& hi) {
  // Starting from 0 and 1 keeps the result on the segment: a start inside the box enters at 0, and
  // a box behind the start or past the end is a miss.
  float enter = 0.0f;
  float exit = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    if (s.flat[axis]) {
      // On a flat axis the line never leaves its start coordinate, so lying outside this slab is a
      // miss whatever the other axes give.
      if (s.start[axis] < lo[axis] || s.start[axis] > hi[axis]) return std::nullopt;
      continue;
    }
    float t0 = (lo[axis] - s.start[axis]) * s.inverse[axis];
    float t1 = (hi[axis] - s.start[axis]) * s.inverse[axis];
    // A line running toward lower coordinates meets hi first, so the two are put in order.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    exit = std::min(exit, t1);
    // The line is in the box only while it is in all three slabs at once. From x = -100 to 300 a
    // slab of 80 to 120 gives 0.45 to 0.55; if another axis is left by 0.4, the box is missed.
    if (enter > exit) return std::nullopt;
  }
  return enter;
}

// The unit vector from end back to start, used as the normal of a stance box hit: a shot along +x
// gets (-1, 0, 0). A line without length gives the zero vector instead of dividing by 0.
Vec3 reversed_direction(const Vec3& start, const Vec3& end) {
  const Vec3 d = {start[0] - end[0], start[1] - end[1], start[2] - end[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length == 0.0f) return {};
  return {d[0] / length, d[1] / length, d[2] / length};
}

}  // namespace

std::expected<std::int32_t, std::string> value_to_int(const gsc::Value& value) {
  if (value.kind() == gsc::ValueKind::Int) return value.as_int();
  if (value.kind() == gsc::ValueKind::Float) return util::saturating_int(value.as_float());
  return not_a(value, "an int");
}

std::expected<std::optional<std::string>, std::string> value_to_string(const gsc::Value& value) {
  // This none is a successful result that means "no text"; a refusal goes through not_a.
  if (value.is_undefined()) return std::nullopt;
  if (value.kind() == gsc::ValueKind::String) return std::string(value.text().view());
  return not_a(value, "a string");
}

namespace {

enum class EntityField : std::uint8_t { Classname, Model, Origin, Angles, Target, Targetname, Spawnflags, Health, Count, Dmg };

struct EntityFieldRow {
  std::string_view name;
  EntityField field;
};

// The only list of the entity fields: reads, writes and the script host's answer of which fields it keeps.
constexpr EntityFieldRow kEntityFields[] = {
    {"classname", EntityField::Classname}, {"model", EntityField::Model},
    {"origin", EntityField::Origin},       {"angles", EntityField::Angles},
    {"target", EntityField::Target},       {"targetname", EntityField::Targetname},
    {"spawnflags", EntityField::Spawnflags}, {"health", EntityField::Health},
    {"count", EntityField::Count},         {"dmg", EntityField::Dmg},
};

// The match is exact and case-sensitive, so "Origin" is not a field.
std::optional<EntityField> find_entity_field(std::string_view name) {
  for (const EntityFieldRow& row : kEntityFields) {
    if (row.name == name) return row.field;
  }
  return std::nullopt;
}

// Null for a field that is not an int. set_entity_field dereferences the result unchecked, so a
// new field needs either its own case there or a pointer here.
std::int32_t* int_field(GameEntity& entity, EntityField field) {
  switch (field) {
    case EntityField::Health: return &entity.health;
    case EntityField::Count: return &entity.count;
    case EntityField::Dmg: return &entity.damage;
    default: return nullptr;
  }
}

}  // namespace

bool is_entity_field(std::string_view name) { return find_entity_field(name).has_value(); }

// None means the name is unknown. A known but unset target still gives a value, which holds
// undefined.
std::optional<gsc::Value> get_entity_field(const GameEntity& entity, std::string_view name) {
  const auto field = find_entity_field(name);
  if (!field) return std::nullopt;
  switch (*field) {
    case EntityField::Classname: return gsc::value::new_string(entity.classname);
    case EntityField::Model: return gsc::value::new_string(entity.model);
    case EntityField::Origin: return vector_value(entity.origin);
    case EntityField::Angles: return vector_value(entity.angles);
    case EntityField::Target: return text_or_undefined(entity.target);
    case EntityField::Targetname: return text_or_undefined(entity.targetname);
    case EntityField::Spawnflags: return gsc::Value::make_int(entity.spawnflags);
    case EntityField::Health: return gsc::Value::make_int(entity.health);
    case EntityField::Count: return gsc::Value::make_int(entity.count);
    case EntityField::Dmg: return gsc::Value::make_int(entity.damage);
  }
  return std::nullopt;
}

std::expected<FieldWrite, std::string> set_entity_field(GameEntity& entity, std::string_view name,
                                                        const gsc::Value& value) {
  const auto field = find_entity_field(name);
  // Not an error: it tells the caller that the name does not belong to the entity.
  if (!field) return FieldWrite::NotHandled;
  switch (*field) {
    case EntityField::Classname:
    case EntityField::Model:
    // These are known names, so a write to them is an error and not NotHandled. The value's type
    // is not even looked at.
    case EntityField::Spawnflags: return std::unexpected(fmt::format("field '{}' is read-only", name));
    case EntityField::Origin:
    case EntityField::Angles: {
      if (value.kind() != gsc::ValueKind::Vector) return not_a(value, "a vector");
      const gsc::Vec3 v = value.as_vector();
      const bool origin = *field == EntityField::Origin;
      Vec3& target = origin ? entity.origin : entity.angles;
      target = {v.x, v.y, v.z};
      // A placed entity stops where it is put: the running move or turn is dropped.
      (origin ? entity.pos_motion : entity.angle_motion).trajectory = sim::world::stationary_trajectory(target);
      return FieldWrite::Handled;
    }
    case EntityField::Target: return write_optional_text(entity.target, value);
    case EntityField::Targetname: return write_optional_text(entity.targetname, value);
    // Only health, count and dmg get this far.
    default: break;
  }
  const auto converted = value_to_int(value);
  if (!converted) return std::unexpected(converted.error());
  *int_field(entity, *field) = *converted;
  return FieldWrite::Handled;
}

GameTrace trace(const Server& server, const GameHooks& hooks, bool hit_model, const Vec3& start, const Vec3& end,
                std::uint16_t pass, std::uint16_t pass2, std::uint32_t mask, bool body_table) {
  GameTrace result;
  // Without a world the default result stands: fraction 1 and no entity, and bodies are not tested
  // either.
  if (!server.game || !server.game->has_world()) return result;
  // The body bit is taken out of the world's mask because bodies are tested below.
  const WorldTrace world = server.game->trace_line(start, end, pass, mask & ~kBodyContents);
  // The world's fraction counts only with an entity: 0.7 with kNoEntity becomes 1, or bodies
  // beyond 0.7 would be wrongly skipped.
  result.fraction = world.entity == kNoEntity ? 1.0f : world.fraction;
  result.normal = world.normal;
  result.surface_flags = world.surface_flags;
  result.contents = world.contents;
  result.entity = world.entity;
  result.start_solid = world.start_solid;
  result.all_solid = world.all_solid;
  if ((mask & kBodyContents) == 0) return result;

  const LevelState& level = server.level;
  const Segment segment = make_segment(start, end);
  // The index is used in both lists, so the shorter one sets the limit.
  const std::size_t clients = std::min<std::size_t>(level.clients.size(), level.entities.size());
  for (std::size_t c = 0; c < clients; ++c) {
    // A number from kWorldEntity up is left out, since as the hit entity it could not be told from
    // the world.
    if (level.clients[c].connection_state != GameClient::kInGame || c == pass || c == pass2 || c >= kWorldEntity) {
      continue;
    }
    const GameEntity& body = level.entities[c];
    // update_player_contents clears this bit for noclip, ufo and players not in play, which makes
    // shots pass through them.
    if (!body.in_use() || (body.contents & kBodyContents) == 0) continue;
    // The box is grown by one unit on each side. It only rules bodies out; the hit itself is
    // decided by the finer test below.
    const Vec3 lo = {body.origin[0] + body.mins[0] - 1.0f, body.origin[1] + body.mins[1] - 1.0f,
                     body.origin[2] + body.mins[2] - 1.0f};
    const Vec3 hi = {body.origin[0] + body.maxs[0] + 1.0f, body.origin[1] + body.maxs[1] + 1.0f,
                     body.origin[2] + body.maxs[2] + 1.0f};
    const auto enter = segment_enters_box(segment, lo, hi);
    // A tie is skipped too, so the world keeps an equal hit and, among bodies, the lower client
    // number does.
    if (!enter || *enter >= result.fraction) continue;

    std::optional<BodyHit> hit;
    if (hit_model) {
      hit = hooks.trace_posed_body(server, static_cast<std::uint16_t>(c), start, end, body_table, result.fraction);
    } else {
      // The stance is read from the height of the box: a top of 70 gives 0, 50 gives 1 and 30
      // gives 2.
      const int stance = body.maxs[2] < 40.0f ? 2 : body.maxs[2] < 60.0f ? 1 : 0;
      const sim::pm::BoxHit box = sim::pm::ray_hits_player_box(
          {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, {body.origin[0], body.origin[1], body.origin[2]},
          level.clients[c].ps.view_angles[1], stance);
      if (box.location != sim::pm::kHitMiss && box.fraction < result.fraction) {
        hit = BodyHit{box.fraction, reversed_direction(start, end), box.location};
      }
    }
    // The posed body's hit is compared again here, so one that is no nearer than the best so far
    // changes nothing.
    if (!hit || hit->fraction >= result.fraction) continue;
    result.fraction = hit->fraction;
    result.normal = hit->normal;
    result.hit_location = hit->location;
    result.entity = static_cast<std::uint16_t>(c);
    result.contents = kBodyContents;
    result.surface_flags = kFleshSurface;
    // The solid flags still describe the world trace and do not belong to a body hit.
    result.start_solid = 0;
    result.all_solid = 0;
  }
  return result;
}

std::optional<Vec3> entity_center(const Server& server, std::uint16_t number) {
  if (!server.game || !server.game->has_world()) return std::nullopt;
  const auto bounds = server.game->linked_bounds(number);
  if (!bounds) return std::nullopt;
  // A plain average of the two corners, axis by axis.
  return Vec3{(bounds->absmin[0] + bounds->absmax[0]) / 2.0f, (bounds->absmin[1] + bounds->absmax[1]) / 2.0f,
              (bounds->absmin[2] + bounds->absmax[2]) / 2.0f};
}

// The player state and the entity are handled apart, so a client whose entity is not in use still
// gets its new origin.
void teleport(Server& server, std::uint16_t client, const Vec3& point) {
  LevelState& level = server.level;
  if (client < level.clients.size()) {
    sim::state::PlayerState& ps = level.clients[client].ps;
    for (int axis = 0; axis < 3; ++axis) {
      ps.origin[axis] = point[axis];
      // Without this the player would carry his old speed on from the new spot.
      ps.velocity[axis] = 0.0f;
    }
    // Flipped, not set: two teleports in a row bring the bit back, so it is a change of value that
    // marks a jump.
    ps.player_flags ^= 0x2u;
  }
  if (client < level.entities.size() && level.entities[client].in_use()) {
    level.entities[client].origin = point;
    level.entities[client].teleport_toggle = !level.entities[client].teleport_toggle;
    // Linking comes last, once the entity holds its new origin.
    if (server.game) link_entity(level, *server.game, client);
  }
}

void update_player_contents(Server& server, std::uint16_t client) {
  LevelState& level = server.level;
  if (client >= level.clients.size()) return;
  const GameClient& record = level.clients[client];
  const std::uint32_t contents =
      record.noclip || record.ufo ? 0 : record.session_state == GameClient::kPlaying ? kBodyContents : 0;
  if (client < level.entities.size() && level.entities[client].in_use()) level.entities[client].contents = contents;
  // This relies on the order of the session states: those above kDead leave the world. A noclip
  // player who is playing stays linked and only loses his contents.
  if (record.session_state > GameClient::kDead && server.game && server.game->has_world()) server.game->unlink(client);
}

void add_entity_event(Server& server, std::uint16_t entity, std::uint8_t event, std::uint8_t parm) {
  LevelState& level = server.level;
  if (entity < level.clients.size()) {
    sim::state::PlayerState& ps = level.clients[entity].ps;
    // The sequence counts every event and its remainder picks the slot, so number 5 goes to slot 1
    // over number 1. It is raised only after both writes, which keeps event and parm in the same
    // slot.
    ps.events[ps.event_sequence % 4] = event;
    ps.event_parms[ps.event_sequence % 4] = parm;
    ++ps.event_sequence;
    return;
  }
  if (entity >= level.entities.size()) return;
  GameEntity& e = level.entities[entity];
  // Shifts the list one place up, from the back because the ranges overlap: a, b, c, d becomes a,
  // a, b, c, and the new event then takes index 0. The parms move the same way to stay paired.
  std::copy_backward(e.events.begin(), e.events.end() - 1, e.events.end());
  std::copy_backward(e.event_parms.begin(), e.event_parms.end() - 1, e.event_parms.end());
  e.events[0] = event;
  e.event_parms[0] = parm;
  ++e.event_sequence;
}

}  // namespace server::game
