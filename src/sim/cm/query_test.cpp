#include "sim/cm/query.h"

#include <array>

#include <gtest/gtest.h>

#include "sim/cm/test_scene.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {
namespace {

// A floor of n × rows separate tiles, so the plane tree has many leaves.
testkit::ClipMapBuilder tiles(int n, int rows) {
  testkit::ClipMapBuilder b;
  const std::uint16_t m = b.material("tile", 0, testkit::kContentsSolid);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < rows; ++j) {
      const float x = 64.0f * static_cast<float>(i), y = 64.0f * static_cast<float>(j);
      b.box({x, y, -16}, {x + 48, y + 48, 0}, m);
    }
  }
  return b;
}

TEST(PointContents, WorldModelAndBox) {
  const CollisionWorld world = world_of(testkit::foliage_room());
  struct Case {
    const char* name;
    Vec3 at;
    std::int32_t contents;
  };
  const Case cases[] = {
      {"air", {0, 0, 100}, 0},
      {"inside the floor", {0, 0, -8}, testkit::kContentsSolid},
      {"inside the foliage", {100, 0, 30}, testkit::kContentsFoliage},
      {"outside the map", {5000, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape_point_contents(world, c.at, TraceShape::world()), c.contents);
  }
  const TraceShape box = TraceShape::box({-10, -10, -10}, {10, 10, 10}, 0x40);
  EXPECT_EQ(shape_point_contents(world, {10, 0, -10}, box), 0x40);  // bounds included
  EXPECT_EQ(shape_point_contents(world, {10.01f, 0, 0}, box), 0);
  EXPECT_EQ(shape_point_contents(world, {0, 0, 0}, TraceShape::inline_model(40)), 0);
  // Model 0 is the world's own leaf.
  EXPECT_EQ(shape_point_contents(world, {100, 0, 30}, TraceShape::inline_model(0)), testkit::kContentsFoliage);
}

TEST(PointContents, BrushFaceCountsInsideLeafBoundsOutside) {
  const CollisionWorld world = world_of(testkit::foliage_room());
  const auto& leaf = (*world.clip_map->sub_models)[0].leaf;
  // The foliage block's top face z = 72 holds the point; the brush tree is asked directly.
  EXPECT_EQ(point_contents(world, {100, 0, 72}, leaf.leaf_brush_node), testkit::kContentsFoliage);
  EXPECT_EQ(point_contents(world, {100, 0, 72.01f}, leaf.leaf_brush_node), 0);
  // The world leaf holding the floor's top ends at the floor's top: on its bounds there is no content.
  EXPECT_EQ(shape_point_contents(world, {0, 0, 0}, TraceShape::world()), 0);
}

TEST(PointContents, PlacedShapeTurnsThePointIntoItsFrame) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t m = b.material("door", 0, 0x4);
  const std::uint16_t model = b.brush_model({b.box({0, -8, 0}, {64, 8, 96}, m)});
  const CollisionWorld world = world_of(b);
  const TraceShape shape = TraceShape::inline_model(model);
  // Placed at (100, 0, 0): the door reaches along +x.
  EXPECT_EQ(placed_shape_contents(world, {150, 0, 10}, shape, {100, 0, 0}, {0, 0, 0}), 0x4);
  EXPECT_EQ(placed_shape_contents(world, {100, 50, 10}, shape, {100, 0, 0}, {0, 0, 0}), 0);
  // Turned 90 degrees: it now reaches along +y.
  EXPECT_EQ(placed_shape_contents(world, {100, 50, 10}, shape, {100, 0, 0}, {0, 90, 0}), 0x4);
  EXPECT_EQ(placed_shape_contents(world, {150, 0, 10}, shape, {100, 0, 0}, {0, 90, 0}), 0);
}

TEST(Leaves, PointOnASplitBelongsToTheFirstChild) {
  const CollisionWorld world = world_of(testkit::box_room());
  const BspNode& root = world.nodes[0];
  ASSERT_LT(root.kind, 3);
  Vec3 on{0, 0, 0};
  on[root.kind] = root.dist;
  Vec3 above = on, below = on;
  above[root.kind] = root.dist + 0.01f;
  below[root.kind] = root.dist - 0.01f;
  EXPECT_EQ(leaf_at(world, on), leaf_at(world, above));
  EXPECT_NE(leaf_at(world, on), leaf_at(world, below));
}

TEST(Leaves, ClustersOfABox) {
  const CollisionWorld world = world_of(tiles(16, 16));
  const auto few = clusters_in_box(world, {0, 0, -8}, {100, 100, -4});
  ASSERT_TRUE(few.has_value());
  ASSERT_FALSE(few->empty());
  EXPECT_TRUE(std::is_sorted(few->begin(), few->end()));
  EXPECT_EQ(std::adjacent_find(few->begin(), few->end()), few->end());
  // The whole floor touches far more than 128 leaves.
  EXPECT_FALSE(clusters_in_box(world, {-1, -1, -20}, {2000, 2000, 5}).has_value());
}

