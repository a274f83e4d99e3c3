#include "nav/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nav/testing/nav_fixture.h"

namespace nav {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

NavGraph graph_of(std::vector<Vec3> nodes, const std::vector<RawEdge>& edges) {
  auto g = assemble(std::move(nodes), edges);
  EXPECT_TRUE(g.has_value());
  return g ? std::move(*g) : NavGraph{};
}

std::vector<RawEdge> both_ways(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> pairs) {
  std::vector<RawEdge> edges;
  for (const auto& [a, b] : pairs) {
    edges.push_back({a, b, 0});
    edges.push_back({b, a, 0});
  }
  return edges;
}

TEST(NavPath, StartAtTheGoalIsTheOneNodePathWithoutASearch) {
  const NavGraph g = graph_of({{0, 0, 0}, {32, 0, 0}}, both_ways({{0, 1}}));
  NavSearch search = new_search(g);
  std::vector<std::uint32_t> path{7, 7, 7};
  EXPECT_TRUE(find_path(g, 1, 1, search, path));
  EXPECT_THAT(path, ElementsAre(1u));
  EXPECT_EQ(search.generation, 0u);
}

TEST(NavPath, EqualRoutesGoThroughTheLowerNode) {
  // Two mirror-image middles: same estimate, same cost; the lower number is opened first and keeps the goal.
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    const Vec3 left{10, 10, 0}, right{10, -10, 0};
    const NavGraph g = graph_of({{0, 0, 0}, swapped ? right : left, swapped ? left : right, {20, 0, 0}},
                                both_ways({{0, 1}, {0, 2}, {1, 3}, {2, 3}}));
    NavSearch search = new_search(g);
    std::vector<std::uint32_t> path;
    ASSERT_TRUE(find_path(g, 0, 3, search, path));
    EXPECT_THAT(path, ElementsAre(0u, 1u, 3u));
    ASSERT_TRUE(find_path(g, 3, 0, search, path));
    EXPECT_THAT(path, ElementsAre(3u, 1u, 0u));
  }
}

TEST(NavPath, SpecialEdgesCostExtra) {
  // A direct edge of 32 with the flag, or a plain detour of 2 × √(16² + 20²) ≈ 51.2.
  struct Case {
    std::uint8_t flags;
    bool direct;  // 32 × 1.5 = 48 crouched; 32 + 32 dropping; 32 + 40 jumping or climbing; 32 + 60 mantling
  };
  const Case cases[] = {{0, true},
                        {NavEdgeFlags::kCrouch, true},
                        {NavEdgeFlags::kDrop, false},
                        {NavEdgeFlags::kJump, false},
                        {NavEdgeFlags::kMantle, false},
                        {NavEdgeFlags::kLadder, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    std::vector<RawEdge> edges = both_ways({{0, 2}, {2, 1}});
    edges.push_back({0, 1, c.flags});
    const NavGraph g = graph_of({{0, 0, 0}, {32, 0, 0}, {16, 20, 0}}, edges);
    NavSearch search = new_search(g);
    std::vector<std::uint32_t> path;
    ASSERT_TRUE(find_path(g, 0, 1, search, path));
    EXPECT_EQ(path.size(), c.direct ? 2u : 3u);
  }
}

TEST(NavPath, UnreachableGoalsAndTheCostLimitGiveNoPath) {
  // 0 -> 1 one way only; 2 apart.
  const NavGraph g = graph_of({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}}, {{0, 1, 2}});
  NavSearch search = new_search(g);
  std::vector<std::uint32_t> path{1};
  EXPECT_FALSE(find_path(g, 1, 0, search, path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(find_path(g, 0, 2, search, path));
  EXPECT_TRUE(find_path(g, 0, 1, search, path));
  search.cost_limit = 60;  // the drop costs 64
  EXPECT_FALSE(find_path(g, 0, 1, search, path));
  EXPECT_TRUE(search.heap.empty() || search.heap.size() <= g.node_count());
}

TEST(NavPath, TheGenerationWrapsAndSearchesGoOn) {
  const NavGraph g = graph_of({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}}, both_ways({{0, 1}, {1, 2}}));
  NavSearch search;  // smaller than the graph: grown by the first search
  search.generation = std::numeric_limits<std::uint32_t>::max() - 1;
  std::vector<std::uint32_t> path;
  for (const std::uint32_t expected : {std::numeric_limits<std::uint32_t>::max(), 1u, 2u}) {
    ASSERT_TRUE(find_path(g, 0, 2, search, path));
    EXPECT_THAT(path, ElementsAre(0u, 1u, 2u));
    EXPECT_EQ(search.generation, expected);
    EXPECT_TRUE(std::ranges::all_of(search.stamp, [&](std::uint32_t s) { return s <= expected; }));
  }
  EXPECT_EQ(search.stamp.size(), 3u);
}

TEST(NavPath, NeighboursAndEdgeFlagsReadTheAdjacency) {
  const NavGraph g = graph_of({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}}, {{0, 2, 4}, {1, 0, 0}, {0, 1, 1}, {0, 1, 2}});
  const Neighbours n = neighbours(g, 0);
  EXPECT_THAT(n.targets, ElementsAre(2u, 1u, 1u));
  EXPECT_THAT(n.flags, ElementsAre(4, 1, 2));
  EXPECT_EQ(edge_flags(g, 0, 1), 1);  // the first of two
  EXPECT_EQ(edge_flags(g, 1, 2), std::nullopt);
  EXPECT_TRUE(neighbours(g, 2).targets.empty());
}

