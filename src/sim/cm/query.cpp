/*
 * Answers questions about a point or a box by walking two trees in turn. The plane tree leads from
 * its root to a leaf, and the leaf's own brush tree then leads to the brushes whose bounds and
 * side planes are tested. In both trees a loop follows one child, and recursion covers a second
 * part that has to be visited as well. The cluster queries stop at the leaf and read its vis_row,
 * where a negative value means no cluster.
 */
#include "sim/cm/query.h"

#include <algorithm>
#include <array>

#include "sim/cm/entity.h"

namespace sim::cm {
namespace {

// clusters_in_box gives up once this many leaves are found, so 127 is the largest count it answers
// for.
constexpr std::size_t kClusterLeaves = 128;

bool strictly_inside(const Vec3& p, const Vec3& mins, const Vec3& maxs) {
  for (int a = 0; a < 3; ++a) {
    if (!(p[a] > mins[a] && p[a] < maxs[a])) return false;
  }
  return true;
}

// Both tests are inclusive, so a point on a face is held. Side normals point outward: a larger dot
// product than side.dist means outside.
bool brush_holds(const CollisionWorld& world, const assets::zone::ClipBrush& brush, const Vec3& p) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < brush.mins[a] || p[a] > brush.maxs[a]) return false;
  }
  const std::uint32_t first = brush.sides.value_or(0);
  for (std::uint32_t k = 0; k < brush.side_count; ++k) {
    const ClipSide& side = world.sides[first + k];
    if (dot(side.normal, p) > side.dist) return false;
  }
  return true;
}

// A leaf_brush_node of 0 or less means there is no brush tree to ask. The bounds test is strict,
// so a point exactly on the leaf's bounds yields 0 even where brush_holds would accept it.
std::int32_t leaf_contents(const CollisionWorld& world, const assets::zone::ClipLeaf& leaf, const Vec3& p) {
  if (leaf.leaf_brush_node > 0 && strictly_inside(p, leaf.mins, leaf.maxs)) {
    return point_contents(world, p, leaf.leaf_brush_node);
  }
  return 0;
}

void collect(const CollisionWorld& world, std::int32_t n, const Vec3& mins, const Vec3& maxs, LeafList& leaves) {
  while (n >= 0) {
    const BspNode& node = world.nodes[static_cast<std::uint32_t>(n)];
    float lo, hi;
    if (node.kind < 3) {
      lo = mins[node.kind];
      hi = maxs[node.kind];
    } else {
      lo = hi = 0;
      // Picks, per axis, the corner that gives the least and the greatest dot product. For normal
      // (0.6, -0.8, 0) and a box from 0 to 10 on each axis, lo is -8 and hi is 6.
      for (int a = 0; a < 3; ++a) {
        const bool positive = node.normal[a] > 0;
        lo += node.normal[a] * (positive ? mins[a] : maxs[a]);
        hi += node.normal[a] * (positive ? maxs[a] : mins[a]);
      }
    }
    // Equality goes to the first child alone, as in leaf_at, so a box shrunk to a point reaches
    // the same leaf as that point.
    if (lo >= node.dist) {
      n = node.children[0];
      continue;
    }
    if (hi >= node.dist) collect(world, node.children[0], mins, maxs, leaves);
    n = node.children[1];
  }
  // A negative n encodes a leaf as -1 - n: -1 is leaf 0 and -5 is leaf 4.
  if (!leaves.full()) leaves.storage[leaves.count++] = static_cast<std::uint32_t>(-1 - n);
}

}  // namespace

std::uint32_t leaf_at(const CollisionWorld& world, const Vec3& point) {
  if (world.nodes.empty()) return 0;
  std::int32_t n = 0;
  while (n >= 0) {
    const BspNode& node = world.nodes[static_cast<std::uint32_t>(n)];
    const float v = node.kind < 3 ? point[node.kind] : dot(node.normal, point);
    n = node.children[v >= node.dist ? 0 : 1];
  }
  return static_cast<std::uint32_t>(-1 - n);
}

std::int32_t shape_point_contents(const CollisionWorld& world, const Vec3& point, const TraceShape& shape) {
  const Clipmap& map = *world.clip_map;
  switch (shape.kind) {
    case TraceShape::Kind::Box:
      for (int a = 0; a < 3; ++a) {
        if (point[a] < shape.mins[a] || point[a] > shape.maxs[a]) return 0;
      }
      return shape.contents;
    case TraceShape::Kind::Model:
      if (shape.model >= map.sub_models->size()) return 0;
      return leaf_contents(world, (*map.sub_models)[shape.model].leaf, point);
    case TraceShape::Kind::World:
      // leaf_at answers 0 for an empty tree, so without this check leaf 0 would be consulted.
      if (world.nodes.empty()) return 0;
      return leaf_contents(world, (*map.leafs)[leaf_at(world, point)], point);
  }
  return 0;
}

