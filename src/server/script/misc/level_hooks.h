// What the level builtins call in game parts that are not held by the script host: turret set-up. The
// host's state points at one implementation; without one the stand-in below serves: a turret gets its
// record and no arcs.
//
//   state.level_hooks = &game_level_hooks;   // the game's own, once it has them
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gsc/value.h"
#include "gsc/vm.h"
#include "server/entity_string.h"
#include "server/game.h"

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
};

// The state's hooks, or the stand-ins.
LevelHooks& level_hooks(ScriptState& state);

}  // namespace server::script
