/*
 * Sweeps points and boxes through small built rooms and checks what the Trace reports: how far the
 * move got, the plane and surface struck, and the solid flags. Positions are worked out from the
 * fraction and compared with the struck face, moved out by the box's extent and the 0.125
 * back-off. Two tests run the same move through the plane tree and through inline model 0 and
 * demand identical results, so a difference points at one of the two walks. The last two tests
 * need no map: they check the slab test and the values setup_trace derives from a box.
 */
#include "sim/cm/trace.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sim/cm/map.h"
#include "sim/cm/test_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

using testkit::kPlayerMask;

// A Trace stores no end point, so the height reached is rebuilt from the fraction. From 100 down
// to −100, a stop at 0.125 is a fraction of 99.875 / 200 = 0.499375. A miss gives the end's own
// height.
float end_z(const Trace& t, const Vec3& start, const Vec3& end) { return start[2] + t.fraction * (end[2] - start[2]); }

TEST(BrushTrace, PointStopsOneEighthAboveTheFloor) {
  const CollisionWorld world = world_of(testkit::box_room());
  const Vec3 start{10, 20, 100}, end{10, 20, -100};
  const Trace t = trace_box(world, start, end);
  EXPECT_NEAR(end_z(t, start, end), 0.125f, 1e-4f);
  EXPECT_EQ(t.normal, (Vec3{0, 0, 1}));
  EXPECT_TRUE(t.walkable);
  EXPECT_FALSE(t.start_solid);
  EXPECT_EQ(t.contents, testkit::kContentsSolid);
  // The room's floor reports material 0 and its walls material 1, so the index tells which one was
  // struck.
  EXPECT_EQ(t.material, 0);
  EXPECT_EQ(t.surface_flags, testkit::kSurfaceConcrete);
  // The entity number is the world trace's caller's to set.
  EXPECT_EQ(t.entity, kNoEntity);
}

TEST(BrushTrace, PlayerBoxStopsAgainstWallsAndCeiling) {
  const CollisionWorld world = world_of(testkit::box_room());
  const Vec3 start{0, 0, 10};
  const Trace wall = trace_box(world, start, {1000, 0, 10}, kPlayerMins, kPlayerMaxs);
  // The box reaches 15 units to each side of its origin, and the trace reports the origin's
  // travel, so the origin rests 15 + 0.125 short of the wall.
  EXPECT_NEAR(start[0] + wall.fraction * 1000, testkit::kRoomHalf - 15 - 0.125f, 1e-3f);
  EXPECT_EQ(wall.normal, (Vec3{-1, 0, 0}));
  EXPECT_FALSE(wall.walkable);
  EXPECT_EQ(wall.material, 1);

  const Trace ceiling = trace_box(world, start, {0, 0, 1000}, kPlayerMins, kPlayerMaxs);
  // The player box has its origin at its bottom and its top 70 above it, so upward moves lose the
  // full 70 and downward moves lose nothing.
  EXPECT_NEAR(end_z(ceiling, start, {0, 0, 1000}), testkit::kRoomHeight - 70 - 0.125f, 1e-3f);
  EXPECT_EQ(ceiling.normal, (Vec3{0, 0, -1}));
}

TEST(BrushTrace, StartingOneEighthInFrontStopsAtOnceWithoutStartSolid) {
  const CollisionWorld world = world_of(testkit::box_room());
  // The start is exactly where an earlier trace onto this floor would have stopped. It has to
  // count as touching and not as solid, or every box at rest would be stuck; the contact is still
  // reported as a floor.
  const Trace t = trace_box(world, {0, 0, 0.125f}, {0, 0, -10});
  EXPECT_EQ(t.fraction, 0);
  EXPECT_FALSE(t.start_solid);
  EXPECT_FALSE(t.all_solid);
  EXPECT_TRUE(t.walkable);
}

