/*
 * Turns a loaded clip map into the arrays that traces walk, and refuses a map whose indexes or
 * trees would send a walk out of bounds, round a loop or too deep. collision_world drives it all:
 * it builds one record per clip-map node, side, leaf brush node and brush, then checks, then
 * derives more from the checked data. The order matters, because the per-leaf box runs, the
 * walk-start grids and the triangle normals follow indexes without testing them again. A failed
 * check returns a MapError and drops the half-built world. The walk-start grids are a shortcut:
 * where they can't be built or run out of room, the root start at index 0 serves instead.
 */
#include "sim/cm/map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "logging/log.h"
#include "sim/cm/mesh.h"
#include "util/check.h"

namespace sim::cm {
namespace {

constexpr std::string_view kTarget = "sim::cm::map";

MapError bad_index(std::string detail) { return {MapErrorKind::BadIndex, std::move(detail)}; }

// Height of every tree reachable from the roots, found depth first without recursion; a child that is
// still on the walk's stack is a loop. children(i, k) gives node i's k-th child, or nothing past the last.
template <class Children>
std::optional<MapError> check_trees(std::size_t count, std::span<const std::uint32_t> roots, Children&& children,
                                    std::string_view what) {
  // kOnPath marks nodes on the current stack, so meeting one again is a loop. kDone marks nodes
  // whose height is final, so a subtree shared by several parents or roots is walked once and its
  // height reused. Roots and children index these arrays directly, so callers must range-check
  // them first.
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(count, kUnseen);
  // Height counts the links down to the deepest descendant: 0 for a node without children, 1 for
  // its parent, and so on.
  std::vector<std::uint16_t> height(count, 0);
  struct Frame {
    std::uint32_t node;
    // The number of the child to ask for when the walk comes back to this node.
    std::uint32_t next;
  };
  std::vector<Frame> path;
  for (const std::uint32_t root : roots) {
    if (state[root] != kUnseen) continue;
    path.push_back({root, 0});
    state[root] = kOnPath;
    while (!path.empty()) {
      Frame& top = path.back();
      const std::optional<std::uint32_t> child = children(top.node, top.next);
      if (!child) {
        state[top.node] = kDone;
        // Read before pop_back, which ends the life of the frame that top refers to.
        const std::uint16_t h = height[top.node];
        path.pop_back();
        if (!path.empty()) {
          std::uint16_t& parent = height[path.back().node];
          parent = std::max<std::uint16_t>(parent, h + 1);
        }
        continue;
      }
      // Advanced before the push further down, which may reallocate path and leave top dangling.
      ++top.next;
      if (state[*child] == kOnPath) {
        return MapError{MapErrorKind::Loop, fmt::format("clip map {} {} leads back to {}: the tree loops", what,
                                                        top.node, *child)};
      }
      // A finished child isn't walked again, but its height still counts. A short path can
      // therefore end in a tall shared subtree, which path.size() alone would not show.
      if (state[*child] == kDone) {
        std::uint16_t& h = height[top.node];
        h = std::max<std::uint16_t>(h, height[*child] + 1);
        if (h >= kMaxTreeDepth) break;
        continue;
      }
      // Both breaks leave path non-empty, and the test after the loop reads that as too deep. With
      // 256 levels allowed, a path of 256 nodes passes and a child below the last of them is
      // refused.
      if (path.size() >= kMaxTreeDepth) break;
      state[*child] = kOnPath;
      path.push_back({*child, 0});
    }
    // The height is tested as well because shared subtrees add up: a node 200 links below the root
    // over a finished child of height 100 gives the root a height of 301, though the stack never
    // held that many frames.
    if (!path.empty() || height[root] >= kMaxTreeDepth) {
      return MapError{MapErrorKind::TooDeep,
                      fmt::format("clip map {} tree from {} is deeper than {} levels", what, root, kMaxTreeDepth)};
    }
  }
  return std::nullopt;
}

// Used for the map's leaves and for the leaf inside each brush model; name goes into the message.
// A leaf_brush_node of 0 or less means no brush tree, so it is not range-checked.
std::optional<MapError> check_leaf(const Clipmap& map, const assets::zone::ClipLeaf& leaf, std::string_view name) {
  if (leaf.leaf_brush_node > 0 && static_cast<std::size_t>(leaf.leaf_brush_node) >= map.leaf_brush_nodes->size()) {
    return bad_index(fmt::format("clip map {}: brush tree {} is past the {} leaf brush nodes", name,
                                 leaf.leaf_brush_node, map.leaf_brush_nodes->size()));
  }
  // The end may equal the size, so an empty range just past the last entry passes. The sum is
  // taken in size_t, wider than the counts.
  if (std::size_t{leaf.first_aabb} + leaf.aabb_count > map.aabb_trees->size()) {
    return bad_index(fmt::format("clip map {}: mesh entries {} to {} are past the {} mesh tree entries", name,
                                 leaf.first_aabb, leaf.first_aabb + leaf.aabb_count, map.aabb_trees->size()));
  }
  return std::nullopt;
}

// Index checks cover all nodes and come first, since the tree walk after them uses the children as
// array positions. The loop and depth check starts from node 0.
std::optional<MapError> check_plane_tree(const Clipmap& map, const std::vector<BspNode>& nodes) {
  const std::size_t leaf_count = map.leafs->size();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const std::int16_t child : nodes[i].children) {
      if (child >= 0 && static_cast<std::size_t>(child) >= nodes.size()) {
        return bad_index(fmt::format("clip map node {}: child {} is past the {} nodes", i, child, nodes.size()));
      }
      // A negative child c names leaf −1 − c: −1 is leaf 0 and −5 is leaf 4.
      if (child < 0 && static_cast<std::size_t>(-1 - child) >= leaf_count) {
        return bad_index(
            fmt::format("clip map node {}: leaf {} is past the {} leaves", i, -1 - child, leaf_count));
      }
    }
  }
  if (nodes.empty()) return std::nullopt;
  const std::uint32_t root = 0;
  return check_trees(
      nodes.size(), std::span(&root, 1),
      [&](std::uint32_t i, std::uint32_t k) -> std::optional<std::uint32_t> {
        // The k-th child that is a node; leaf children end the walk there.
        std::uint32_t seen = 0;
        // Skips leaf children while counting, so with children {−3, 7} k = 0 gives node 7 and k =
        // 1 gives nothing.
        for (const std::int16_t child : nodes[i].children) {
          if (child < 0) continue;
          if (seen++ == k) return static_cast<std::uint32_t>(child);
        }
        return std::nullopt;
      },
      "node");
}

