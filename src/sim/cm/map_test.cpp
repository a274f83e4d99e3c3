/*
 * Builds Clipmap values with testkit scenes and checks how collision_world turns them into a
 * CollisionWorld or refuses them with a MapErrorKind and a message. Most tests follow one path:
 * build a scene, swap one of its shared arrays for a changed copy, build the world, then look at
 * the error or run traces through it. Leaf brush nodes are also built one at a time, to see which
 * brushes each kind of node keeps. The last test damages maps at random and queries those that
 * were accepted, so the rules the builder enforces are tied to what the queries assume.
 */
#include "sim/cm/map.h"

#include <bit>
#include <functional>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "logging/capture.h"
#include "sim/cm/mesh.h"
#include "sim/cm/query.h"
#include "sim/cm/trace.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/clipmap_zone.h"

namespace sim::cm {
namespace {

using assets::zone::Clipmap;
using testing::HasSubstr;

// Copies the array, lets the change edit the copy and returns it as a new shared array. The source
// is left as it was, so another Clipmap holding the same pointer keeps its old data. The pointer
// must not be null, because it is dereferenced at once.
template <class E>
std::shared_ptr<const std::vector<E>> with(const std::shared_ptr<const std::vector<E>>& array,
                                           const std::function<void(std::vector<E>&)>& change) {
  auto copy = *array;
  change(copy);
  return std::make_shared<const std::vector<E>>(std::move(copy));
}

// Gives each damage case a fresh map with both brushes and a mesh. The expected texts below also
// rely on this scene having no brush sides and no partition borders.
Clipmap room_with_mesh() {
  testkit::ClipMapBuilder b = testkit::mesh_floor_room();
  return b.build();
}

TEST(CollisionWorldBuild, EverySceneBuilds) {
  // The last entry is a builder with nothing added: a map without any scene content must still
  // build.
  const std::pair<const char*, testkit::ClipMapBuilder> scenes[] = {
      {"box room", testkit::box_room()},       {"stairs", testkit::stairs_room()},
      {"ladder", testkit::ladder_room()},      {"mantle", testkit::mantle_room()},
      {"mesh floor", testkit::mesh_floor_room()}, {"foliage", testkit::foliage_room()},
      {"slick", testkit::slick_room()},        {"low ceiling", testkit::low_ceiling_room()},
      {"empty", testkit::ClipMapBuilder()},
  };
  for (const auto& [name, builder] : scenes) {
    SCOPED_TRACE(name);
    auto map = builder.shared();
    auto world = collision_world(map);
    ASSERT_TRUE(world.has_value()) << world.error().text();
    // The built arrays keep one entry per source entry, even for nodes and sides that can never
    // split or hit.
    EXPECT_EQ(world->nodes.size(), map->nodes->size());
    EXPECT_EQ(world->sides.size(), map->brush_sides->size());
    EXPECT_EQ(world->leaf_brush_nodes.size(), map->leaf_brush_nodes->size());
  }
}

// Every question is answered with yes, so nothing is dropped while decoding. Picking out the clip
// map is left to the callback that calls asset.get<Clipmap>().
class ClipMapsOnly final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return true; }
};

// A map written into a fastfile and read back builds as it did in memory: the "no tree" leaf brush node
// keeps a form the zone can say.
TEST(CollisionWorldBuild, ASceneBuildsAfterAZoneRoundTrip) {
  for (const auto& [name, builder] : {std::pair{"box room", testkit::box_room()}, {"stairs", testkit::stairs_room()}}) {
    SCOPED_TRACE(name);
    auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(testkit::clip_map_zone(builder.build())));
    ASSERT_TRUE(zone.has_value()) << zone.error().text();
    // Filled by the callback, so the map outlives the decoding. If several clip maps came through,
    // the last one would stay.
    std::shared_ptr<const Clipmap> map;
    const auto summary = assets::zone::decode_assets(std::move(*zone), ClipMapsOnly(), [&](assets::zone::ZoneAsset asset) {
      if (auto clip = asset.get<Clipmap>()) map = clip;
    });
    ASSERT_TRUE(summary.has_value()) << summary.error().text();
    // Decoding can succeed without having met a clip map, so the pointer needs its own check
    // before it is used.
    ASSERT_NE(map, nullptr);
    auto world = collision_world(map);
    ASSERT_TRUE(world.has_value()) << world.error().text();
    // The scene is built a second time to get the count as it was before the zone was written.
    EXPECT_EQ(world->leaf_brush_nodes.size(), builder.build().leaf_brush_nodes->size());
  }
}

