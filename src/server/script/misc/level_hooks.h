// What the level builtins call in game parts that are not held by the script host: turret set-up, which asks
// the use triggers for its hint slots. The host's state points at the game's implementation; without one the
// turret is set up with no triggers behind it (every hint takes slot 0).
//
//   state.level_hooks = &game_level_hooks;
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gsc/value.h"
#include "gsc/vm.h"
#include "server/core/entity_string.h"
#include "server/core/game.h"
#include "server/game/trigger_calls.h"

namespace server {
struct Server;
}

namespace server::script {

struct ScriptState;

class LevelHooks {
 public:
  virtual ~LevelHooks() = default;
  // Sets up a spawned entity as a turret from its spawn variables (spawn_turret); the error leaves the
  // entity to the caller.
  virtual std::optional<std::string> spawn_turret(Server& server, std::uint16_t entity, const game::SpawnPairs& vars);

 protected:
  virtual game::TriggerCalls& triggers() { return game::no_trigger_calls(); }
};

// The state's hooks, or the stand-ins.
LevelHooks& level_hooks(ScriptState& state);

}  // namespace server::script