// Needs no loop search: children are named by positive offsets, so they always lie later in the
// array. Going from the last node to the first means that each child's height is known before its
// parent asks for it.
std::optional<MapError> check_brush_trees(const Clipmap& map, const CollisionWorld& world) {
  const auto& nodes = world.leaf_brush_nodes;
  const std::size_t n = nodes.size();
  std::vector<std::uint16_t> height(n, 0);
  for (std::size_t i = n; i-- > 0;) {
    const LeafBrushNode& node = nodes[i];
    if (node.is_leaf) {
      for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(std::max<int>(node.count, 0)); ++k) {
        // first + k stays inside leaf_brushes because build_leaf_brush_node sets count to the
        // number of entries it really appended. Only the brush number itself, which comes from the
        // map, needs checking.
        const std::uint16_t brush = world.leaf_brushes[node.first + k];
        if (brush >= map.brushes->size()) {
          return bad_index(fmt::format("clip map leaf brush node {}: brush {} is past the {} brushes", i, brush,
                                       map.brushes->size()));
        }
      }
      continue;
    }
    std::uint16_t h = 0;
    for (const std::uint16_t offset : node.child_offsets) {
      // An offset of 0 names the node itself: the walk would never end.
      if (offset == 0 || i + offset >= n) {
        return bad_index(fmt::format("clip map leaf brush node {}: child offset {} does not name a later node of {}",
                                     i, offset, n));
      }
      h = std::max<std::uint16_t>(h, height[i + offset]);
    }
    // A negative count makes the next node a third child, so it must exist and its height counts
    // too.
    if (node.count < 0) {
      if (i + 1 >= n) {
        return bad_index(fmt::format("clip map leaf brush node {}: the node after it is past the {} nodes", i, n));
      }
      h = std::max(h, height[i + 1]);
    }
    // The same limit as in check_trees: a height of 255, which is 256 nodes on one path, is the
    // greatest accepted.
    if (h + 1 >= kMaxTreeDepth) {
      return MapError{MapErrorKind::TooDeep, fmt::format("clip map leaf brush node {} heads a tree deeper than {} levels",
                                                         i, kMaxTreeDepth)};
    }
    height[i] = static_cast<std::uint16_t>(h + 1);
  }
  return std::nullopt;
}