TEST(BrushTrace, StartSolidAndAllSolid) {
  const CollisionWorld world = world_of(testkit::box_room());
  // From inside the floor up into the room: the start is solid, the move is not.
  const Trace out = trace_box(world, {0, 0, -8}, {0, 0, 50});
  EXPECT_TRUE(out.start_solid);
  EXPECT_FALSE(out.all_solid);
  // Leaving a brush is not a hit: the fraction stays 1 and walkable stays false, while contents
  // still names what the start lay in.
  EXPECT_EQ(out.fraction, 1);
  EXPECT_EQ(out.contents, testkit::kContentsSolid);
  EXPECT_FALSE(out.walkable);

  // Both ends lie 8 units below the floor's top, so the move never gets out of the brush. No face
  // is struck, which is why the surface flags stay 0 although contents is set.
  const Trace inside = trace_box(world, {0, 0, -8}, {10, 0, -8});
  EXPECT_TRUE(inside.start_solid);
  EXPECT_TRUE(inside.all_solid);
  EXPECT_EQ(inside.fraction, 0);
  EXPECT_EQ(inside.contents, testkit::kContentsSolid);
  EXPECT_EQ(inside.surface_flags, 0u);
}

TEST(BrushTrace, PositionTests) {
  const CollisionWorld world = world_of(testkit::box_room());
  struct Case {
    Vec3 at;
    bool solid;
  };
  // The cases lie on both sides of each limit. At x = 500 the box's side reaches 515 and is in the
  // wall; at x = 480 it reaches only 495 and is free.
  const Case cases[] = {
      {{0, 0, 1}, false},     // standing just above the floor
      {{0, 0, -0.5f}, true},  // the box's bottom sinks into the floor
      {{0, 0, 200}, true},    // its top reaches into the ceiling
      {{500, 0, 10}, true},   // its side reaches into a wall
      {{480, 0, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at[0] << " " << c.at[2]);
    const Trace t = trace_box(world, c.at, c.at, kPlayerMins, kPlayerMaxs);
    EXPECT_EQ(t.all_solid, c.solid);
    EXPECT_EQ(t.start_solid, c.solid);
    // A position test has no part-way result: the fraction is 0 or 1, and both solid flags agree.
    EXPECT_EQ(t.fraction, c.solid ? 0.0f : 1.0f);
    if (c.solid) {
      EXPECT_EQ(t.contents, testkit::kContentsSolid);
    }
  }
}

TEST(BrushTrace, MissKeepsTheInitialValues) {
  const CollisionWorld world = world_of(testkit::box_room());
  // A move that ends well inside the room must leave the Trace as it was constructed, since
  // callers chain several calls on one Trace and read these defaults as nothing hit.
  const Trace t = trace_box(world, {0, 0, 10}, {100, 100, 50}, kPlayerMins, kPlayerMaxs);
  EXPECT_EQ(t.fraction, 1);
  EXPECT_EQ(t.material, -1);
  EXPECT_EQ(t.entity, kNoEntity);
  EXPECT_FALSE(t.walkable);
  EXPECT_EQ(t.contents, 0);
}

TEST(BrushTrace, MaskSelectsWhatStopsTheTrace) {
  const CollisionWorld world = world_of(testkit::foliage_room());
  // The segment passes through foliage with its top at 72 and then reaches the floor. The player
  // mask ignores the foliage and stops at 0.125; the foliage mask stops at 72.125.
  const Vec3 start{128, 0, 200}, end{128, 0, -100};
  EXPECT_NEAR(end_z(trace_box(world, start, end), start, end), 0.125f, 1e-4f);
  const Trace foliage = trace_box(world, start, end, kZero, kZero, testkit::kContentsFoliage);
  EXPECT_NEAR(end_z(foliage, start, end), 72.125f, 1e-4f);
  EXPECT_EQ(foliage.contents, testkit::kContentsFoliage);
  EXPECT_EQ(foliage.surface_flags, testkit::kSurfaceFoliage);
}

TEST(BrushTrace, StairsStopABoxAtEachStep) {
  const CollisionWorld world = world_of(testkit::stairs_room());
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    // Sixteen units past the riser that begins step k. The narrow box reaches only 4 units to
    // either side, so it comes down on that one tread, whose top is k + 1 step heights up.
    const float x = testkit::kStepDepth * static_cast<float>(k) + 16;
    const Vec3 start{x, 0, 200}, end{x, 0, -10};
    const Trace t = trace_box(world, start, end, {-4, -4, 0}, {4, 4, 8});
    EXPECT_NEAR(end_z(t, start, end), testkit::kStepHeight * static_cast<float>(k + 1) + 0.125f, 1e-3f);
    EXPECT_TRUE(t.walkable);
  }
  // Walking into the first riser.
  const Trace riser = trace_box(world, {-100, 0, 1}, {100, 0, 1}, kPlayerMins, kPlayerMaxs);
  // The first riser stands at x = 0, so the box's origin stops at −15 − 0.125. Starting at z = 1
  // keeps its bottom clear of the floor.
  EXPECT_NEAR(-100 + riser.fraction * 200, -15.125f, 1e-3f);
  EXPECT_EQ(riser.normal, (Vec3{-1, 0, 0}));
}

