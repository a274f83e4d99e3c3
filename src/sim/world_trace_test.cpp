#include <cmath>

#include <gtest/gtest.h>

#include "sim/cm/sight.h"
#include "sim/test_world.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::world {
namespace {

using testkit::kContentsSolid;
using testkit::kPlayerMask;

float end_x(const cm::Trace& t, const Vec3& start, const Vec3& end) { return start[0] + t.fraction * (end[0] - start[0]); }

TEST(WorldTrace, ReportsTheEntityTheMapOrNothing) {
  World w = world_of(testkit::box_room());
  link_entity(w, 7, box_at({200, 0, 0}));
  const cm::TraceWorld& movement = w;
  const Vec3 start{0, 0, 10}, end{400, 0, 10};
  for (const cm::Trace& t : {trace_box(w, start, end, kPlayerMins, kPlayerMaxs, kNoEntity, kPlayerMask),
                             movement.trace_box(start, end, kPlayerMins, kPlayerMaxs, kNoEntity, kPlayerMask)}) {
    EXPECT_NEAR(end_x(t, start, end), 200 - 30 - 0.125f, 1e-2f);
    EXPECT_EQ(t.entity, 7);
    EXPECT_EQ(t.contents, kBodyContents);
    EXPECT_EQ(t.material, -1);
    EXPECT_NEAR(t.normal[0], -1, 1e-5f);
  }
  // The mask decides whether bodies are met.
  EXPECT_EQ(trace_box(w, start, end, kPlayerMins, kPlayerMaxs, kNoEntity, kContentsSolid).fraction, 1);
  EXPECT_EQ(trace_box(w, start, end, kPlayerMins, kPlayerMaxs, kNoEntity, kContentsSolid).entity, kNoEntity);
  const cm::Trace wall = trace_box(w, {0, 100, 10}, {0, 1000, 10}, kPlayerMins, kPlayerMaxs, kNoEntity, kPlayerMask);
  EXPECT_LT(wall.fraction, 1);
  EXPECT_EQ(wall.entity, kWorldEntity);
}

TEST(WorldTrace, SkipsThePassEntityAndItsFamily) {
  struct Case {
    const char* what;
    std::uint16_t pass;
    std::uint16_t pass_owner;
    std::uint16_t target;
    std::uint16_t target_owner;
    bool is_hit;
  };
  const Case cases[] = {
      {"no pass entity skips nothing", kNoEntity, kNoEntity, 5, 6, true},
      {"no pass entity, unowned target", kNoEntity, kNoEntity, 5, kNoEntity, true},
      {"the pass entity itself", 10, 20, 10, 20, false},
      {"owned by the pass entity", 10, 20, 11, 10, false},
      {"owned by the pass entity's owner", 10, 20, 12, 20, false},
      {"the pass entity's owner", 10, 20, 20, kNoEntity, true},
      {"unowned, while the pass entity is unowned too", 10, kNoEntity, 13, kNoEntity, true},
      {"owned by someone else", 10, 20, 14, 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = world_of(testkit::box_room());
    if (c.pass != kNoEntity && c.pass != c.target) {
      link_entity(w, c.pass, box_at({-400, -400, 0}, kPlayerMins, kPlayerMaxs, kBodyContents, c.pass_owner));
    }
    link_entity(w, c.target, box_at({200, 0, 0}, kPlayerMins, kPlayerMaxs, kBodyContents, c.target_owner));
    const cm::Trace t = trace_box(w, {0, 0, 10}, {400, 0, 10}, kPlayerMins, kPlayerMaxs, c.pass, kPlayerMask);
    EXPECT_EQ(t.fraction < 1, c.is_hit);
    EXPECT_EQ(t.entity, c.is_hit ? c.target : kNoEntity);
  }
}

TEST(WorldTrace, AStopAtTheStartNeverLooksAtEntities) {
  World w = world_of(testkit::box_room());
  link_entity(w, 7, box_at({0, 0, 0}));
  // An eighth above the floor, moving down: the map stops it at once.
  const cm::Trace stopped = trace_box(w, {0, 0, 0.125f}, {0, 0, -10}, {}, {}, kNoEntity, kPlayerMask);
  EXPECT_EQ(stopped.fraction, 0);
  EXPECT_EQ(stopped.entity, kWorldEntity);
  EXPECT_FALSE(stopped.start_solid);
  // Higher up the same start lies inside the body.
  const cm::Trace inside = trace_box(w, {0, 0, 20}, {0, 0, -10}, {}, {}, kNoEntity, kPlayerMask);
  EXPECT_TRUE(inside.start_solid);
  EXPECT_EQ(inside.entity, 7);
}

TEST(WorldTrace, ABoxEntityIsACapsuleThatMissesCornersABrushWouldHit) {
  // The same 30 × 30 × 70 block as a brush of the map and as a body.
  testkit::ClipMapBuilder with_brush = testkit::box_room();
  with_brush.box({-15, -15, 0}, {15, 15, 70}, with_brush.material("block", 0, kBodyContents));
  const World brush_world = world_of(with_brush);
  World body_world = world_of(testkit::box_room());
  link_entity(body_world, 3, box_at({0, 0, 0}));

  struct Case {
    const char* what;
    Vec3 mins;
    Vec3 maxs;
    float c;  // the segment runs along x + y = c
  };
  // A point clips the block's corner for c < 30 and its radius-15 capsule for c < 21.2; a player box clips
  // the corner for c < 60 and, as a radius-15 capsule, the body for c < 42.4.
  for (const Case& k : {Case{"point", {}, {}, 26}, Case{"player", kPlayerMins, kPlayerMaxs, 52}}) {
    SCOPED_TRACE(k.what);
    const float z = k.maxs[2] == 0 ? 35 : 1;
    const Vec3 start{-100, k.c + 100, z}, end{k.c + 100, -100, z};
    const cm::Trace brush = trace_box(brush_world, start, end, k.mins, k.maxs, kNoEntity, kPlayerMask);
    EXPECT_LT(brush.fraction, 1);
    const cm::Trace body = trace_box(body_world, start, end, k.mins, k.maxs, kNoEntity, kPlayerMask);
    EXPECT_EQ(body.fraction, 1);
    EXPECT_EQ(body.entity, kNoEntity);
    // Through its middle, the body stops the trace.
    const Vec3 through{-start[0], -start[1], z};
    EXPECT_EQ(trace_box(body_world, start, through, k.mins, k.maxs, kNoEntity, kPlayerMask).entity, 3);
  }
}

// A door (brush model 1), 64 long, 8 thick and 96 high, with its own material.
testkit::ClipMapBuilder room_with_door(std::uint16_t* door_material) {
  testkit::ClipMapBuilder b = testkit::box_room();
  *door_material = b.material("door", testkit::kSurfaceWood, kContentsSolid);
  b.brush_model({b.box({0, -4, 0}, {64, 4, 96}, *door_material)});
  return b;
}

TEST(WorldTrace, TurnedBrushModelStopsTracesWithAWorldNormal) {
  std::uint16_t door_material = 0;
  World w = world_of(room_with_door(&door_material));
  // Turned by 90 degrees of yaw, the door spans y in [0, 64] and x in [-4, 4]. The entity's own contents
  // carry a second bit.
  constexpr std::int32_t kDoorContents = kContentsSolid | 0x4000;
  link_entity(w, 40, brush_model_at(1, {0, 0, 0}, {0, 90, 0}, kDoorContents));
  const Vec3 start{-100, 32, 10}, end{100, 32, 10};

  const cm::Trace box = trace_box(w, start, end, kPlayerMins, kPlayerMaxs, kNoEntity, kPlayerMask);
  EXPECT_NEAR(end_x(box, start, end), -4 - 15 - 0.125f, 1e-3f);
  EXPECT_NEAR(box.normal[0], -1, 1e-5f);
  EXPECT_NEAR(box.normal[1], 0, 1e-5f);
  EXPECT_EQ(box.entity, 40);
  // A box trace keeps what the shape test found; a point trace reports the entity's contents, no material.
  EXPECT_EQ(box.contents, kContentsSolid);
  EXPECT_EQ(box.material, door_material);
  const cm::Trace line = trace_line(w, start, end, kNoEntity, kPlayerMask);
  EXPECT_NEAR(end_x(line, start, end), -4.125f, 1e-3f);
  EXPECT_EQ(line.entity, 40);
  EXPECT_EQ(line.contents, kDoorContents);
  EXPECT_EQ(line.material, -1);
  // Past the door's far end nothing is in the way.
  EXPECT_EQ(trace_line(w, {-100, 70, 10}, {100, 70, 10}, kNoEntity, kPlayerMask).fraction, 1);
}

TEST(WorldTrace, PositionTests) {
  World w = world_of(testkit::box_room());
  link_entity(w, 12, box_at({100, 0, 0}));
  struct Case {
    Vec3 at;
    std::uint16_t pass;
    bool is_solid;
    std::uint16_t entity;
  };
  const Case cases[] = {
      {{110, 10, 0}, kNoEntity, true, 12},
      {{110, 10, 0}, 12, false, kNoEntity},
      {{0, 0, 0}, kNoEntity, false, kNoEntity},
      {{0, 0, -30}, kNoEntity, true, kWorldEntity},  // in the floor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at[0] << " " << c.at[2] << " pass " << c.pass);
    const PositionTest p = test_position(w, c.at, kPlayerMins, kPlayerMaxs, c.pass, kPlayerMask);
    EXPECT_EQ(p.is_solid, c.is_solid);
    EXPECT_EQ(p.entity, c.entity);
  }
}

TEST(WorldTrace, LinesStopOnPropsBoxesDoNot) {
  testkit::ClipMapBuilder b = testkit::box_room();
  // A panel in the model's plane x = 0, facing +x, placed at x = 100.
  const testkit::Vec3 p{0, -50, 0}, q{0, 50, 0}, r{0, 50, 100}, s{0, -50, 100};
  b.static_model(testkit::collision_model({{p, q, r}, {p, r, s}}, kContentsSolid, 0), {100, 0, 0}, {99, -51, -1},
                 {101, 51, 101});
  World w = world_of(b);
  link_entity(w, 4, box_at({50, 0, 0}));
  const Vec3 start{300, 0, 40}, end{-300, 0, 40};
  const cm::Trace line = trace_line(w, start, end, kNoEntity, kPlayerMask);
  EXPECT_NEAR(end_x(line, start, end), 100.125f, 1e-3f);
  EXPECT_EQ(line.entity, kWorldEntity);
  // A box passes the prop and meets the body behind it.
  const cm::Trace box = trace_box(w, start, end, {-1, -1, -1}, {1, 1, 1}, kNoEntity, kPlayerMask);
  EXPECT_EQ(box.entity, 4);
  // From behind the panel the line goes through it to the body.
  EXPECT_EQ(trace_line(w, {90, 0, 40}, {-300, 0, 40}, kNoEntity, kPlayerMask).entity, 4);
}

TEST(WorldSight, MapFirstThenEntitiesSkippingBothSkipEntitiesAndWhatTheyOwn) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t pillar = b.box({-8, 200, 0}, {8, 216, 256}, b.material("pillar", 0, kContentsSolid));
  World w = world_of(b);
  EXPECT_EQ(sight_trace(w, cm::kSightClear, {0, 0, 40}, {0, 400, 40}, {}, {}, kNoEntity, kNoEntity, kPlayerMask),
            pillar + 1);

  struct Case {
    const char* what;
    std::uint16_t target_owner;
    std::uint16_t pass;
    std::uint16_t second;
    bool is_blocked;
  };
  const Case cases[] = {
      {"no skip entities", kNoEntity, kNoEntity, kNoEntity, true},
      {"no skip entities, owned target", 30, kNoEntity, kNoEntity, true},
      {"the pass entity", kNoEntity, 9, kNoEntity, false},
      {"the second skip entity", kNoEntity, kNoEntity, 9, false},
      {"owned by the pass entity", 30, 30, kNoEntity, false},
      {"owned by the second skip entity", 30, 1, 30, false},
      // Unlike a trace, a sight test does not skip what the pass entity's owner owns.
      {"a sibling of the pass entity", 30, 31, kNoEntity, true},
      {"unowned", kNoEntity, 31, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World ws = world_of(b);
    link_entity(ws, 31, box_at({-400, -400, 0}, kPlayerMins, kPlayerMaxs, kBodyContents, 30));
    link_entity(ws, 9, box_at({0, -200, 0}, kPlayerMins, kPlayerMaxs, kBodyContents, c.target_owner));
    const std::int32_t id = sight_trace(ws, cm::kSightClear, {0, 0, 40}, {0, -400, 40}, {}, {}, c.pass, c.second,
                                        kPlayerMask);
    EXPECT_EQ(id, c.is_blocked ? cm::kBlockedByShape : cm::kSightClear);
    EXPECT_EQ(sight_trace_passed(ws, {0, 0, 40}, {0, -400, 40}, {}, {}, c.pass, c.second, kPlayerMask),
              !c.is_blocked);
  }
}

TEST(WorldSight, OneEntity) {
  std::uint16_t door_material = 0;
  World w = world_of(room_with_door(&door_material));
  link_entity(w, 2, brush_model_at(1, {0, 0, 0}, {0, 90, 0}));
  link_entity(w, 3, box_at({200, 0, 0}));
  unlink_entity(w, 3);
  struct Case {
    std::uint16_t number;
    Vec3 start;
    Vec3 end;
    bool is_blocked;
  };
  const Case cases[] = {
      {2, {-100, 32, 10}, {100, 32, 10}, true},
      {2, {-100, 70, 10}, {100, 70, 10}, false},
      // An unlinked slot keeps its shape.
      {3, {100, 0, 30}, {300, 0, 30}, true},
      {3, {100, 100, 30}, {300, 100, 30}, false},
      {4, {-100, 32, 10}, {300, 0, 30}, false},  // free
      {1022, {-100, 32, 10}, {100, 32, 10}, false},
      {1023, {-100, 32, 10}, {100, 32, 10}, false},
      {60000, {-100, 32, 10}, {100, 32, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entity " << c.number << " from " << c.start[1]);
    EXPECT_EQ(sight_trace_entity(w, c.number, c.start, c.end, kPlayerMask), c.is_blocked);
  }
  EXPECT_FALSE(sight_trace_entity(w, 2, {-100, 32, 10}, {100, 32, 10}, kBodyContents));
}

}  // namespace
}  // namespace sim::world
