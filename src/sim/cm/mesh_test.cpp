#include "sim/cm/mesh.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sim/cm/geometry.h"
#include "sim/cm/trace.h"
#include "sim/cm/test_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

using testkit::kPlayerMask;

TEST(MeshTrace, PlayerCapsuleRestsOneEighthAboveAFlatFloor) {
  const CollisionWorld world = world_of(testkit::mesh_floor_room());
  // Inside a triangle, on a shared edge and on a shared corner of the grid.
  for (const Vec3 xy : {Vec3{10, 20, 0}, Vec3{-128, 40, 0}, Vec3{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << xy[0] << " " << xy[1]);
    const Vec3 start{xy[0], xy[1], 100}, end{xy[0], xy[1], -100};
    const Trace t = trace_box(world, start, end, kPlayerMins, kPlayerMaxs);
    const float origin_z = 100 - 200 * t.fraction;
    EXPECT_NEAR(origin_z + 35, 35.125f, 1e-3f);
    EXPECT_NEAR(t.normal[2], 1, 1e-5f);
    EXPECT_TRUE(t.walkable);
    EXPECT_FALSE(t.start_solid);
    EXPECT_EQ(t.material, 0);
    EXPECT_EQ(t.contents, testkit::kContentsSolid);
    EXPECT_EQ(t.surface_flags, testkit::surface_type(6));
  }
}

TEST(MeshTrace, RayHitsTheFrontOnlyWithoutBackOff) {
  const CollisionWorld world = world_of(testkit::mesh_floor_room());
  const Trace down = trace_box(world, {10, 20, 100}, {10, 20, -100});
  EXPECT_FLOAT_EQ(down.fraction, 0.5f);
  EXPECT_NEAR(down.normal[2], 1, 1e-6f);
  EXPECT_TRUE(down.walkable);
  // From below the floor: the ray meets its back and passes.
  const Trace up = trace_box(world, {10, 20, -10}, {10, 20, 300});
  EXPECT_NEAR(up.fraction, (256.0f - 0.125f + 10) / 310, 1e-5f);  // only the ceiling stops it
  // Parallel to the floor, in its plane.
  const Trace along = trace_box(world, {10, 20, 0}, {300, 20, 0});
  EXPECT_EQ(along.fraction, 1);
}

TEST(MeshTrace, PositionTestAgainstTheFloor) {
  const CollisionWorld world = world_of(testkit::mesh_floor_room());
  struct Case {
    float z;
    bool solid;
  };
  for (const Case c : {Case{1, false}, Case{-0.5f, true}, Case{-30, true}}) {
    SCOPED_TRACE(c.z);
    const Trace t = trace_box(world, {10, 20, c.z}, {10, 20, c.z}, kPlayerMins, kPlayerMaxs);
    EXPECT_EQ(t.all_solid, c.solid);
    EXPECT_EQ(t.start_solid, c.solid);
    if (c.solid) {
      EXPECT_EQ(t.fraction, 0);
      EXPECT_EQ(t.material, 0);
      EXPECT_EQ(t.contents, testkit::kContentsSolid);
    }
  }
}

TEST(MeshTrace, OverlappingCapsuleStartsSolid) {
  const CollisionWorld world = world_of(testkit::mesh_floor_room());
  const Trace t = trace_box(world, {10, 20, -5}, {10, 20, -50}, kPlayerMins, kPlayerMaxs);
  EXPECT_EQ(t.fraction, 0);
  EXPECT_TRUE(t.start_solid);
  EXPECT_FALSE(t.walkable);
}

// A steep slope below the edge y-axis at height 0, falling away towards +x.
testkit::ClipMapBuilder steep_edge(bool walkable_edge) {
  testkit::ClipMapBuilder b;
  const std::uint16_t m = b.material("rock", testkit::surface_type(17), testkit::kContentsSolid);
  testkit::ClipMapBuilder::Mesh mesh;
  mesh.material = m;
  mesh.verts = {{0, -100, 0}, {0, 100, 0}, {100, 0, -300}};
  mesh.tris = {{0, 1, 2}};
  mesh.walkable_edges = {{false, false, walkable_edge}};  // edge 2 is A–B, the top edge
  b.mesh(mesh);
  return b;
}

TEST(MeshTrace, WalkableEdgeBitMakesAnEdgeContactWalkable) {
  // A cube of 15 (a sphere for meshes) coming down beside the edge meets it with a normal of z 0.5.
  const float x = 15.125f * std::sqrt(3.0f) / 2;
  for (const bool bit : {false, true}) {
    SCOPED_TRACE(bit);
    const CollisionWorld world = world_of(steep_edge(bit));
    const Trace t = trace_box(world, {x, 0, 100}, {x, 0, -100}, {-15, -15, -15}, {15, 15, 15});
    ASSERT_LT(t.fraction, 1);
    EXPECT_NEAR(t.normal[0], 0.866f, 1e-3f);
    EXPECT_NEAR(t.normal[2], 0.5f, 1e-3f);
    EXPECT_EQ(t.walkable, bit);
    EXPECT_NEAR(100 - 200 * t.fraction, 7.5625f, 1e-2f);
  }
}

TEST(MeshTrace, TreeRejectsEntriesAwayFromTheMove) {
  const CollisionWorld world = world_of(testkit::mesh_floor_room());
  const TraceWork far = setup_trace({1000, 1000, 500}, {1000, 1000, 400}, kZero, kZero, kPlayerMask);
  Trace t;
  for (std::uint32_t e = 0; e < world.clip_map->aabb_trees->size(); ++e) trace_mesh(world, far, e, t);
  EXPECT_EQ(t.fraction, 1);
}

TEST(MeshTrace, BorderWallStopsACapsuleMovingAtIt) {
  testkit::ClipMapBuilder b;
  const std::uint16_t m = b.material("cliff", 0, testkit::kContentsSolid);
  testkit::ClipMapBuilder::Mesh mesh = testkit::flat_mesh({-64, -64, 0}, {64, 64, 0}, 1, m);
  // A wall facing −x at x = 64, 100 high, along y from −64 to 64.
  assets::zone::PartitionBorder wall;
  wall.line = {-1, 0, -64};
  wall.base_height = 50;
  wall.start = -64;
  wall.length = 128;
  mesh.borders = {wall};
  b.mesh(mesh);
  const CollisionWorld world = world_of(b);
  const Trace t = trace_box(world, {0, 0, 20}, {200, 0, 20}, kPlayerMins, kPlayerMaxs);
  ASSERT_LT(t.fraction, 1);
  EXPECT_NEAR(200 * t.fraction, 64 - 15.125f, 1e-3f);
  EXPECT_EQ(t.normal, (Vec3{-1, 0, 0}));
  EXPECT_FALSE(t.walkable);
}

TEST(MeshGeometry, SphereAgainstAnEdge) {
  // Edge from (0, 0, 0) to (0, 100, 0); a sphere of 10.125 (cube of 10).
  const Vec3 a{0, 0, 0};
  const Vec3 e{0, -100, 0};
  struct Case {
    const char* name;
    Vec3 from, to;
    EdgeSweep result;
  };
  const Case cases[] = {
      {"parallel", {0, -50, 20}, {0, 150, 20}, EdgeSweep::Miss},
      {"across the middle", {0, 50, 50}, {0, 50, -50}, EdgeSweep::Hit},
      {"beside the first point", {0, -20, 50}, {0, -20, -50}, EdgeSweep::BeforeFirst},
      {"beside the second point", {0, 120, 50}, {0, 120, -50}, EdgeSweep::PastSecond},
      {"too far to one side", {30, 50, 50}, {30, 50, -50}, EdgeSweep::Miss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TraceWork w = setup_trace(c.from, c.to, {-10, -10, -10}, {10, 10, 10}, 1);
    Trace t;
    EXPECT_EQ(sweep_sphere_edge(w, w.start, a, e, t), c.result);
    if (c.result == EdgeSweep::Hit) {
      EXPECT_NEAR(50 - 100 * t.fraction, 10.125f, 1e-3f);
      EXPECT_NEAR(t.normal[2], 1, 1e-5f);
    } else {
      EXPECT_EQ(t.fraction, 1);
    }
  }
}

TEST(MeshGeometry, EdgeContactExactlyOnAnEndPointNamesThatCorner) {
  const TraceWork w = setup_trace({0, 0, 50}, {0, 0, -50}, {-10, -10, -10}, {10, 10, 10}, 1);
  Trace t;
  EXPECT_EQ(sweep_sphere_edge(w, w.start, {0, 0, 0}, {0, -100, 0}, t), EdgeSweep::BeforeFirst);
  EXPECT_EQ(sweep_sphere_edge(w, w.start, {0, 100, 0}, {0, 100, 0}, t), EdgeSweep::PastSecond);
}

TEST(MeshGeometry, CapsuleOverlappingABorderWall) {
  assets::zone::PartitionBorder wall;
  wall.line = {-1, 0, -64};  // the plane x = 64, facing −x
  wall.base_height = 50;
  wall.start = -64;
  wall.length = 128;
  const TraceWork w = setup_trace({56, 0, 20}, {100, 0, 20}, kPlayerMins, kPlayerMaxs, 1);
  Trace t;
  sweep_capsule_border(w, wall, t);
  EXPECT_EQ(t.fraction, 0);
  EXPECT_EQ(t.normal, (Vec3{-1, 0, 0}));
  // Moving away from the wall never touches it.
  const TraceWork away = setup_trace({56, 0, 20}, {0, 0, 20}, kPlayerMins, kPlayerMaxs, 1);
  Trace untouched;
  sweep_capsule_border(away, wall, untouched);
  EXPECT_EQ(untouched.fraction, 1);
}

TEST(MeshGeometry, ClosestPointOnTriangle) {
  const Vec3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
  struct Case {
    Vec3 p, expected;
  };
  const Case cases[] = {
      {{2, 3, 7}, {2, 3, 0}},      // above the face: its projection
      {{-5, -5, 1}, {0, 0, 0}},    // beyond corner a
      {{20, -3, 0}, {10, 0, 0}},   // beyond corner b
      {{-1, 20, 0}, {0, 10, 0}},   // beyond corner c
      {{5, -4, 2}, {5, 0, 0}},     // beside edge ab
      {{-4, 5, 0}, {0, 5, 0}},     // beside edge ac
      {{10, 10, 0}, {5, 5, 0}},    // beside edge bc
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.p[0] << " " << k.p[1] << " " << k.p[2]);
    const Vec3 got = closest_point_on_triangle(k.p, a, b, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], k.expected[i], 1e-5f);
  }
}

TEST(MeshGeometry, SegmentTriangleDistance) {
  const Vec3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
  EXPECT_EQ(segment_triangle_dist2({2, 2, -5}, {2, 2, 5}, a, b, c), 0);
  // Just beside edge bc (x + y = 10), crossing the plane outside the triangle.
  EXPECT_NEAR(segment_triangle_dist2({6, 6, -5}, {6, 6, 5}, a, b, c), 2.0f, 1e-4f);
  // Parallel above the face.
  EXPECT_NEAR(segment_triangle_dist2({1, 1, 3}, {3, 1, 3}, a, b, c), 9.0f, 1e-4f);
  // A degenerate segment is a point.
  EXPECT_NEAR(segment_triangle_dist2({-3, 0, 4}, {-3, 0, 4}, a, b, c), 25.0f, 1e-4f);
}

}  // namespace
}  // namespace sim::cm
