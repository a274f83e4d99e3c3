/*
 * Checks sight tests on small built rooms by comparing the returned blocker id, not just whether
 * the view is blocked. The builder hands out brush indices from zero, so expected ids are the
 * index plus one. The cases run from plain brushes through hints and mesh floors to box shapes and
 * placed models, and most blocked cases are paired with a near miss that must be clear.
 */
#include "sim/cm/sight.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sim/cm/test_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

using testkit::kContentsSolid;
using testkit::kPlayerMask;

// The box room with a pillar across y in [200, 216] and a wedge: the box [-200, -100] × [-50, 50] × [0, 100]
// cut down to x + z ≤ −100.
struct PillarRoom {
  // The constructor adds to this room, and the indices it stores are valid only for worlds made
  // from this builder.
  testkit::ClipMapBuilder builder = testkit::box_room();
  std::uint16_t pillar = 0;
  std::uint16_t wedge = 0;
  PillarRoom() {
    const std::uint16_t m = builder.material("stone", 0, kContentsSolid);
    pillar = builder.box({-8, 200, 0}, {8, 216, 256}, m);
    // Scaling by the square root of one half gives the normal (n, 0, n) length 1. The distance
    // needs the same factor: n * x + n * z <= -100 * n is x + z <= -100.
    const float n = std::sqrt(0.5f);
    wedge = builder.brush({-200, -50, 0}, {-100, 50, 100}, m, {{{n, 0, n}, -100 * n, m}});
  }
};

// Traces against the world shape alone; the defaults make it a thin line with no hint.
std::int32_t sight(const CollisionWorld& world, const Vec3& start, const Vec3& end, const Vec3& mins = kZero,
                   const Vec3& maxs = kZero, std::int32_t hint = kSightClear, std::int32_t mask = kPlayerMask) {
  return sight_trace(world, hint, start, end, mins, maxs, TraceShape::world(), mask);
}