TEST(BrushTrace, SurfaceFlagsOfTheScenes) {
  struct Case {
    const char* name;
    testkit::ClipMapBuilder builder;
    Vec3 start, end;
    std::uint32_t flags;
  };
  // Each segment is a point trace aimed at one face. Where a case names two flags, both must
  // arrive together in the one value.
  const Case cases[] = {
      {"slick", testkit::slick_room(), {0, 0, 50}, {0, 0, -50}, testkit::kSurfaceSlick | testkit::kSurfaceIce},
      {"ladder", testkit::ladder_room(), {200, 0, 50}, {300, 0, 50},
       testkit::kSurfaceLadder | testkit::kSurfaceMetal},
      {"mantle", testkit::mantle_room(), {0, 0, 20}, {200, 0, 20},
       testkit::kSurfaceMantleOn | testkit::kSurfaceConcrete},
      {"low ceiling", testkit::low_ceiling_room(), {200, 0, 10}, {200, 0, 100}, testkit::kSurfaceConcrete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trace t = trace_box(world_of(c.builder), c.start, c.end);
    // A miss leaves the flags at 0, so checking the fraction as well tells a lost contact from a
    // wrong surface.
    EXPECT_LT(t.fraction, 1);
    EXPECT_EQ(t.surface_flags, c.flags);
  }
}

// A ramp: the room's floor plus a brush whose top is the plane with the given normal through (64, 0, 64).
CollisionWorld ramp(float normal_z) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t m = b.material("ramp", 0, testkit::kContentsSolid);
  // x is derived so that the normal has unit length: a normal_z of 0.9 gives x = −√0.19, about
  // −0.436. Its negative sign makes the ramp rise towards +x.
  const Vec3 n{-std::sqrt(1 - normal_z * normal_z), 0, normal_z};
  // The plane's distance is the dot product of n with (64, 0, 64). For a normal_z of 0.9 that is
  // about −27.9 + 57.6 = 29.7.
  b.brush({0, -64, 0}, {128, 64, 128}, m, {{n, n[0] * 64 + n[2] * 64, m}});
  return world_of(b);
}

TEST(BrushTrace, WalkableFromNormalZOfSevenTenths) {
  struct Case {
    float normal_z;
    bool walkable;
  };
  // The limit itself counts as walkable. 0.7f equals kWalkableNormalZ exactly, so rounding the
  // normal down anywhere between the builder and the trace would flip the first case.
  for (const Case c : {Case{0.7f, true}, Case{0.69f, false}, Case{0.9f, true}}) {
    SCOPED_TRACE(c.normal_z);
    const CollisionWorld world = ramp(c.normal_z);
    const Trace t = trace_box(world, {64, 0, 200}, {64, 0, -100});
    // An assertion, because after a miss the normal and material are only defaults and the checks
    // below would say nothing about the ramp.
    ASSERT_LT(t.fraction, 1);
    EXPECT_FLOAT_EQ(t.normal[2], c.normal_z);
    EXPECT_EQ(t.walkable, c.walkable);
    // Index 2 shows that the ramp was struck and not the room's floor, which would report 0.
    EXPECT_EQ(t.material, 2);
  }
}