// World sides match the clip map's one for one, so a range that fits brush_sides also fits
// CollisionWorld::sides. A brush with side_count 0 may have no sides index at all.
std::optional<MapError> check_brushes(const Clipmap& map) {
  const auto& brushes = *map.brushes;
  for (std::size_t i = 0; i < brushes.size(); ++i) {
    const auto& brush = brushes[i];
    if (brush.side_count == 0) continue;
    if (!brush.sides || std::uint64_t{*brush.sides} + brush.side_count > map.brush_sides->size()) {
      return bad_index(fmt::format("clip map brush {}: its {} sides are past the {} brush sides", i,
                                   brush.side_count, map.brush_sides->size()));
    }
  }
  return std::nullopt;
}

// Must succeed before the triangle normals are computed, since that step reads vertices through
// these indices.
std::optional<MapError> check_meshes(const Clipmap& map) {
  const std::size_t vert_count = map.verts->size();
  const auto& indices = *map.tri_indices;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= vert_count) {
      return bad_index(fmt::format("clip map triangle {}: vertex {} is past the {} vertices", i / 3, indices[i],
                                   vert_count));
    }
  }
  // Rounds down, so one or two indices left over at the end don't count as a triangle.
  const std::size_t tri_count = indices.size() / 3;
  const auto& partitions = *map.partitions;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const auto& part = partitions[i];
    if (std::uint64_t{part.first_tri} + part.tri_count > tri_count) {
      return bad_index(fmt::format("clip map partition {}: triangles {} to {} are past the {} triangles", i,
                                   part.first_tri, std::uint64_t{part.first_tri} + part.tri_count, tri_count));
    }
    if (part.border_count > 0 &&
        (!part.borders || std::uint64_t{*part.borders} + part.border_count > map.borders->size())) {
      return bad_index(fmt::format("clip map partition {}: its {} borders are past the {} borders", i,
                                   part.border_count, map.borders->size()));
    }
  }
  const auto& entries = *map.aabb_trees;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // child_or_partition has two meanings: with children it is the first of a consecutive run of
    // entries, without them it is a partition. Each meaning is checked against its own array.
    if (entry.child_count > 0) {
      if (std::uint64_t{entry.child_or_partition} + entry.child_count > entries.size()) {
        return bad_index(fmt::format("clip map mesh tree entry {}: children {} to {} are past the {} entries", i,
                                     entry.child_or_partition,
                                     std::uint64_t{entry.child_or_partition} + entry.child_count, entries.size()));
      }
    } else if (entry.child_or_partition >= partitions.size()) {
      return bad_index(fmt::format("clip map mesh tree entry {}: partition {} is past the {} partitions", i,
                                   entry.child_or_partition, partitions.size()));
    }
  }
  // Every entry is a root, because a leaf's mesh range may begin at any of them. Entries finished
  // under an earlier root are skipped, so this doesn't repeat work.
  std::vector<std::uint32_t> roots(entries.size());
  for (std::uint32_t i = 0; i < roots.size(); ++i) roots[i] = i;
  return check_trees(
      entries.size(), roots,
      [&](std::uint32_t i, std::uint32_t k) -> std::optional<std::uint32_t> {
        if (k >= entries[i].child_count) return std::nullopt;
        return entries[i].child_or_partition + k;
      },
      "mesh tree entry");
}

// The finest walk-start cells are at least this wide, and no grid has more cells than kWalkGridCells.
constexpr float kWalkGridFinest = 16;
constexpr std::uint64_t kWalkGridCells = std::uint64_t{1} << 17;
// Enough to end at a single cell: build_walk_starts gives up beyond an extent of 1e7, and 16
// doubled 20 times is already about 1.68e7.
constexpr int kWalkGridLevels = 24;

