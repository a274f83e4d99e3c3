#include "server/script/misc/level_hooks.h"

#include "server/script/host.h"

namespace server::script {

std::optional<std::string> LevelHooks::spawn_turret(Server& server, std::uint16_t entity, const game::SpawnPairs&) {
  // The record alone, so that the turret limit counts it; arcs and weapons come with the turret code.
  if (entity < server.level.entities.size()) server.level.entities[entity].is_turret = true;
  return std::nullopt;
}

LevelHooks& level_hooks(ScriptState& state) {
  static LevelHooks stand_ins;
  return state.level_hooks ? *state.level_hooks : stand_ins;
}

}  // namespace server::script
