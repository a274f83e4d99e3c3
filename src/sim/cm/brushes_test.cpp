// The moving brush walk against a plain plane-by-plane walk that reads only the clip map's own records and
// the four arrays the collision world's data model names: on many sweeps of every kind both must give the
// same trace, bit for bit.
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "sim/cm/box_lanes.h"
#include "sim/cm/map.h"
#include "sim/cm/mesh.h"
#include "sim/cm/sweep.h"
#include "sim/cm/test_scene.h"
#include "sim/cm/trace.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

// The brush clip's planes one by one, each as the distances (d1, d2) of the path's ends.
struct PlaneRun {
  bool skipped = false;
  float enter = 0;
  int lead = -1;
  bool end_inside = true;
};

PlaneRun run_planes(const std::vector<std::array<float, 2>>& planes, float fraction) {
  PlaneRun run;
  float exit = fraction;
  for (int p = 0; p < static_cast<int>(planes.size()); ++p) {
    const auto [d1, d2] = planes[static_cast<std::size_t>(p)];
    run.skipped = true;
    if (d1 > 0) {
      if (d2 >= std::min(d1, kBackOff)) return run;
      const float f = (d1 - kBackOff) / (d1 - d2);
      if (d2 > 0) run.end_inside = false;
      if (run.lead < 0) {
        run.lead = p;
        run.enter = std::max(run.enter, f);
      } else if (f > run.enter) {
        run.enter = f;
        run.lead = p;
      }
      if (f >= exit) return run;
    } else if (d2 > 0) {
      run.end_inside = false;
      const float f = d1 / (d1 - d2);
      if (f < exit) {
        if (f <= run.enter) return run;
        exit = f;
      }
    }
    run.skipped = false;
  }
  return run;
}

// The axial planes of the box [mins, maxs] for a path from start to end pushed out by r.
std::vector<std::array<float, 2>> axial_planes(const Vec3& mins, const Vec3& maxs, const Vec3& start, const Vec3& end,
                                               const Vec3& r) {
  std::vector<std::array<float, 2>> planes;
  for (int a = 0; a < 3; ++a) planes.push_back({mins[a] - start[a] - r[a], mins[a] - end[a] - r[a]});
  for (int a = 0; a < 3; ++a) planes.push_back({start[a] - maxs[a] - r[a], end[a] - maxs[a] - r[a]});
  return planes;
}

struct PlainWalk {
  const CollisionWorld& world;
  const Clipmap& map;
  const TraceWork& w;
  Trace& trace;

  void clip(std::uint16_t index) {
    const assets::zone::ClipBrush& brush = (*map.brushes)[index];
    if ((static_cast<std::int32_t>(brush.contents) & w.mask) == 0) return;
    std::vector<std::array<float, 2>> planes = axial_planes(brush.mins, brush.maxs, w.start, w.end, w.radius_offsets);
    const std::uint32_t first = brush.sides.value_or(0);
    for (std::uint32_t k = 0; k < brush.side_count; ++k) {
      const ClipSide& side = world.sides[first + k];
      const float dist = side.dist + w.radius + std::fabs(w.offset * side.normal[2]);
      planes.push_back({dot(side.normal, w.start) - dist, dot(side.normal, w.end) - dist});
    }
    const auto [skipped, enter, lead, end_inside] = run_planes(planes, trace.fraction);
    if (skipped) return;
    trace.contents = static_cast<std::int32_t>(brush.contents);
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
    std::uint32_t material;
    if (lead < 6) {
      trace.normal = {0, 0, 0};
      trace.normal[lead % 3] = lead < 3 ? -1.0f : 1.0f;
      material = static_cast<std::uint16_t>(brush.axial_material_num[lead / 3][lead % 3]);
    } else {
      const ClipSide& side = world.sides[first + static_cast<std::uint32_t>(lead - 6)];
      trace.normal = side.normal;
      material = side.material;
    }
    if (material < map.materials->size()) {
      trace.surface_flags = (*map.materials)[material].surface_flags;
      trace.material = static_cast<std::int32_t>(material);
    }
    trace.walkable = false;
  }