TEST(BrushTrace, SideMaterialPastTheMaterialsStillStops) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t m = b.material("ramp", 7, testkit::kContentsSolid);
  const Vec3 n{0, 0, 1};
  b.brush({0, -64, 0}, {128, 64, 128}, m, {{n, 32, m}});
  assets::zone::Clipmap map = b.build();
  // The map holds its side list as shared const data, so a copy is altered and put in its place.
  auto sides = *map.brush_sides;
  // The last side belongs to the brush added last and is its upward face at z = 32, the one the
  // trace comes down on. 999 lies past the end of the materials.
  sides.back().material_num = 999;
  map.brush_sides = std::make_shared<const std::vector<assets::zone::ClipBrushSide>>(sides);
  auto world = collision_world(std::make_shared<const assets::zone::Clipmap>(std::move(map)));
  ASSERT_TRUE(world);
  const Trace t = trace_box(*world, {64, 0, 200}, {64, 0, -100});
  // Clipping needs only the side's plane, so the stop is still 32 + 0.125. Only the looked-up
  // values fall back, to material −1 and no flags.
  EXPECT_NEAR(end_z(t, {64, 0, 200}, {64, 0, -100}), 32.125f, 1e-3f);
  EXPECT_EQ(t.material, -1);
  EXPECT_EQ(t.surface_flags, 0u);
}

TEST(BrushTrace, InlineModelIsTracedInItsOwnLeaf) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t m = b.material("door", 0, testkit::kContentsSolid);
  const std::uint16_t door = b.box({-8, -32, 0}, {8, 32, 96}, m);
  const std::uint16_t model = b.brush_model({door});
  const CollisionWorld world = world_of(b);
  // The world no longer holds the door.
  EXPECT_EQ(trace_box(world, {-100, 0, 10}, {100, 0, 10}).fraction, 1);
  Trace t;
  // The door's near face is at x = −8, so the point stops at −8.125, just as it would at a world
  // brush.
  trace_brushes(world, t, {-100, 0, 10}, {100, 0, 10}, kZero, kZero, TraceShape::inline_model(model), kPlayerMask);
  EXPECT_NEAR(-100 + t.fraction * 200, -8.125f, 1e-3f);
  Trace stuck;
  // Start and end coincide inside the door, which makes this a position test against the model
  // alone.
  trace_brushes(world, stuck, {0, 0, 10}, {0, 0, 10}, kZero, kZero, TraceShape::inline_model(model), kPlayerMask);
  EXPECT_TRUE(stuck.all_solid);
  Trace none;
  // The map has no model 99. Such an index hits nothing and leaves the trace unchanged.
  trace_brushes(world, none, {-100, 0, 10}, {100, 0, 10}, kZero, kZero, TraceShape::inline_model(99), kPlayerMask);
  EXPECT_EQ(none.fraction, 1);
}

