/*
 * Moves a box through the collision world and narrows one shared Trace to the nearest hit, or,
 * when start and end are equal, tests whether the box stands in something solid. trace_brushes
 * derives the constants of the move with setup_trace, bundles them in a Walk and picks the route
 * by shape. A moving world sweep enters the plane tree where walk_start allows, and trace_bsp
 * hands leaves to trace_leaf, which clips brushes first and meshes second. Each brush hit lowers
 * trace.fraction, so walking the nearer part first lets later parts be dropped early. The standing
 * test has its own functions and stops once all_solid is set.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "sim/cm/box_lanes.h"
#include "sim/cm/entity.h"
#include "sim/cm/mesh.h"
#include "sim/cm/query.h"
#include "sim/cm/sweep.h"
#include "sim/cm/trace.h"

namespace sim::cm {
namespace {

// Room for the leaf numbers that one standing test collects. They live on the stack, 4 bytes each,
// so this is 4 KiB.
constexpr std::size_t kPositionLeaves = 1024;

// Holds references to the caller's objects, so it must not outlive the trace_brushes call that
// builds it. The trace stays writable through a const Walk, which is how the functions below
// report hits.
struct Walk {
  const CollisionWorld& world;
  const Clipmap& map;
  const TraceWork& work;
  Trace& trace;
  // How far the box reaches past a plane-tree split of each kind (plane_crossing's offset), and past a leaf's
  // bounds: worked out once a trace rather than at every node and leaf.
  std::array<float, 4> offsets{};
  SegmentLanes segment;
  __m128 radius_offsets;
  __m128 leaf_reach;

  Walk(const CollisionWorld& world, const Clipmap& map, const TraceWork& work, Trace& trace)
      : world(world), map(map), work(work), trace(trace), segment(segment_lanes(work)),
        radius_offsets(lanes(work.radius_offsets)), leaf_reach(lanes(add(work.size, {kBackOff, kBackOff, kBackOff}))) {
    // Indexed by plane kind: 0 to 2 are the axes, 3 is a plane of any direction. A half size of 15
    // gives 15.125.
    for (int a = 0; a < 3; ++a) offsets[a] = work.size[a] + kBackOff;
    offsets[3] = work.point ? kBackOff : work.bounding_radius + kBackOff;
  }
};

// A number beyond the table leaves the flags and material of the trace as they were.
void set_material(const Clipmap& map, Trace& trace, std::uint32_t material) {
  if (material < map.materials->size()) {
    trace.surface_flags = (*map.materials)[material].surface_flags;
    trace.material = static_cast<std::int32_t>(material);
  }
}

// The core test: the box swept along the work's path against one brush, its axial planes first. Most
// brushes a sweep meets are skipped by those, which the lanes find without a branch; the rest go through the
// planes one by one.
void clip_brush(const Walk& walk, const BrushBox& box) {
  const TraceWork& w = walk.work;
  Trace& trace = walk.trace;
  if ((box.contents & w.mask) == 0 ||
      axial_planes_skip(walk.segment, walk.radius_offsets, load_lanes(box.mins.data()), load_lanes(box.maxs.data()),
                        trace.fraction)) {
    return;
  }
  const assets::zone::ClipBrush& brush = (*walk.map.brushes)[box.brush];
  // The path is inside the brush between enter and exit, and each plane can only narrow that span.
  // Because exit starts at the best fraction so far, a brush that is not hit earlier than the last
  // hit is skipped.
  float enter = 0.0f;
  float exit = trace.fraction;
  bool end_inside = true;
  int lead = -1;  // 0 to 5 the axial planes (min x, y, z, max x, y, z), 6 + k side k

  // false: the brush is skipped.
  const auto plane = [&](float d1, float d2, int index) -> bool {
    // d1 and d2 are the distances of the path's two ends outside the plane, so a positive d1 means
    // the path starts in front of it.
    if (d1 > 0) {
      // A path that does not come nearer, or that ends at least the back-off away, cannot be
      // stopped by this plane, and one such plane rules out the whole brush.
      if (d2 >= std::min(d1, kBackOff)) return false;
      // Stops the box the back-off short of the face: from 8 to -8 this is 7.875 / 16, about
      // 0.492, rather than 0.5.
      const float f = (d1 - kBackOff) / (d1 - d2);
      if (d2 > 0) end_inside = false;
      // The first plane entered leads even when f is negative, which happens when the start is
      // already within the back-off. Without that the brush would count as one the path starts in.
      // The max keeps enter at 0 or above. Later planes must be strictly later to take the lead,
      // so a tie stays with the earlier plane.
      if (lead < 0) {
        lead = index;
        enter = std::max(enter, f);
      } else if (f > enter) {
        enter = f;
        lead = index;
      }
      if (f >= exit) return false;
    } else if (d2 > 0) {
      end_inside = false;
      // Where the path leaves through this plane, without a back-off: from -4 to 12 it is 0.25.
      // Starting exactly on the plane and moving out gives 0, which is not above enter, so the
      // brush does not hold the box.
      const float f = d1 / (d1 - d2);
      if (f < exit) {
        if (f <= enter) return false;
        exit = f;
      }
    }
    return true;
  };

  const Vec3& r = w.radius_offsets;
  // The order of these two loops and the side loop fixes the index each plane is known by, which
  // the code after them decodes again.
  for (int a = 0; a < 3; ++a) {
    if (!plane(brush.mins[a] - w.start[a] - r[a], brush.mins[a] - w.end[a] - r[a], a)) return;
  }
  for (int a = 0; a < 3; ++a) {
    if (!plane(w.start[a] - brush.maxs[a] - r[a], w.end[a] - brush.maxs[a] - r[a], 3 + a)) return;
  }
  const std::uint32_t first_side = brush.sides.value_or(0);
  for (std::uint32_t k = 0; k < brush.side_count; ++k) {
    const ClipSide& side = walk.world.sides[first_side + k];
    // Pushes the side out by the radius plus the part of the upright offset that lies along its
    // normal. With radius 15, offset 21 and a normal z of 0.6 that is 15 + 12.6 = 27.6.
    const float dist = side.dist + w.radius + std::fabs(w.offset * side.normal[2]);
    if (!plane(dot(side.normal, w.start) - dist, dot(side.normal, w.end) - dist, 6 + static_cast<int>(k))) return;
  }

  trace.contents = box.contents;
  // No plane was entered, so the path starts inside. If it also ends inside, it is stuck at
  // fraction 0; if it gets out, the fraction is kept and the walk may still find a hit further on.
  if (lead < 0) {
    trace.start_solid = true;
    if (end_inside) {
      trace.all_solid = true;
      trace.fraction = 0;
      trace.surface_flags = 0;
    }
    return;
  }
  trace.fraction = enter;
  // For example lead 5 is the max z plane: the normal is (0, 0, 1) and the material is entry
  // [1][2].
  if (lead < 6) {
    trace.normal = {0, 0, 0};
    trace.normal[lead % 3] = lead < 3 ? -1.0f : 1.0f;
    // A negative number names no material.
    set_material(walk.map, trace, static_cast<std::uint16_t>(brush.axial_material_num[lead / 3][lead % 3]));
  } else {
    const ClipSide& side = walk.world.sides[first_side + static_cast<std::uint32_t>(lead - 6)];
    trace.normal = side.normal;
    set_material(walk.map, trace, side.material);
  }
  // Clears what an earlier hit may have left, so that trace_brushes judges the new normal at the
  // end.
  trace.walkable = false;
}

// The segment's ends come by reference: a four-float point passed by value travels in two vector registers
// put together through the stack, and reading them back stalled every call.
void trace_leaf_brush_node(const Walk& walk, std::uint32_t i, const SweepPoint& from, const SweepPoint& to) {
  SweepPoint p1 = from;
  const SweepPoint p2 = to;
  const auto& nodes = walk.world.leaf_brush_nodes;
  const TraceWork& w = walk.work;
  for (;;) {
    const LeafBrushNode& node = nodes[i];
    if ((node.contents & w.mask) == 0) return;
    if (node.is_leaf) {
      for (std::int32_t k = 0; k < node.count; ++k) {
        clip_brush(walk, walk.world.brush_boxes[walk.world.leaf_brushes[node.first + static_cast<std::uint32_t>(k)]]);
      }
      return;
    }
    // A negative count means that another subtree sits at the next index. It is walked whichever
    // side of the split the path is on.
    if (node.count < 0) trace_leaf_brush_node(walk, i + 1, p1, p2);
    const float d1 = p1.at[node.axis] - node.dist;
    const float d2 = p2.at[node.axis] - node.dist;
    // The range shortens the reach and can make e negative, which leaves a gap between the two
    // children.
    const float e = w.size[node.axis] + kBackOff - node.range;
    if (std::min(d1, d2) >= e) {
      // Both tests hold only in that gap. With half size 15 and range 20, e is -4.875, and a path
      // from 2 to -3 touches neither child.
      if (std::max(d1, d2) <= -e) return;
      // Child offsets are relative to the current node, so they are added to i rather than
      // assigned.
      i += node.child_offsets[0];
      continue;
    }
    if (std::max(d1, d2) <= -e) {
      i += node.child_offsets[1];
      continue;
    }
    // The rest of the path begins no earlier than a hit already found, so nothing in it can be
    // nearer.
    if (p1.fraction >= walk.trace.fraction) return;
    const SplitParts parts = split_parts(d1, d2, e);
    // The near child is walked first, since its hits can cut the work in the far one. The far part
    // continues in this loop instead of a second recursion.
    trace_leaf_brush_node(walk, i + node.child_offsets[parts.near], p1, lerp(p1, p2, parts.f1));
    p1 = lerp(p1, p2, parts.f2);
    i += node.child_offsets[parts.near ^ 1];
  }
}

// Fills in material even when it returns false. Only a true result means that the number is within
// the table and that its contents match the mask.
bool mesh_entry_material(const Walk& walk, std::uint32_t entry, std::uint32_t& material) {
  material = (*walk.map.aabb_trees)[entry].material;
  return material < walk.map.materials->size() &&
         (static_cast<std::int32_t>((*walk.map.materials)[material].contents) & walk.work.mask) != 0;
}

// Indexes the table without a check, so the material must first have passed mesh_entry_material.
void take_mesh_material(const Walk& walk, std::uint32_t material) {
  const auto& m = (*walk.map.materials)[material];
  walk.trace.surface_flags = m.surface_flags;
  walk.trace.contents = static_cast<std::int32_t>(m.contents);
  walk.trace.material = static_cast<std::int32_t>(material);
}

void trace_leaf(const Walk& walk, const WalkLeaf& leaf) {
  Trace& trace = walk.trace;
  const TraceWork& w = walk.work;
  if (trace.fraction == 0) return;
  // The walk hands a leaf every path that comes within the back-off of its bounds, and a brush stops a box
  // that far short of its face: the leaf's test must reach as far, or a box ending inside that margin of a
  // face on the leaf's boundary is not stopped and comes to rest touching it.
  if ((leaf.brush_contents & w.mask) != 0 &&
      !segment_misses_box(walk.segment, _mm_sub_ps(_mm_load_ps(leaf.mins), walk.leaf_reach),
                          _mm_add_ps(_mm_load_ps(leaf.maxs), walk.leaf_reach), trace.fraction)) {
    // A run of zero or more brushes lies in a row in walk_boxes and needs no tree; a negative
    // count sends the leaf to its brush tree.
    if (leaf.run_count >= 0) {
      // What trace_leaf_brush_node does with a tree of one node holding brushes.
      if ((leaf.run_contents & w.mask) != 0) {
        const BrushBox* const boxes = walk.world.walk_boxes.data() + leaf.first_box;
        for (std::int32_t k = 0; k < leaf.run_count; ++k) clip_brush(walk, boxes[k]);
      }
    } else {
      const SweepPoint from{w.start, 0.0f}, to{w.end, trace.fraction};
      trace_leaf_brush_node(walk, leaf.brush_tree, from, to);
    }
    if (trace.fraction == 0) return;
  }
  if ((leaf.aabb_contents & w.mask) == 0) return;
  for (std::uint32_t k = 0; k < leaf.aabb_count && trace.fraction != 0; ++k) {
    const std::uint32_t entry = leaf.first_aabb + k;
    std::uint32_t material;
    if (!mesh_entry_material(walk, entry, material)) continue;
    // The mesh's material is taken only if the mesh shortened the path. Otherwise the flags,
    // contents and material of the earlier hit would be overwritten.
    const float before = trace.fraction;
    trace_mesh(walk.world, w, entry, trace);
    if (trace.fraction < before) take_mesh_material(walk, material);
  }
}

void trace_bsp(const Walk& walk, std::int32_t n, const SweepPoint& from, const SweepPoint& to) {
  SweepPoint p1 = from;
  const SweepPoint p2 = to;
  const PlaneNode* const nodes = walk.world.plane_nodes.data();
  const std::uint8_t* const kinds = walk.world.plane_kinds.data();
  while (n >= 0) {
    const PlaneNode& node = nodes[n];
    const std::uint8_t kind = kinds[n];
    float d1, d2;
    // On an axial plane the distance is one coordinate less the plane's, so the full node record
    // with its normal is read only for the other kind.
    if (kind < 3) {
      d1 = p1.at[kind] - node.dist;
      d2 = p2.at[kind] - node.dist;
    } else {
      const Vec3& normal = walk.world.nodes[static_cast<std::uint32_t>(n)].normal;
      d1 = dot(normal, p1.at) - node.dist;
      d2 = dot(normal, p2.at) - node.dist;
    }
    const PlaneCrossing crossing{d1, d2, walk.offsets[kind]};
    // A side of 0 or 1 means that the whole path goes to that child; a negative one means that it
    // must be split.
    if (const int side = crossing.side(); side >= 0) {
      n = node.children[side];
      continue;
    }
    if (p1.fraction >= walk.trace.fraction) return;
    const SplitParts parts = split_parts(crossing.d1, crossing.d2, crossing.offset);
    trace_bsp(walk, node.children[parts.near], p1, lerp(p1, p2, parts.f1));
    p1 = lerp(p1, p2, parts.f2);
    n = node.children[parts.near ^ 1];
  }
  // Negative numbers name leaves: -1 is leaf 0 and -5 is leaf 4.
  const auto leaf = static_cast<std::uint32_t>(-1 - n);
  trace_leaf(walk, walk.world.walk_leaves[leaf]);
}

// Where the walk of this sweep may begin (see WalkStart): the start that a grid names for the sweep's centre,
// from the grid whose cells are a quarter of the sweep's size (a start's splits are often farther off than
// its cell), else half, else as large as it, once the sweep lies on the sides of that start's splits; else
// the root.
std::int32_t walk_start(const Walk& walk) {
  const CollisionWorld& world = walk.world;
  if (world.walk_grids.empty()) return 0;
  // The fourth lane is 1 so that it passes the sign test, which expects all four lanes to hold.
  const __m128 offsets = _mm_setr_ps(walk.offsets[0], walk.offsets[1], walk.offsets[2], 1.0f);
  // A box turned inside out reaches less than nothing past a split: the walk's tests then take the first
  // child where a start's bounds would promise the second.
  if (_mm_movemask_ps(_mm_cmpgt_ps(offsets, _mm_setzero_ps())) != 0xF) return 0;
  const __m128 s = walk.segment.start, t = walk.segment.end;
  // Per axis, the length of the move plus the box's reach on both sides.
  const __m128 extent = _mm_add_ps(_mm_sub_ps(_mm_max_ps(s, t), _mm_min_ps(s, t)), _mm_add_ps(offsets, offsets));
  const float size = _mm_cvtss_f32(detail::all_max(extent)) * world.walk_grids.front().inverse_cell;
  // Written as a negation so that a size that is not a number also falls back to the root. It must
  // come before the conversion to an integer, which is undefined for values out of range.
  if (!(size < 65536.0f)) return 0;
  // A size of 5.3 first-grid cells gives 3, so levels 1, 2 and 3 are tried; a size below 1 gives 0
  // and tries level 0 alone.
  const auto fits = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(size)));
  const __m128 centre = _mm_mul_ps(_mm_add_ps(s, t), _mm_set1_ps(0.5f));
  const __m128 below = _mm_sub_ps(_mm_setzero_ps(), offsets);
  for (std::size_t level = fits > 1 ? fits - 2 : 0; level <= fits && level < world.walk_grids.size(); ++level) {
    const WalkStartGrid& grid = world.walk_grids[level];
    const __m128 at = _mm_mul_ps(_mm_sub_ps(centre, _mm_load_ps(grid.origin)), _mm_set1_ps(grid.inverse_cell));
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(at, _mm_setzero_ps()), _mm_cmplt_ps(at, _mm_loadu_ps(grid.counts)));
    // The cell index below is not checked again, so a centre outside the grid has to leave here.
    // Once it is known not to be negative, truncation rounds it down to its cell.
    if (_mm_movemask_ps(inside) != 0xF) return 0;
    alignas(16) std::int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(at));
    const std::size_t cell = static_cast<std::size_t>(index[0]) + grid.row * static_cast<std::size_t>(index[1]) +
                             grid.layer * static_cast<std::size_t>(index[2]);
    const WalkStart& start = world.walk_starts[grid.starts[cell]];
    // Both ends must keep the full reach away from the bounds. With lo 0, hi 256 and a reach of
    // 15.125, they must lie from 15.125 to 240.875 on that axis.
    const __m128 lo = _mm_load_ps(start.lo), hi = _mm_load_ps(start.hi);
    // Each end on its own: the walk's min and max of two distances let one that is not a number through.
    const __m128 holds =
        _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(s, lo), offsets), _mm_cmpge_ps(_mm_sub_ps(t, lo), offsets)),
                   _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(s, hi), below), _mm_cmple_ps(_mm_sub_ps(t, hi), below)));
    if (_mm_movemask_ps(holds) == 0xF) return start.node;
  }
  return 0;
}

// Boxes that only touch do not overlap: a mins of 10 against a bounds_max of 10 is false.
bool overlaps_strictly(const Vec3& mins, const Vec3& maxs, const TraceWork& w) {
  for (int a = 0; a < 3; ++a) {
    if (!(mins[a] < w.bounds_max[a] && maxs[a] > w.bounds_min[a])) return false;
  }
  return true;
}

void test_leaf_brush_node(const Walk& walk, std::uint32_t i) {
  const auto& nodes = walk.world.leaf_brush_nodes;
  const TraceWork& w = walk.work;
  Trace& trace = walk.trace;
  for (;;) {
    const LeafBrushNode& node = nodes[i];
    if ((node.contents & w.mask) == 0) return;
    if (node.is_leaf) {
      for (std::int32_t k = 0; k < node.count; ++k) {
        const auto& brush =
            (*walk.map.brushes)[walk.world.leaf_brushes[node.first + static_cast<std::uint32_t>(k)]];
        if ((static_cast<std::int32_t>(brush.contents) & w.mask) == 0 || !overlaps_strictly(brush.mins, brush.maxs, w)) {
          continue;
        }
        const std::uint32_t first_side = brush.sides.value_or(0);
        bool inside = true;
        for (std::uint32_t s = 0; s < brush.side_count && inside; ++s) {
          const ClipSide& side = walk.world.sides[first_side + s];
          // Unlike the bounds test, touching counts here: a distance of exactly 0 is still inside
          // the side.
          inside = dot(side.normal, w.start) - (side.dist + w.radius + std::fabs(w.offset * side.normal[2])) <= 0;
        }
        if (!inside) continue;
        // One solid brush settles the test. The callers look at all_solid after each nested call
        // and unwind without visiting more.
        trace.all_solid = trace.start_solid = true;
        trace.fraction = 0;
        trace.contents = static_cast<std::int32_t>(brush.contents);
        trace.surface_flags = 0;
        return;
      }
      return;
    }
    if (node.count < 0) {
      test_leaf_brush_node(walk, i + 1);
      if (trace.all_solid) return;
    }
    // With bounds from 10 to 40, a split at 5 leads to child 0 alone and one at 50 to child 1
    // alone. A split at 10 or 40 exactly visits both.
    if (node.dist < w.bounds_min[node.axis]) {
      i += node.child_offsets[0];
    } else if (node.dist > w.bounds_max[node.axis]) {
      i += node.child_offsets[1];
    } else {
      test_leaf_brush_node(walk, i + node.child_offsets[0]);
      if (trace.all_solid) return;
      i += node.child_offsets[1];
    }
  }
}

void test_leaf(const Walk& walk, const assets::zone::ClipLeaf& leaf) {
  const TraceWork& w = walk.work;
  Trace& trace = walk.trace;
  // A brush node of 0 or less means that the leaf has no brush tree to test.
  if ((static_cast<std::int32_t>(leaf.brush_contents) & w.mask) != 0 && leaf.leaf_brush_node > 0 &&
      overlaps_strictly(leaf.mins, leaf.maxs, w)) {
    test_leaf_brush_node(walk, static_cast<std::uint32_t>(leaf.leaf_brush_node));
    if (trace.all_solid) return;
  }
  if ((static_cast<std::int32_t>(leaf.aabb_contents) & w.mask) == 0) return;
  for (std::uint32_t k = 0; k < leaf.aabb_count; ++k) {
    const std::uint32_t entry = leaf.first_aabb + k;
    std::uint32_t material;
    if (!mesh_entry_material(walk, entry, material)) continue;
    test_mesh(walk.world, w, entry, trace);
    if (trace.all_solid) {
      take_mesh_material(walk, material);
      return;
    }
  }
}

}  // namespace

// Moves the path to the box's centre, so that the rest can work with half sizes. For mins (-15,
// -15, 0) and maxs (15, 15, 40), the path rises by 20, the half size is (15, 15, 20), the radius
// 15 and the offset 5. The radius comes from x and z only.
TraceWork setup_trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::int32_t mask) {
  TraceWork w;
  const Vec3 c = scale(add(mins, maxs), 0.5f);
  w.size = sub(maxs, c);
  w.radius = std::min(w.size[0], w.size[2]);
  w.offset = w.size[2] - w.radius;
  w.radius_offsets = {w.radius, w.radius, w.offset + w.radius};
  w.bounding_radius = length(w.size);
  w.point = w.size[0] + w.size[1] + w.size[2] == 0;
  w.mask = mask;
  w.start = add(start, c);
  w.end = add(end, c);
  for (int a = 0; a < 3; ++a) {
    const float span = w.start[a] - w.end[a];
    // Taken from start minus end, so its sign is opposite to the move: from 0 to 8 it is -0.125.
    // An axis without movement gets 0 instead of a division by zero.
    w.inverse[a] = span != 0 ? 1.0f / span : 0.0f;
    w.bounds_min[a] = std::min(w.start[a], w.end[a]) - w.radius_offsets[a];
    w.bounds_max[a] = std::max(w.start[a], w.end[a]) + w.radius_offsets[a];
  }
  w.delta = sub(w.end, w.start);
  w.length_squared = dot(w.delta, w.delta);
  w.length = std::sqrt(w.length_squared);
  w.midpoint = scale(add(w.start, w.end), 0.5f);
  w.half_delta = scale(w.delta, 0.5f);
  w.abs_half_delta = {std::fabs(w.half_delta[0]), std::fabs(w.half_delta[1]), std::fabs(w.half_delta[2])};
  const float volume = (w.bounds_max[0] - w.bounds_min[0]) * (w.bounds_max[1] - w.bounds_min[1]) *
                       (w.bounds_max[2] - w.bounds_min[2]);
  // Compares twice the box's volume times the path length with the volume of the swept bounds.
  // When it is set, the swept box test checks only the three main axes. A point or a standing box
  // gives 0 on the left, so it stays false.
  w.axial_only = 16.0f * w.size[0] * w.size[1] * w.size[2] * w.length > volume;
  return w;
}

// Adds to the trace it is given: the fraction already there limits the search, so results of
// several shapes can be gathered by calling it in turn with the same trace.
void trace_brushes(const CollisionWorld& world, Trace& trace, const Vec3& start, const Vec3& end, const Vec3& mins,
                   const Vec3& maxs, const TraceShape& shape, std::int32_t mask) {
  const TraceWork work = setup_trace(start, end, mins, maxs, mask);
  const Clipmap& map = *world.clip_map;
  const Walk walk{world, map, work, trace};
  const bool moving = start != end;
  switch (shape.kind) {
    case TraceShape::Kind::World:
      if (moving) {
        if (!world.nodes.empty()) trace_bsp(walk, walk_start(walk), {work.start, 0.0f}, {work.end, trace.fraction});
      } else if (!trace.all_solid && !world.nodes.empty()) {
        std::array<std::uint32_t, kPositionLeaves> storage;
        LeafList leaves{storage};
        // Gathers leaves from one unit further out than the box; test_leaf then applies the exact
        // bounds before it tests brushes.
        const Vec3 pad = add(work.size, Vec3{1, 1, 1});
        collect_leafs(world, sub(work.start, pad), add(work.start, pad), leaves);
        for (std::size_t k = 0; k < leaves.count && !trace.all_solid; ++k) test_leaf(walk, (*map.leafs)[storage[k]]);
      }
      break;
    case TraceShape::Kind::Model:
      // A model number out of range leaves the trace as it was. A model is a single leaf, so no
      // plane tree is walked.
      if (shape.model < map.sub_models->size()) {
        const auto& leaf = (*map.sub_models)[shape.model].leaf;
        if (moving) {
          trace_leaf(walk, walk_leaf(leaf));
        } else if (!trace.all_solid) {
          test_leaf(walk, leaf);
        }
      }
      break;
    case TraceShape::Kind::Box:
      if ((shape.contents & mask) != 0) {
        const EntityCapsule capsule = entity_capsule(shape);
        if (moving) {
          trace_capsule(work, capsule, trace);
        } else {
          test_capsule(work, capsule, trace);
        }
      }
      break;
  }
  // Judged once here from the final normal. A walkable flag already set is kept, and a path that
  // started in something solid gets none from this line.
  if (!trace.walkable && !trace.start_solid) trace.walkable = trace.normal[2] >= kWalkableNormalZ;
}

}  // namespace sim::cm
