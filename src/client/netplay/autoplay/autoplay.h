// What the client needs to play by itself (`--autoplay`) on a map: the navigation graph the server's bots
// use, built here from the client's own copy of the map and its spawn points, a path-search scratch sized
// for it, and the path follower's state with its tuning. Made when a map's client game state is created or
// rebuilt, before the state reaches the frame loop; the record lives as long as the game state, in its own
// heap allocation behind the game state's graph seam.
//
//   if (auto nav = netplay::build_autoplay_nav(netplay.collision, clock)) netplay.autoplay->graph = std::move(nav);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "assets/zone/clipmap.h"
#include "client/netplay/netplay.h"
#include "platform/clock.h"
#include "nav/graph.h"
#include "nav/search.h"

namespace netplay {

struct AutoplayNav final : NavGraph {
  nav::NavGraph graph;
  nav::NavSearch search;
  std::vector<std::uint32_t> path;  // node indices; empty until the first search
  // The cursor (index), arrival radius 20, stuck limit 45, best distance +inf and stall count 0; reset
  // with each new path.
  nav::PathFollow follow;
  // Seconds of the game state's clock: the next replanning, and the end of a wait.
  float replan_time = 0.0f;
  float hold_time = 0.0f;
};

// None when the map carries no entity text, or the navigation build refuses the map (logged once as a
// warning with the build's reason); a built graph is logged at info with its node count and build time.
std::unique_ptr<AutoplayNav> build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap> collision,
                                                const platform::Clock& clock = platform::system_clock());

}  // namespace netplay
