// Tag, touch and placement queries, and the animation deltas.
#include <cmath>

#include <fmt/format.h>

#include "content/registry.h"
#include "sim/delta/delta.h"
#include "server/game/angles.h"
#include "server/game/link/link.h"
#include "server/game/mover/tags.h"
#include "sim/orient/orient.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"
#include "server/game/trigger/trigger.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace server::script::entity {
namespace {

// Answers script questions about entities: where a tag sits, whether two entities touch, how far
// an animation moves or turns, and also sets health, launches and places them. Handlers called on
// an entity resolve self to an entity number first, then parse any arguments, and return a failure
// as an error text before they change the level. The two tag handlers share one transform lookup,
// and the two animation handlers share one routine that differs only in its last step. Entity
// state is read and written in place in the host's server, and answers go back as script values.
bool live(const Server& server, std::uint16_t n) {
  return n < server.level.entities.size() && server.level.entities[n].in_use();
}

gsc::Value vector(const Vec3& v) { return gsc::Value::make_vector(v[0], v[1], v[2]); }

// Finds the tag's transform in world space, so the callers need only pick the origin or the axes.
// The name is lowered first: "TAG_TOP" finds tag_top, and the error text shows the lowered name
// too.
Param<sim::orient::Orientation> tag_transform(const Server& server, std::uint16_t self, std::uint8_t kind,
                                         const BuiltinCall& call) {
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto given = param_string(call, 0);
  if (!given) return fail(given);
  const std::string tag = util::to_lower(*given);
  const GameEntity& e = server.level.entities[*n];
  // Tested before the lookup so that an entity without a model gets its own message, not the one
  // about a missing tag.
  if (mover::model_tags(server, e.model) == nullptr) {
    return std::unexpected(fmt::format("entity has no model defined (classname '{}')", e.classname));
  }
  const auto world = mover::tag_world_transform(server, *n, tag);
  if (!world) {
    return std::unexpected(
        fmt::format("tag '{}' does not exist in model '{}' (or any attached submodels)", tag, e.model));
  }
  return *world;
}

// Marks the entities that istouching may pass only as the target, never as the box. The two
// classnames count whatever the shape tag holds.
bool is_shape_entity(const GameEntity& e) {
  return e.shape.tag == 1 || e.classname == "trigger_radius" || e.classname == "trigger_disk";
}

// Argument 0 is the animation, followed by an optional start and end as fractions of its length.
// want_angle picks the turn about the vertical axis in degrees; otherwise the result is the
// movement vector.
gsc::HostResult anim_delta(ScriptHostContext& host, const BuiltinCall& call, bool want_angle) {
  float start = 0.0f;
  float end = 1.0f;
  // A NaN fails both comparisons, so it is refused like a value outside 0 to 1.
  const auto in_range = [](float f) { return f >= 0.0f && f <= 1.0f; };
  // Two arguments give a start and keep the end at 1; one argument keeps the whole range. Any
  // other count, zero included, goes to the branch that needs an end time, so a call without
  // arguments fails there before the animation is looked at.
  if (call.args.size() == 2) {
    const auto s = param_float(call, 1);
    if (!s) return fail(s);
    if (!in_range(*s)) return std::unexpected(std::string("start time must be between 0 and 1"));
    start = *s;
  } else if (call.args.size() != 1) {
    // The end is read before the start: when both are bad, the script sees the error about the
    // end.
    const auto e = param_float(call, 2);
    if (!e) return fail(e);
    if (!in_range(*e)) return std::unexpected(std::string("end time must be between 0 and 1"));
    end = *e;
    const auto s = param_float(call, 1);
    if (!s) return fail(s);
    if (!in_range(*s)) return std::unexpected(std::string("start time must be between 0 and 1"));
    start = *s;
  }
  if (call.args.empty() || call.args[0].kind() != gsc::ValueKind::Animation) {
    const std::string_view type = call.args.empty() ? "undefined" : value_type_name(call.args[0]);
    return std::unexpected(fmt::format("type {} is not an anim", type));
  }
  const std::string_view name = call.args[0].text().view();
  const content::ContentRegistry* registry = mover::registry_of(host.server);
  // Being found in either place counts as loaded. The null test has to come first, as the lookups
  // dereference the registry.
  const bool known = registry != nullptr && (content::find_slot6_asset(*registry, name) ||
                                             content::find_anim_delta(*registry, name));
  if (!known) return std::unexpected(fmt::format("animation '{}' is not loaded", name));
  Vec3 move{};
  // The z and w parts of no turn at all. An animation that is known but has no delta keeps this
  // and the zero move, and so yields 0 instead of an error.
  std::array<float, 2> turn{0.0f, 1.0f};
  if (const auto delta = content::find_anim_delta(*registry, name)) {
    const sim::delta::RelativeDelta d = sim::delta::relative_delta(*delta, start, end);
    move = {d.move[0], d.move[1], d.rise};
    turn = d.turn;
  }
  if (!want_angle) return vector(move);
  const float z = turn[0];
  const float w = turn[1];
  const float n = z * z + w * w;
  // A pair of zero length has no direction, and the next step would divide by zero.
  if (n == 0.0f) return gsc::Value::make_float(0.0f);
  // Dividing by n makes the angle independent of the pair's length. With z = w = 1, n is 2 and
  // this is atan2(1, 0), a quarter turn, which the next line turns into 90 degrees.
  const auto radians = static_cast<float>(std::atan2(2.0f * z * w / n, 1.0f - 2.0f * z * z / n));
  return gsc::Value::make_float(radians * 57.29578f);
}

}  // namespace