// From the root down the splits that the box [b0, b1] lies wholly on one side of (axial ones only: the walk
// measures any other by the box's bounding radius), gathering the bounds they set.
WalkStart descend_to_start(const std::vector<BspNode>& nodes, const Vec3& b0, const Vec3& b1) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  WalkStart start{{-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, 0};
  for (int depth = 0; start.node >= 0 && depth < kMaxTreeDepth; ++depth) {
    const BspNode& node = nodes[static_cast<std::size_t>(start.node)];
    if (node.kind > 2) break;
    const int k = node.kind;
    // Example: for a box from x = 120 to 152, a split at x = 100 sets lo to 100 and takes child 0,
    // and one at x = 200 sets hi to 200 and takes child 1. A split at x = 130 cuts the box, so the
    // walk start is that node with the bounds 100 to 200.
    if (b0[k] >= node.dist) {
      // The tighter bound is kept, since a later split on the same axis need not be nearer than an
      // earlier one.
      start.lo[k] = std::max(start.lo[k], node.dist);
      start.node = node.children[0];
    } else if (b1[k] <= node.dist) {
      start.hi[k] = std::min(start.hi[k], node.dist);
      start.node = node.children[1];
    } else {
      break;
    }
  }
  return start;
}

// Expects a checked plane tree, because descend_to_start indexes nodes without testing. On any
// early return the root start is already in place and there are no grids.
void build_walk_starts(const Clipmap& map, CollisionWorld& world) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  world.walk_starts.push_back({{-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, 0});
  if (world.nodes.empty()) return;
  // Over what there is to hit, brushes and mesh boxes: the outer leaves of a map may reach far beyond it.
  Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
  const auto take = [&](const Vec3& mins, const Vec3& maxs) {
    for (int a = 0; a < 3; ++a) {
      // A non-finite or inverted extent is skipped for that axis alone, so one bad box can't spoil
      // the bounds of the rest.
      if (!std::isfinite(mins[a]) || !std::isfinite(maxs[a]) || mins[a] > maxs[a]) continue;
      lo[a] = std::min(lo[a], mins[a]);
      hi[a] = std::max(hi[a], maxs[a]);
    }
  };
  for (const auto& brush : *map.brushes) take(brush.mins, brush.maxs);
  for (const auto& entry : *map.aabb_trees) {
    take(sub(entry.center, entry.half_extents), add(entry.center, entry.half_extents));
  }
  for (int a = 0; a < 3; ++a) {
    // The first test catches an axis on which nothing was taken, where lo is still +∞ and hi −∞.
    // The extent limit keeps the counts small enough to convert and multiply: 1e7 / 16 is 625000
    // cells along an axis, and the cube of that fits in 64 bits.
    if (!(lo[a] <= hi[a]) || hi[a] - lo[a] > 1e7f) return;
  }
  const auto counts_of = [&](float cell) {
    std::array<std::uint32_t, 3> counts{};
    // At least one cell per axis, so flat bounds still give a usable grid. An extent of 1000 with
    // cells of 16 gives 62.5, rounded up to 63.
    for (int a = 0; a < 3; ++a) counts[a] = std::max(1u, static_cast<std::uint32_t>(std::ceil((hi[a] - lo[a]) / cell)));
    return counts;
  };
  const auto cells_of = [](const std::array<std::uint32_t, 3>& c) { return std::uint64_t{c[0]} * c[1] * c[2]; };
  // Example: bounds of 4096 × 4096 × 1024 need 4194304 cells at size 16 and 524288 at 32, both
  // above 131072, but 65536 at 64. The finest grid then has cells of 64, and the doubling below
  // adds grids up to a single cell of 4096.
  float cell = kWalkGridFinest;
  while (cells_of(counts_of(cell)) > kWalkGridCells) cell *= 2;
  // The start made for each node or leaf: most are reached by one path only, so one entry serves all their
  // cells (a damaged tree may reach one by two paths, which bound it differently).
  std::vector<std::int32_t> made(world.nodes.size() + map.leafs->size(), -1);
  for (int level = 0; level < kWalkGridLevels; ++level, cell *= 2) {
    const std::array<std::uint32_t, 3> counts = counts_of(cell);
    WalkStartGrid grid{{lo[0], lo[1], lo[2], 0},
                       {static_cast<float>(counts[0]), static_cast<float>(counts[1]), static_cast<float>(counts[2]), 1},
                       1 / cell,
                       counts[0],
                       counts[0] * counts[1],
                       {}};
    grid.starts.reserve(cells_of(counts));
    // The nesting fixes the layout of starts: cell (x, y, z) is at x + y × row + z × layer. With
    // counts 4, 3 and 2, cell (1, 2, 1) is at 1 + 8 + 12 = 21. Each pass must push exactly one
    // entry or all later cells shift.
    for (std::uint32_t z = 0; z < counts[2]; ++z) {
      for (std::uint32_t y = 0; y < counts[1]; ++y) {
        for (std::uint32_t x = 0; x < counts[0]; ++x) {
          // A box of up to a cell's size centred in the cell lies within half a cell of it.
          const std::array<std::uint32_t, 3> at{x, y, z};
          Vec3 b0, b1;
          for (int a = 0; a < 3; ++a) {
            // Reaches half a cell past the cell on both sides. With lo = 0 and cells of 64, cell 2
            // spans 128 to 192 and its box 96 to 224.
            b0[a] = lo[a] + (static_cast<float>(at[a]) - 0.5f) * cell;
            b1[a] = lo[a] + (static_cast<float>(at[a]) + 1.5f) * cell;
          }
          const WalkStart start = descend_to_start(world.nodes, b0, b1);
          // Nodes take the first slots of made and leaves the ones after them, so node 0 and leaf
          // 0 don't collide.
          const std::size_t key = start.node >= 0 ? static_cast<std::size_t>(start.node)
                                                  : world.nodes.size() + static_cast<std::size_t>(-1 - start.node);
          std::int32_t& index = made[key];
          const auto same = [&](const WalkStart& made_start) {
            return made_start.node == start.node && std::memcmp(made_start.lo, start.lo, sizeof start.lo) == 0 &&
                   std::memcmp(made_start.hi, start.hi, sizeof start.hi) == 0;
          };
          // When the same node was reached with other bounds, a new start is added and made points
          // to it from now on. Cells filled earlier keep the index they stored.
          if (index < 0 || !same(world.walk_starts[static_cast<std::size_t>(index)])) {
            // Indexes are stored in 16 bits, so 65535 is the last usable one. After that a cell
            // needing a new start gets 0, the root, which is valid for every sweep but saves
            // nothing.
            if (world.walk_starts.size() > std::numeric_limits<std::uint16_t>::max()) {
              grid.starts.push_back(0);
              continue;
            }
            index = static_cast<std::int32_t>(world.walk_starts.size());
            world.walk_starts.push_back(start);
          }
          grid.starts.push_back(static_cast<std::uint16_t>(index));
        }
      }
    }
    const bool single = cells_of(counts) == 1;
    world.walk_grids.push_back(std::move(grid));
    // The one-cell grid is kept; coarser ones would again have just one cell.
    if (single) break;
  }
}

}  // namespace