TEST(CollisionWorldBuild, DamagedIndicesAreRefused) {
  // The damage edits a fresh map in place. The text needs to be only a part of the message, which
  // keeps scene-dependent counts out of the table.
  struct Case {
    const char* name;
    std::function<void(Clipmap&)> damage;
    MapErrorKind kind;
    const char* text;
  };
  // A node's children field packs two 16-bit numbers, the first child in the low half and the
  // second in the high half. Setting node 1 to 0 therefore names the root twice, which is a loop
  // and not a bad index. In the triangle case further down, index slot 4 belongs to triangle 4 / 3
  // = 1, the one its message names.
  const Case cases[] = {
      {"node child loops back to the root",
       [](Clipmap& m) { m.nodes = with<assets::zone::ClipNode>(m.nodes, [](auto& v) { v[1].children = 0; }); },
       MapErrorKind::Loop, "clip map node 1 leads back to 0: the tree loops"},
      {"node child past the nodes",
       [](Clipmap& m) {
         // 5000 fits the low half, so it is the first child; as a signed 16-bit number it is
         // positive and hence names a node, not a leaf.
         m.nodes = with<assets::zone::ClipNode>(m.nodes, [](auto& v) { v[0].children = 5000; });
       },
       MapErrorKind::BadIndex, "clip map node 0: child 5000 is past the"},
      {"leaf number past the leaves",
       [](Clipmap& m) {
         // A child with its top bit set is a leaf, numbered by the inverted bits: 0xF000 becomes
         // 0x0FFF, which is 4095, just as 0xFFFF is leaf 0.
         m.nodes = with<assets::zone::ClipNode>(m.nodes, [](auto& v) { v[0].children = 0xF000; });
       },
       MapErrorKind::BadIndex, "clip map node 0: leaf 4095 is past the"},
      {"leaf brush tree past its array",
       [](Clipmap& m) {
         m.leafs = with<assets::zone::ClipLeaf>(m.leafs, [](auto& v) { v[0].leaf_brush_node = 9999; });
       },
       MapErrorKind::BadIndex, "clip map leaf 0: brush tree 9999 is past the"},
      {"leaf brush split offset of zero",
       [](Clipmap& m) {
         m.leaf_brush_nodes = with<assets::zone::LeafBrushNode>(m.leaf_brush_nodes, [](auto& v) {
           v[1].leaf_brush_count = 0;
           v[1].kind = assets::zone::LeafBrushNode::Kind::Split;
           // The low half is the first offset, 0, and the high half the second, 1. Offsets count
           // forward from the node itself, so 0 would lead the walk back to the same node forever.
           v[1].split = {0, 0, 1u << 16};
         });
       },
       MapErrorKind::BadIndex, "clip map leaf brush node 1: child offset 0 does not name a later node"},
      {"leaf brush split past the nodes",
       [](Clipmap& m) {
         m.leaf_brush_nodes = with<assets::zone::LeafBrushNode>(m.leaf_brush_nodes, [](auto& v) {
           v.back().leaf_brush_count = -1;
           v.back().kind = assets::zone::LeafBrushNode::Kind::Split;
           // Both offsets are 1, which is valid anywhere except on the last node, where it lands
           // one past the end.
           v.back().split = {0, 0, 1u | (1u << 16)};
         });
       },
       MapErrorKind::BadIndex, "does not name a later node"},
      {"brush index past the brushes",
       [](Clipmap& m) { m.leaf_brushes = with<std::uint16_t>(m.leaf_brushes, [](auto& v) { v[0] = 4000; }); },
       MapErrorKind::BadIndex, "brush 4000 is past the"},
      {"brush sides past their array",
       [](Clipmap& m) {
         m.brushes = with<assets::zone::ClipBrush>(m.brushes, [](auto& v) {
           // The start of 0 is harmless by itself; the range 0 to 3 fails because this scene has
           // no brush sides at all.
           v[0].sides = 0;
           v[0].side_count = 3;
         });
       },
       MapErrorKind::BadIndex, "clip map brush 0: its 3 sides are past the 0 brush sides"},
      {"triangle vertex past the vertices",
       [](Clipmap& m) { m.tri_indices = with<std::uint16_t>(m.tri_indices, [](auto& v) { v[4] = 999; }); },
       MapErrorKind::BadIndex, "clip map triangle 1: vertex 999 is past the"},
      {"partition triangles past the triangles",
       [](Clipmap& m) {
         m.partitions = with<assets::zone::TriPartition>(m.partitions, [](auto& v) { v[0].first_tri = 1000; });
       },
       MapErrorKind::BadIndex, "clip map partition 0: triangles 1000 to"},
      {"partition borders missing",
       [](Clipmap& m) {
         // Only the count changes. The scene has no borders, so even two of them reach past the
         // array.
         m.partitions = with<assets::zone::TriPartition>(m.partitions, [](auto& v) { v[0].border_count = 2; });
       },
       MapErrorKind::BadIndex, "clip map partition 0: its 2 borders are past the 0 borders"},
      {"mesh entry children past the entries",
       [](Clipmap& m) {
         m.aabb_trees = with<assets::zone::AabbTreeNode>(m.aabb_trees, [](auto& v) {
           v[0].child_count = 2;
           // The message gives the range with its end excluded: 60000 plus 2 children is 60002.
           v[0].child_or_partition = 60000;
         });
       },
       MapErrorKind::BadIndex, "clip map mesh tree entry 0: children 60000 to 60002"},
      {"mesh entry that contains itself",
       [](Clipmap& m) {
         m.aabb_trees = with<assets::zone::AabbTreeNode>(m.aabb_trees, [](auto& v) {
           v[1].child_count = 1;
           // Entry 0 is a valid index, so a range check alone would accept this; only following
           // the tree finds the ring.
           v[1].child_or_partition = 0;
         });
       },
       MapErrorKind::Loop, "the tree loops"},
      {"mesh entry partition past the partitions",
       [](Clipmap& m) {
         m.aabb_trees = with<assets::zone::AabbTreeNode>(m.aabb_trees, [](auto& v) {
           // With no children, the entry is a leaf of the tree and child_or_partition is read as a
           // partition number, so 77 is checked against the partitions instead of the entries.
           v[1].child_count = 0;
           v[1].child_or_partition = 77;
         });
       },
       MapErrorKind::BadIndex, "clip map mesh tree entry 1: partition 77 is past the"},
      {"leaf mesh entries past the entries",
       [](Clipmap& m) {
         m.leafs = with<assets::zone::ClipLeaf>(m.leafs, [](auto& v) { v[0].aabb_count = 60000; });
       },
       MapErrorKind::BadIndex, "mesh tree entries"},
      {"brush model leaf with a bad brush tree",
       [](Clipmap& m) {
         // A brush model carries a leaf of its own outside the leafs array, so its brush tree
         // index needs a separate check.
         m.sub_models = with<assets::zone::ClipSubModel>(m.sub_models, [](auto& v) { v[0].leaf.leaf_brush_node = 70000; });
       },
       MapErrorKind::BadIndex, "clip map brush model 0: brush tree 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for every case, so that one damage can't hide or cause the error of the next.
    Clipmap map = room_with_mesh();
    c.damage(map);
    auto world = collision_world(std::make_shared<const Clipmap>(std::move(map)));
    // Stops here on an accepted map, since the lines below read the error.
    ASSERT_FALSE(world.has_value());
    EXPECT_EQ(world.error().kind, c.kind);
    EXPECT_THAT(world.error().text(), HasSubstr(c.text));
  }
}

TEST(CollisionWorldBuild, TreesDeeperThanTheLimitAreRefused) {
  // A chain of nodes, each sending everything to the next: deep, but no loop.
  Clipmap map = testkit::box_room().build();
  std::vector<assets::zone::ClipNode> nodes;
  // Runs to kMaxTreeDepth + 1 inclusive, which makes kMaxTreeDepth + 2 nodes in a single chain.
  for (int i = 0; i <= kMaxTreeDepth + 1; ++i) {
    assets::zone::ClipNode node;
    node.plane = 0;
    const auto next = static_cast<std::uint16_t>(i + 1);
    node.children = next | (0xFFFFu << 16);  // the second child is leaf 0
    nodes.push_back(node);
  }
  // The loop gave the last node a first child past the end. Both children become leaf 0 instead,
  // so that the depth is the only thing wrong with the map.
  nodes.back().children = 0xFFFFFFFFu;
  map.nodes = std::make_shared<const std::vector<assets::zone::ClipNode>>(nodes);
  // The map is copied here, not moved, because the shorter chain below reuses it.
  auto world = collision_world(std::make_shared<const Clipmap>(map));
  ASSERT_FALSE(world.has_value());
  EXPECT_EQ(world.error().kind, MapErrorKind::TooDeep);

  // Just within the limit it builds.
  nodes.resize(kMaxTreeDepth - 1);
  // Cutting the chain leaves its new last node pointing at a node that was removed, so it has to
  // be closed again with two leaves.
  nodes.back().children = 0xFFFFFFFFu;
  map.nodes = std::make_shared<const std::vector<assets::zone::ClipNode>>(nodes);
  EXPECT_TRUE(collision_world(std::make_shared<const Clipmap>(map)).has_value());

  Clipmap brushes = testkit::box_room().build();
  // The tree of leaf brush nodes has the same limit but is linked by relative offsets: each node
  // sends both sides to the next one, through two offsets of 1.
  std::vector<assets::zone::LeafBrushNode> chain(2 * kMaxTreeDepth);
  // Stops one short, because the last node has no later node to name and stays as constructed.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].contents = 1;
    chain[i].kind = assets::zone::LeafBrushNode::Kind::Split;
    chain[i].split = {0, 0, 1u | (1u << 16)};
  }
  brushes.leaf_brush_nodes = std::make_shared<const std::vector<assets::zone::LeafBrushNode>>(chain);
  // The old tree indices belonged to the array just replaced. Pointing every leaf, and brush model
  // 0 below, at node 0 makes the walk start at the top of the chain.
  brushes.leafs = with<assets::zone::ClipLeaf>(brushes.leafs, [](auto& v) {
    for (auto& leaf : v) leaf.leaf_brush_node = 0;
  });
  brushes.sub_models = with<assets::zone::ClipSubModel>(brushes.sub_models, [](auto& v) { v[0].leaf.leaf_brush_node = 0; });
  auto deep = collision_world(std::make_shared<const Clipmap>(brushes));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().kind, MapErrorKind::TooDeep);
}