gsc::HostResult gettagorigin(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto t = tag_transform(host.server, self, kind, call);
  if (!t) return fail(t);
  return vector(t->origin);
}

gsc::HostResult gettagangles(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto t = tag_transform(host.server, self, kind, call);
  if (!t) return fail(t);
  return vector(sim::orient::relative_angles(t->axes));
}

// Tests the box of one entity against the other entity as target, and gives 1 or 0. At most one of
// the two may be a shape entity.
gsc::HostResult istouching(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  const Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto other = param_entity(call, 0);
  if (!other) return fail(other);
  // The kind is tested first because the number is an index into the level's entities only for
  // kind 0; live then keeps that index in range for the reads below.
  if (other->kind != 0 || !live(server, other->number)) return std::unexpected(std::string("not an entity"));
  const GameEntity& e = server.level.entities[*n];
  const GameEntity& o = server.level.entities[other->number];
  std::uint16_t box_entity = *n;
  std::uint16_t target = other->number;
  // When self is the shape, the roles swap, so a trigger asked about a crate gives the same answer
  // as the crate asked about the trigger.
  if (is_shape_entity(e)) {
    if (is_shape_entity(o)) return std::unexpected(std::string("istouching cannot be called on 2 brush/cylinder entities"));
    box_entity = other->number;
    target = *n;
  }
  const GameEntity& b = server.level.entities[box_entity];
  // The box is origin plus mins and maxs; the entity's angles play no part.
  Vec3 mn{b.origin[0] + b.mins[0], b.origin[1] + b.mins[1], b.origin[2] + b.mins[2]};
  Vec3 mx{b.origin[0] + b.maxs[0], b.origin[1] + b.maxs[1], b.origin[2] + b.maxs[2]};
  // A box wider than it is tall is tested as tall as it is wide.
  const float extent = std::max(mx[0] - mn[0], mx[1] - mn[1]);
  const float height = mx[2] - mn[2];
  if (extent > height) {
    // Half goes to each end so that the centre stays put. A box 10 wide reaching from z 102 to 106
    // grows by 3 each way, to 99 and 109. Boxes already tall enough are left as they are.
    const float grow = (extent - height) * 0.5f;
    mn[2] -= grow;
    mx[2] += grow;
  }
  return gsc::Value::make_int(trigger::touches_box(server, mn, mx, target) ? 1 : 0);
}

// The point is turned by the entity's angles and then moved by its origin. For an entity at (100,
// 200, 300) with yaw 90, (10, 0, 0) becomes (100, 210, 300).
gsc::HostResult localtoworldcoords(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                   const BuiltinCall& call) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  const auto p = param_vector(call, 0);
  if (!p) return fail(p);
  const GameEntity& e = host.server.level.entities[*n];
  return vector(sim::orient::transform_point({p->x, p->y, p->z}, sim::orient::from_angles(e.angles, e.origin)));
}

