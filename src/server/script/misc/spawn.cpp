// Entity spawning and lookup builtins: scripts create entities at run time (general entities, radius
// triggers, items, planes, turrets, helicopters, test clients) and find the map's entities by key.
// spawn_entity and the notifies may grow the entity and object arrays, so every step after one finds
// its slot again by number.
#include <cmath>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/connect.h"
#include "server/script/host.h"
#include "server/script/misc/level_hooks.h"
#include "server/script/misc/misc.h"
#include "server/game/vehicle/vehicle.h"
#include "util/ascii.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

// spawn, spawnplane and spawnturret read their arguments, build a GameEntity by value and hand it
// to place, which stores it and returns its number; that number, not a reference, is what later
// steps work with. A turret can still fail after it was placed, and is then freed again. Lookups
// by key go through find_entities_by_key, whose list getent narrows to one entity and getentarray
// turns into a script array. Helicopters and test clients are created by game and client code, and
// the builtins here prepare the input and pass on the outcome. Failures travel back as error text
// in the result.
constexpr std::size_t kMaxTurrets = 32;

struct SpawnableRow {
  std::string_view classname;
  EntityKind kind;
};

// Names must match exactly, case included. A classname that is not listed here, such as
// script_brushmodel, is refused unless it starts with weapon_.
constexpr SpawnableRow kSpawnable[] = {
    {"script_model", EntityKind::General},
    {"script_origin", EntityKind::General},
    {"info_notnull", EntityKind::General},
    {"info_notnull_big", EntityKind::General},
    {"trigger_radius", EntityKind::Trigger},
};

std::optional<EntityKind> spawnable_kind(std::string_view classname) {
  for (const SpawnableRow& row : kSpawnable) {
    if (row.classname == classname) return row.kind;
  }
  // The prefix alone decides, so weapon_m16_mp becomes an item without any check here that such a
  // weapon exists.
  if (classname.starts_with("weapon_")) return EntityKind::Item;
  return std::nullopt;
}

// A size that is negative or not finite spans nothing.
float bound_extent(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

Vec3 to_vec3(const gsc::Vec3& v) { return {v.x, v.y, v.z}; }

// The new entity numbered and given its shape, or spawn_entity's error.
std::expected<std::uint16_t, std::string> place(Server& server, GameEntity entity, const TriggerShape& shape = {}) {
  // The entity is moved away here; from now on it can be reached just through its number.
  const auto number = game::spawn_entity(server.level, std::move(entity));
  if (!number) return number;
  // Without server.game the shape is skipped and the placement still counts as a success.
  if (server.game) game::set_brush_model(server.level, *server.game, *number, shape);
  return number;
}

// The tests run in this order because the slot is indexed only once entity_in_use has accepted the
// number. A reference whose kind is not 0 is turned down before its number is taken for an entity
// slot.
bool is_live_player(const Server& server, const EntityRef& ref) {
  return ref.kind == 0 && game::entity_in_use(server, ref.number) &&
         server.level.entities[ref.number].kind == EntityKind::Player && game::is_client_number(server, ref.number);
}

// The level's slot and the script object share a number but are released separately, and the slot
// only when server.game is set.
void free_spawned(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t number) {
  if (host.server.game) game::free_entity(host.server.level, *host.server.game, number);
  gsc::vm::free_entity_object(vm, number);
}

// The entities get the integer keys 0, 1, 2 and so on, in the order of numbers.
Value entity_array(gsc::Vm& vm, std::span<const std::uint16_t> numbers) {
  Value result = gsc::value::new_array();
  gsc::ScriptArray& array = gsc::value::make_unique_array(result);
  std::int32_t key = 0;
  for (const std::uint16_t number : numbers) {
    Value entity = game::entity_value(vm, number);
    // Storing in sequence is tried first, with array_set as the fallback. The fallback moves the
    // same value in, so it relies on a refused store leaving entity untouched.
    if (gsc::value::array_set_in_sequence(array, key, entity) == gsc::value::SequenceStore::Refused) {
      gsc::value::array_set(array, gsc::ArrayKey::from_int(key), std::move(entity));
    }
    ++key;
  }
  return result;
}

}  // namespace

// Values are compared with their case. An unset targetname or target matches nothing, not even an
// empty value, and an unknown key matches no entity.
bool entity_key_matches(const GameEntity& entity, std::string_view key, std::string_view value) {
  if (key == "classname") return entity.classname == value;
  if (key == "targetname") return entity.targetname && *entity.targetname == value;
  if (key == "target") return entity.target && *entity.target == value;
  return false;
}