TEST(CollisionWorldBuild, NodesWithoutPlanesBuildWarnDeduplicatedAndSendEverythingSecond) {
  Clipmap map = testkit::box_room().build();
  const std::size_t node_count = map.nodes->size();
  ASSERT_GE(node_count, 5u);
  map.nodes = with<assets::zone::ClipNode>(map.nodes, [](auto& v) {
    for (auto& node : v) node.plane.reset();
  });
  // Three sides whose plane number, 100000, is meant to lie beyond the room's planes. The builder
  // treats them like sides without a plane instead of refusing the map.
  map.brush_sides = std::make_shared<const std::vector<assets::zone::ClipBrushSide>>(
      3, assets::zone::ClipBrushSide{std::uint32_t{100000}, 0, 0, 0});
  auto shared = std::make_shared<const Clipmap>(std::move(map));
  auto [world, events] = logging::capture_events([&] { return collision_world(shared); });
  ASSERT_TRUE(world.has_value());
  // Kept apart because each message has its own count of what was seen.
  std::vector<std::string> node_seen, side_seen;
  for (const auto& e : events) {
    if (e.level != logging::Level::Warn || e.target != "sim::cm::map") continue;
    if (e.message == "node has no plane, it never splits") node_seen.emplace_back(*e.field("seen"));
    if (e.message == "brush side has no plane, it never hits") side_seen.emplace_back(*e.field("seen"));
  }
  // The warning comes out at counts that are powers of two, so a damaged map can't flood the log.
  // A room of 10 nodes gives 1, 2, 4 and 8. These conditions cover rooms of up to 31 nodes.
  std::vector<std::string> expected_nodes = {"1", "2", "4"};
  if (node_count >= 8) expected_nodes.push_back("8");
  if (node_count >= 16) expected_nodes.push_back("16");
  EXPECT_EQ(node_seen, expected_nodes);
  // Three sides were met, and the third is not a power of two, so it stays silent.
  EXPECT_EQ(side_seen, (std::vector<std::string>{"1", "2"}));
  for (const BspNode& node : world->nodes) {
    EXPECT_EQ(node.kind, 2);
    // 1e30 is far beyond any coordinate of the scene, so every point falls on the second side of
    // the node.
    EXPECT_EQ(node.dist, 1e30f);
  }
  for (const ClipSide& side : world->sides) EXPECT_EQ(side.dist, 1e30f);
  // Every walk goes down the second children to one leaf, and ends there.
  Trace t;
  // The result itself is left open; the trace has to end with a fraction between 0 and 1.
  trace_brushes(*world, t, {0, 0, 100}, {0, 0, -100}, {}, {}, TraceShape::world(), testkit::kPlayerMask);
  EXPECT_GE(t.fraction, 0);
  EXPECT_LE(t.fraction, 1);
}

