/*
 * Builds the running map's navigation graph on demand and keeps it in the level, so later calls
 * return the same shared graph.
 */
#include "server/core/bot_nav.h"

#include "content/entity_string.h"
#include "logging/log.h"
#include "server/core/server.h"

namespace server {
namespace netsv {

std::shared_ptr<const nav::NavGraph> ensure_bot_nav(Server& server) {
  if (server.level.nav_graph) return server.level.nav_graph;
  // A map is built once: a refusal stands until the next map start, however many bots come.
  if (server.level.nav_refused) return nullptr;
  std::shared_ptr<const assets::zone::Clipmap> clip_map = server.content ? server.content->clip_map(server) : nullptr;
  // Does not set nav_refused, so a later call looks for the collision map again.
  if (!clip_map || !clip_map->map_ents) return nullptr;
  // Without readable entity text there are simply no spawn points, and the build still runs.
  const std::vector<content::SpawnPoint> points = content::collect_spawn_points(content::map_entity_text(*clip_map).value_or(std::string_view()));
  server.spawn_positions.clear();
  for (const content::SpawnPoint& p : points) server.spawn_positions.push_back(p.origin);
  auto graph = nav::build(std::move(clip_map), server.spawn_positions, *server.clock);
  if (!graph) {
    logging::warn("server::nav", "navigation refused", {{"reason", graph.error().text()}});
    server.level.nav_refused = true;
    return nullptr;
  }
  // The statistics are printed and recorded before the graph is moved into the level, as the move
  // may leave them unusable.
  print(server, nav::report_line(graph->stats));
  server.nav_builds.push_back({server.map_name, graph->stats.build_ms, graph->stats.node_count});
  server.level.nav_graph = std::make_shared<const nav::NavGraph>(std::move(*graph));
  return server.level.nav_graph;
}

}  // namespace netsv
}  // namespace server
