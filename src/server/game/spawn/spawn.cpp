/*
 * Turns the parsed entity pairs of a map into the world settings and game entities. The worldspawn
 * goes first, then each entry passes through class filter, key loop, slot allocation, model and
 * shape, turret or trigger set-up and finally its script fields. Errors travel up as strings and
 * end the run at once, while an unknown cursor hint or a missing classname is only logged. Nothing
 * is rolled back, so entities spawned before an error stay in the level.
 */
#include "server/game/spawn/spawn.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/cvar.h"
#include "server/game/missile/missile.h"
#include "server/game/turret.h"
#include "server/core/ui.h"
#include "util/ascii.h"

namespace server::game {
namespace {

constexpr std::string_view kTarget = "server::game";

Vec3 parse_vector(std::string_view text) {
  const gsc::Vec3 v = spawn_var_value(SpawnFieldType::Vector, text).as_vector();
  return {v.x, v.y, v.z};
}

// The exact name is tested before the prefixes, and a class that matches none of them, such as
// script_model or misc_turret, becomes a general entity.
EntityKind kind_of(std::string_view classname) {
  if (classname == "script_brushmodel") return EntityKind::ScriptBrushModel;
  if (classname.starts_with("trigger_")) return EntityKind::Trigger;
  if (classname.starts_with("weapon_")) return EntityKind::Item;
  return EntityKind::General;
}

bool takes_no_number(std::string_view classname) {
  return classname.starts_with("dyn_") || classname == "script_struct" || classname == "light";
}

// The key loop: every pair in order, its key lowered, so a key given twice is applied twice.
void apply_keys(GameEntity& entity, const SpawnPairs& pairs) {
  for (const auto& [key, value] : pairs) {
    const std::string k = util::to_lower(key);
    if (k == "origin") {
      entity.origin = parse_vector(value);
    } else if (k == "angles") {
      entity.angles = parse_vector(value);
    } else if (k == "model") {
      entity.model = value;
    } else if (k == "target") {
      entity.target = value;
    } else if (k == "targetname") {
      entity.targetname = value;
    } else if (k == "spawnflags") {
      // Numbers are read as far as they go, so "9x" gives 9.
      entity.spawnflags = cvar::parse_int(value);
    } else if (k == "health") {
      entity.health = cvar::parse_int(value);
    } else if (k == "count") {
      entity.count = cvar::parse_int(value);
    } else if (k == "dmg") {
      entity.damage = cvar::parse_int(value);
    }
  }
}

// Every setting is written even when its key is missing, so nothing of the map before remains. A
// g_gravity of 300 left from earlier goes back to 800 if this worldspawn has no gravity key.
std::optional<std::string> spawn_worldspawn(Server& server, SpawnCalls& calls, const SpawnPairs& world) {
  const auto classname = spawn_var(world, "classname");
  if (!classname || !util::iequals(*classname, "worldspawn")) {
    return std::string("spawn_worldspawn: The first entity isn't worldspawn");
  }
  const auto ambient = spawn_var(world, "ambienttrack");
  netsv::set_config_string(server, kAmbientConfigString,
                           ambient && !ambient->empty() ? fmt::format("n\\{}", *ambient) : std::string());
  netsv::set_config_string(server, kMessageConfigString, spawn_var(world, "message").value_or(""));
  netsv::set_config_string(server, kMotdConfigString, cvar::get_string(server.cvars, "g_motd"));
  cvar::set(server.cvars, "g_gravity", spawn_var(world, "gravity").value_or("800"));
  const auto north = spawn_var(world, "northyaw");
  netsv::set_config_string(server, kNorthYawConfigString, north && !north->empty() ? *north : "0");
  server.level.north_yaw = north ? cvar::parse_float(*north) : 0.0f;
  netsv::set_config_string(server, kGametypeConfigString, util::to_lower(cvar::get_string(server.cvars, "g_gametype")));

  if (server.content && calls.use_collision_map) {
    if (auto map = server.content->clip_map(server)) calls.use_collision_map(std::move(map));
  }

  GameEntity entity = new_entity(EntityKind::World, "worldspawn");
  if (const auto flags = spawn_var(world, "spawnflags")) entity.spawnflags = cvar::parse_int(*flags);
  auto& entities = server.level.entities;
  // The list only grows here. It must reach 1023 slots before the world entity is stored in slot
  // 1022.
  if (entities.size() < kWorldSlots) entities.resize(kWorldSlots);
  entities[kWorldEntity] = std::move(entity);
  return std::nullopt;
}

// A disk needs only a radius and always gets height 0, while other classes need both keys. With a
// radius of 48 and no height, a trigger_disk has a shape and a trigger_radius has none.
TriggerShape trigger_shape(std::string_view classname, const SpawnPairs& pairs) {
  const auto radius = spawn_var(pairs, "radius");
  const auto height = spawn_var(pairs, "height");
  TriggerShape shape;
  if (classname == "trigger_disk") {
    shape.present = radius.has_value();
  } else {
    shape.present = radius.has_value() && height.has_value();
  }
  if (shape.present) {
    shape.radius = cvar::parse_float(*radius);
    shape.height = classname == "trigger_disk" || !height ? 0.0f : cvar::parse_float(*height);
  }
  return shape;
}

// A hint string that gets no index is an error and ends the spawning. A cursor hint that isn't
// known leaves the entity's value as it was.
std::optional<std::string> set_up_use_trigger(Server& server, SpawnCalls& calls, std::uint16_t number,
                                              const SpawnPairs& pairs) {
  GameEntity& entity = server.level.entities[number];
  if (const auto hint = spawn_var(pairs, "cursorhint")) {
    if (const auto value = calls.triggers.parse_cursor_hint(*hint)) {
      entity.cursor_hint = *value;
    } else {
      static logging::dedup::DedupSite site;
      logging::warn(site, *hint, kTarget, "unknown cursor hint", {{"hint", *hint}, {"entity", number}});
    }
  }
  if (const auto text = spawn_var(pairs, "hintstring")) {
    const auto index = calls.triggers.hintstring_index(server, *text);
    if (!index) return index.error();
    entity.hint_string = *index;
  }
  return std::nullopt;
}

// Stores every pair, including those the key loop has already applied, so scripts can read them
// all. The key is lowered before its type is looked up: "Radius" "48" becomes a float where the
// field types list radius as one.
void store_script_fields(Server& server, gsc::Vm& vm, std::uint16_t number, const SpawnPairs& pairs) {
  gsc::Value object = entity_value(vm, number);
  for (const auto& [key, text] : pairs) {
    const std::string k = util::to_lower(key);
    gsc::value::set_field(object.object(), k, spawn_var_value(field_type(server.field_types, k), text));
  }
}

}  // namespace

std::optional<std::string> spawn_entities(Server& server, gsc::Vm& vm, SpawnCalls& calls, const SpawnVars& entities) {
  if (entities.empty()) return std::string("SpawnEntities: no entities");
  // The world comes before all else, so a list with a wrong first entity spawns nothing.
  if (auto error = spawn_worldspawn(server, calls, entities.front())) return error;

  for (std::size_t i = 1; i < entities.size(); ++i) {
    const SpawnPairs& pairs = entities[i];
    const auto classname = spawn_var(pairs, "classname");
    if (!classname) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "classname", kTarget, "map entity without a classname", {{"index", i}});
      server.level.queued_prints.emplace_back("call_spawn: NULL classname\n");
      continue;
    }
    const std::string name(*classname);
    // Left before a slot is taken, so these classes use up no entity number.
    if (takes_no_number(name)) continue;
    GameEntity entity = new_entity(kind_of(name), name);
    apply_keys(entity, pairs);
    const auto spawned = spawn_entity(server.level, std::move(entity));
    if (!spawned) return spawned.error();
    const std::uint16_t number = *spawned;
    // The local entity has been moved from, so the model is read from the slot in the level.
    register_model(server, server.level.entities[number].model);
    if (server.game) set_brush_model(server.level, *server.game, number, trigger_shape(name, pairs));

    if (name == "misc_turret" || name == "misc_mg42") {
      if (auto error = spawn_turret(server, calls.triggers, number, pairs)) return error;
    }
    if (name.starts_with("trigger_")) {
      const auto wait = spawn_var(pairs, "wait");
      const auto accumulate = spawn_var(pairs, "accumulate");
      const auto threshold = spawn_var(pairs, "threshold");
      // Whether wait was given is passed on its own, because a missing wait and a wait of 0 both
      // arrive as 0.
      calls.triggers.init_spawned_trigger(server, number, wait.has_value(), wait ? cvar::parse_float(*wait) : 0.0f,
                                          accumulate ? cvar::parse_int(*accumulate) : 0,
                                          threshold ? cvar::parse_int(*threshold) : 0);
    }
    // The prefix takes in trigger_use_touch too. Both have already been through the common trigger
    // set-up above, since their names also begin with trigger_.
    if (name.starts_with("trigger_use")) {
      if (auto error = set_up_use_trigger(server, calls, number, pairs)) return error;
    }
    // Comes last, so an entity whose turret or trigger set-up failed gets no script fields.
    store_script_fields(server, vm, number, pairs);
  }
  return std::nullopt;
}

}  // namespace server::game
