/*
 * Builds navigation graphs from small generated scenes and checks the result: list layout, spawn
 * placement, island joining, passable widths, refusals, timing and totals. Most tests wrap a scene
 * in a BuiltScene, read its graph and run expect_consistent first, which ties the flat lists to
 * one another before the test looks at particular nodes. The refusal and timing tests call build
 * themselves, because they need its error or a clock of their own. The last test writes the counts
 * of a set of scenes as text and compares that with a stored file.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nav/testing/nav_fixture.h"
#include "testkit/golden.h"

namespace nav {
namespace {

using ::testing::ElementsAre;

// Every list agrees with every other: what searches rely on without checking.
void expect_consistent(const NavGraph& g) {
  const std::uint32_t n = g.node_count();
  // A failed ASSERT leaves this helper before a bad index is used, but it does not end the test
  // that called it.
  ASSERT_EQ(g.edge_offsets.size(), n + 1);
  EXPECT_EQ(g.edge_offsets.back(), g.edge_targets.size());
  EXPECT_EQ(g.edge_flags.size(), g.edge_targets.size());
  EXPECT_TRUE(std::ranges::is_sorted(g.edge_offsets));
  for (const std::uint32_t t : g.edge_targets) EXPECT_LT(t, n);
  ASSERT_EQ(g.component_of.size(), n);
  ASSERT_EQ(g.component_offsets.size(), g.component_count() + 1);
  EXPECT_EQ(g.component_offsets.back(), n);
  for (std::uint32_t c = 0; c < g.component_count(); ++c) {
    const auto first = g.nodes_by_component.begin() + g.component_offsets[c];
    const auto last = g.nodes_by_component.begin() + g.component_offsets[c + 1];
    EXPECT_LT(g.component_offsets[c], g.component_offsets[c + 1]) << "components are never empty";
    EXPECT_TRUE(std::is_sorted(first, last));
    // The two component lists must be inverse views: a node listed under c has to name c as its
    // own component.
    for (auto it = first; it != last; ++it) EXPECT_EQ(g.component_of[*it], c);
    EXPECT_LE(g.component_offsets[c + 1] - g.component_offsets[c], g.stats.largest_component_size);
  }
  ASSERT_EQ(g.grid_offsets.size(), std::size_t{g.grid_width} * g.grid_height + 1);
  EXPECT_EQ(g.grid_offsets.back(), n);
  for (std::size_t cell = 0; cell + 1 < g.grid_offsets.size(); ++cell) {
    for (std::uint32_t at = g.grid_offsets[cell]; at < g.grid_offsets[cell + 1]; ++at) {
      const Vec3& p = g.nodes[g.grid_nodes[at]];
      const CellKey key = cell_of(p[0], p[1]);
      // Cells are numbered row by row from the grid's origin: with the origin at (-4, -4) and a
      // width of 8, cell (-3, -2) has index 2 * 8 + 1 = 17.
      EXPECT_EQ(std::size_t(key.y - g.grid_origin_y) * g.grid_width + std::size_t(key.x - g.grid_origin_x), cell);
      if (at > g.grid_offsets[cell]) {
        // Strictly less, so a node listed twice in one cell fails as well.
        EXPECT_LT(g.grid_nodes[at - 1], g.grid_nodes[at]);
      }
    }
  }
  const NavStats& s = g.stats;
  EXPECT_EQ(s.node_count, n);
  EXPECT_EQ(s.edge_count, g.edge_targets.size());
  EXPECT_EQ(s.component_count, g.component_count());
  EXPECT_EQ(s.spawns_placed + s.spawns_not_placed, g.spawn_nodes.size());
  // The spawn list is counted once.
  const std::size_t bytes = s.edge_count + 20 * n + 4 * g.grid_offsets.size() +
                            4 * (s.edge_count + (n + 1) + s.component_count + n + 1) + 4 * g.spawn_nodes.size();
  // A node costs 28 bytes: 12 for its position and 4 in each of edge_offsets, component_of,
  // nodes_by_component and grid_nodes. An edge costs 5: a 4-byte target and its flag byte.
  EXPECT_EQ(s.estimated_bytes, bytes);
}

// Even without nodes the three offset lists keep their leading zero, which lets expect_consistent
// read back() and accounts for the 12 bytes expected below.
TEST(NavBuild, NoSpawnsMakeAnEmptyGraph) {
  BuiltScene s(testkit::NavScene{testkit::open_room(256, 256), {}});
  const NavGraph& g = s.graph;
  expect_consistent(g);
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.component_count(), 0u);
  EXPECT_EQ(g.grid_width, 0u);
  EXPECT_EQ(g.grid_height, 0u);
  EXPECT_EQ(g.grid_origin_x, 0);
  EXPECT_THAT(g.grid_offsets, ElementsAre(0u));
  EXPECT_EQ(g.stats.estimated_bytes, 4u * (1 + 1 + 1));  // grid offsets, edge offsets, component offsets
  EXPECT_EQ(report_line(g.stats), "navigation: 0 nodes, 0 edges, 0 KiB, generated in 0 ms\n");
  EXPECT_EQ(nearest_node(g, {0, 0, 0}), std::nullopt);
}

TEST(NavBuild, SpawnsWithoutFloorGetNoNode) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  BuiltScene s(testkit::NavScene{testkit::open_room(256, 256),
                                 {{nan, 0, 0}, {0, 0, 0}, {2000, 0, 0}, {0, inf, 0}, {0, 0, 600}, {100, 100, 16}}});
  const NavGraph& g = s.graph;
  expect_consistent(g);
  // Not finite, beyond the walls over nothing, and one high above that lands on the roof.
  ASSERT_EQ(g.spawn_nodes.size(), 6u);
  EXPECT_EQ(g.spawn_nodes[0], -1);
  EXPECT_EQ(g.spawn_nodes[1], 0);
  EXPECT_EQ(g.spawn_nodes[2], -1);
  EXPECT_EQ(g.spawn_nodes[3], -1);
  // Adjacent numbers show that no node found around the roof spawn was added between the two.
  EXPECT_EQ(g.spawn_nodes[5], g.spawn_nodes[4] + 1);
  EXPECT_NEAR(g.nodes[0][2], 0.125f, 1e-4);
  // A spawn node keeps the spawn's own x and y; the centre of its cell would be (112, 112).
  EXPECT_EQ(g.nodes[static_cast<std::size_t>(g.spawn_nodes[5])], (Vec3{100, 100, g.nodes[0][2]}));
  EXPECT_EQ(g.stats.spawns_placed, 3u);
  EXPECT_EQ(g.stats.spawns_not_placed, 3u);
  EXPECT_NEAR(g.nodes[static_cast<std::size_t>(g.spawn_nodes[4])][2], 272.125f, 1e-3);
  EXPECT_EQ(g.component_of[0], g.component_of[g.spawn_nodes[5]]);
  EXPECT_NE(g.component_of[0], g.component_of[g.spawn_nodes[4]]);
}

TEST(NavBuild, SmallIslandsAreJoinedAndLargerOnesLeftAlone) {
  struct Case {
    bool pillar;
    bool joined;
    // The two sizes sit on either side of the joining limit. Once joined, the island's nodes
    // belong to the main component, so the size is checked just for the island left alone.
    std::uint32_t island;
  };
  for (const Case c : {Case{true, true, 63}, Case{false, false, 64}}) {
    SCOPED_TRACE(c.island);
    BuiltScene s(testkit::island_scene(9, 7, c.pillar));
    const NavGraph& g = s.graph;
    expect_consistent(g);
    ASSERT_EQ(g.spawn_nodes.size(), 2u);
    const std::uint32_t main = g.component_of[g.spawn_nodes[0]], island = g.component_of[g.spawn_nodes[1]];
    EXPECT_EQ(main, g.largest_component);
    EXPECT_EQ(island == main, c.joined);
    if (!c.joined) {
      EXPECT_EQ(g.component_offsets[island + 1] - g.component_offsets[island], c.island);
    }
  }
}

// The standing box is 30 units wide, so it cannot enter a 28-unit corridor. At a width of 50 its
// centre has 20 units of play, less than the 32 between cell centres, so a line of grid nodes can
// miss the corridor and the two ends must still come out connected.
TEST(NavBuild, CorridorsOfPlayerWidthArePassed) {
  struct Case {
    float width;
    bool passes;
  };
  for (const Case c : {Case{50, true}, Case{70, true}, Case{64, true}, Case{28, false}}) {
    SCOPED_TRACE(c.width);
    BuiltScene s(testkit::corridor_scene(c.width));
    expect_consistent(s.graph);
    const auto& spawn = s.graph.spawn_nodes;
    EXPECT_EQ(s.graph.component_of[spawn[0]] == s.graph.component_of[spawn[1]], c.passes);
  }
}

TEST(NavBuild, NodeOrderDependsOnTheMapAlone) {
  const testkit::NavScene scene = testkit::nav_arena();
  BuiltScene first(scene), second(scene);
  // The comparison is exact, floats included, so an order taken from timing or from addresses
  // would show up here.
  EXPECT_EQ(first.graph.nodes, second.graph.nodes);
  EXPECT_EQ(first.graph.edge_targets, second.graph.edge_targets);
  EXPECT_EQ(first.graph.edge_flags, second.graph.edge_flags);
  // Equal trace counts show that both builds did the same amount of probing, not just that they
  // ended alike.
  EXPECT_EQ(first.graph.stats.trace_count, second.graph.stats.trace_count);
}

TEST(NavBuild, GridsBeyondTheLimitAreRefused) {
  const testkit::NavScene scene = testkit::far_pads_scene();
  const sim::world::World world = world_of(scene.builder);
  const std::vector<Vec3>& spawns = scene.spawns;
  const auto refused = build(world, spawns, still_clock());
  ASSERT_FALSE(refused.has_value());
  // 6255 x 6255 is 39125025 cells, more than twice the limit.
  EXPECT_EQ(refused.error().text(), "navigation grid of 6255 x 6255 cells is over the limit of 16777216");
  // The same world builds from its first spawn alone: the grid spans the nodes that were found,
  // not the bounds of the map.
  EXPECT_TRUE(build(world, std::span(spawns).first(1), still_clock()).has_value());
}

TEST(NavBuild, TimeIsTheWholeBuildInMilliseconds) {
  // A clock that moves 1.25 ms at each reading: the build reads it twice.
  platform::SteppingClock clock(std::chrono::microseconds(1250));
  const sim::world::World world = world_of(testkit::open_room(64, 64));
  const std::vector<Vec3> spawns{{0, 0, 0}};
  const auto g = build(world, spawns, clock);
  ASSERT_TRUE(g);
  // A third reading between the two would make this 2.5.
  EXPECT_FLOAT_EQ(g->stats.build_ms, 1.25f);
  EXPECT_EQ(report_line(g->stats), fmt::format("navigation: {} nodes, {} edges, {} KiB, generated in 1 ms\n",
                                               g->stats.node_count, g->stats.edge_count, g->stats.estimated_bytes / 1024));
}

// Node, edge, component and trace counts of the scenes; rewritten only on request (ORVIK_UPDATE_GOLDEN=1).
TEST(NavBuild, GoldenCounts) {
  struct Scene {
    const char* name;
    testkit::NavScene scene;
  };
  const Scene scenes[] = {
      {"step", testkit::block_scene(18)},
      {"ledge", testkit::block_scene(30)},
      {"crouch", testkit::low_passage_scene(60)},
      {"ramp", testkit::ramp_scene(96, 128)},
      {"ladder", testkit::ladder_scene(128)},
      {"mantle_on", testkit::mantle_scene(false)},
      {"mantle_over", testkit::mantle_scene(true)},
      {"corridor_50", testkit::corridor_scene(50)},
      {"island_63", testkit::island_scene(9, 7, true)},
      {"island_64", testkit::island_scene(9, 7, false)},
      {"arena", testkit::nav_arena()},
      {"large_1x1", testkit::large_map(1)},
  };
  std::string text;
  for (const Scene& s : scenes) {
    BuiltScene built(s.scene);
    expect_consistent(built.graph);
    const NavStats& st = built.graph.stats;
    // The build time is left out of the line because it differs from run to run.
    text += fmt::format("{}: {} nodes, {} edges, {} components (largest {}), {} traces, {} bytes\n", s.name, st.node_count,
                        st.edge_count, st.component_count, st.largest_component_size, st.trace_count, st.estimated_bytes);
  }
  // The scenes share one text, so renaming, reordering or adding one changes the golden file too.
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("golden_counts.txt"), text));
}

}  // namespace
}  // namespace nav
