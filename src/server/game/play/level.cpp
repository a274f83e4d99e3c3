/*
 * Spawns the map's entities with the trigger calls plugged in, and passes turret release and map
 * weapon setup on to the bound server.
 */
#include "server/game/turret.h"
#include "server/game/items/items.h"
#include "server/game/play/play.h"
#include "server/game/spawn/spawn.h"

namespace server::play {

std::optional<std::string> PlayRules::spawn_entities(Server& server, const game::SpawnVars& entities) {
  // Without a VM nothing is spawned, and the result is the same nullopt as for success.
  if (!server.vm) return std::nullopt;
  game::SpawnCalls calls{.triggers = *triggers};
  return game::spawn_entities(server, *server.vm, calls, entities);
}

void PlayRules::release_turret_user(std::uint16_t number) {
  if (host_) game::turret_dismount(host_->server, number, true);
}

void PlayRules::setup_item(std::uint16_t number) {
  if (host_) items::setup_map_weapon(host_->server, number);
}

}  // namespace server::play
