// What the level builtins call in game parts that are not held by the script host: turret set-up and
// helicopters. The host's state points at one implementation; without one the stand-ins below serve: a
// turret gets its record and no arcs, and no helicopter can be spawned.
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

// What spawnhelicopter hands the game, read from its arguments in order.
struct HelicopterRequest {
  std::uint16_t owner = 0;
  Vec3 origin{};
  Vec3 angles{};
  std::string vehicle_info;
  std::string model;
};

class LevelHooks {
 public:
  virtual ~LevelHooks() = default;
  // Sets up a spawned entity as a turret from its spawn variables (spawn_turret); the error leaves the
  // entity to the caller.
  virtual std::optional<std::string> spawn_turret(Server& server, std::uint16_t entity, const game::SpawnPairs& vars);
  // The new helicopter's entity number, or the error text (game::spawn_helicopter).
  virtual std::expected<std::uint16_t, std::string> spawn_helicopter(Server& server, gsc::Vm& vm,
                                                                     const HelicopterRequest& request);
};

// The state's hooks, or the stand-ins.
LevelHooks& level_hooks(ScriptState& state);

inline constexpr std::string_view kNoHelicopters = "spawnhelicopter: helicopters are not available in this game";

}  // namespace server::script
