// The probes the navigation build discovers the map with: where a standing box finds floor, whether a
// player walks, jumps or crouches from one standing place to the next, and the grid expansion that grows
// the node set cell by cell (with ladder climbs and mantle ledges) from the nodes made so far. Every probe
// is a box trace against static geometry, counted in the builder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/nav/flat_map.h"
#include "server/nav/graph.h"

namespace server::nav {

inline constexpr std::uint32_t kNodeLimit = 400'000;
inline constexpr std::int32_t kNavMask = 0x810011;  // the movement mask without player bodies
inline constexpr float kStandHeight = 70.0f;
inline constexpr float kCrouchHeight = 50.0f;
inline constexpr float kStepHeight = 18.0f;
inline constexpr float kJumpHeight = 34.0f;
inline constexpr float kSameFloor = 16.0f;  // floors closer than this in one cell are one node

struct RawEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint8_t flags = 0;
};

struct CellKey {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CellKey&) const = default;
};

struct MemoKey {
  std::uint32_t x = 0, y = 0, reference = 0;  // float bits
  std::uint32_t mode = 0;                     // box height, need footing, high start
  bool operator==(const MemoKey&) const = default;
};

enum class GroundKind : std::uint8_t { Floor = 0, Blocked = 1, NoFloor = 2 };

struct Ground {
  GroundKind kind = GroundKind::NoFloor;
  float z = 0.0f;
};

struct NavBuilder {
  explicit NavBuilder(const sim::world::World& world) : world(&world) {}

  const sim::world::World* world;
  std::vector<Vec3> nodes;
  std::vector<std::int32_t> chain;  // the previous node of the same cell in the cell map, or -1
  std::vector<RawEdge> edges;
  FlatMap<CellKey, std::uint32_t> cells;     // the newest node the expansion made in a cell
  FlatMap<CellKey, std::uint32_t> landings;  // ladder tops and mantle landings
  FlatMap<MemoKey, Ground> memo;
  std::uint64_t trace_count = 0;
  std::uint32_t spawns_placed = 0;
  std::uint32_t spawns_not_placed = 0;
  // When set, every trace is timed on this clock into the profile.
  const platform::Clock* trace_clock = nullptr;
  NavBuildProfile* profile = nullptr;

  sim::cm::Trace trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                       std::int32_t mask = kNavMask);
  std::size_t bytes() const;
  // A node anywhere, outside the cell map; none at the node limit.
  std::optional<std::uint32_t> add_node(const Vec3& at);
};

struct Neighbour {
  float z = 0.0f;
  std::uint8_t flags = 0;
};

CellKey cell_of(float x, float y);
Vec3 cell_centre(CellKey cell, float z);

Ground probe_ground(NavBuilder& b, float reference, float x, float y, float box_height, bool need_footing,
                    bool high_start);
bool can_walk(NavBuilder& b, const Vec3& from, const Vec3& to, float box_height, int depth = 2);
bool can_jump(NavBuilder& b, const Vec3& from, const Vec3& to, float box_height);
std::optional<Neighbour> probe_neighbour(NavBuilder& b, const Vec3& from, float x, float y, bool need_footing);
std::optional<std::uint32_t> find_or_add_node(NavBuilder& b, CellKey cell, float z);
// Expands every node from `first` to the end of the growing list, each once.
void expand(NavBuilder& b, std::uint32_t first);

// The flat graph of a node and edge list: adjacency, components, grid, node and edge statistics and the
// byte estimate without the spawn list; refused when the grid would be too large.
std::expected<NavGraph, NavBuildError> assemble(std::vector<Vec3> nodes, std::span<const RawEdge> edges);

}  // namespace server::nav
