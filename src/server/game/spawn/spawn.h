// Map entity spawning. At map start the parsed entity string is handed to spawn_entities: the first entity
// must be the worldspawn and gives the world settings (config strings 3, 10, 18, 821 and 822, g_gravity,
// the north yaw) and the world entity in slot 1022; every further entity becomes one game entity with its
// fields, model, trigger shape, turret or trigger set-up and script fields. dyn_ entities, script_structs
// and lights take no entity number; an entity without a classname is only warned about.
//
//   game::SpawnCalls calls{.triggers = triggers, .use_collision_map = [&](auto map) { world.reset(map); }};
//   if (auto error = game::spawn_entities(server, vm, calls, entities)) return error;  // reported by map start
//
// Belongs to the game rules (src/server/game/): above the entity side and the missiles, below the play loop, through
// which map start spawns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assets/zone/clipmap.h"
#include "gsc/vm.h"
#include "server/core/entity_string.h"
#include "server/game/trigger_calls.h"
#include "server/core/server.h"

namespace server::game {

inline constexpr std::uint16_t kMessageConfigString = 3;
inline constexpr std::uint16_t kMotdConfigString = 10;
inline constexpr std::uint16_t kGametypeConfigString = 18;
inline constexpr std::uint16_t kAmbientConfigString = 821;
inline constexpr std::uint16_t kNorthYawConfigString = 822;
inline constexpr std::uint16_t kWorldSlots = 1023;

struct SpawnCalls {
  TriggerCalls& triggers;
  // Builds the collision world of the map from its clip map (the map's zone first, then the common zones);
  // not called when neither has one.
  std::function<void(std::shared_ptr<const assets::zone::Clipmap>)> use_collision_map = {};
};

// The error ends the spawning and is the map start's to report; what was spawned stays.
std::optional<std::string> spawn_entities(Server& server, gsc::Vm& vm, SpawnCalls& calls, const SpawnVars& entities);

}  // namespace server::game