  void brush_node(std::uint32_t i, SweepPoint p1, SweepPoint p2) {
    for (;;) {
      const LeafBrushNode& node = world.leaf_brush_nodes[i];
      if ((node.contents & w.mask) == 0) return;
      if (node.is_leaf) {
        for (std::int32_t k = 0; k < node.count; ++k) {
          clip(world.leaf_brushes[node.first + static_cast<std::uint32_t>(k)]);
        }
        return;
      }
      if (node.count < 0) brush_node(i + 1, p1, p2);
      const float d1 = p1.at[node.axis] - node.dist, d2 = p2.at[node.axis] - node.dist;
      const float e = w.size[node.axis] + kBackOff - node.range;
      if (std::min(d1, d2) >= e) {
        if (std::max(d1, d2) <= -e) return;
        i += node.child_offsets[0];
      } else if (std::max(d1, d2) <= -e) {
        i += node.child_offsets[1];
      } else {
        if (p1.fraction >= trace.fraction) return;
        const SplitParts parts = split_parts(d1, d2, e);
        brush_node(i + node.child_offsets[parts.near], p1, lerp(p1, p2, parts.f1));
        p1 = lerp(p1, p2, parts.f2);
        i += node.child_offsets[parts.near ^ 1];
      }
    }
  }

  void leaf(const assets::zone::ClipLeaf& leaf) {
    if (trace.fraction == 0) return;
    const Vec3 reach = add(w.size, {kBackOff, kBackOff, kBackOff});
    if ((static_cast<std::int32_t>(leaf.brush_contents) & w.mask) != 0 && leaf.leaf_brush_node >= 1 &&
        !segment_misses_box(w, sub(leaf.mins, reach), add(leaf.maxs, reach), trace.fraction)) {
      brush_node(static_cast<std::uint32_t>(leaf.leaf_brush_node), {w.start, 0}, {w.end, trace.fraction});
      if (trace.fraction == 0) return;
    }
    if ((static_cast<std::int32_t>(leaf.aabb_contents) & w.mask) == 0) return;
    for (std::uint32_t k = 0; k < leaf.aabb_count && trace.fraction != 0; ++k) {
      const std::uint32_t entry = leaf.first_aabb + k;
      const std::uint32_t material = (*map.aabb_trees)[entry].material;
      if (material >= map.materials->size() ||
          (static_cast<std::int32_t>((*map.materials)[material].contents) & w.mask) == 0) {
        continue;
      }
      const float before = trace.fraction;
      trace_mesh(world, w, entry, trace);
      if (trace.fraction < before) {
        trace.surface_flags = (*map.materials)[material].surface_flags;
        trace.contents = static_cast<std::int32_t>((*map.materials)[material].contents);
        trace.material = static_cast<std::int32_t>(material);
      }
    }
  }

  void bsp(std::int32_t n, SweepPoint p1, SweepPoint p2) {
    while (n >= 0) {
      const BspNode& node = world.nodes[static_cast<std::size_t>(n)];
      const PlaneCrossing crossing = plane_crossing(node, w, p1.at, p2.at);
      if (const int side = crossing.side(); side >= 0) {
        n = node.children[side];
        continue;
      }
      if (p1.fraction >= trace.fraction) return;
      const SplitParts parts = split_parts(crossing.d1, crossing.d2, crossing.offset);
      bsp(node.children[parts.near], p1, lerp(p1, p2, parts.f1));
      p1 = lerp(p1, p2, parts.f2);
      n = node.children[parts.near ^ 1];
    }
    leaf((*map.leafs)[static_cast<std::size_t>(-1 - n)]);
  }
};

Trace plain_trace(const CollisionWorld& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                  std::int32_t mask) {
  const TraceWork w = setup_trace(start, end, mins, maxs, mask);
  Trace trace;
  PlainWalk walk{world, *world.clip_map, w, trace};
  if (!world.nodes.empty()) walk.bsp(0, {w.start, 0}, {w.end, trace.fraction});
  if (!trace.walkable && !trace.start_solid) trace.walkable = trace.normal[2] >= kWalkableNormalZ;
  return trace;
}

// Every field, floats by their bits (so -0 and 0 differ).
void expect_same_trace(const Trace& got, const Trace& want) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.fraction), std::bit_cast<std::uint32_t>(want.fraction))
      << got.fraction << " vs " << want.fraction;
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.normal[a]), std::bit_cast<std::uint32_t>(want.normal[a])) << a;
  }
  EXPECT_EQ(got.surface_flags, want.surface_flags);
  EXPECT_EQ(got.contents, want.contents);
  EXPECT_EQ(got.material, want.material);
  EXPECT_EQ(got.entity, want.entity);
  EXPECT_EQ(got.all_solid, want.all_solid);
  EXPECT_EQ(got.start_solid, want.start_solid);
  EXPECT_EQ(got.walkable, want.walkable);
}

// A small field of boxes with tilted rocks among them (brushes with sides), a floor brush under all, and
// a few boxes of other contents.
struct WalkScene {
  testkit::ClipMapBuilder builder;
  std::vector<std::array<Vec3, 2>> boxes;
};