TEST(NavNearest, RingsHeightAndTies) {
  const Vec3 point{1, 16, 0};  // in cell (0, 0)
  struct Case {
    const char* name;
    std::vector<Vec3> nodes;
    std::optional<std::uint32_t> nearest;
  };
  const Case cases[] = {
      {"ring 3 is not searched after a find in ring 1", {{63, 63, 0}, {-65, 16, 0}}, 0},
      {"ring 2 still is", {{63, 63, 0}, {-33, 16, 0}}, 1},
      {"ring 3 alone", {{-65, 16, 0}}, 0},
      {"ring 4 is too far", {{-97, 16, 0}}, std::nullopt},
      {"97 above is never nearest", {{1, 16, 97}}, std::nullopt},
      {"96 above is", {{1, 16, 96}, {1, 16, -97}}, 0},
      {"height counts double: equal scores go to the lower node", {{41, 16, 0}, {1, 16, 20}}, 0},
      {"the other way round", {{1, 16, 20}, {41, 16, 0}}, 0},
      {"closer wins", {{41, 16, 0}, {1, 16, 19}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nearest_node(graph_of(c.nodes, {}), point), c.nearest);
  }
}

TEST(NavRandom, XorshiftPicksFromTheComponent) {
  // Components: {0, 2, 3} strongly connected, {1} alone.
  const NavGraph g = graph_of({{0, 0, 0}, {500, 0, 0}, {32, 0, 0}, {64, 0, 0}}, both_ways({{0, 2}, {2, 3}}));
  const std::uint32_t big = g.component_of[0];
  ASSERT_EQ(g.component_offsets[big + 1] - g.component_offsets[big], 3u);
  std::uint32_t state = 1;
  // 1 -> 270369 -> 67634689 -> ...; picks are state % 3 of the ascending list {0, 2, 3}.
  EXPECT_EQ(random_node_in_component(g, big, state), 0u);  // 270369 % 3 == 0
  EXPECT_EQ(state, 270369u);
  EXPECT_EQ(random_node_in_component(g, big, state), 2u);  // 67634689 % 3 == 1
  EXPECT_EQ(random_node_in_component(g, g.component_of[1], state), 1u);
}

// Path positions of the row of cell centres y = 16 from x = x0, `count` of them.
std::vector<std::uint32_t> row_path(const NavGraph& g, float x0, int count, float z = 0) {
  std::vector<std::uint32_t> path;
  for (int k = 0; k < count; ++k) {
    const auto n = nearest_node(g, {x0 + 32.0f * static_cast<float>(k), 16, z});
    EXPECT_TRUE(n.has_value());
    if (n) path.push_back(*n);
  }
  return path;
}

TEST(NavSmooth, StraightRunsKeepEveryEighthNode) {
  BuiltScene s(testkit::NavScene{testkit::open_room(256, 256), {{16, 16, 0}}});
  std::vector<std::uint32_t> path = row_path(s.graph, -208, 12);
  const std::vector<std::uint32_t> row = path;
  smooth_path(s.graph, s.world, path);
  EXPECT_THAT(path, ElementsAre(row[0], row[8], row[11]));
  std::vector<std::uint32_t> two{row[0], row[1]};
  smooth_path(s.graph, s.world, two);
  EXPECT_THAT(two, ElementsAre(row[0], row[1]));
}

TEST(NavSmooth, NodesBesideSpecialEdgesStay) {
  // Along the row at y = 16 the floor steps up 30 at x = 64: a jump between 48 and 80.
  BuiltScene s(testkit::block_scene(30));
  std::vector<std::uint32_t> path = row_path(s.graph, -208, 9);
  for (const float x : {80.0f, 112.0f, 144.0f, 176.0f}) path.push_back(*nearest_node(s.graph, {x, 16, 30}));
  ASSERT_EQ(edge_flags(s.graph, path[8], path[9]), NavEdgeFlags::kJump);
  std::vector<std::uint32_t> smoothed = path;
  smooth_path(s.graph, s.world, smoothed);
  EXPECT_THAT(smoothed, ElementsAre(path[0], path[8], path[9], path[12]));
}

TEST(NavFollow, StepsAlongThePath) {
  const NavGraph g = graph_of({{0, 0, 0}, {100, 0, 0}, {100, 30, 30}, {200, 30, 30}},
                              {{0, 1, 0}, {1, 2, NavEdgeFlags::kCrouch}, {2, 3, NavEdgeFlags::kLadder | NavEdgeFlags::kJump}});
  const std::vector<std::uint32_t> path{0, 1, 2, 3};
  PathFollow follow;
  // The first node is reached where the follower stands: on to the second.
  PathStep step = advance_path(follow, g, path, {5, 0, 0});
  EXPECT_EQ(step.index, 1u);
  EXPECT_EQ(step.direction, (Vec3{1, 0, 0}));
  EXPECT_FALSE(step.done || step.stuck || step.jump || step.crouch || step.ladder);
  // Near enough across but 36 below is not reached.
  step = advance_path(follow, g, path, {100, 20, -36});
  EXPECT_EQ(step.index, 1u);
  // Into the crouched edge; the target 30 above and under 48 away asks for a jump.
  step = advance_path(follow, g, path, {99, 1, 0});
  EXPECT_EQ(step.index, 2u);
  EXPECT_TRUE(step.crouch);
  EXPECT_TRUE(step.jump);
  // A jump edge asks for a jump only near its target.
  follow.index = 3;
  step = advance_path(follow, g, path, {100, 30, 30});
  EXPECT_TRUE(step.ladder);
  EXPECT_FALSE(step.jump);
  step = advance_path(follow, g, path, {160, 30, 30});
  EXPECT_TRUE(step.jump);
  // The last node reached: done, no direction and no jump.
  step = advance_path(follow, g, path, {195, 30, 30});
  EXPECT_TRUE(step.done);
  EXPECT_FALSE(step.jump || step.stuck);
  EXPECT_EQ(step.direction, (Vec3{0, 0, 0}));
  EXPECT_EQ(step.target, (Vec3{200, 30, 30}));
  step = advance_path(follow, g, {}, {1, 2, 3});
  EXPECT_TRUE(step.done);
  EXPECT_EQ(step.target, (Vec3{1, 2, 3}));
}

TEST(NavFollow, FortyFiveCallsWithoutProgressAreStuck) {
  const NavGraph g = graph_of({{0, 0, 0}, {300, 0, 0}}, {{0, 1, 0}});
  const std::vector<std::uint32_t> path{0, 1};
  PathFollow follow;
  follow.index = 1;
  EXPECT_FALSE(advance_path(follow, g, path, {100, 0, 0}).stuck);  // the first sight of the target is progress
  for (int call = 1; call <= 45; ++call) {
    // Back and forth, never more than 1 closer than the best.
    const float x = 100.0f + static_cast<float>(call % 2);
    const PathStep step = advance_path(follow, g, path, {x, 0, 0});
    EXPECT_EQ(step.stuck, call == 45) << call;
    EXPECT_EQ(step.jump, call == 45) << call;
  }
  // Real progress clears it.
  const PathStep moved = advance_path(follow, g, path, {101.5f, 0, 0});
  EXPECT_FALSE(moved.stuck);
  EXPECT_EQ(follow.stall_count, 0u);
}

}  // namespace
}  // namespace nav
