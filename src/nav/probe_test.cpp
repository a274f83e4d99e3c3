#include "nav/probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nav/testing/nav_fixture.h"

namespace nav {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::uint8_t kPlain = 0;

TEST(NavProbes, OneCellKeepsFloorsApartOnlyWhenOver16) {
  struct Case {
    float second;
    bool shared;
  };
  const Case cases[] = {{0, true}, {15.9f, true}, {-15.9f, true}, {16, false}, {17, false}, {-40, false}};
  const testkit::NavScene scene{testkit::open_room(256, 256), {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    ProbeScene p(scene);
    const auto first = find_or_add_node(p.b, {1, 2}, 0);
    const auto second = find_or_add_node(p.b, {1, 2}, c.second);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first == *second, c.shared);
    EXPECT_EQ(p.b.nodes[*first], (Vec3{48, 80, 0}));  // the cell's centre
    if (!c.shared) {
      // A third floor is matched against every floor of the cell, newest first.
      EXPECT_EQ(find_or_add_node(p.b, {1, 2}, c.second + 1), second);
      EXPECT_EQ(find_or_add_node(p.b, {1, 2}, -1), first);
    }
  }
}

TEST(NavProbes, NoNodeIsAddedPastTheLimit) {
  ProbeScene p(testkit::NavScene{testkit::open_room(256, 256), {}});
  p.b.nodes.resize(kNodeLimit - 1);
  p.b.chain.resize(kNodeLimit - 1, -1);
  EXPECT_EQ(find_or_add_node(p.b, {0, 0}, 0), kNodeLimit - 1);
  EXPECT_EQ(find_or_add_node(p.b, {0, 0}, 0), kNodeLimit - 1);  // found, not added
  EXPECT_EQ(find_or_add_node(p.b, {1, 0}, 0), std::nullopt);
  EXPECT_EQ(p.b.add_node({0, 0, 0}), std::nullopt);
  EXPECT_EQ(p.b.nodes.size(), kNodeLimit);
}

TEST(NavProbes, GroundProbesAreMemoised) {
  ProbeScene p(testkit::NavScene{testkit::open_room(256, 256), {}});
  const Ground first = probe_ground(p.b, 0, 16, 16, kStandHeight, true, false);
  const std::uint64_t traces = p.b.trace_count;
  EXPECT_EQ(first.kind, GroundKind::Floor);
  EXPECT_NEAR(first.z, 0.125f, 1e-4);
  EXPECT_EQ(probe_ground(p.b, 0, 16, 16, kStandHeight, true, false).z, first.z);
  EXPECT_EQ(p.b.trace_count, traces);
  // Any other flag or height is a probe of its own.
  probe_ground(p.b, 0, 16, 16, kStandHeight, true, true);
  probe_ground(p.b, 0, 16, 16, kCrouchHeight, true, false);
  EXPECT_EQ(p.b.trace_count, traces + 4);
  // Out of the room there is no floor; inside a wall everything is blocked.
  EXPECT_EQ(probe_ground(p.b, 0, 700, 16, kStandHeight, true, false).kind, GroundKind::NoFloor);
  EXPECT_EQ(probe_ground(p.b, 100, 264, 16, kStandHeight, false, false).kind, GroundKind::Blocked);
}

// A move between two cell centres each way: the step and the ledge of block_scene, the passage under a
// slab, and where none exists.
TEST(NavProbes, MovesBetweenNeighbouringCells) {
  struct Case {
    const char* name;
    testkit::NavScene scene;
    float top;                          // floor height of the far cell
    std::optional<std::uint8_t> up;     // from (48, 16) to (80, 16)
    std::optional<std::uint8_t> down;   // and back
  };
  const std::uint8_t crouch = NavEdgeFlags::kCrouch;
  const Case cases[] = {
      {"step of 18", testkit::block_scene(18), 18, kPlain, kPlain},
      {"ledge of 30", testkit::block_scene(30), 30, NavEdgeFlags::kJump, kPlain},
      // Down more than the 32 across: a drop.
      {"ledge of 34", testkit::block_scene(34), 34, NavEdgeFlags::kJump, NavEdgeFlags::kDrop},
      {"block of 36", testkit::block_scene(36), 36, std::nullopt, NavEdgeFlags::kDrop},
      {"passage of 60", testkit::low_passage_scene(60), 0, crouch, crouch},
      {"passage of 72", testkit::low_passage_scene(72), 0, kPlain, kPlain},
      {"passage of 45", testkit::low_passage_scene(45), 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeScene p(c.scene);
    const Vec3 low = p.floor_at(48, 16);
    const auto up = probe_neighbour(p.b, low, 80, 16, true);
    ASSERT_EQ(up.has_value(), c.up.has_value());
    if (up) {
      EXPECT_EQ(up->flags, *c.up);
      EXPECT_NEAR(up->z, c.top + 0.125f, 1e-3);
    }
    // Standing on the far cell's floor (under the slab for the passages).
    const Vec3 high{80, 16, c.top + 0.125f};
    const auto down = probe_neighbour(p.b, high, 48, 16, true);
    ASSERT_EQ(down.has_value(), c.down.has_value());
    if (down) {
      EXPECT_EQ(down->flags, *c.down);
    }
  }
}

TEST(NavProbes, DropsAreFallsLongerThanTheMove) {
  ProbeScene p(testkit::block_scene(40));
  // Down 40 over 32 across is a drop; over 48 across (a diagonal) it is a plain move.
  const auto straight = probe_neighbour(p.b, {80, 16, 40.125f}, 48, 16, true);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->flags, NavEdgeFlags::kDrop);
  const auto far = probe_neighbour(p.b, {80, 16, 40.125f}, 32, 16 + 32, true);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->flags, kPlain);
}

