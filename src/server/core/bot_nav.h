// The bots' navigation graph of the running map: made on the first bot added to a map from the map's
// collision geometry and spawn points (content::collect_spawn_points), reported on the console, recorded
// in the server's list of builds, and kept in the level until the next map start empties it.
#pragma once

#include <memory>

#include "nav/graph.h"

namespace server {

struct Server;

namespace netsv {

// The level's graph, built first when there is none yet; none when no collision map with an entity string
// is loaded, or the build refused the map (logged once: the map is not tried again until the next start).
std::shared_ptr<const nav::NavGraph> ensure_bot_nav(Server& server);

}  // namespace netsv
}  // namespace server
