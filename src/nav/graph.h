// The navigation graph of one map: standing places on the ground (nodes) and the moves between them that a
// player can make (edges), found by probing the map's static collision geometry with box traces on a
// 32-unit grid, starting from the spawn points. A finished graph never changes; the bots of a map share
// it by reference. Every lookup structure is a flat offset/index list, so searches allocate nothing.
//
//   auto world = sim::world::new_world(clip_map);
//   auto graph = nav::build(*world, spawn_origins, clock);
//   if (!graph) logging::warn("server::nav", "navigation refused", {{"reason", graph.error().text()}});
//
// The moves are walks (steps among them), jumps, crouches, drops, ladders and mantles (probe.h); a small
// island is joined to the largest component by a finer 16-unit search. search.h holds the path queries over
// the graph. The server core builds a map's graph at its first bot add and the map start empties it
// (server/core/bot_nav.h); testkit/nav holds the test scenes, a small arena and a large-map generator.
//
// Belongs to the bots (src/server/bot/), at their foot: below the server core and bot think; it depends only on the
// shared modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "platform/clock.h"
#include "sim/cm/vec3.h"
#include "sim/world.h"

namespace nav {

using sim::Vec3;

// One byte per edge; 0 is a plain walk.
struct NavEdgeFlags {
  static constexpr std::uint8_t kCrouch = 1;  // only the 50-unit crouched box passes
  static constexpr std::uint8_t kDrop = 2;    // down more than 18 units, further than across
  static constexpr std::uint8_t kJump = 4;    // up 18 to 34 units where walking fails
  static constexpr std::uint8_t kMantle = 8;  // onto (or over) a mantle ledge
  static constexpr std::uint8_t kLadder = 16; // up a ladder to the floor at its top
};

struct NavStats {
  std::uint32_t node_count = 0;
  std::uint32_t edge_count = 0;
  std::uint32_t component_count = 0;
  std::uint32_t largest_component_size = 0;
  std::uint32_t spawns_placed = 0;
  std::uint32_t spawns_not_placed = 0;
  std::uint32_t trace_count = 0;
  float build_ms = 0.0f;
  std::uint32_t estimated_bytes = 0;
};

struct NavGraph {
  std::vector<Vec3> nodes;                     // the floor under the standing box
  std::vector<std::uint32_t> edge_offsets;     // node count + 1: node n's edges are [n], [n + 1]
  std::vector<std::uint32_t> edge_targets;     // grouped by source, in the order they were made
  std::vector<std::uint8_t> edge_flags;        // NavEdgeFlags, beside the targets
  std::vector<std::uint32_t> component_of;     // strongly connected component per node
  std::vector<std::uint32_t> component_offsets;  // component count + 1, into nodes_by_component
  std::vector<std::uint32_t> nodes_by_component;  // ascending within a component
  std::vector<std::int32_t> spawn_nodes;       // per spawn given to the build: its node, or -1
  std::vector<std::uint32_t> grid_offsets;     // grid width × height + 1, into grid_nodes
  std::vector<std::uint32_t> grid_nodes;       // by 32-unit cell, ascending within a cell
  std::int32_t grid_origin_x = 0;              // the smallest cell coordinates of any node
  std::int32_t grid_origin_y = 0;
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::uint32_t largest_component = 0;         // never read in an empty graph
  NavStats stats;

  std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes.size()); }
  std::uint32_t component_count() const {
    return component_offsets.empty() ? 0 : static_cast<std::uint32_t>(component_offsets.size() - 1);
  }
};

inline constexpr float kCellSize = 32.0f;
// A grid larger than this is refused rather than allocated: maps can be downloaded.
inline constexpr std::uint64_t kMaxGridCells = 16'777'216;

struct NavBuildError {
  std::string detail;
  std::string text() const { return detail; }
};

// What a build did, for benchmarks: every trace it made (replayed to time them apart from the rest) and
// the builder's own lists and maps at their largest.
struct NavTraceCall {
  Vec3 start, end, mins, maxs;
  std::int32_t mask = 0;
};
struct NavBuildProfile {
  std::vector<NavTraceCall> traces;
  std::size_t builder_bytes = 0;
};

// Traces against the world's static geometry only: the world must have no entity linked.
std::expected<NavGraph, NavBuildError> build(const sim::world::World& world, std::span<const Vec3> spawns,
                                             const platform::Clock& clock = platform::system_clock(),
                                             NavBuildProfile* profile = nullptr);
// The same on a fresh world made from the clip map and dropped afterwards; a map the world refuses is
// refused here with its reason.
std::expected<NavGraph, NavBuildError> build(std::shared_ptr<const assets::zone::Clipmap> clip_map,
                                             std::span<const Vec3> spawns,
                                             const platform::Clock& clock = platform::system_clock());

// The report line the server prints after a build, with its line end.
std::string report_line(const NavStats& stats);

}  // namespace nav
