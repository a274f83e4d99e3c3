/*
 * Sets up turrets with whatever triggers the hook object supplies, and falls back to one shared
 * default object, created on first use, when the state has no hooks.
 */
#include "server/script/misc/level_hooks.h"

#include "server/game/turret.h"
#include "server/script/host.h"

namespace server::script {

std::optional<std::string> LevelHooks::spawn_turret(Server& server, std::uint16_t entity,
                                                    const game::SpawnPairs& vars) {
  return game::spawn_turret(server, triggers(), entity, vars);
}

LevelHooks& level_hooks(ScriptState& state) {
  static LevelHooks stand_ins;
  return state.level_hooks ? *state.level_hooks : stand_ins;
}

}  // namespace server::script