std::string MapError::text() const { return detail; }

// Children are copied unchecked; check_plane_tree judges them once all nodes exist.
BspNode build_node(const Clipmap& clip_map, const assets::zone::ClipNode& node) {
  BspNode out;
  if (node.plane && *node.plane < clip_map.planes->size()) {
    const auto& plane = (*clip_map.planes)[*node.plane];
    out.normal = plane.normal;
    out.dist = plane.dist;
    // Kinds above 3 become 3, the value for planes that are not axial.
    out.kind = std::min<std::uint8_t>(plane.kind, 3);
  } else {
    static logging::dedup::DedupSite site;
    logging::warn(site, "node", kTarget, "node has no plane, it never splits");
    // Every point lies behind this plane, so walks always take the second child.
    out.normal = {0, 0, 1};
    out.dist = 1e30f;
    out.kind = 2;
  }
  out.children[0] = node.child(0);
  out.children[1] = node.child(1);
  return out;
}

ClipSide build_side(const Clipmap& clip_map, const assets::zone::ClipBrushSide& side) {
  ClipSide out;
  if (side.plane && *side.plane < clip_map.planes->size()) {
    const auto& plane = (*clip_map.planes)[*side.plane];
    out.normal = plane.normal;
    out.dist = plane.dist;
  } else {
    static logging::dedup::DedupSite site;
    logging::warn(site, "side", kTarget, "brush side has no plane, it never hits");
    // Every point is inside such a side, so it never stops a trace.
    out.normal = {0, 0, 1};
    out.dist = 1e30f;
  }
  out.material = side.material_num;
  return out;
}

