/*
 * Decides whether a swept box is blocked by walking from the plane tree to the leaves, then
 * through each leaf's brush tree and its mesh entries. Each walking function returns a blocker id,
 * and a nonzero id is passed straight up through the recursion, which ends the search. The pieces
 * of the segment cut at the splits only steer the walk; brushes and meshes are tested against the
 * full sweep held in the shared TraceWork. The blocker returned is the first one met in walking
 * order, which need not be the nearest along the segment.
 */
#include "sim/cm/sight.h"

#include <cmath>

#include "sim/cm/entity.h"
#include "sim/cm/mesh.h"
#include "sim/cm/sweep.h"

namespace sim::cm {
namespace {

// Holds references to locals of sight_trace, so it must not outlive that call. A const Sight still
// lets trace be written, since the constness does not reach through the reference.
struct Sight {
  const CollisionWorld& world;
  const Clipmap& map;
  const TraceWork& work;
  // Only mesh tests write it; brushes are decided without fractions.
  Trace& trace;
};

// Does the swept box pass through the brush? No back-off here: a segment ending on a face is clear.
bool sight_brush(const Sight& sight, const assets::zone::ClipBrush& brush) {
  // Clips the segment's fractions to [enter, exit] plane by plane; the brush blocks only if a
  // range of nonzero length survives. Distances are positive outside a plane.
  const TraceWork& w = sight.work;
  float enter = 0.0f;
  float exit = 1.0f;
  // false: the plane lets the segment pass the brush.
  const auto axial = [&](float d1, float d2) {
    if (d1 > 0) {
      if (d2 > 0) return false;
      // With d1 = 30 and d2 = -10 the segment goes in at 30 / 40 = 0.75. Ending on the face (d2 =
      // 0) gives 1, which is not below exit, so the segment is clear.
      const float f = d1 / (d1 - d2);
      if (f >= exit) return false;
      enter = std::max(enter, f);
    } else if (d2 > 0) {
      // Here the segment leaves: d1 = -10 and d2 = 30 give -10 / -40 = 0.25. Starting on the face
      // and moving out gives 0, which is clear as well.
      const float f = d1 / (d1 - d2);
      if (f <= enter) return false;
      exit = std::min(exit, f);
    }
    return true;
  };
  const Vec3& r = w.radius_offsets;
  for (int a = 0; a < 3; ++a) {
    if (!axial(brush.mins[a] - w.start[a] - r[a], brush.mins[a] - w.end[a] - r[a])) return false;
  }
  for (int a = 0; a < 3; ++a) {
    if (!axial(w.start[a] - brush.maxs[a] - r[a], w.end[a] - brush.maxs[a] - r[a])) return false;
  }
  const std::uint32_t first_side = brush.sides.value_or(0);
  for (std::uint32_t k = 0; k < brush.side_count; ++k) {
    const ClipSide& side = sight.world.sides[first_side + k];
    // Pushes the plane out by the radius and by the offset's share along the normal's z, so the
    // sweep can be tested as a plain segment.
    const float dist = side.dist + w.radius + std::fabs(w.offset * side.normal[2]);
    const float d1 = dot(side.normal, w.start) - dist;
    const float d2 = dot(side.normal, w.end) - dist;
    if (d1 <= 0 && d2 > 0) {
      // Compares d1 / (d1 - d2) with exit without dividing. The divisor is negative here, which
      // turns the comparison round; in the entering case below it is positive.
      if (exit * (d1 - d2) < d1) {
        exit = d1 / (d1 - d2);
        if (exit <= enter) return false;
      }
    } else if (d1 > 0) {
      if (d2 > 0) return false;
      if (enter * (d1 - d2) < d1) {
        enter = d1 / (d1 - d2);
        if (exit <= enter) return false;
      }
    }
  }
  return true;
}

// The shift by one keeps brush 0 distinct from kSightClear.
std::int32_t brush_id(std::uint32_t brush) { return static_cast<std::int32_t>(brush) + 1; }

std::int32_t sight_leaf_brush_node(const Sight& sight, std::uint32_t i, Vec3 p1, Vec3 p2) {
  const auto& nodes = sight.world.leaf_brush_nodes;
  const TraceWork& w = sight.work;
  for (;;) {
    const LeafBrushNode& node = nodes[i];
    // Pruning here relies on a node's contents covering everything below it, including the subtree
    // at i + 1.
    if ((node.contents & w.mask) == 0) return kSightClear;
    if (node.is_leaf) {
      for (std::int32_t k = 0; k < node.count; ++k) {
        const std::uint16_t b = sight.world.leaf_brushes[node.first + static_cast<std::uint32_t>(k)];
        const auto& brush = (*sight.map.brushes)[b];
        if ((static_cast<std::int32_t>(brush.contents) & w.mask) != 0 && sight_brush(sight, brush)) return brush_id(b);
      }
      return kSightClear;
    }
    if (node.count < 0) {
      if (const std::int32_t id = sight_leaf_brush_node(sight, i + 1, p1, p2)) return id;
    }
    const float d1 = p1[node.axis] - node.dist;
    const float d2 = p2[node.axis] - node.dist;
    // The split plane is widened by the box size and kBackOff and narrowed by the node's range, so
    // e can be negative.
    const float e = w.size[node.axis] + kBackOff - node.range;
    if (std::min(d1, d2) >= e) {
      // Both conditions hold only when e is not positive and the piece stays within the gap around
      // the plane: with e = -4, d1 = 2 and d2 = -1 neither child is visited.
      if (std::max(d1, d2) <= -e) return kSightClear;
      i += node.child_offsets[0];
      continue;
    }
    if (std::max(d1, d2) <= -e) {
      i += node.child_offsets[1];
      continue;
    }
    const SplitParts parts = split_parts(d1, d2, e);
    if (const std::int32_t id = sight_leaf_brush_node(sight, i + node.child_offsets[parts.near], p1, lerp(p1, p2, parts.f1))) {
      return id;
    }
    // p1 may move only after the near side has been searched, because both cuts are fractions of
    // the same piece. The loop then takes the other child.
    p1 = lerp(p1, p2, parts.f2);
    i += node.child_offsets[parts.near ^ 1];
  }
}

std::int32_t sight_leaf(const Sight& sight, const assets::zone::ClipLeaf& leaf) {
  const TraceWork& w = sight.work;
  if ((static_cast<std::int32_t>(leaf.brush_contents) & w.mask) != 0 && leaf.leaf_brush_node > 0 &&
      !segment_misses_box(w, sub(leaf.mins, w.size), add(leaf.maxs, w.size), 1.0f)) {
    if (const std::int32_t id =
            sight_leaf_brush_node(sight, static_cast<std::uint32_t>(leaf.leaf_brush_node), w.start, w.end)) {
      return id;
    }
  }
  // Meshes are reached only when no brush in the leaf blocks.
  if ((static_cast<std::int32_t>(leaf.aabb_contents) & w.mask) == 0) return kSightClear;
  const auto& materials = *sight.map.materials;
  for (std::uint32_t k = 0; k < leaf.aabb_count; ++k) {
    const std::uint32_t entry = leaf.first_aabb + k;
    const std::uint32_t material = (*sight.map.aabb_trees)[entry].material;
    if (material >= materials.size() || (static_cast<std::int32_t>(materials[material].contents) & w.mask) == 0) {
      continue;
    }
    trace_mesh(sight.world, w, entry, sight.trace);
    // The search returns at the first mesh hit, so a changed fraction always belongs to the entry
    // just traced.
    if (sight.trace.fraction != 1.0f) {
      // With 10 brushes the last brush id is 10 and mesh entry 0 becomes 11.
      return static_cast<std::int32_t>(sight.map.brushes->size() + 1 + entry);
    }
  }
  return kSightClear;
}

std::int32_t sight_bsp(const Sight& sight, std::int32_t n, Vec3 p1, Vec3 p2) {
  const TraceWork& w = sight.work;
  while (n >= 0) {
    const BspNode& node = sight.world.nodes[static_cast<std::uint32_t>(n)];
    const PlaneCrossing crossing = plane_crossing(node, w, p1, p2);
    if (const int side = crossing.side(); side >= 0) {
      n = node.children[side];
      continue;
    }
    const SplitParts parts = split_parts(crossing.d1, crossing.d2, crossing.offset);
    if (const std::int32_t id = sight_bsp(sight, node.children[parts.near], p1, lerp(p1, p2, parts.f1))) return id;
    p1 = lerp(p1, p2, parts.f2);
    n = node.children[parts.near ^ 1];
  }
  // Reached with n negative; -1 - n turns it into the leaf index.
  return sight_leaf(sight, (*sight.map.leafs)[static_cast<std::uint32_t>(-1 - n)]);
}

}  // namespace

std::int32_t sight_trace(const CollisionWorld& world, std::int32_t hint, const Vec3& start, const Vec3& end,
                         const Vec3& mins, const Vec3& maxs, const TraceShape& shape, std::int32_t mask) {
  const TraceWork work = setup_trace(start, end, mins, maxs, mask);
  const Clipmap& map = *world.clip_map;
  Trace trace;
  const Sight sight{world, map, work, trace};
  switch (shape.kind) {
    case TraceShape::Kind::World:
      // The hint is taken as the caller's own earlier answer: it is tested whatever the mask.
      if (hint > 0 && static_cast<std::size_t>(hint - 1) < map.brushes->size() &&
          sight_brush(sight, (*map.brushes)[static_cast<std::size_t>(hint - 1)])) {
        return hint;
      }
      return world.nodes.empty() ? kSightClear : sight_bsp(sight, 0, work.start, work.end);
    case TraceShape::Kind::Model:
      if (shape.model >= map.sub_models->size()) return kSightClear;
      return sight_leaf(sight, (*map.sub_models)[shape.model].leaf);
    case TraceShape::Kind::Box:
      if ((shape.contents & mask) == 0) return kSightClear;
      trace_capsule(work, entity_capsule(shape), trace);
      // A start inside the shape blocks too, whatever the fraction says.
      return trace.fraction < 1.0f || trace.start_solid ? kBlockedByShape : kSightClear;
  }
  return kSightClear;
}

std::int32_t sight_trace_rotated(const CollisionWorld& world, std::int32_t hint, const Vec3& start, const Vec3& end,
                                 const Vec3& mins, const Vec3& maxs, const TraceShape& shape, std::int32_t mask,
                                 const Vec3& origin, const Vec3& angles) {
  // The segment is brought into the shape's frame instead of turning the shape, so brush and mesh
  // ids are the same as for an unplaced one.
  const PlacedSegment p = place_segment(start, end, mins, maxs, origin, angles);
  return sight_trace(world, hint, p.start, p.end, p.mins, p.maxs, shape, mask);
}

}  // namespace sim::cm