gsc::HostResult physicslaunch(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = mover_self(server, self, kind);
  if (!n) return fail(n);
  PhysicsLaunch launch;
  // Point and force are read only when exactly two arguments are given; with any other count the
  // launch keeps its default values.
  if (call.args.size() == 2) {
    const auto point = param_vector(call, 0);
    if (!point) return fail(point);
    const auto force = param_vector(call, 1);
    if (!force) return fail(force);
    launch = {{point->x, point->y, point->z}, {force->x, force->y, force->z}};
  }
  // Nothing is written until the arguments have parsed, so a failed call leaves the entity
  // unchanged. Linking comes last, after contents is cleared.
  GameEntity& e = server.level.entities[*n];
  e.physics_launch = launch;
  e.contents = 0;
  e.takes_damage = 0;
  if (server.game) game::link_entity(server.level, *server.game, *n);
  return gsc::Value();
}

gsc::HostResult placespawnpoint(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  link::place_spawn_point(host.server, *n);
  return gsc::Value();
}

// Entity numbers below the client count are players and report a share of their maximum, 50 of 100
// as 0.5. Other entities report their raw health, 40 as 40.0.
gsc::HostResult getnormalhealth(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall&) {
  const Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const std::int32_t h = server.level.entities[*n].health;
  if (*n >= server.level.clients.size()) return gsc::Value::make_float(static_cast<float>(h));
  // Returns early so that a player with no health and a maximum of 0 gives 0 and not NaN from 0 /
  // 0.
  if (h == 0) return gsc::Value::make_float(0.0f);
  return gsc::Value::make_float(static_cast<float>(h) / static_cast<float>(server.level.clients[*n].max_health));
}

gsc::HostResult setnormalhealth(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto v = param_float(call, 0);
  if (!v) return fail(v);
  // The cap applies to entities that are not players too: asking for 7 on a crate sets its health
  // to 1.
  float fraction = *v < 1.0f ? *v : 1.0f;  // a NaN gives 1
  if (*n < server.level.clients.size()) {
    // Rounds to the nearest whole number, and halves to the even one in the default rounding mode:
    // 0.125 of 100 is 12.5 and becomes 12.
    fraction = std::nearbyint(fraction * static_cast<float>(server.level.clients[*n].max_health));
  }
  const std::int32_t health = util::saturating_int(fraction);
  // Tested after rounding, so a small positive fraction can fail: 0.004 of 100 rounds to 0. The
  // old health then stays, and the script gets a printed message but no error.
  if (health < 1) {
    queue_print(server, "ERROR: Cannot setnormalhealth to 0 or below.\n");
  } else {
    server.level.entities[*n].health = health;
  }
  return gsc::Value();
}

gsc::HostResult getentbynum(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto n = param_int(call, 0);
  if (!n) return fail(n);
  // The range is tested before the cast to 16 bits, which would otherwise wrap 65536 to 0. A
  // number out of range or a free slot gives undefined, not an error.
  if (*n < 0 || *n > 1023 || !live(host.server, static_cast<std::uint16_t>(*n))) return gsc::Value();
  return game::entity_value(vm, static_cast<std::uint16_t>(*n));
}

// Takes the midpoint of the linked bounds, and falls back to the origin when there is no world or
// the entity has no linked bounds.
gsc::HostResult getbrushmodelcenter(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const Server& server = host.server;
  const auto e = param_entity(call, 0);
  if (!e || !live(server, e->number)) return std::unexpected(std::string("not an entity"));
  if (server.game && server.game->has_world()) {
    if (const auto bounds = server.game->linked_bounds(e->number)) {
      return vector({(bounds->absmin[0] + bounds->absmax[0]) * 0.5f, (bounds->absmin[1] + bounds->absmax[1]) * 0.5f,
                     (bounds->absmin[2] + bounds->absmax[2]) * 0.5f});
    }
  }
  return vector(server.level.entities[e->number].origin);
}

// The arguments go on in the order given, which matters because turns do not commute.
gsc::HostResult combineangles(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto a = param_vector(call, 0);
  if (!a) return fail(a);
  const auto b = param_vector(call, 1);
  if (!b) return fail(b);
  return vector(game::compose_angles({a->x, a->y, a->z}, Vec3{b->x, b->y, b->z}));
}

gsc::HostResult getmovedelta(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return anim_delta(host, call, false);
}

gsc::HostResult getangledelta(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return anim_delta(host, call, true);
}

}  // namespace server::script::entity