// The value is argument 0 and the key argument 1. Matches are returned in ascending slot order.
Param<std::vector<std::uint16_t>> find_entities_by_key(const Server& server, const BuiltinCall& call) {
  const auto value = param_string(call, 0);
  if (!value) return fail(value);
  const auto key_text = param_string(call, 1);
  if (!key_text) return fail(key_text);
  std::vector<std::uint16_t> numbers;
  std::string_view key;
  for (const std::string_view known : {"targetname", "classname", "target"}) {
    // Keys match in any case, and key then points at the lower-case literal, the only spelling
    // entity_key_matches knows. "TARGETNAME" therefore works, while a value of "Foo" does not find
    // "foo".
    if (util::iequals(*key_text, known)) key = known;
  }
  // An unknown key such as "model" is no error; it finds nothing.
  if (key.empty()) return numbers;
  const auto& entities = server.level.entities;
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const GameEntity& entity = entities[n];
    // The world is skipped, so a search for the classname "worldspawn" comes back empty.
    if (!entity.in_use() || entity.kind == EntityKind::World) continue;
    if (entity_key_matches(entity, key, *value)) numbers.push_back(static_cast<std::uint16_t>(n));
  }
  return numbers;
}

namespace misc {

HostResult spawn(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto classname = param_string(call, 0);
  if (!classname) return fail(classname);
  const auto origin = param_vector(call, 1);
  if (!origin) return fail(origin);
  std::int32_t spawnflags = 0;
  if (call.args.size() >= 3) {
    const auto flags = param_int(call, 2);
    if (!flags) return fail(flags);
    spawnflags = *flags;
  }
  // The classname is judged after the origin and flags are read, so a wrong type there is reported
  // before an unknown classname.
  const auto kind = spawnable_kind(*classname);
  if (!kind) return std::unexpected(fmt::format("{} cannot be spawned dynamically", *classname));
  // The size is read before anything exists, so a bad argument leaves no entity behind.
  const bool is_radius = *classname == "trigger_radius";
  std::optional<float> radius;
  std::optional<float> height;
  // For other classnames, arguments after the flags are neither read nor checked.
  if (is_radius && call.args.size() > 3) {
    const auto r = param_float(call, 3);
    if (!r) return fail(r);
    radius = *r;
  }
  if (is_radius && call.args.size() > 4) {
    const auto h = param_float(call, 4);
    if (!h) return fail(h);
    height = *h;
  }

  GameEntity entity = game::new_entity(*kind, *classname);
  entity.origin = to_vec3(*origin);
  entity.spawnflags = spawnflags;
  TriggerShape shape;
  // The trigger gets a shape only when both sizes were given; a radius of 32 alone leaves the
  // default one. Sizes of -5 and infinity both become 0.
  if (radius && height) shape = {true, bound_extent(*radius), bound_extent(*height)};
  const auto number = place(host.server, std::move(entity), shape);
  if (!number) return std::unexpected(number.error());

  gsc::ObjectHandle object = gsc::vm::entity_object(vm, *number, 0);
  // The script fields keep the numbers as passed: a radius of -5 reads back as -5 although the
  // shape uses 0.
  if (radius) gsc::value::set_field(*object, "radius", Value::make_float(*radius));
  if (height) gsc::value::set_field(*object, "height", Value::make_float(*height));
  return Value::make_object(std::move(object));
}

HostResult getent(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto numbers = find_entities_by_key(host.server, call);
  if (!numbers) return fail(numbers);
  // No match yields undefined, which a script can test for, while several matches are an error.
  if (numbers->empty()) return Value();
  if (numbers->size() > 1) return std::unexpected(std::string("getent used with more than one entity"));
  return game::entity_value(vm, numbers->front());
}

HostResult getentarray(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  // Without arguments every slot in use is listed, the world and the players included. A single
  // argument is an error, since the key is then missing.
  if (call.args.empty()) {
    std::vector<std::uint16_t> numbers;
    const auto& entities = host.server.level.entities;
    for (std::size_t n = 0; n < entities.size(); ++n) {
      if (entities[n].in_use()) numbers.push_back(static_cast<std::uint16_t>(n));
    }
    return entity_array(vm, numbers);
  }
  const auto numbers = find_entities_by_key(host.server, call);
  if (!numbers) return fail(numbers);
  return entity_array(vm, *numbers);
}

HostResult spawnplane(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto owner = param_entity(call, 0);
  if (!owner) return fail(owner);
  // The owner is checked before the classname and origin are read, so its error comes first.
  if (!is_live_player(host.server, *owner)) return std::unexpected(std::string("Owner entity is not a player"));
  const auto classname = param_string(call, 1);
  if (!classname) return fail(classname);
  if (*classname != "script_model") return std::unexpected(std::string("spawnPlane only spawns a script_model"));
  const auto origin = param_vector(call, 2);
  if (!origin) return fail(origin);
  GameEntity entity = game::new_entity(EntityKind::General, "script_model");
  entity.origin = to_vec3(*origin);
  // The player is recorded in spawn_owner, and owner is not set here.
  entity.spawn_owner = owner->number;
  const auto number = place(host.server, std::move(entity));
  if (!number) return std::unexpected(number.error());
  return game::entity_value(vm, *number);
}

HostResult spawnturret(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto classname = param_string(call, 0);
  if (!classname) return fail(classname);
  const auto origin = param_vector(call, 1);
  if (!origin) return fail(origin);
  const auto weapon = param_string(call, 2);
  if (!weapon) return fail(weapon);
  const auto& entities = host.server.level.entities;
  // Turrets are counted afresh on each call, so freeing one makes room again. With 32 in use the
  // next is refused before anything is placed.
  const auto turrets = std::ranges::count_if(entities, [](const GameEntity& e) { return e.in_use() && e.is_turret; });
  if (static_cast<std::size_t>(turrets) >= kMaxTurrets) {
    return std::unexpected(std::string("spawn_turret: max number of turrets (32) exceeded"));
  }
  // Any classname is accepted here, as spawnable_kind is not asked.
  GameEntity entity = game::new_entity(EntityKind::General, *classname);
  entity.origin = to_vec3(*origin);
  const auto number = place(host.server, std::move(entity));
  if (!number) return std::unexpected(number.error());

  const std::string weapon_name(*weapon);
  const game::SpawnPairs vars = {{"weaponinfo", weapon_name}};
  // The hook works on an entity that already has a number, so an error from here on has to undo
  // the placement.
  std::optional<std::string> error = level_hooks(host.state).spawn_turret(host.server, *number, vars);
  // The hook's own error wins. The precache list matters only while precache_open is 0.
  if (!error && host.server.level.precache_open == 0) {
    if (!host.server.level.precached_items.find(weapon_name)) error = fmt::format("turret '{}' not precached", weapon_name);
  }
  if (error) {
    free_spawned(host, vm, *number);
    return std::unexpected(std::move(*error));
  }
  return game::entity_value(vm, *number);
}

HostResult spawnhelicopter(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto owner = param_entity(call, 0);
  if (!owner) return fail(owner);
  const auto origin = param_vector(call, 1);
  if (!origin) return fail(origin);
  const auto angles = param_vector(call, 2);
  if (!angles) return fail(angles);
  const auto info = param_string(call, 3);
  if (!info) return fail(info);
  const auto model = param_string(call, 4);
  if (!model) return fail(model);
  // The owner is handed on by number, and an error from spawn_helicopter becomes the script's
  // error.
  const auto number = game::spawn_helicopter(
      host.server, {.owner = owner->number, .origin = to_vec3(*origin), .angles = to_vec3(*angles), .vehicle = *info,
                    .model = *model});
  if (!number) return std::unexpected(number.error());
  return game::entity_value(vm, *number);
}

HostResult addtestclient(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall&) {
  Server& server = host.server;
  const std::string name = fmt::format("bot{}", server.bot_names);
  // The clamp keeps the cast to 16 bits below from wrapping: -1 becomes 0 and 70000 becomes 65535.
  const std::int32_t reserved = std::clamp(cvar::get_int(server.cvars, "sv_privateClients"), 0, 0xFFFF);
  game::GameContext ctx = game_context(host, vm);
  const client::ConnectResult joined =
      client::connect(ctx, true, name, static_cast<std::uint16_t>(reserved), std::nullopt);
  // With no slot taken the script gets undefined, and the name counter stays put, so the next
  // attempt uses the same name.
  if (!joined.taken) return Value();
  ++server.bot_names;
  // The client begins later, from this list, so the script receives the entity first and can wait
  // for its begin.
  host.state.clients_to_begin.push_back(joined.client);
  return game::entity_value(vm, joined.client);
}

}  // namespace misc
}  // namespace server::script