TEST(Leaves, ClustersStopAtOneHundredAndTwentyEightLeaves) {
  const CollisionWorld world = world_of(tiles(200, 1));
  // Count the leaves a growing box touches, find boxes of 127 and 128 leaves.
  std::array<std::uint32_t, 1024> storage;
  bool saw_127 = false, saw_128 = false;
  for (float x = 0; x < 13000 && !(saw_127 && saw_128); x += 8) {
    LeafList leaves{storage};
    const Vec3 mins{-1, -1, -20}, maxs{x, 10, 5};
    collect_leafs(world, mins, maxs, leaves);
    if (leaves.count == 127) {
      saw_127 = true;
      EXPECT_TRUE(clusters_in_box(world, mins, maxs).has_value());
    }
    if (leaves.count == 128) {
      saw_128 = true;
      EXPECT_FALSE(clusters_in_box(world, mins, maxs).has_value());
    }
  }
  EXPECT_TRUE(saw_127);
  EXPECT_TRUE(saw_128);
}

TEST(Leaves, TwoLeavesOfOneClusterGiveItOnce) {
  assets::zone::Clipmap map = testkit::box_room().build();
  auto leafs = *map.leafs;
  for (auto& leaf : leafs) leaf.vis_row = 3;
  leafs[0].vis_row = -1;
  map.leafs = std::make_shared<const std::vector<assets::zone::ClipLeaf>>(leafs);
  const CollisionWorld world = world_of(std::make_shared<const Clipmap>(map));
  const auto clusters = clusters_in_box(world, {-600, -600, -100}, {600, 600, 400});
  ASSERT_TRUE(clusters.has_value());
  EXPECT_EQ(*clusters, (std::vector<std::int32_t>{3}));
}

TEST(Visibility, RowOfThePointsCluster) {
  const auto map = testkit::box_room().shared();
  const CollisionWorld world = world_of(map);
  const auto pvs = cluster_pvs_at(world, {0, 0, 50});
  ASSERT_TRUE(pvs.has_value());
  EXPECT_EQ(pvs->cluster, (*map->leafs)[leaf_at(world, {0, 0, 50})].vis_row);
  ASSERT_TRUE(pvs->row.has_value());
  EXPECT_EQ(pvs->row->size(), static_cast<std::size_t>(map->vis_row_bytes));
  EXPECT_EQ(pvs->row->data(), map->visibility->data() + pvs->cluster * map->vis_row_bytes);

  testkit::ClipMapBuilder hidden = testkit::box_room();
  hidden.visibility(false);
  const CollisionWorld blind = world_of(hidden);
  const auto no_row = cluster_pvs_at(blind, {0, 0, 50});
  ASSERT_TRUE(no_row.has_value());
  EXPECT_FALSE(no_row->row.has_value());

  // Visibility shorter than the cluster's row, and a negative row size.
  assets::zone::Clipmap cut = testkit::box_room().build();
  cut.visibility = std::make_shared<const util::ByteList>(1, 0xFF);
  cut.vis_row_bytes = 4;
  const CollisionWorld short_vis = world_of(std::make_shared<const Clipmap>(cut));
  EXPECT_FALSE(cluster_pvs_at(short_vis, {300, 300, 50})->row.has_value());
  cut.vis_row_bytes = -2;
  const CollisionWorld negative = world_of(std::make_shared<const Clipmap>(cut));
  const auto empty_row = cluster_pvs_at(negative, {300, 300, 50});
  ASSERT_TRUE(empty_row->row.has_value());
  EXPECT_TRUE(empty_row->row->empty());
}

// A wall the rows see through nowhere: clusters wholly on either side of it miss each other's bits; a
// cluster that lies over the plane (above a low wall) sees both.
TEST(Visibility, ASplitWallHidesEachSideFromTheOther) {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t solid = b.material("wall", 0, testkit::kContentsSolid);
  b.box({-8, -testkit::kRoomHalf, 0}, {8, testkit::kRoomHalf, 96}, solid);
  // A crate on each side, so that the tree splits the room at the wall.
  b.box({-500, 400, 0}, {-480, 420, 16}, solid);
  b.box({480, 400, 0}, {500, 420, 16}, solid);
  b.split_visibility(0, 0);
  const CollisionWorld world = world_of(b);
  const auto sees = [&](const Vec3& from, const Vec3& to) {
    const auto pvs = cluster_pvs_at(world, from);
    const auto other = cluster_pvs_at(world, to);
    EXPECT_TRUE(pvs && pvs->row && other);
    const auto c = static_cast<std::size_t>(other->cluster);
    return ((*pvs->row)[c / 8] & (1u << (c % 8))) != 0;
  };
  EXPECT_FALSE(sees({-200, 0, 40}, {200, 0, 40}));
  EXPECT_FALSE(sees({200, 0, 40}, {-200, 0, 40}));
  EXPECT_TRUE(sees({-200, 0, 40}, {-300, 100, 40}));
  EXPECT_TRUE(sees({-200, 0, 40}, {0, 0, 200})) << "over the wall";
}

}  // namespace
}  // namespace sim::cm