LeafBrushNode build_leaf_brush_node(const Clipmap& clip_map, const assets::zone::LeafBrushNode& node,
                                    std::vector<std::uint16_t>& leaf_brushes) {
  using Record = assets::zone::LeafBrushNode;
  LeafBrushNode out;
  const std::int8_t axis = static_cast<std::int8_t>(node.axis);
  // The byte is read as signed and then clamped, so 255 becomes −1 and then 0, and 7 becomes 2.
  // The axis can therefore index a three-part vector.
  out.axis = static_cast<std::uint8_t>(std::clamp<int>(axis, 0, 2));
  switch (node.kind) {
    case Record::Kind::Split:
      out.dist = node.split.dist;
      out.range = std::bit_cast<float>(node.split.aux);
      // Both offsets are packed in one value, the first child in the low 16 bits: 0x00050001 gives
      // offsets 1 and 5.
      out.child_offsets[0] = static_cast<std::uint16_t>(node.split.children);
      out.child_offsets[1] = static_cast<std::uint16_t>(node.split.children >> 16);
      // Keeps a negative count, which asks for the next node to be visited too, and turns a
      // positive one into 0, so a split can't pass for a leaf with brushes.
      out.count = std::min<std::int16_t>(node.leaf_brush_count, 0);
      out.contents = static_cast<std::int32_t>(node.contents);
      break;
    case Record::Kind::Brushes: {
      const std::size_t wanted = static_cast<std::size_t>(std::max<int>(node.leaf_brush_count, 0));
      const std::size_t first = leaf_brushes.size();
      // The brushes come from the node's own list or from a range of the shared one. A shared
      // range that runs past its end adds nothing, and the node becomes a leaf with count 0.
      if (node.brushes.own) {
        leaf_brushes.insert(leaf_brushes.end(), node.brushes.own->begin(), node.brushes.own->end());
      } else if (std::uint64_t{node.brushes.start} + wanted <= clip_map.leaf_brushes->size()) {
        const auto from = clip_map.leaf_brushes->begin() + node.brushes.start;
        leaf_brushes.insert(leaf_brushes.end(), from, from + static_cast<std::ptrdiff_t>(wanted));
      }
      // An own list longer than the stated count is cut to it. A shorter one is kept whole, and
      // count below records what was really stored.
      if (leaf_brushes.size() - first > wanted) leaf_brushes.resize(first + wanted);
      out.first = static_cast<std::uint32_t>(first);
      out.count = static_cast<std::int16_t>(leaf_brushes.size() - first);
      out.contents = static_cast<std::int32_t>(node.contents);
      out.is_leaf = true;
      break;
    }
    case Record::Kind::Empty:
      out.first = static_cast<std::uint32_t>(leaf_brushes.size());
      out.is_leaf = true;
      break;
  }
  return out;
}

WalkLeaf walk_leaf(const assets::zone::ClipLeaf& leaf) {
  WalkLeaf out;
  for (int a = 0; a < 3; ++a) {
    out.mins[a] = leaf.mins[a];
    out.maxs[a] = leaf.maxs[a];
  }
  // Without a brush tree the contents are forced to 0, whatever the record says. That matters
  // because brush_tree is then 0 too, which is a valid array position but not a tree.
  out.brush_contents = leaf.leaf_brush_node >= 1 ? static_cast<std::int32_t>(leaf.brush_contents) : 0;
  out.aabb_contents = static_cast<std::int32_t>(leaf.aabb_contents);
  out.brush_tree = static_cast<std::uint32_t>(std::max(leaf.leaf_brush_node, 0));
  out.first_aabb = leaf.first_aabb;
  out.aabb_count = leaf.aabb_count;
  return out;
}

