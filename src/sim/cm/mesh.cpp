/*
 * Tests a ray or a vertical capsule against the triangles of a collision mesh. The position test
 * and the moving test each walk the tree of boxes from a given entry, drop entries the swept box
 * misses, and hand the partitions they reach to the triangle tests. All of them share one Trace: a
 * moving contact is taken only if it comes before the current fraction, so hits from earlier
 * triangles limit later ones. Indices are used without range checks, which relies on the map
 * having passed the checks made when the world was built.
 */
#include "sim/cm/mesh.h"

#include <cmath>

#include "sim/cm/box_lanes.h"
#include "sim/cm/geometry.h"

namespace sim::cm {
namespace {

constexpr Vec3 kUp{0, 0, 1};

// Bits are packed with the lowest first: bit 13 is bit 5 of byte 1. An edge beyond the end of the
// array counts as not walkable.
bool edge_walkable(const Clipmap& map, std::uint32_t bit) {
  const auto& bits = *map.edge_bits;
  const std::uint32_t byte = bit >> 3;
  return byte < bits.size() && ((bits[byte] >> (bit & 7)) & 1) != 0;
}

// The separating-axis test of an entry's box against the swept box; true when they cannot meet.
[[gnu::always_inline]] inline bool entry_rejected(const SweptBoxLanes& w, const assets::zone::AabbTreeNode& entry) {
  return swept_box_misses(w, load_lanes(entry.center.data()), load_lanes(entry.half_extents.data()));
}

// Which side of each edge (A→B, B→C, C→A) x lies on: not negative inside, for the normal n = (C − A) × (B − A).
struct EdgeSides {
  float ab, bc, ca;
  bool inside() const { return ab >= 0 && bc >= 0 && ca >= 0; }
};
// Only the signs matter, as n is not of unit length. With A (0,0,0), B (0,1,0) and C (1,0,0), n is
// (0,0,1); the point (-1,0,0) gives ab = -1 and is outside that edge. Zero counts as inside, so a
// point on an edge shared by two triangles does not slip between them.
EdgeSides edge_sides(const std::array<Vec3, 3>& t, const Vec3& n, const Vec3& x) {
  return {dot(cross(sub(x, t[0]), sub(t[1], t[0])), n), dot(cross(sub(x, t[1]), sub(t[2], t[1])), n),
          dot(cross(sub(x, t[2]), sub(t[0], t[2])), n)};
}

void ray_triangle(const TraceWork& w, const std::array<Vec3, 3>& t, const TriangleNormal& plane, Trace& trace) {
  const Vec3& n = plane.normal;
  const float f = dot(n, w.delta);
  // Parallel, or leaving through the back.
  if (f >= 0) return;
  const float i = dot(n, sub(t[0], w.start));
  // Both sides are still multiplied by f, which is negative, so the comparison is turned round and
  // misses need no division. From 100 above a floor, moving 200 down with a unit normal, f = -200
  // and i = -100: that lies above 1 * -200, and the contact is at 0.5. A positive i means that the
  // start is already behind the face.
  if (!(i <= 0 && i > trace.fraction * f)) return;
  const float at = i / f;
  if (!edge_sides(t, n, add_scaled(w.start, at, w.delta)).inside()) return;
  trace.fraction = at;
  trace.normal = plane.unit;
  trace.walkable = false;
}

void capsule_triangle(const Clipmap& map, const TraceWork& w, std::uint32_t index, const std::array<Vec3, 3>& t,
                      const TriangleNormal& plane, Trace& trace) {
  const Vec3& n = plane.normal;
  if (dot(n, w.delta) >= 0) return;
  const Vec3& nh = plane.unit;
  const float r = w.radius;
  // The end sphere that meets the plane first: the lower one for a face that looks up or sideways,
  // the upper one for a face that looks down. p is then that sphere's point nearest the plane.
  const Vec3 q = add_scaled(w.start, nh[2] >= 0 ? -w.offset : w.offset, kUp);
  const Vec3 p = add_scaled(q, -r, nh);
  const float h = dot(nh, sub(p, t[0]));
  float contact;
  bool solid;
  Vec3 x;
  if (h >= 0) {
    const float approach = -dot(nh, w.delta);
    // The trace stops kBackOff short of the plane, while x below is taken where the sphere truly
    // touches, since that point decides between face, edge and corner.
    const float t0 = (h - kBackOff) / approach;
    if (!(t0 < trace.fraction)) return;
    // A start closer than kBackOff gives a negative time, which becomes no movement at all.
    contact = std::max(t0, 0.0f);
    solid = false;
    x = add_scaled(p, h / approach, w.delta);
  } else {
    const float g = dot(nh, sub(q, t[0]));
    // The nearest point is already behind the plane, so g is less than r. A centre that is r or
    // more behind no longer cuts the plane. With r = 15 and g = 10 the sphere overlaps, and x is
    // the centre dropped 10 onto the plane.
    if (g * g >= r * r) return;
    contact = 0;
    solid = true;
    x = add_scaled(q, -g, nh);
  }
  const EdgeSides sides = edge_sides(t, n, x);
  if (sides.inside()) {
    trace.fraction = contact;
    trace.normal = nh;
    // A face contact clears the flag that an earlier edge or corner contact may have set.
    trace.walkable = false;
    trace.start_solid = solid;
    return;
  }
  // The edges the point lies outside of, then the corner they point at.
  struct Edge {
    float side;
    int from, to;
    std::uint32_t bit;
  };
  // Each triangle owns three bits, in the order BC, CA, AB: triangle 4 has 12, 13 and 14.
  const Edge edges[3] = {{sides.ab, 0, 1, 3 * index + 2}, {sides.ca, 0, 2, 3 * index + 1}, {sides.bc, 1, 2, 3 * index}};
  bool proposed[3] = {false, false, false};
  bool corner_walkable[3] = {true, true, true};
  for (const Edge& edge : edges) {
    if (edge.side >= 0) continue;
    const bool walkable = edge_walkable(map, edge.bit);
    const EdgeSweep result = sweep_sphere_edge(w, q, t[edge.from], sub(t[edge.from], t[edge.to]), trace);
    if (result == EdgeSweep::Hit) {
      trace.walkable = walkable;
      // An edge hit settles this triangle; corners are tried only if no edge was hit.
      return;
    }
    if (result == EdgeSweep::Miss) continue;
    const int corner = result == EdgeSweep::BeforeFirst ? edge.from : edge.to;
    proposed[corner] = true;
    // A corner proposed by two edges is walkable only if both of them are.
    corner_walkable[corner] = corner_walkable[corner] && walkable;
  }
  for (int k = 0; k < 3; ++k) {
    if (proposed[k] && sweep_sphere_corner(w, q, t[k], trace)) trace.walkable = corner_walkable[k];
  }
}

void trace_partition(const CollisionWorld& world, const TraceWork& w, const assets::zone::TriPartition& part,
                     Trace& trace) {
  const Clipmap& map = *world.clip_map;
  for (std::uint32_t k = 0; k < part.tri_count; ++k) {
    const std::uint32_t index = part.first_tri + k;
    const std::array<Vec3, 3> t = mesh_triangle(map, index);
    const TriangleNormal& plane = world.triangle_normals[index];
    if (w.point) {
      ray_triangle(w, t, plane, trace);
    } else {
      capsule_triangle(map, w, index, t, plane, trace);
    }
  }
  // Borders are vertical walls that matter only to a capsule with some height moving sideways.
  // Rays, spheres and straight vertical moves skip them.
  if (w.point || w.offset == 0 || (w.delta[0] == 0 && w.delta[1] == 0)) return;
  const std::uint32_t first = part.borders.value_or(0);
  for (std::uint32_t k = 0; k < part.border_count; ++k) sweep_capsule_border(w, (*map.borders)[first + k], trace);
}

void test_partition(const Clipmap& map, const TraceWork& w, const assets::zone::TriPartition& part, Trace& trace) {
  const float r2 = w.radius * w.radius;
  for (std::uint32_t k = 0; k < part.tri_count; ++k) {
    const std::array<Vec3, 3> t = mesh_triangle(map, part.first_tri + k);
    float dist2;
    if (w.offset != 0) {
      dist2 = segment_triangle_dist2(add_scaled(w.start, -w.offset, kUp), add_scaled(w.start, w.offset, kUp), t[0],
                                     t[1], t[2]);
    } else {
      dist2 = length_squared(sub(w.start, closest_point_on_triangle(w.start, t[0], t[1], t[2])));
    }
    // Strictly less, so a capsule that just touches a triangle is not solid.
    if (dist2 < r2) {
      trace.fraction = 0;
      trace.all_solid = trace.start_solid = true;
      return;
    }
    // If the trace came in start-solid already, one triangle is still tested, as it may raise the
    // result to all-solid; the rest could add nothing.
    if (k == 0 && trace.start_solid) return;
  }
}

// The position test's walk, which ends as soon as the trace is start-solid.
void test_tree(const CollisionWorld& world, const TraceWork& w, const SweptBoxLanes& box, std::uint32_t index,
               Trace& trace) {
  const Clipmap& map = *world.clip_map;
  const auto& entry = (*map.aabb_trees)[index];
  if (entry_rejected(box, entry)) return;
  // An entry without children is a leaf, and child_or_partition is then a partition number;
  // otherwise it is the first of child_count entries in a row.
  if (entry.child_count == 0) {
    test_partition(map, w, (*map.partitions)[entry.child_or_partition], trace);
    return;
  }
  for (std::uint32_t k = 0; k < entry.child_count; ++k) {
    test_tree(world, w, box, entry.child_or_partition + k, trace);
    if (trace.start_solid) return;
  }
}

// The moving test's walk: depth first, children in order, as a recursion would go, but on a stack of its
// own (the trees are checked to be shallower than kMaxTreeDepth) so that a rejected entry costs no call.
void trace_tree(const CollisionWorld& world, const TraceWork& w, std::uint32_t root, Trace& trace) {
  const Clipmap& map = *world.clip_map;
  const assets::zone::AabbTreeNode* const entries = map.aabb_trees->data();
  struct Pending {
    std::uint32_t next;
    std::uint32_t end;
  };
  // One range per level is enough, because a level stores its remaining siblings as a pair of
  // indices, not one slot per child.
  std::array<Pending, kMaxTreeDepth + 1> stack;
  std::size_t depth = 0;
  // Made once for the whole move; hits found on the way do not shrink it, they only limit the
  // triangle tests.
  const SweptBoxLanes box(w);
  const auto visit = [&](std::uint32_t index) {
    const assets::zone::AabbTreeNode& entry = entries[index];
    if (entry_rejected(box, entry)) return;
    if (entry.child_count == 0) {
      trace_partition(world, w, (*map.partitions)[entry.child_or_partition], trace);
    } else {
      stack[depth++] = {entry.child_or_partition, entry.child_or_partition + entry.child_count};
    }
  };
  visit(root);
  while (depth > 0) {
    Pending& top = stack[depth - 1];
    if (top.next == top.end) {
      --depth;
      continue;
    }
    // The index advances before the visit, which may push a new range on top; the children then
    // run before the next sibling. Entries 4 to 6 are held as {4, 7}, and {5, 7} remains while 4
    // is visited.
    visit(top.next++);
  }
}

}  // namespace

// Triangle 1 reads index slots 3, 4 and 5. Neither the triangle nor its vertices are range-checked
// here.
std::array<Vec3, 3> mesh_triangle(const Clipmap& clip_map, std::uint32_t triangle) {
  const auto& indices = *clip_map.tri_indices;
  const auto& verts = *clip_map.verts;
  return {verts[indices[3 * triangle]], verts[indices[3 * triangle + 1]], verts[indices[3 * triangle + 2]]};
}

void test_mesh(const CollisionWorld& world, const TraceWork& work, std::uint32_t entry, Trace& trace) {
  test_tree(world, work, SweptBoxLanes(work), entry, trace);
}

void trace_mesh(const CollisionWorld& world, const TraceWork& work, std::uint32_t entry, Trace& trace) {
  trace_tree(world, work, entry, trace);
}

}  // namespace sim::cm