std::int32_t point_contents(const CollisionWorld& world, const Vec3& point, std::int32_t brush_tree) {
  const Clipmap& map = *world.clip_map;
  std::int32_t contents = 0;
  auto i = static_cast<std::uint32_t>(brush_tree);
  for (;;) {
    const LeafBrushNode& node = world.leaf_brush_nodes[i];
    if (node.is_leaf) {
      for (std::int32_t k = 0; k < node.count; ++k) {
        const auto& brush = (*map.brushes)[world.leaf_brushes[node.first + static_cast<std::uint32_t>(k)]];
        if (brush_holds(world, brush, point)) contents |= static_cast<std::int32_t>(brush.contents);
      }
      return contents;
    }
    // A negative count on an inner node marks a further subtree at i + 1, which is searched
    // whichever side the point lies on.
    if (node.count < 0) contents |= point_contents(world, point, static_cast<std::int32_t>(i + 1));
    // Child offsets are relative to i. A point exactly on the plane takes the second child, the
    // opposite of leaf_at.
    i += node.dist >= point[node.axis] ? node.child_offsets[1] : node.child_offsets[0];
  }
}

std::int32_t placed_shape_contents(const CollisionWorld& world, const Vec3& point, const TraceShape& shape,
                                   const Vec3& origin, const Vec3& angles) {
  // The move comes before the turn because the shape turns about its own origin.
  Vec3 p = sub(point, origin);
  if (angles[0] != 0 || angles[1] != 0 || angles[2] != 0) p = to_axes(angle_axes(angles), p);
  return shape_point_contents(world, p, shape);
}

std::int32_t model_contents(const CollisionWorld& world, std::uint32_t model) {
  const auto& models = *world.clip_map->sub_models;
  if (model >= models.size()) return 0;
  return static_cast<std::int32_t>(models[model].leaf.brush_contents | models[model].leaf.aabb_contents);
}

void collect_leafs(const CollisionWorld& world, const Vec3& mins, const Vec3& maxs, LeafList& leaves) {
  if (world.nodes.empty()) return;
  collect(world, 0, mins, maxs, leaves);
}

std::optional<std::vector<std::int32_t>> clusters_in_box(const CollisionWorld& world, const Vec3& mins,
                                                         const Vec3& maxs) {
  std::array<std::uint32_t, kClusterLeaves> storage;
  LeafList leaves{storage};
  collect_leafs(world, mins, maxs, leaves);
  // A list that is exactly full looks the same as one that dropped leaves, so both count as too
  // many. An empty tree gives an empty vector instead.
  if (leaves.full()) return std::nullopt;
  const auto& leafs = *world.clip_map->leafs;
  std::vector<std::int32_t> clusters;
  clusters.reserve(leaves.count);
  for (std::size_t k = 0; k < leaves.count; ++k) {
    if (storage[k] >= leafs.size() || leafs[storage[k]].vis_row < 0) continue;
    clusters.push_back(leafs[storage[k]].vis_row);
  }
  // std::unique removes only adjacent duplicates, so the sort has to come first.
  std::sort(clusters.begin(), clusters.end());
  clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
  return clusters;
}

std::optional<ClusterPvs> cluster_pvs_at(const CollisionWorld& world, const Vec3& point) {
  const Clipmap& map = *world.clip_map;
  const std::uint32_t leaf = leaf_at(world, point);
  if (leaf >= map.leafs->size() || (*map.leafs)[leaf].vis_row < 0) return std::nullopt;
  ClusterPvs out;
  out.cluster = (*map.leafs)[leaf].vis_row;
  if (map.vis_enabled != 0) {
    const std::size_t size = static_cast<std::size_t>(std::max(map.vis_row_bytes, 0));
    // Rows lie back to back: cluster 3 with 4-byte rows starts at byte 12 and needs 16 bytes of
    // visibility. A negative row size is taken as 0 and gives an empty row. The span borrows the
    // clip map's bytes.
    const std::size_t begin = static_cast<std::size_t>(out.cluster) * size;
    if (begin + size <= map.visibility->size()) out.row = std::span(*map.visibility).subspan(begin, size);
  }
  return out;
}

}  // namespace sim::cm