// Takes shared ownership of the clip map and keeps it in the world. A null pointer is left to the
// check below and not reported as a MapError.
std::expected<CollisionWorld, MapError> collision_world(std::shared_ptr<const Clipmap> clip_map) {
  ORVIK_CHECK(clip_map != nullptr, "collision_world needs a clip map");
  const Clipmap& map = *clip_map;
  logging::Span span("collision_world", {{"nodes", map.nodes->size()}});
  CollisionWorld world;
  world.nodes.reserve(map.nodes->size());
  for (const auto& node : *map.nodes) world.nodes.push_back(build_node(map, node));
  world.plane_nodes.reserve(world.nodes.size());
  for (const BspNode& node : world.nodes) {
    world.plane_nodes.push_back({node.dist, {node.children[0], node.children[1]}});
    world.plane_kinds.push_back(node.kind);
  }
  world.sides.reserve(map.brush_sides->size());
  for (const auto& side : *map.brush_sides) world.sides.push_back(build_side(map, side));
  world.leaf_brush_nodes.reserve(map.leaf_brush_nodes->size());
  for (const auto& node : *map.leaf_brush_nodes) {
    world.leaf_brush_nodes.push_back(build_leaf_brush_node(map, node, world.leaf_brushes));
  }
  world.leaf_brushes.shrink_to_fit();
  world.brush_boxes.reserve(map.brushes->size());
  for (const auto& brush : *map.brushes) {
    // Each box carries its own brush number because copies of it go into walk_boxes, where
    // position no longer tells the brush.
    world.brush_boxes.push_back({brush.mins, static_cast<std::int32_t>(brush.contents), brush.maxs,
                                 static_cast<std::uint32_t>(world.brush_boxes.size())});
  }

  // From here on checks and derived data alternate, and each derived step relies on the checks
  // above it. Moving one up would let it index with unchecked values.
  if (auto e = check_plane_tree(map, world.nodes)) return std::unexpected(std::move(*e));
  for (std::size_t i = 0; i < map.leafs->size(); ++i) {
    if (auto e = check_leaf(map, (*map.leafs)[i], fmt::format("leaf {}", i))) return std::unexpected(std::move(*e));
  }
  for (std::size_t i = 0; i < map.sub_models->size(); ++i) {
    if (auto e = check_leaf(map, (*map.sub_models)[i].leaf, fmt::format("brush model {}", i))) {
      return std::unexpected(std::move(*e));
    }
  }
  if (auto e = check_brush_trees(map, world)) return std::unexpected(std::move(*e));
  world.walk_leaves.reserve(map.leafs->size());
  for (const auto& leaf : *map.leafs) {
    WalkLeaf walk = walk_leaf(leaf);
    if (leaf.leaf_brush_node >= 1) {
      const LeafBrushNode& root = world.leaf_brush_nodes[static_cast<std::uint32_t>(leaf.leaf_brush_node)];
      // Example: if the root holds brushes 4, 9 and 2 and walk_boxes has 10 entries, the run is
      // first_box 10 with run_count 3. A brush used by several such leaves is copied for each. An
      // empty root gives a run of 0, and a split leaves run_count at −1, so the tree is walked.
      if (root.is_leaf) {
        walk.run_contents = root.contents;
        walk.run_count = root.count;
        walk.first_box = static_cast<std::uint32_t>(world.walk_boxes.size());
        for (std::int32_t k = 0; k < root.count; ++k) {
          world.walk_boxes.push_back(world.brush_boxes[world.leaf_brushes[root.first + static_cast<std::uint32_t>(k)]]);
        }
      }
    }
    world.walk_leaves.push_back(walk);
  }
  build_walk_starts(map, world);
  if (auto e = check_brushes(map)) return std::unexpected(std::move(*e));
  if (auto e = check_meshes(map)) return std::unexpected(std::move(*e));
  const std::size_t triangles = map.tri_indices->size() / 3;
  world.triangle_normals.reserve(triangles);
  for (std::uint32_t t = 0; t < triangles; ++t) {
    const std::array<Vec3, 3> corners = mesh_triangle(map, t);
    const Vec3 normal = triangle_normal(corners);
    world.triangle_normals.push_back({normal, normalized(normal)});
  }
  // map still refers to the same object, which the world now keeps alive.
  world.clip_map = std::move(clip_map);
  return world;
}

}  // namespace sim::cm