TEST(NavProbes, RampsFollowTheLineOrSplitAtTheMiddle) {
  ProbeScene p(testkit::ramp_scene(96, 128));
  // On the ramp each cell rises 24: the ground stays on the straight line.
  const Vec3 on = p.floor_at(112, 16, 40), next = p.floor_at(144, 16, 64);
  EXPECT_GT(next[2] - on[2], 18);
  EXPECT_TRUE(can_walk(p.b, on, next, kStandHeight, 0));
  // From the flat floor well onto the ramp the line cuts the corner: only the halves pass.
  const Vec3 flat = p.floor_at(16, 16), start = p.floor_at(96, 16, 100);
  EXPECT_GT(start[2] - flat[2], 18);
  EXPECT_FALSE(can_walk(p.b, flat, start, kStandHeight, 0));
  EXPECT_TRUE(can_walk(p.b, flat, start, kStandHeight, 2));
  // The way down is a level sweep.
  EXPECT_TRUE(can_walk(p.b, next, flat, kStandHeight, 0));
}

TEST(NavProbes, JumpsNeedHeadroom) {
  ProbeScene p(testkit::block_scene(30));
  EXPECT_TRUE(can_jump(p.b, {48, 16, 0.125f}, {80, 16, 30.125f}, kStandHeight));
  ProbeScene low(testkit::low_passage_scene(80));
  EXPECT_FALSE(can_jump(low.b, {48, 16, 0.125f}, {80, 16, 30.125f}, kStandHeight));
}

TEST(NavExpansion, LaddersOfFortyUnitsOrMoreClimbToTheTop) {
  for (const float height : {128.0f, 36.0f}) {
    SCOPED_TRACE(height);
    BuiltScene s(testkit::ladder_scene(height));
    const auto ladder = [&](std::uint8_t f) { return (f & NavEdgeFlags::kLadder) != 0; };
    const std::vector<std::uint8_t> up = flags_between(s.graph, {48, 16, 0.125f}, {79, 16, height + 0.125f}, 1);
    if (height >= 40) {
      EXPECT_THAT(up, Contains(NavEdgeFlags::kLadder));
      // No way back down the ladder: the top's edges down are plain drops off the edge.
      EXPECT_THAT(flags_between(s.graph, {79, 16, height + 0.125f}, {48, 16, 0.125f}, 1), Each(Not(NavEdgeFlags::kLadder)));
    } else {
      EXPECT_THAT(up, IsEmpty());
    }
    EXPECT_EQ(std::ranges::count_if(s.graph.edge_flags, ladder) > 0, height >= 40);
  }
}

TEST(NavExpansion, MantleEdgesLandOnTheLedgeOrBehindTheFence) {
  {
    BuiltScene on(testkit::mantle_scene(false));
    EXPECT_THAT(flags_between(on.graph, {48, 16, 0.125f}, {64, 16, 48.125f}, 1), Contains(NavEdgeFlags::kMantle));
  }
  BuiltScene over(testkit::mantle_scene(true));
  EXPECT_THAT(flags_between(over.graph, {48, 16, 0.125f}, {95, 16, 30.125f}, 1), Contains(NavEdgeFlags::kMantle));
}

}  // namespace
}  // namespace nav