constexpr float kWalkHalf = 1024;

WalkScene walk_scene() {
  WalkScene scene;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> place(-kWalkHalf, kWalkHalf), height(0, 256), size(8, 160), tilt(-1, 1);
  const std::uint16_t rock = scene.builder.material("rock", testkit::kSurfaceConcrete, testkit::kContentsSolid);
  const std::uint16_t bush = scene.builder.material("bush", testkit::kSurfaceFoliage, testkit::kContentsFoliage);
  const std::uint16_t clip = scene.builder.material("clip", 0, testkit::kContentsPlayerClip);
  scene.builder.box({-kWalkHalf - 64, -kWalkHalf - 64, -32}, {kWalkHalf + 64, kWalkHalf + 64, 0}, rock);
  for (int i = 0; i < 160; ++i) {
    const Vec3 mins{std::round(place(random)), std::round(place(random)), std::round(height(random))};
    const Vec3 maxs{mins[0] + std::round(size(random)), mins[1] + std::round(size(random)),
                    mins[2] + std::round(size(random))};
    const std::uint16_t m = i % 11 == 0 ? bush : i % 13 == 0 ? clip : rock;
    if (i % 4 == 0) {
      // A corner cut off by a plane through the box's centre.
      Vec3 n{tilt(random), tilt(random), tilt(random)};
      n = normalized(n);
      const Vec3 centre = scale(add(mins, maxs), 0.5f);
      scene.builder.brush(mins, maxs, m, {{n, dot(n, centre), m}});
    } else {
      scene.builder.box(mins, maxs, m);
    }
    scene.boxes.push_back({mins, maxs});
  }
  return scene;
}

struct Sweep {
  Vec3 start, end, mins, maxs;
  std::int32_t mask;
};

std::vector<Sweep> walk_sweeps(const WalkScene& scene) {
  std::vector<Sweep> sweeps;
  std::mt19937 random(9);
  std::uniform_real_distribution<float> place(-kWalkHalf, kWalkHalf), height(-8, 300), reach(-600, 600), unit(0, 1);
  // The last box is turned inside out (its mins above its maxs).
  const std::array<std::array<Vec3, 2>, 5> shapes = {{{kZero, kZero},
                                                      {kPlayerMins, kPlayerMaxs},
                                                      {Vec3{-4, -4, -4}, Vec3{4, 4, 4}},
                                                      {Vec3{-15, -15, 0}, Vec3{15, 15, 40}},
                                                      {Vec3{4, 4, 4}, Vec3{-4, -4, -4}}}};
  const std::array<std::int32_t, 3> masks = {testkit::kPlayerMask, testkit::kContentsSolid,
                                             testkit::kContentsSolid | testkit::kContentsFoliage};
  const auto shape = [&](std::size_t k) { return shapes[k % shapes.size()]; };
  for (std::size_t k = 0; k < 3000; ++k) {
    const auto [mins, maxs] = shape(k);
    const Vec3 start{place(random), place(random), height(random)};
    Vec3 end = add(start, {reach(random), reach(random), reach(random) * 0.3f});
    // Moves along one axis (the others' spans are 0), and long shots across the field.
    if (k % 7 == 0) end = {start[0], start[1] + reach(random), start[2]};
    if (k % 9 == 0) end = {start[0] + 4 * reach(random), start[1] + 4 * reach(random), start[2]};
    sweeps.push_back({start, end, mins, maxs, masks[k % masks.size()]});
  }
  for (std::size_t k = 0; k < scene.boxes.size(); ++k) {
    const auto [lo, hi] = scene.boxes[k];
    const auto [mins, maxs] = shape(k);
    const Vec3 centre = scale(add(lo, hi), 0.5f);
    const Vec3 size = sub(maxs, scale(add(mins, maxs), 0.5f));
    const Vec3 c = scale(add(mins, maxs), 0.5f);
    const float past = hi[0] + size[0] - c[0];
    // From inside out (start solid), inside only (all solid), and from outside in.
    sweeps.push_back({centre, {centre[0] + 400, centre[1] + 7, centre[2]}, mins, maxs, testkit::kPlayerMask});
    sweeps.push_back({centre, add(centre, {0.5f, 0.25f, 0}), mins, maxs, testkit::kPlayerMask});
    sweeps.push_back({{centre[0] + 300, centre[1], centre[2]}, centre, mins, maxs, testkit::kPlayerMask});
    // Starting exactly an eighth, or nothing at all, off the max x face and moving into it, and grazing
    // along that face at those distances.
    for (const float gap : {kBackOff, 0.0f, 0.0625f, 0.25f}) {
      const Vec3 at{past + gap, centre[1], centre[2]};
      sweeps.push_back({at, {at[0] - 50, at[1], at[2]}, mins, maxs, testkit::kPlayerMask});
      sweeps.push_back({at, {at[0], at[1] + 500, at[2] + unit(random)}, mins, maxs, testkit::kPlayerMask});
      sweeps.push_back({at, at, mins, maxs, testkit::kPlayerMask});
    }
    // Along the top face, and down onto a corner.
    const float top = hi[2] - mins[2] + kBackOff;
    sweeps.push_back({{lo[0] - 100, centre[1], top}, {hi[0] + 100, centre[1], top}, mins, maxs, testkit::kPlayerMask});
    sweeps.push_back({{hi[0] + size[0], hi[1] + size[1], hi[2] + 200}, {hi[0] + size[0], hi[1] + size[1], hi[2] - 10},
                      mins, maxs, testkit::kPlayerMask});
  }
  return sweeps;
}