TEST(SightTrace, NamesTheFirstBlockingBrush) {
  const PillarRoom room;
  const CollisionWorld world = world_of(room.builder);
  struct Case {
    const char* what;
    Vec3 start;
    Vec3 end;
    Vec3 half;  // of the swept box
    std::int32_t id;
  };
  const std::int32_t pillar = room.pillar + 1;
  const std::int32_t wedge = room.wedge + 1;
  // At x = 20 the line misses the pillar, which ends at x = 8, but a half width of 15 reaches x =
  // 5. For the wedge, x + z decides: (-140, 90) to (-110, 60) stays at -50 and is clear, while
  // (-140, 90) to (-180, 50) falls from -50 to -130 and crosses -100.
  const Case cases[] = {
      {"through the pillar", {0, 0, 40}, {0, 400, 40}, {}, pillar},
      {"beside it", {20, 0, 40}, {20, 400, 40}, {}, kSightClear},
      {"beside it, as a box", {20, 0, 40}, {20, 400, 40}, {15, 15, 15}, pillar},
      {"into the wedge's slope", {-160, 0, 120}, {-160, 0, 40}, {}, wedge},
      {"over the slope, inside its box", {-140, 0, 90}, {-110, 0, 60}, {}, kSightClear},
      {"down across the slope", {-140, 0, 90}, {-180, 0, 50}, {}, wedge},
      {"ending exactly on a face", {0, 0, 40}, {0, 200, 40}, {}, kSightClear},
      {"ending just past it", {0, 0, 40}, {0, 200.01f, 40}, {}, pillar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3 mins{-c.half[0], -c.half[1], -c.half[2]};
    EXPECT_EQ(sight(world, c.start, c.end, mins, c.half), c.id);
  }
}

TEST(SightTrace, AHintIsTestedFirstWhateverTheMask) {
  const PillarRoom room;
  const CollisionWorld world = world_of(room.builder);
  const std::int32_t pillar = room.pillar + 1;
  const Vec3 start{0, 0, 40}, through{0, 400, 40};
  // The mask no longer asks for solid brushes, but the hinted brush is still in the way.
  EXPECT_EQ(sight(world, start, through, kZero, kZero, kSightClear, testkit::kContentsFoliage), kSightClear);
  // The same call without the hint has just come back clear, so this answer can come only from the
  // hint test.
  EXPECT_EQ(sight(world, start, through, kZero, kZero, pillar, testkit::kContentsFoliage), pillar);
  // Once it is not, the walk answers: here the room's wall.
  const std::int32_t wall = sight(world, {100, 0, 40}, {100, 600, 40});
  // Without this check a clear result of 0 would also pass the comparison with the pillar below.
  ASSERT_GT(wall, 0);
  EXPECT_NE(wall, pillar);
  // At x = 100 the hinted pillar is out of the way, so the stale hint must give the same answer as
  // no hint.
  EXPECT_EQ(sight(world, {100, 0, 40}, {100, 600, 40}, kZero, kZero, pillar), wall);
  // Hints that name no brush are ignored.
  for (const std::int32_t hint : {-1, 100000, static_cast<std::int32_t>(room.builder.build().brushes->size()) + 1}) {
    // The last hint, brush count + 1, is the id of mesh entry 0 and sits just past the brush
    // range. Each of these must fall through to the walk, which finds the pillar.
    EXPECT_EQ(sight(world, start, through, kZero, kZero, hint), pillar) << hint;
  }
}

// Entries 0 to entries - 1 map to ids brushes + 1 to brushes + entries, which gives the two bounds
// checked here. The line that stops at z = 1 shows that the floor itself is the blocker.
TEST(SightTrace, MeshBlockersAreNumberedAfterTheBrushes) {
  const testkit::ClipMapBuilder b = testkit::mesh_floor_room();
  const CollisionWorld world = world_of(b);
  const auto brushes = static_cast<std::int32_t>(world.clip_map->brushes->size());
  const auto entries = static_cast<std::int32_t>(world.clip_map->aabb_trees->size());
  const std::int32_t id = sight(world, {10, 10, 50}, {10, 10, -50});
  EXPECT_GT(id, brushes);
  EXPECT_LE(id, brushes + entries);
  EXPECT_EQ(sight(world, {10, 10, 50}, {10, 10, 1}), kSightClear);
}

// Box shapes answer with kBlockedByShape, while a placed model still answers with the id of the
// brush inside it.
TEST(SightTrace, BoxShapesAndPlacedModels) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t door_brush = b.box({0, -4, 0}, {64, 4, 96}, b.material("door", 0, kContentsSolid));
  const std::uint16_t door = b.brush_model({door_brush});
  const CollisionWorld world = world_of(b);

  const TraceShape body = TraceShape::box({-15, -15, 0}, {15, 15, 70}, 0x2000000);
  struct BoxCase {
    const char* what;
    Vec3 start;
    Vec3 end;
    std::int32_t mask;
    std::int32_t id;
  };
  // The body reaches 15 units to each side, so y = 40 passes it. The last case runs straight
  // through but asks only for solid contents, which the body does not carry.
  const BoxCase box_cases[] = {
      {"through", {-100, 0, 35}, {100, 0, 35}, kPlayerMask, kBlockedByShape},
      {"beside", {-100, 40, 35}, {100, 40, 35}, kPlayerMask, kSightClear},
      {"from inside", {0, 0, 35}, {100, 0, 35}, kPlayerMask, kBlockedByShape},
      {"contents not asked for", {-100, 0, 35}, {100, 0, 35}, kContentsSolid, kSightClear},
  };
  for (const BoxCase& c : box_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sight_trace(world, kSightClear, c.start, c.end, kZero, kZero, body, c.mask), c.id);
  }

  // Turned by 90 degrees of yaw the door spans y in [0, 64] at x in [-4, 4].
  const Vec3 start{-100, 32, 10}, end{100, 32, 10};
  const TraceShape model = TraceShape::inline_model(door);
  // The line runs along x at y = 32. Unturned, the door covers y from -4 to 4 and is missed;
  // turned, it stands across the line.
  EXPECT_EQ(sight_trace_rotated(world, kSightClear, start, end, kZero, kZero, model, kPlayerMask, {}, {0, 90, 0}),
            door_brush + 1);
  EXPECT_EQ(sight_trace_rotated(world, kSightClear, start, end, kZero, kZero, model, kPlayerMask, {}, {}),
            kSightClear);
  // Moved along with its origin.
  EXPECT_EQ(sight_trace_rotated(world, kSightClear, {-100, 0, 10}, {100, 0, 10}, kZero, kZero, model, kPlayerMask,
                                {0, 100, 0}, {}),
            kSightClear);
  // With its origin at y = 100 the door covers y from 96 to 104, so this line hits it and the one
  // at y = 0 does not.
  EXPECT_EQ(sight_trace_rotated(world, kSightClear, {-100, 100, 10}, {100, 100, 10}, kZero, kZero, model, kPlayerMask,
                                {0, 100, 0}, {}),
            door_brush + 1);
  // A model index past the clip map's list counts as clear.
  EXPECT_EQ(sight_trace(world, kSightClear, start, end, kZero, kZero, TraceShape::inline_model(99), kPlayerMask),
            kSightClear);
}

}  // namespace
}  // namespace sim::cm