// Model 0 holds every world brush in one brush tree (with splits and straddling brushes), the plane tree
// spreads them over leaves: both must find the same contacts.
TEST(BrushTrace, WorldModelAgreesWithThePlaneTree) {
  for (const auto& builder : {testkit::stairs_room(), testkit::low_ceiling_room(), testkit::mantle_room()}) {
    const CollisionWorld world = world_of(builder);
    for (int k = 0; k < 64; ++k) {
      // The moves come from fixed formulas, so a failing k can be repeated. Starts lie on a circle
      // of radius 100 at heights from 30 to 110, and each move goes 400 units across and 60 down.
      const float a = static_cast<float>(k) * 0.37f;
      const Vec3 start{100 * std::cos(a), 100 * std::sin(a), 30 + static_cast<float>(k % 5) * 20};
      const Vec3 end{start[0] + 400 * std::cos(a * 3), start[1] + 400 * std::sin(a * 3), start[2] - 60};
      SCOPED_TRACE(k);
      const Trace by_tree = trace_box(world, start, end, kPlayerMins, kPlayerMaxs);
      Trace by_model;
      trace_brushes(world, by_model, start, end, kPlayerMins, kPlayerMaxs, TraceShape::inline_model(0), kPlayerMask);
      // Compared exactly and not within a tolerance: the order in which a walk meets the brushes
      // must not change a single bit of the result.
      EXPECT_EQ(by_tree.fraction, by_model.fraction);
      EXPECT_EQ(by_tree.normal, by_model.normal);
      EXPECT_EQ(by_tree.start_solid, by_model.start_solid);
    }
  }
}