void expect_walks_agree(const CollisionWorld& world, const std::vector<Sweep>& sweeps) {
  int hits = 0, solid = 0;
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const Sweep& s = sweeps[k];
    SCOPED_TRACE(testing::Message() << "sweep " << k);
    Trace got;
    trace_brushes(world, got, s.start, s.end, s.mins, s.maxs, TraceShape::world(), s.mask);
    if (s.start == s.end) {
      // A position test: the plain walk has nothing to say, but it must not fail.
      continue;
    }
    const Trace want = plain_trace(world, s.start, s.end, s.mins, s.maxs, s.mask);
    expect_same_trace(got, want);
    hits += want.fraction < 1;
    solid += want.start_solid;
    if (testing::Test::HasFailure()) return;
  }
  // The sweeps are of every kind, not just misses.
  EXPECT_GT(hits, 500);
  EXPECT_GT(solid, 50);
}

TEST(BrushWalk, AgreesWithThePlainWalkOnEveryKindOfSweep) {
  const WalkScene scene = walk_scene();
  const CollisionWorld world = world_of(scene.builder);
  // The sweeps begin their walks below the root, from starts of many cells.
  ASSERT_GE(world.walk_grids.size(), 3u);
  EXPECT_GT(world.walk_starts.size(), 50u);
  expect_walks_agree(world, walk_sweeps(scene));
}

// The same with some splits of the plane tree marked as planes of any direction: those the walk measures
// by the dot product and the box's bounding radius, and nothing below them may be reached another way.
TEST(BrushWalk, AgreesWithThePlainWalkAcrossPlanesOfAnyDirection) {
  const WalkScene scene = walk_scene();
  assets::zone::Clipmap map = scene.builder.build();
  auto planes = *map.planes;
  for (std::size_t k = 0; k < planes.size(); k += 3) planes[k].kind = 3;
  map.planes = std::make_shared<const std::vector<assets::zone::Plane>>(planes);
  const CollisionWorld world = world_of(std::make_shared<const Clipmap>(std::move(map)));
  int any_direction = 0;
  for (const BspNode& node : world.nodes) any_direction += node.kind == 3;
  ASSERT_GT(any_direction, 10);
  expect_walks_agree(world, walk_sweeps(scene));
}

// A damaged tree whose splits lead both ways to one subtree: its nodes are reached by more than one path,
// each bounding them differently, and the walk must still visit what the plain walk visits.
TEST(BrushWalk, AgreesWithThePlainWalkWhereSubtreesAreShared) {
  const WalkScene scene = walk_scene();
  assets::zone::Clipmap map = scene.builder.build();
  auto nodes = *map.nodes;
  for (std::size_t k = 0; k < nodes.size(); k += 5) nodes[k].children = (nodes[k].children & 0xFFFF) * 0x10001;
  map.nodes = std::make_shared<const std::vector<assets::zone::ClipNode>>(nodes);
  expect_walks_agree(world_of(std::make_shared<const Clipmap>(std::move(map))), walk_sweeps(scene));
}

