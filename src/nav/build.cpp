/*
 * Builds a navigation graph for a world by growing it outward from the spawn points. build()
 * places a seed node under each spawn, links the seeds to the surrounding grid cells and lets
 * expand() spread from there. It then finds the strongly connected components and searches finer
 * steps around seeds stuck in small ones, expanding again from what that added. These stages share
 * one NavBuilder, whose nodes and edges only grow, so node indices stay valid throughout. Last,
 * assemble() packs the result into flat arrays with offsets, by edge source, grid cell and
 * component, and fills in the statistics.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "nav/graph.h"
#include "nav/probe.h"
#include "util/saturate.h"

namespace nav {
namespace {

constexpr std::uint32_t kIslandLimit = 63;       // components this small are searched for a way out
// Counts the grid nodes a search adds as well as the fine ones. It is checked before each queued
// node, not at each addition, so a search can end somewhat above it.
constexpr std::uint32_t kIslandSearchNodes = 160;
constexpr float kFineStep = 16.0f;
// Straight steps come first, then diagonals, which are about 22.6 units long. The order decides
// the order of new nodes and edges.
constexpr std::array<std::array<std::int32_t, 2>, 8> kFineSteps{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

// The edges of node n lie at offsets[n] up to but not including offsets[n + 1], in targets and
// flags alike. offsets has one entry more than there are nodes, so the last node needs no special
// case.
struct Adjacency {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<std::uint8_t> flags;
};

// Counting sort by source; stable, so each node's edges keep the order they were made in.
Adjacency adjacency_of(std::size_t node_count, std::span<const RawEdge> edges) {
  Adjacency a;
  a.offsets.assign(node_count + 1, 0);
  // Counts go one slot up, so that the running sum turns them into starts. With three nodes and
  // edges from 0, 0 and 2, the counts {0, 2, 0, 1} become {0, 2, 2, 3}, and node 1 has an empty
  // range. Each e.from must be below node_count.
  for (const RawEdge& e : edges) ++a.offsets[e.from + 1];
  for (std::size_t n = 0; n < node_count; ++n) a.offsets[n + 1] += a.offsets[n];
  a.targets.resize(edges.size());
  a.flags.resize(edges.size());
  // A separate write position per node, because offsets must keep the starts. offsets has at least
  // one entry, so end() - 1 is valid even without nodes.
  std::vector<std::uint32_t> next(a.offsets.begin(), a.offsets.end() - 1);
  for (const RawEdge& e : edges) {
    const std::uint32_t at = next[e.from]++;
    a.targets[at] = e.to;
    a.flags[at] = e.flags;
  }
  return a;
}

struct Components {
  std::vector<std::uint32_t> of;  // per node
  std::vector<std::uint32_t> sizes;
  // Also 0 when there are no components, so check sizes before indexing with it.
  std::uint32_t largest = 0;
};

// Tarjan's strongly connected components without recursion: roots in node order, edges in adjacency
// order, components numbered as they complete.
Components components_of(const Adjacency& a) {
  const std::size_t n = a.offsets.size() - 1;
  constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
  Components c;
  c.of.assign(n, kUnseen);
  // index is the order of discovery and low the smallest index known to be reachable within the
  // open components. edge_at remembers where to go on in a node's edges when its turn comes again,
  // which recursion would keep in a local variable.
  std::vector<std::uint32_t> index(n, kUnseen), low(n, 0), edge_at(n, 0);
  std::vector<std::uint32_t> stack, calls;
  std::vector<std::uint8_t> on_stack(n, 0);
  std::uint32_t counter = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    calls.push_back(root);
    index[root] = low[root] = counter++;
    edge_at[root] = a.offsets[root];
    stack.push_back(root);
    on_stack[root] = 1;
    while (!calls.empty()) {
      const std::uint32_t v = calls.back();
      if (edge_at[v] < a.offsets[v + 1]) {
        const std::uint32_t w = a.targets[edge_at[v]++];
        if (index[w] == kUnseen) {
          index[w] = low[w] = counter++;
          edge_at[w] = a.offsets[w];
          stack.push_back(w);
          on_stack[w] = 1;
          calls.push_back(w);
        } else if (on_stack[w]) {
          // Only nodes still on the stack count. One that has left it belongs to a finished
          // component, from which no path leads back to v.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      // Does what a recursive call would do on return. If v heads its own component, its low is
      // above the parent's and nothing changes.
      if (!calls.empty()) low[calls.back()] = std::min(low[calls.back()], low[v]);
      if (low[v] != index[v]) continue;
      const auto number = static_cast<std::uint32_t>(c.sizes.size());
      std::uint32_t size = 0;
      std::uint32_t w;
      // Everything pushed since v and still there belongs to v's component, v itself being the
      // last one taken.
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        c.of[w] = number;
        ++size;
      } while (w != v);
      c.sizes.push_back(size);
    }
  }
  for (std::uint32_t k = 1; k < c.sizes.size(); ++k) {
    // The strict comparison lets the lowest number win a tie, which keeps the choice repeatable.
    if (c.sizes[k] > c.sizes[c.largest]) c.largest = k;
  }
  return c;
}

bool is_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A node on the floor under the spawn point, standing box first, then crouched.
std::optional<std::uint32_t> seed(NavBuilder& b, const Vec3& spawn) {
  if (!is_finite(spawn)) return std::nullopt;
  const float x = spawn[0], y = spawn[1], z = spawn[2];
  for (const float h : {kStandHeight, kCrouchHeight}) {
    for (const float s : {z + 8.0f, z + 32.0f, z + 64.0f, z, z - 12.0f}) {
      const Vec3 bottom{x, y, z - 512.0f};
      const sim::cm::Trace t = b.trace({x, y, s}, bottom, {-15, -15, 0}, {15, 15, h});
      // A start inside solid says nothing about the floor, so the next start height is tried.
      if (t.start_solid || t.all_solid) continue;
      // 0.7 allows slopes up to about 45 degrees.
      if (t.fraction < 1.0f && t.normal[2] >= 0.7f) return b.add_node({x, y, s + (bottom[2] - s) * t.fraction});
      // The first free start settles the matter for this box height. Missing the floor or hitting
      // a steep slope moves on to the crouched box, not to another start.
      break;
    }
  }
  return std::nullopt;
}

// True when the same edge may be added backwards without a probe of its own: no flags and a height
// difference, up or down, within one step.
bool is_two_way(const Neighbour& probe, float from_z) {
  return probe.flags == 0 && std::fabs(probe.z - from_z) <= kStepHeight;
}

// The edge to a grid node of a neighbouring cell and the way back, as a seed links to its cells.
std::optional<std::uint32_t> link_to_cell(NavBuilder& b, std::uint32_t node, CellKey cell, const Neighbour& probe) {
  const std::optional<std::uint32_t> target = find_or_add_node(b, cell, probe.z);
  if (!target) return std::nullopt;
  const Vec3 at = b.nodes[node];
  b.edges.push_back({node, *target, probe.flags});
  if (is_two_way(probe, at[2])) {
    b.edges.push_back({*target, node, 0});
  } else {
    const Vec3 there = b.nodes[*target];
    // The way back is probed separately, since a drop, for one, may not be climbable. The result
    // counts only if it ends near the node's own height; otherwise it found a different floor at
    // the same x and y.
    const auto back = probe_neighbour(b, there, at[0], at[1], false);
    if (back && std::fabs(back->z - at[2]) <= kSameFloor) b.edges.push_back({*target, node, back->flags});
  }
  return target;
}

void link_seed(NavBuilder& b, std::uint32_t node) {
  const Vec3 at = b.nodes[node];
  const CellKey own = cell_of(at[0], at[1]);
  // All nine cells are tried, the seed's own included, because a seed stands where its spawn is
  // and not at a cell centre.
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      const CellKey cell{own.x + dx, own.y + dy};
      const Vec3 centre = cell_centre(cell, at[2]);
      std::optional<Neighbour> probe = probe_neighbour(b, at, centre[0], centre[1], true);
      if (!probe) {
        // Spawn points often stand against a wall; a step away from it may see the cell.
        const Vec3 toward = sim::normalized({centre[0] - at[0], centre[1] - at[1], 0});
        // Only the probe starts 2 units away; the edge is still recorded from the seed itself.
        probe = probe_neighbour(b, {at[0] + 2.0f * toward[0], at[1] + 2.0f * toward[1], at[2]}, centre[0], centre[1], true);
      }
      if (probe) link_to_cell(b, node, cell, *probe);
    }
  }
}

struct FineKey {
  std::int32_t x, y, z;
  bool operator==(const FineKey&) const = default;
};
struct FineKeyHash {
  // x fills the upper half and y the lower. y passes through an unsigned 32-bit type first, or a
  // negative value would set the upper bits as well. Only the low 16 bits of z take part; keys
  // that collide because of this are still told apart by operator==.
  std::size_t operator()(const FineKey& k) const {
    return static_cast<std::size_t>(mix64((static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.x)) << 32) ^
                                          static_cast<std::uint32_t>(k.y) ^ (static_cast<std::uint64_t>(k.z) << 48)));
  }
};

// Flooring keeps x = -5 and x = 5 in different cells, where truncation would put both in cell 0.
// Height is rounded instead, so floors at -0.1 and 0.1 share a key rather than falling on either
// side of a boundary.
FineKey fine_key(const Vec3& p) {
  return {util::saturating_int(std::floor(p[0] / kFineStep)), util::saturating_int(std::floor(p[1] / kFineStep)),
          util::saturating_int(std::round(p[2] / kFineStep))};
}

// A 16-unit search out of a small island, until a two-way edge reaches the largest component.
void repair_island(NavBuilder& b, std::uint32_t seed_node, const Components& c) {
  // c describes the graph as it was before repairs began. Nodes added since, also by an earlier
  // seed's repair, have no entry in c.of and must not be looked up there.
  const std::size_t had_component = c.of.size();
  const std::size_t first_new = b.nodes.size();
  std::unordered_map<FineKey, std::uint32_t, FineKeyHash> local;
  local.emplace(fine_key(b.nodes[seed_node]), seed_node);
  std::vector<std::uint32_t> queue{seed_node};
  // Indexing rather than iterating, because the queue grows inside the loop. The search ends when
  // the queue runs dry, the budget is spent or a join is found; what it added stays in the builder
  // in each case.
  for (std::size_t next = 0; next < queue.size() && b.nodes.size() - first_new < kIslandSearchNodes; ++next) {
    const std::uint32_t node = queue[next];
    // A copy, since adding nodes below can move the storage.
    const Vec3 at = b.nodes[node];
    for (const auto& step : kFineSteps) {
      const float x = at[0] + kFineStep * static_cast<float>(step[0]), y = at[1] + kFineStep * static_cast<float>(step[1]);
      const std::optional<Neighbour> probe = probe_neighbour(b, at, x, y, true);
      if (!probe) continue;
      const Vec3 p{x, y, probe->z};
      std::uint32_t target;
      if (const auto known = local.find(fine_key(p)); known != local.end()) {
        target = known->second;
      } else {
        const auto made = b.add_node(p);
        if (!made) continue;
        target = *made;
        local.emplace(fine_key(p), target);
        // Only fine nodes are queued. Grid nodes reached below are left to the expand() call that
        // follows the repairs.
        queue.push_back(target);
      }
      b.edges.push_back({node, target, probe->flags});
      if (is_two_way(*probe, at[2])) b.edges.push_back({target, node, 0});
    }
    bool joined = false;
    const CellKey own = cell_of(at[0], at[1]);
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
      for (std::int32_t dx = -1; dx <= 1; ++dx) {
        const CellKey cell{own.x + dx, own.y + dy};
        const Vec3 centre = cell_centre(cell, at[2]);
        const std::optional<Neighbour> probe = probe_neighbour(b, at, centre[0], centre[1], true);
        if (!probe) continue;
        const std::optional<std::uint32_t> target = find_or_add_node(b, cell, probe->z);
        if (!target) continue;
        b.edges.push_back({node, *target, probe->flags});
        // A one-way edge is kept but does not end the search: components are strongly connected,
        // so joining needs a way back too.
        if (!is_two_way(*probe, at[2])) continue;
        b.edges.push_back({*target, node, 0});
        if (*target < had_component && c.of[*target] == c.largest) joined = true;
      }
    }
    // Tested after all nine cells, so the node that joins still gets its remaining links.
    if (joined) return;
  }
}

std::uint32_t to_u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// Fails only when the grid would be too large. Without nodes it returns an empty graph, as the
// starting bounds give a width and height of 0.
std::expected<NavGraph, NavBuildError> assemble(std::vector<Vec3> nodes, std::span<const RawEdge> edges) {
  NavGraph g;
  Adjacency a = adjacency_of(nodes.size(), edges);
  Components c = components_of(a);
  const std::size_t n = nodes.size();

  // The grid's bounds first: a downloaded map must not make us allocate a huge grid.
  std::int64_t min_x = 0, min_y = 0, max_x = -1, max_y = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const CellKey cell = cell_of(nodes[i][0], nodes[i][1]);
    if (i == 0) {
      min_x = max_x = cell.x;
      min_y = max_y = cell.y;
    }
    min_x = std::min<std::int64_t>(min_x, cell.x);
    max_x = std::max<std::int64_t>(max_x, cell.x);
    min_y = std::min<std::int64_t>(min_y, cell.y);
    max_y = std::max<std::int64_t>(max_y, cell.y);
  }
  const std::uint64_t width = static_cast<std::uint64_t>(max_x - min_x + 1);
  const std::uint64_t height = static_cast<std::uint64_t>(max_y - min_y + 1);
  // Each side is checked before the product is formed. Two sides of 2^32 cells would multiply to
  // 2^64, which wraps to 0 and would pass.
  if (n > 0 && (width > kMaxGridCells || height > kMaxGridCells || width * height > kMaxGridCells)) {
    return std::unexpected(NavBuildError{fmt::format("navigation grid of {} x {} cells is over the limit of {}", width, height, kMaxGridCells)});
  }
  if (n > 0) {
    g.grid_origin_x = static_cast<std::int32_t>(min_x);
    g.grid_origin_y = static_cast<std::int32_t>(min_y);
    g.grid_width = static_cast<std::uint32_t>(width);
    g.grid_height = static_cast<std::uint32_t>(height);
  }
  const std::size_t cells = static_cast<std::size_t>(g.grid_width) * g.grid_height;
  g.grid_offsets.assign(cells + 1, 0);
  std::vector<std::uint32_t> cell_index(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CellKey cell = cell_of(nodes[i][0], nodes[i][1]);
    // Cells are numbered row by row from the lowest corner. In a grid 10 wide, the cell 2 across
    // and 3 up is number 32.
    cell_index[i] = to_u32(static_cast<std::uint64_t>(cell.y - g.grid_origin_y) * g.grid_width +
                           static_cast<std::uint64_t>(cell.x - g.grid_origin_x));
    ++g.grid_offsets[cell_index[i] + 1];
  }
  for (std::size_t k = 0; k < cells; ++k) g.grid_offsets[k + 1] += g.grid_offsets[k];
  g.grid_nodes.resize(n);
  {
    std::vector<std::uint32_t> next(g.grid_offsets.begin(), g.grid_offsets.end() - 1);
    // Nodes are placed in index order, so each cell lists its nodes ascending. The component lists
    // further down are filled the same way.
    for (std::size_t i = 0; i < n; ++i) g.grid_nodes[next[cell_index[i]]++] = to_u32(i);
  }

  const std::size_t component_count = c.sizes.size();
  g.component_offsets.assign(component_count + 1, 0);
  for (std::size_t k = 0; k < component_count; ++k) g.component_offsets[k + 1] = g.component_offsets[k] + c.sizes[k];
  g.nodes_by_component.resize(n);
  {
    std::vector<std::uint32_t> next(g.component_offsets.begin(), g.component_offsets.end() - 1);
    for (std::size_t i = 0; i < n; ++i) g.nodes_by_component[next[c.of[i]]++] = to_u32(i);
  }

  // These arrays are moved only now because the loops above still read c.of. c.sizes stays behind,
  // as the statistics need it.
  g.edge_offsets = std::move(a.offsets);
  g.edge_targets = std::move(a.targets);
  g.edge_flags = std::move(a.flags);
  g.component_of = std::move(c.of);
  g.largest_component = c.largest;

  NavStats& s = g.stats;
  s.node_count = to_u32(n);
  s.edge_count = to_u32(g.edge_targets.size());
  s.component_count = to_u32(component_count);
  s.largest_component_size = component_count == 0 ? 0 : c.sizes[c.largest];
  // One byte per edge for its flags, 12 per node for its position and 4 per entry of the other
  // arrays; the lone n and the + 1 finish the node and component lists. Two nodes in one cell,
  // joined by a single edge, form two components and come to 85 bytes.
  const std::uint64_t bytes = std::uint64_t{s.edge_count} + 12ull * n + 8ull * n + 4ull * g.grid_offsets.size() +
                              4ull * (g.edge_targets.size() + g.edge_offsets.size() + component_count + n + 1);
  s.estimated_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
  g.nodes = std::move(nodes);
  return g;
}

std::expected<NavGraph, NavBuildError> build(const sim::world::World& world, std::span<const Vec3> spawns,
                                             const platform::Clock& clock, NavBuildProfile* profile) {
  const auto started = clock.now();
  NavBuilder b(world);
  // The profile is cleared first so that numbers from an earlier build do not add up with these.
  // The builder keeps the pointer, so it must stay valid throughout the build.
  if (profile != nullptr) {
    *profile = {};
    b.profile = profile;
  }
  // Parallel to spawns, with -1 where no node could be placed; seeds holds just the placed ones.
  std::vector<std::int32_t> spawn_nodes;
  spawn_nodes.reserve(spawns.size());
  std::vector<std::uint32_t> seeds;
  for (const Vec3& spawn : spawns) {
    const std::optional<std::uint32_t> node = seed(b, spawn);
    spawn_nodes.push_back(node ? static_cast<std::int32_t>(*node) : -1);
    if (node) {
      seeds.push_back(*node);
      ++b.spawns_placed;
    } else {
      ++b.spawns_not_placed;
    }
  }
  for (const std::uint32_t node : seeds) link_seed(b, node);
  expand(b, 0);

  {
    // One snapshot serves the whole repair loop. Seeds were made before it, so c.of covers them.
    // The enclosing block frees both structures before assemble() builds its own from the final
    // edges.
    const Adjacency first = adjacency_of(b.nodes.size(), b.edges);
    const Components c = components_of(first);
    const auto before_repair = to_u32(b.nodes.size());
    for (const std::uint32_t node : seeds) {
      const std::uint32_t component = c.of[node];
      if (component != c.largest && c.sizes[component] <= kIslandLimit) repair_island(b, node, c);
    }
    // Starts at the node count from before the repairs, so the second spread begins with the nodes
    // they added.
    expand(b, before_repair);
  }

  // Must be read before assemble() takes the node list out of the builder.
  if (profile != nullptr) profile->builder_bytes = b.bytes();
  auto assembled = assemble(std::move(b.nodes), b.edges);
  if (!assembled) return std::unexpected(assembled.error());
  NavGraph& g = *assembled;
  NavStats& s = g.stats;
  s.spawns_placed = b.spawns_placed;
  s.spawns_not_placed = b.spawns_not_placed;
  s.trace_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.trace_count, std::numeric_limits<std::uint32_t>::max()));
  // The spawn list is the estimate's last term.
  const std::uint64_t bytes = s.estimated_bytes + 4ull * spawn_nodes.size();
  g.spawn_nodes = std::move(spawn_nodes);
  s.estimated_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
  const auto elapsed = clock.now() - started;
  // Whole seconds and the remainder are converted apart. 1,234,567,890 ns becomes 1 + 0.23456789 s
  // and then 1234.56789 ms.
  const double seconds = static_cast<double>(elapsed.count() / 1'000'000'000);
  s.build_ms = static_cast<float>((seconds + static_cast<double>(elapsed.count() % 1'000'000'000) / 1e9) * 1000.0);
  return assembled;
}

// The world lives only for this call; failure to create it is reported as a build error with the
// same text.
std::expected<NavGraph, NavBuildError> build(std::shared_ptr<const assets::zone::Clipmap> clip_map, std::span<const Vec3> spawns,
                                             const platform::Clock& clock) {
  auto world = sim::world::new_world(std::move(clip_map));
  if (!world) return std::unexpected(NavBuildError{world.error().text()});
  return build(*world, spawns, clock);
}

// KiB are rounded down, so 2047 bytes show as 1, while milliseconds go to the nearest whole
// number.
std::string report_line(const NavStats& stats) {
  return fmt::format("navigation: {} nodes, {} edges, {} KiB, generated in {} ms\n", stats.node_count, stats.edge_count,
                     stats.estimated_bytes / 1024, std::lround(stats.build_ms));
}

}  // namespace nav
