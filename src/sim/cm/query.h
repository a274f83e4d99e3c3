// Point queries on the collision world: the content flags at a point, the leaves a box touches, the
// visibility clusters a box touches and the visibility row of the cluster that holds a point. Only
// clusters_in_box allocates (its answer).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/cm/trace.h"

namespace sim::cm {

// The leaf of the plane tree that holds the point (leaf 0 when the tree is empty).
std::uint32_t leaf_at(const CollisionWorld& world, const Vec3& point);

std::int32_t shape_point_contents(const CollisionWorld& world, const Vec3& point, const TraceShape& shape);
// The contents of the brushes of a leaf's brush tree that hold the point; no mask is applied.
std::int32_t point_contents(const CollisionWorld& world, const Vec3& point, std::int32_t brush_tree);
// shape_point_contents with the point moved into the frame of a shape placed at origin with angles.
std::int32_t placed_shape_contents(const CollisionWorld& world, const Vec3& point, const TraceShape& shape,
                                   const Vec3& origin, const Vec3& angles);

// The brush contents OR mesh contents of an inline model; 0 for an index beyond the clip map's models.
std::int32_t model_contents(const CollisionWorld& world, std::uint32_t model);

// Leaves collected into caller storage; leaves past its capacity are dropped.
struct LeafList {
  std::span<std::uint32_t> storage;
  std::size_t count = 0;
  bool full() const { return count == storage.size(); }
};
void collect_leafs(const CollisionWorld& world, const Vec3& mins, const Vec3& maxs, LeafList& leaves);

// The sorted distinct clusters of the leaves the box touches; nothing when it touches too many leaves.
std::optional<std::vector<std::int32_t>> clusters_in_box(const CollisionWorld& world, const Vec3& mins,
                                                         const Vec3& maxs);

struct ClusterPvs {
  std::int32_t cluster = 0;
  std::optional<std::span<const std::uint8_t>> row;  // absent without visibility data
};
// Nothing when the point's leaf has no cluster.
std::optional<ClusterPvs> cluster_pvs_at(const CollisionWorld& world, const Vec3& point);

}  // namespace sim::cm
