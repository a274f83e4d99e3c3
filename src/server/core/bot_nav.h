// The bots' navigation graph of the running map: made on the first bot added to a map from the map's
// collision geometry and spawn entities, reported on the console, recorded in the server's list of
// builds, and kept in the level until the next map start empties it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "server/bot/nav/graph.h"

namespace server {

struct Server;

namespace nav {

// The map's spawn points: entities whose classname (lower-cased) starts with "mp_" and contains "spawn"
// or is "mp_global_intermission", with an origin of three finite numbers; in entity order. A text that
// does not parse gives none.
std::vector<SpawnPoint> collect_spawn_points(std::string_view entity_string);

}  // namespace nav

namespace netsv {

// The level's graph, built first when there is none yet; none when no collision map with an entity string
// is loaded, or the build refused the map (logged).
std::shared_ptr<const nav::NavGraph> ensure_bot_nav(Server& server);

}  // namespace netsv
}  // namespace server