TEST(CollisionWorldBuild, LeafBrushLists) {
  Clipmap map = testkit::box_room().build();
  using Node = assets::zone::LeafBrushNode;
  const auto shared_count = static_cast<std::uint32_t>(map.leaf_brushes->size());
  const auto own = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>{0, 1, 2, 3});
  // Makes a leaf node for the table. A null list means the range lies in the map's shared
  // leaf_brushes; otherwise the node brings its own list.
  const auto node = [](Node::Kind kind, std::int16_t count, std::uint32_t start,
                       std::shared_ptr<const std::vector<std::uint16_t>> list) {
    Node n;
    n.kind = kind;
    n.leaf_brush_count = count;
    n.contents = 1;
    n.brushes = {start, std::move(list)};
    return n;
  };
  struct Case {
    const char* name;
    Node node;
    std::vector<std::uint16_t> brushes;
  };
  // The two sources treat excess differently. A range that runs past the shared list is dropped
  // whole: starting at size - 2, a count of 3 is one too many and yields nothing. An own list is
  // cut to the shorter of count and length, so 9 asked of 4 gives 4. Counts of zero or below yield
  // nothing, as does the Empty kind whatever its count.
  const Case cases[] = {
      {"range", node(Node::Kind::Brushes, 2, 0, nullptr), {(*map.leaf_brushes)[0], (*map.leaf_brushes)[1]}},
      {"range past the shared list", node(Node::Kind::Brushes, 3, shared_count - 2, nullptr), {}},
      {"own list cut to the count", node(Node::Kind::Brushes, 2, 0, own), {0, 1}},
      {"own list shorter than the count", node(Node::Kind::Brushes, 9, 0, own), {0, 1, 2, 3}},
      {"no count", node(Node::Kind::Brushes, 0, 0, own), {}},
      {"negative count", node(Node::Kind::Brushes, -3, 0, nullptr), {}},
      {"empty", node(Node::Kind::Empty, 4, 0, own), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with one foreign entry, which shows that the build appends and that first
    // records where its brushes begin, here 1.
    std::vector<std::uint16_t> list = {42};
    const LeafBrushNode built = build_leaf_brush_node(map, c.node, list);
    // Holds even when no brush was kept, so a count of 0 can't be taken for a split.
    EXPECT_TRUE(built.is_leaf);
    EXPECT_EQ(std::vector<std::uint16_t>(list.begin() + 1, list.end()), c.brushes);
    EXPECT_EQ(built.first, 1u);
    // The count is what was kept, not what the source node asked for.
    EXPECT_EQ(built.count, static_cast<std::int16_t>(c.brushes.size()));
  }
  Node split;
  split.kind = Node::Kind::Split;
  split.axis = 7;
  split.leaf_brush_count = -1;
  // The second member holds the bits of a float, hence the bit_cast. The third packs the offsets,
  // 1 in the low half and 2 in the high half.
  split.split = {3.5f, std::bit_cast<std::uint32_t>(2.0f), 1u | (2u << 16)};
  std::vector<std::uint16_t> list;
  const LeafBrushNode built = build_leaf_brush_node(map, split, list);
  EXPECT_FALSE(built.is_leaf);
  // The axis is clamped to 0 to 2 as a signed byte: 7 becomes 2, and 0xFF, read as -1, becomes 0
  // below.
  EXPECT_EQ(built.axis, 2);
  EXPECT_EQ(built.count, -1);
  EXPECT_EQ(built.dist, 3.5f);
  EXPECT_EQ(built.range, 2.0f);
  EXPECT_EQ(built.child_offsets[0], 1);
  EXPECT_EQ(built.child_offsets[1], 2);
  split.axis = 0xFF;  // -1 as a signed byte
  EXPECT_EQ(build_leaf_brush_node(map, split, list).axis, 0);
  // Neither split added to the list; only leaves store brushes.
  EXPECT_TRUE(list.empty());
}

