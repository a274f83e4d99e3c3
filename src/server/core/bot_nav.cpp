#include "server/core/bot_nav.h"

#include <cmath>
#include <cstdlib>

#include "logging/log.h"
#include "server/core/entity_string.h"
#include "server/core/server.h"
#include "util/ascii.h"

namespace server {
namespace nav {
namespace {

bool is_spawn_class(std::string_view lowered) {
  return lowered.starts_with("mp_") && (lowered.find("spawn") != std::string_view::npos || lowered == "mp_global_intermission");
}

// Three whitespace-separated finite floats and nothing else.
std::optional<Vec3> parse_origin(std::string_view text) {
  const std::string owned(text);
  const char* at = owned.c_str();
  Vec3 v{};
  for (float& f : v) {
    char* end = nullptr;
    f = std::strtof(at, &end);
    if (end == at || !std::isfinite(f)) return std::nullopt;
    at = end;
  }
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
  if (*at != '\0') return std::nullopt;
  return v;
}

}  // namespace

std::vector<SpawnPoint> collect_spawn_points(std::string_view entity_string) {
  std::vector<SpawnPoint> points;
  const auto entities = game::parse_entity_string(entity_string);
  if (!entities) return points;
  for (const game::SpawnPairs& pairs : *entities) {
    const auto classname = game::spawn_var(pairs, "classname");
    const auto origin_text = game::spawn_var(pairs, "origin");
    if (!classname || !origin_text) continue;
    std::string lowered = util::to_lower(*classname);
    if (!is_spawn_class(lowered)) continue;
    const std::optional<Vec3> origin = parse_origin(*origin_text);
    if (!origin) continue;
    points.push_back({std::move(lowered), *origin});
  }
  return points;
}

}  // namespace nav

namespace netsv {

std::shared_ptr<const nav::NavGraph> ensure_bot_nav(Server& server) {
  if (server.level.nav_graph) return server.level.nav_graph;
  std::shared_ptr<const assets::zone::Clipmap> clip_map = server.content ? server.content->clip_map(server) : nullptr;
  if (!clip_map || !clip_map->map_ents) return nullptr;
  const std::vector<nav::SpawnPoint> points = nav::collect_spawn_points(entity_text(*clip_map));
  server.spawn_positions.clear();
  for (const nav::SpawnPoint& p : points) server.spawn_positions.push_back(p.origin);
  auto graph = nav::build(std::move(clip_map), server.spawn_positions, *server.clock);
  if (!graph) {
    logging::warn("server::nav", "navigation refused", {{"reason", graph.error().text()}});
    return nullptr;
  }
  print(server, nav::report_line(graph->stats));
  server.nav_builds.push_back({server.map_name, graph->stats.build_ms, graph->stats.node_count});
  server.level.nav_graph = std::make_shared<const nav::NavGraph>(std::move(*graph));
  return server.level.nav_graph;
}

}  // namespace netsv
}  // namespace server