// The lanes' tests against the plane-by-plane ones on values chosen to meet at their edges: ties between an
// entry and an exit, distances of exactly 0 and an eighth, ends on a face, spans of 0, infinities and values
// that are not numbers.
TEST(BoxLanes, AgreeWithThePlaneByPlaneTests) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> edges = {0,   kBackOff, -kBackOff, 0.0625f, 1,   -1,  16,
                                    -16, 15.875f,  100,       -100,    inf, -inf, nan};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> wide(-64, 64);
  std::uniform_int_distribution<std::size_t> pick(0, edges.size() - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  // Mostly small whole and eighth values, so that ties are common; now and then an edge value.
  const auto value = [&] {
    const int c = coin(random);
    if (c == 0) return edges[pick(random)];
    if (c == 1) return std::round(wide(random) * 8) / 8;
    return std::round(wide(random) / 8) * 8;
  };
  const std::vector<float> fractions = {1, 0.5f, 0, 0.25f};
  int lane_skips = 0, box_misses = 0;
  for (int k = 0; k < 100000; ++k) {
    const Vec3 start{value(), value(), value()}, end{value(), value(), value()};
    Vec3 lo{value(), value(), value()}, hi{value(), value(), value()};
    for (int a = 0; a < 3; ++a) {
      if (lo[a] > hi[a]) std::swap(lo[a], hi[a]);
    }
    const Vec3 r{std::fabs(value()), std::fabs(value()), std::fabs(value())};
    const float fraction = fractions[static_cast<std::size_t>(k) % fractions.size()];
    Vec3 inverse;
    for (int a = 0; a < 3; ++a) inverse[a] = start[a] != end[a] ? 1.0f / (start[a] - end[a]) : 0.0f;
    const SegmentLanes segment{lanes(start), lanes(end), lanes(inverse)};
    SCOPED_TRACE(testing::Message() << "case " << k);

    const bool misses = segment_misses_box(start, end, inverse, lo, hi, fraction);
    ASSERT_EQ(segment_misses_box(segment, lanes(lo), lanes(hi), fraction), misses);
    box_misses += misses;

    const bool skipped = run_planes(axial_planes(lo, hi, start, end, r), fraction).skipped;
    const bool lanes_skip = axial_planes_skip(segment, lanes(r), lanes(lo), lanes(hi), fraction);
    ASSERT_EQ(lanes_skip, skipped);
    lane_skips += lanes_skip;
  }
  EXPECT_GT(lane_skips, 10000);
  EXPECT_LT(lane_skips, 95000);
  EXPECT_GT(box_misses, 10000);
  EXPECT_LT(box_misses, 95000);
}

// The swept box's separating-axis test on lanes against its scalar form, on whole and eighth values (so
// that sides meet exactly) and on moves that are axial only or not.
TEST(BoxLanes, SweptBoxTestAgreesWithTheScalarOne) {
  std::mt19937 random(4);
  std::uniform_real_distribution<float> wide(-64, 64);
  const auto value = [&] { return std::round(wide(random) * 2) / 8; };
  const auto scalar_misses = [](const TraceWork& w, const Vec3& centre, const Vec3& half) {
    const Vec3 d = sub(w.midpoint, centre);
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(d[a]) > half[a] + w.size[a] + w.abs_half_delta[a]) return true;
    }
    if (w.axial_only) return false;
    const Vec3 h = add(half, w.size);
    const Vec3& m = w.half_delta;
    return std::fabs(d[2] * m[1] - d[1] * m[2]) > h[2] * std::fabs(m[1]) + h[1] * std::fabs(m[2]) ||
           std::fabs(d[0] * m[2] - d[2] * m[0]) > h[0] * std::fabs(m[2]) + h[2] * std::fabs(m[0]) ||
           std::fabs(d[1] * m[0] - d[0] * m[1]) > h[1] * std::fabs(m[0]) + h[0] * std::fabs(m[1]);
  };
  int misses = 0, axial = 0;
  for (int k = 0; k < 50000; ++k) {
    const Vec3 size{std::fabs(value()), std::fabs(value()), std::fabs(value())};
    const Vec3 start{value(), value(), value()};
    const Vec3 end = k % 5 == 0 ? start : add(start, {value(), value(), k % 3 == 0 ? 0 : value()});
    const TraceWork w = setup_trace(start, end, scale(size, -1), size, testkit::kPlayerMask);
    const Vec3 centre{value(), value(), value()}, half{std::fabs(value()), std::fabs(value()), std::fabs(value())};
    SCOPED_TRACE(testing::Message() << "case " << k);
    const bool want = scalar_misses(w, centre, half);
    ASSERT_EQ(swept_box_misses(SweptBoxLanes(w), lanes(centre), lanes(half)), want);
    misses += want;
    axial += w.axial_only;
  }
  EXPECT_GT(misses, 5000);
  EXPECT_LT(misses, 45000);
  EXPECT_GT(axial, 5000);
  EXPECT_LT(axial, 45000);
}

}  // namespace
}  // namespace sim::cm
