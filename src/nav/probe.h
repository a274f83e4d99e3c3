// The probes the navigation build discovers the map with: where a standing box finds floor, whether a
// player walks, jumps or crouches from one standing place to the next, and the grid expansion that grows
// the node set cell by cell (with ladder climbs and mantle ledges) from the nodes made so far. Every probe
// is a box trace against static geometry, counted in the builder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "nav/flat_map.h"
#include "nav/graph.h"

namespace nav {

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

// The cell and landing maps: a flat array over the cells of the world's extent when that is small
// enough (neighbouring cells are then neighbours in memory), a hash map for every other cell.
class CellMap {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kMaxDenseCells = 4u << 20;

  void cover(std::int64_t min_x, std::int64_t min_y, std::int64_t max_x, std::int64_t max_y);
  std::uint32_t* find(CellKey key);
  // The slot of a cell inside the flat array (created empty as kEmpty), or none outside it.
  std::uint32_t* dense_slot(CellKey key);
  void insert_or_assign(CellKey key, std::uint32_t node);
  std::size_t bytes() const { return dense_.capacity() * sizeof(std::uint32_t) + rest_.bytes(); }

 private:

  std::vector<std::uint32_t> dense_;
  std::int64_t min_x_ = 0, min_y_ = 0, width_ = 0, height_ = 0;
  FlatMap<CellKey, std::uint32_t> rest_;
};

enum class GroundKind : std::uint8_t { Floor = 0, Blocked = 1, NoFloor = 2 };

struct Ground {
  GroundKind kind = GroundKind::NoFloor;
  float z = 0.0f;
};

struct NavBuilder {
  explicit NavBuilder(const sim::world::World& world);

  const sim::world::World* world;
  std::vector<Vec3> nodes;
  std::vector<std::int32_t> chain;  // the previous node of the same cell in the cell map, or -1
  std::vector<RawEdge> edges;
  CellMap cells;     // the newest node the expansion made in a cell
  CellMap landings;  // ladder tops and mantle landings
  FlatMap<MemoKey, Ground> memo;
  // Probes at cell centres, by far the most, are memoised per cell instead: a chain of entries from the
  // cell's slot, kept in the order they were made, so the probes of one expansion stay close in memory.
  struct CentreProbe {
    std::uint32_t reference = 0;  // float bits
    std::uint32_t mode = 0;
    Ground result;
    std::uint32_t next = CellMap::kEmpty;
  };
  CellMap centre_probes;
  std::vector<CentreProbe> centre_probe_list;
  std::uint64_t trace_count = 0;
  std::uint32_t spawns_placed = 0;
  std::uint32_t spawns_not_placed = 0;
  NavBuildProfile* profile = nullptr;  // when set, every trace is recorded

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

}  // namespace nav
