/*
 * Builds the autoplay record from a collision map: spawn points are read from its entity text, the
 * graph is built from both, and the path search is made for that graph. Any step that fails
 * returns null, and only a refused build is logged.
 */
#include "client/netplay/autoplay/autoplay.h"

#include <vector>

#include "content/entity_string.h"
#include "logging/log.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";

}  // namespace

std::unique_ptr<AutoplayNav> build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap> collision,
                                                const platform::Clock& clock) {
  if (!collision) return nullptr;
  const std::optional<std::string_view> entities = content::map_entity_text(*collision);
  if (!entities) return nullptr;
  std::vector<sim::Vec3> spawns;
  for (const content::SpawnPoint& point : content::collect_spawn_points(*entities)) spawns.push_back(point.origin);

  // The map is given away here, so everything needed from it is read above.
  auto graph = nav::build(std::move(collision), spawns, clock);
  if (!graph) {
    // Maps can be downloaded: one too large for the grid is refused rather than allocated.
    logging::warn(kTarget, "autoplay navigation refused", {{"reason", graph.error().text()}});
    return nullptr;
  }
  logging::info(kTarget, "autoplay navigation generated",
                {{"nodes", graph->stats.node_count}, {"ms", graph->stats.build_ms}});
  auto nav = std::make_unique<AutoplayNav>();
  nav->graph = std::move(*graph);
  // Must follow the move, or the search would be made for an empty graph.
  nav->search = nav::new_search(nav->graph);
  return nav;
}

}  // namespace netplay