// Every face of these rooms lies on a split of the plane tree, so a box that ends within an eighth of a face
// has its last stretch in the leaf beyond the face's leaf: that leaf must still clip it, or the box comes to
// rest touching the face and its next move starts inside the brush.
TEST(BrushTrace, BoxEndingAtAFaceOnALeafBoundaryStopsAnEighthShort) {
  struct Case {
    const char* name;
    testkit::ClipMapBuilder builder;
    Vec3 start, end, along;
    float stop;  // the box's position on the moving axis where it must come to rest
  };
  const float wall = testkit::kRoomHalf - 15;
  const float ceiling = testkit::kRoomHeight - 70;
  // The first three cases end on the floor, a sixteenth above it and a sixteenth below it, and all
  // must rest at 0.125. For the first, the fraction is 9.875 / 10 = 0.9875.
  const Case cases[] = {
      {"onto the floor", testkit::box_room(), {0, 0, 10}, {0, 0, 0}, {100, 0, 0}, 0.125f},
      {"to an eighth above the floor", testkit::box_room(), {0, 0, 10}, {0, 0, 0.0625f}, {100, 0, 0.0625f}, 0.125f},
      {"into the floor", testkit::box_room(), {0, 0, 10}, {0, 0, -0.0625f}, {100, 0, 0}, 0.125f},
      {"up to the ceiling", testkit::box_room(), {0, 0, 100}, {0, 0, ceiling}, {100, 0, ceiling}, ceiling - 0.125f},
      {"up to a wall", testkit::box_room(), {400, 0, 10}, {wall, 0, 10}, {wall, 100, 10}, wall - 0.125f},
      {"onto a step", testkit::stairs_room(), {48, 0, 40}, {48, 0, 2 * testkit::kStepHeight},
       {48, 100, 2 * testkit::kStepHeight}, 2 * testkit::kStepHeight + 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollisionWorld world = world_of(c.builder);
    // Each case moves along x or z alone, so one axis is enough to measure the stop.
    const int axis = c.start[0] != c.end[0] ? 0 : 2;
    const Trace t = trace_box(world, c.start, c.end, kPlayerMins, kPlayerMaxs);
    EXPECT_LT(t.fraction, 1);
    EXPECT_NEAR(c.start[axis] + t.fraction * (c.end[axis] - c.start[axis]), c.stop, 1e-3f);
    EXPECT_FALSE(t.start_solid);
    // The same move through the one leaf of the world's model finds the same contact.
    Trace by_model;
    trace_brushes(world, by_model, c.start, c.end, kPlayerMins, kPlayerMaxs, TraceShape::inline_model(0),
                  kPlayerMask);
    EXPECT_EQ(t.fraction, by_model.fraction);
    EXPECT_EQ(t.normal, by_model.normal);

    Vec3 rest = c.start;
    for (int a = 0; a < 3; ++a) rest[a] += t.fraction * (c.end[a] - c.start[a]);
    Vec3 next_end = c.along;
    // The second move slides along the face at the height or distance where the first came to
    // rest, whatever `along` holds on that axis. In the first case it runs from (0, 0, 0.125) to
    // (100, 0, 0.125) and must be free all the way.
    next_end[axis] = rest[axis];
    const Trace next = trace_box(world, rest, next_end, kPlayerMins, kPlayerMaxs);
    EXPECT_FALSE(next.start_solid);
    EXPECT_FALSE(next.all_solid);
    EXPECT_EQ(next.fraction, 1);
  }
}

TEST(BrushTrace, LaterCallsOnlyShortenTheTrace) {
  const CollisionWorld world = world_of(testkit::box_room());
  Trace t;
  // Stands for a nearer hit from an earlier call. The floor lies at a fraction of about 0.499,
  // past 0.25, so this call must change neither the fraction nor the material.
  t.fraction = 0.25f;
  trace_brushes(world, t, {0, 0, 100}, {0, 0, -100}, kZero, kZero, TraceShape::world(), kPlayerMask);
  EXPECT_EQ(t.fraction, 0.25f);
  EXPECT_EQ(t.material, -1);
}

TEST(SegmentMissesBox, SlabTest) {
  const Vec3 lo{0, 0, 0}, hi{10, 10, 10};
  struct Case {
    const char* name;
    Vec3 start, end;
    float max_fraction;
    bool misses;
  };
  // From x = −50 to 50 the box is entered at 0.5, so a limit of 0.4 misses and 0.6 does not. In
  // the last case y drops below 0 at 8 / 18 while x only reaches 0 at 10 / 18, so the two ranges
  // never overlap.
  const Case cases[] = {
      {"below on z", {5, 5, -5}, {6, 6, -1}, 1, true},
      {"through", {-5, 5, 5}, {15, 5, 5}, 1, false},
      {"enters after the max fraction", {-50, 5, 5}, {50, 5, 5}, 0.4f, true},
      {"enters before the max fraction", {-50, 5, 5}, {50, 5, 5}, 0.6f, false},
      {"starts inside", {5, 5, 5}, {50, 50, 50}, 0.01f, false},
      {"passes beside", {-5, 20, 5}, {15, 20, 5}, 1, true},
      {"leaves on one axis before it enters on another", {-10, 8, 5}, {8, -10, 5}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero extents keep the work's start and end on the given points; setup_trace is needed here
    // for the inverse.
    const TraceWork w = setup_trace(c.start, c.end, kZero, kZero, 0);
    EXPECT_EQ(segment_misses_box(w, lo, hi, c.max_fraction), c.misses);
  }
}

TEST(TraceWork, CapsuleOfAPlayerBox) {
  // The box spans 0 to 70 in z, so its centre is 35 up. With a radius of 15 the sphere centres lie
  // 35 − 15 = 20 from it. The inverse is 1 / (0 − 100) = −0.01, and the bounds cover the whole
  // sweep, from −15 to 100 + 15.
  const TraceWork w = setup_trace({0, 0, 0}, {100, 0, 0}, kPlayerMins, kPlayerMaxs, 1);
  EXPECT_EQ(w.start, (Vec3{0, 0, 35}));
  EXPECT_EQ(w.size, (Vec3{15, 15, 35}));
  EXPECT_EQ(w.radius, 15);
  EXPECT_EQ(w.offset, 20);
  EXPECT_EQ(w.radius_offsets, (Vec3{15, 15, 35}));
  EXPECT_EQ(w.inverse, (Vec3{-0.01f, 0, 0}));
  EXPECT_EQ(w.bounds_min, (Vec3{-15, -15, 0}));
  EXPECT_EQ(w.bounds_max, (Vec3{115, 15, 70}));
  EXPECT_FALSE(w.point);
  EXPECT_TRUE(setup_trace({0, 0, 0}, {1, 0, 0}, kZero, kZero, 1).point);
}

}  // namespace
}  // namespace sim::cm