TEST(CollisionWorldBuild, LeafWithoutBrushesStillEndsEveryWalk) {
  // A leaf node that kept no brushes must not read as a split with zero offsets.
  Clipmap map = testkit::box_room().build();
  map.leaf_brush_nodes = with<assets::zone::LeafBrushNode>(map.leaf_brush_nodes, [](auto& v) {
    for (auto& node : v) {
      // Moves each range far past the shared list, so the nodes keep no brushes but remain leaves.
      if (node.kind == assets::zone::LeafBrushNode::Kind::Brushes) node.brushes.start = 0xFFFFFF;
    }
  });
  auto world = collision_world(std::make_shared<const Clipmap>(std::move(map)));
  ASSERT_TRUE(world.has_value());
  Trace t;
  trace_brushes(*world, t, {0, 0, 100}, {0, 0, -100}, {}, {}, TraceShape::world(), testkit::kPlayerMask);
  // With no brushes left the move runs its full length, and the walk still has to end.
  EXPECT_EQ(t.fraction, 1);
  EXPECT_EQ(shape_point_contents(*world, {0, 0, -8}, TraceShape::world()), 0);
}

// Whatever a damaged map holds, building refuses it or every query on it stays inside its arrays (the
// sanitizers watch) and ends.
TEST(CollisionWorldBuild, RandomlyDamagedMapsAreRefusedOrSafe) {
  // The added mesh gives the triangle, partition and tree damages something to strike. Each array
  // drawn from below must be non-empty, since pick(0) would wrap its upper bound around.
  testkit::ClipMapBuilder builder = testkit::stairs_room();
  builder.mesh(testkit::flat_mesh({-256, -256, 8}, {-64, -64, 8}, 3, 0));
  const Clipmap pristine = builder.build();
  // The fixed seed makes a run repeatable, but the standard leaves the algorithm of
  // uniform_int_distribution open, so the rounds can differ between standard libraries.
  std::mt19937 random(2103);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Mixes values that often pass as indices with ones that rarely do: three times in eight 0 to 3,
  // three times in eight 0 to 69, once 0xFFFF and once any 32 bits. With wild values alone, hardly
  // a map would get past the builder.
  const auto value = [&]() -> std::uint32_t {
    const std::size_t kind = pick(8);
    if (kind < 3) return static_cast<std::uint32_t>(pick(4));
    if (kind < 6) return static_cast<std::uint32_t>(pick(70));
    if (kind == 6) return 0xFFFFu;
    return static_cast<std::uint32_t>(random());
  };
  int refused = 0;
  for (int round = 0; round < 1000; ++round) {
    // Copies the array pointers only; each damage replaces an array through with(), so pristine
    // stays whole for the next round.
    Clipmap map = pristine;
    // One or two damages a round, and both may strike the same array.
    for (std::size_t k = 0, damages = 1 + pick(2); k < damages; ++k) {
      switch (pick(9)) {
        case 0:
          map.nodes = with<assets::zone::ClipNode>(map.nodes, [&](auto& v) { v[pick(v.size())].children = value(); });
          break;
        case 1:
          map.leafs = with<assets::zone::ClipLeaf>(map.leafs, [&](auto& v) {
            auto& leaf = v[pick(v.size())];
            leaf.leaf_brush_node = static_cast<std::int32_t>(value());
            leaf.first_aabb = static_cast<std::uint16_t>(value());
            leaf.aabb_count = static_cast<std::uint16_t>(pick(3));
            // All content bits are set so that no query skips the damaged leaf because of its
            // mask.
            leaf.aabb_contents = leaf.brush_contents = 0xFFFFFFFF;
          });
          break;
        case 2:
          map.leaf_brush_nodes = with<assets::zone::LeafBrushNode>(map.leaf_brush_nodes, [&](auto& v) {
            auto& node = v[pick(v.size())];
            // The kind is drawn apart from the data, so both the split offsets and the brush range
            // are damaged and whichever the kind selects gets read.
            node.kind = static_cast<assets::zone::LeafBrushNode::Kind>(pick(3));
            node.leaf_brush_count = static_cast<std::int16_t>(value());
            node.split.children = value();
            node.brushes.start = value();
            node.contents = 0xFFFFFFFF;
          });
          break;
        case 3:
          map.leaf_brushes = with<std::uint16_t>(map.leaf_brushes, [&](auto& v) {
            v[pick(v.size())] = static_cast<std::uint16_t>(value());
          });
          break;
        case 4:
          map.brushes = with<assets::zone::ClipBrush>(map.brushes, [&](auto& v) {
            auto& brush = v[pick(v.size())];
            brush.sides = value();
            brush.side_count = value() & 0xFF;
            brush.axial_material_num[0][pick(3)] = static_cast<std::int16_t>(value());
          });
          break;
        case 5:
          map.tri_indices = with<std::uint16_t>(map.tri_indices, [&](auto& v) {
            v[pick(v.size())] = static_cast<std::uint16_t>(value());
          });
          break;
        case 6:
          map.aabb_trees = with<assets::zone::AabbTreeNode>(map.aabb_trees, [&](auto& v) {
            auto& entry = v[pick(v.size())];
            // 0 makes the entry a leaf holding a partition, 1 or 2 an inner entry, so the damaged
            // number is tried in both meanings.
            entry.child_count = static_cast<std::uint16_t>(pick(3));
            entry.child_or_partition = value();
            entry.material = static_cast<std::uint16_t>(value());
          });
          break;
        case 7:
          map.partitions = with<assets::zone::TriPartition>(map.partitions, [&](auto& v) {
            auto& part = v[pick(v.size())];
            part.first_tri = value();
            part.tri_count = static_cast<std::uint8_t>(value());
            part.border_count = static_cast<std::uint8_t>(pick(2));
          });
          break;
        default:
          map.sub_models = with<assets::zone::ClipSubModel>(map.sub_models, [&](auto& v) {
            v[pick(v.size())].leaf.leaf_brush_node = static_cast<std::int32_t>(value());
          });
          break;
      }
    }
    auto world = collision_world(std::make_shared<const Clipmap>(std::move(map)));
    // A refusal is a good outcome whatever its kind, and there is no world to query then.
    if (!world) {
      ++refused;
      continue;
    }
    for (const Vec3& from : {Vec3{-200, -200, 40}, Vec3{100, 0, 300}, Vec3{0, 0, -8}}) {
      // The last target is the start itself, which turns the move into a position test and takes
      // the other path through the brush and mesh code.
      for (const Vec3& to : {Vec3{300, 50, -50}, Vec3{-300, 10, 20}, from}) {
        Trace box;
        // Each pair of points is tried as a box, as a ray with empty bounds and against brush
        // model 0. The mask of -1 lets all contents count, and each trace starts fresh because an
        // earlier hit would shorten it.
        trace_brushes(*world, box, from, to, {-15, -15, 0}, {15, 15, 70}, TraceShape::world(), -1);
        Trace ray;
        trace_brushes(*world, ray, from, to, {}, {}, TraceShape::world(), -1);
        Trace model;
        trace_brushes(*world, model, from, to, {-4, -4, -4}, {4, 4, 4}, TraceShape::inline_model(0), -1);
      }
      (void)shape_point_contents(*world, from, TraceShape::world());
      (void)shape_point_contents(*world, from, TraceShape::inline_model(0));
      (void)clusters_in_box(*world, sub(from, Vec3{64, 64, 64}), add(from, Vec3{64, 64, 64}));
      (void)cluster_pvs_at(*world, from);
    }
  }
  // Both paths ran: most damage is caught, and what was not must still have been safe to trace.
  EXPECT_GT(refused, 300);
  // Fewer than 900 refusals in 1000 rounds means that at least 101 damaged maps were really
  // traced.
  EXPECT_LT(refused, 900);
}

}  // namespace
}  // namespace sim::cm
