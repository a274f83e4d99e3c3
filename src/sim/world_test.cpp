#include "sim/world.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sim/test_world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::world {
namespace {

using testkit::kContentsSolid;

std::vector<std::uint16_t> area(const World& w, const Vec3& mins, const Vec3& maxs, std::int32_t mask = -1) {
  std::vector<std::uint16_t> out;
  area_entities(w, mins, maxs, mask, out);
  return out;
}

std::vector<std::uint16_t> free_chain(const World& w) {
  std::vector<std::uint16_t> chain;
  for (std::uint16_t n = w.free_node; n != kNoNode && chain.size() <= kAreaNodeCount; n = w.nodes[n].parent) {
    chain.push_back(n);
  }
  return chain;
}

// A map whose horizontal extent is [-half, half] on both axes.
testkit::ClipMapBuilder square_map(float half) {
  testkit::ClipMapBuilder b;
  const std::uint16_t m = b.material("rock", 0, kContentsSolid);
  b.box({-half, -half, -16}, {-half + 16, -half + 16, 0}, m);
  b.box({half - 16, half - 16, -16}, {half, half, 0}, m);
  return b;
}

// Every rule of the tree: lists sorted and holding what says it is there, entities on the right side of
// every split above them, masks covering their subtrees, every node either reachable or free.
struct TreeCheck {
  const World& w;
  std::vector<int> listed = std::vector<int>(kEntitySlots, 0);
  std::size_t reachable = 0;

  struct Masks {
    std::uint32_t contents = 0;
    std::uint32_t link = 0;
  };

  Masks node(std::uint16_t n, std::vector<std::pair<std::uint16_t, bool>>& path) {
    ++reachable;
    const AreaNode& node = w.nodes[n];
    Masks below_here;
    int last = -1;
    for (std::uint16_t entry = node.first; entry != 0; entry = w.entities[entry - 1u].next) {
      const int number = entry - 1;
      const WorldEntity& e = w.entities[static_cast<std::size_t>(number)];
      EXPECT_GT(number, last) << "list of node " << n << " out of order";
      last = number;
      EXPECT_NE(e.kind, EntityKind::Free);
      EXPECT_EQ(e.node, n);
      ++listed[static_cast<std::size_t>(number)];
      for (const auto& [ancestor, is_above] : path) {
        const AreaNode& a = w.nodes[ancestor];
        if (is_above) {
          EXPECT_GT(e.absmin[a.axis], a.dist) << "entity " << number << " under node " << ancestor;
        } else {
          EXPECT_LT(e.absmax[a.axis], a.dist) << "entity " << number << " under node " << ancestor;
        }
      }
      below_here.contents |= static_cast<std::uint32_t>(e.contents);
      below_here.link |= e.link_mask;
    }
    for (const auto& [child, is_above] : {std::pair{node.above, true}, std::pair{node.below, false}}) {
      if (child == kNoNode) continue;
      EXPECT_EQ(w.nodes[child].parent, n);
      path.emplace_back(n, is_above);
      const Masks m = this->node(child, path);
      path.pop_back();
      below_here.contents |= m.contents;
      below_here.link |= m.link;
    }
    EXPECT_EQ(node.contents_mask & below_here.contents, below_here.contents) << "node " << n;
    EXPECT_EQ(node.link_mask & below_here.link, below_here.link) << "node " << n;
    return below_here;
  }

  void run() {
    std::vector<std::pair<std::uint16_t, bool>> path;
    node(kRootNode, path);
    for (std::size_t e = 0; e < kEntitySlots; ++e) {
      EXPECT_EQ(listed[e], w.entities[e].node != kNoNode ? 1 : 0) << "entity " << e;
    }
    const std::vector<std::uint16_t> chain = free_chain(w);
    EXPECT_EQ(reachable + chain.size(), kAreaNodeCount - 1);
    for (const std::uint16_t n : chain) EXPECT_EQ(w.nodes[n].contents_mask | w.nodes[n].link_mask, 0u);
  }
};

void expect_tree_sound(const World& w) {
  TreeCheck check{w};
  check.run();
}

TEST(EntityWorld, NewWorldSplitsTheLongerSideAndChainsTheNodePool) {
  testkit::ClipMapBuilder b;
  const std::uint16_t m = b.material("rock", 0, kContentsSolid);
  b.box({-100, 40, 0}, {300, 60, 10}, m);  // x spans 400, y 20
  const World w = world_of(b);
  EXPECT_EQ(w.bounds.min, (std::array<float, 2>{-100, 40}));
  EXPECT_EQ(w.bounds.max, (std::array<float, 2>{300, 60}));
  EXPECT_EQ(w.nodes[kRootNode].axis, 0);
  EXPECT_EQ(w.nodes[kRootNode].dist, 100);
  const std::vector<std::uint16_t> chain = free_chain(w);
  ASSERT_EQ(chain.size(), kAreaNodeCount - 2);
  for (std::size_t k = 0; k < chain.size(); ++k) EXPECT_EQ(chain[k], k + 2);
  for (const WorldEntity& e : w.entities) EXPECT_EQ(e.kind, EntityKind::Free);

  // A square map splits on y.
  EXPECT_EQ(world_of(testkit::box_room()).nodes[kRootNode].axis, 1);

  // No inline models: zero bounds.
  auto bare = std::make_shared<assets::zone::Clipmap>();
  auto empty = new_world(bare);
  ASSERT_TRUE(empty.has_value()) << empty.error().text();
  EXPECT_EQ(empty->bounds.max, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(empty->nodes[kRootNode].dist, 0);
}

TEST(EntityWorld, AreaQueriesFollowLinkRelinkAndUnlink) {
  World w = world_of(testkit::box_room());
  link_entity(w, 5, box_at({100, 100, 0}));
  link_entity(w, 3, box_at({-200, 50, 0}));
  link_entity(w, 9, box_at({100, -300, 0}, kPlayerMins, kPlayerMaxs, kContentsSolid));
  expect_tree_sound(w);

  EXPECT_EQ(area(w, {90, 90, 10}, {110, 110, 20}), (std::vector<std::uint16_t>{5}));
  // Both sides inclusive: the box reaches 116 after its one-unit margin.
  EXPECT_EQ(area(w, {116, 100, 0}, {200, 200, 0}), (std::vector<std::uint16_t>{5}));
  EXPECT_TRUE(area(w, {116.01f, 100, 0}, {200, 200, 0}).empty());
  std::vector<std::uint16_t> all = area(w, {-600, -600, -100}, {600, 600, 100});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::uint16_t>{3, 5, 9}));
  // The mask selects by contents.
  EXPECT_EQ(area(w, {-600, -600, -100}, {600, 600, 100}, kContentsSolid), (std::vector<std::uint16_t>{9}));

  link_entity(w, 5, box_at({-300, -300, 0}));
  expect_tree_sound(w);
  EXPECT_TRUE(area(w, {90, 90, 10}, {110, 110, 20}).empty());
  EXPECT_EQ(area(w, {-310, -310, 10}, {-290, -290, 20}), (std::vector<std::uint16_t>{5}));

  unlink_entity(w, 5);
  expect_tree_sound(w);
  EXPECT_TRUE(area(w, {-310, -310, 10}, {-290, -290, 20}).empty());
  EXPECT_EQ(w.entities[5].node, kNoNode);
  // The slot keeps what it was.
  EXPECT_EQ(w.entities[5].kind, EntityKind::Box);
  EXPECT_EQ(w.entities[5].origin, (Vec3{-300, -300, 0}));
  // Unlinking twice, and numbers no slot may hold, change nothing.
  unlink_entity(w, 5);
  for (const std::uint16_t outside : {std::uint16_t{1022}, std::uint16_t{1023}, std::uint16_t{40000}}) {
    link_entity(w, outside, box_at({0, 0, 0}));
    unlink_entity(w, outside);
  }
  expect_tree_sound(w);
  all = area(w, {-600, -600, -100}, {600, 600, 100});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::uint16_t>{3, 9}));
}

TEST(EntityWorld, TouchingTheSplitStaysInTheNode) {
  World w = world_of(testkit::box_room());
  ASSERT_EQ(w.nodes[kRootNode].dist, 0);
  // absmax y = −1 + 1 = 0: exactly on the root's split.
  link_entity(w, 1, box_at({0, -100, 0}, {-10, -10, 0}, {10, 99, 10}));
  EXPECT_EQ(w.entities[1].absmax[1], 0);
  EXPECT_EQ(w.entities[1].node, kRootNode);
  // Wholly below it: pushed into a new child of the root that splits the lower half on x.
  link_entity(w, 2, box_at({0, -100, 0}, {-10, -10, 0}, {10, 98, 10}));
  const std::uint16_t child = w.entities[2].node;
  ASSERT_NE(child, kRootNode);
  EXPECT_EQ(w.nodes[kRootNode].below, child);
  EXPECT_EQ(w.nodes[child].parent, kRootNode);
  EXPECT_EQ(w.nodes[child].axis, 0);
  EXPECT_EQ(w.nodes[child].dist, 0);
  EXPECT_EQ(w.nodes[child].contents_mask, static_cast<std::uint32_t>(kBodyContents));
  expect_tree_sound(w);
}

TEST(EntityWorld, PushesDownOneLevelPerLinkAndNeverSplitsSmallRegions) {
  World w = world_of(testkit::box_room());
  // The room is 1,056 across: regions of 528 split again, regions of 264 never.
  const LinkParams corner = box_at({-400, -400, 0}, {-8, -8, 0}, {8, 8, 8});
  std::vector<std::uint16_t> depths;
  for (int k = 0; k < 4; ++k) {
    link_entity(w, 7, corner);
    int depth = 0;
    for (std::uint16_t n = w.entities[7].node; n != kRootNode; n = w.nodes[n].parent) ++depth;
    depths.push_back(static_cast<std::uint16_t>(depth));
  }
  EXPECT_EQ(depths, (std::vector<std::uint16_t>{1, 2, 3, 3}));
  EXPECT_EQ(free_chain(w).size(), kAreaNodeCount - 2 - 3);

  // A map of 512 across never grows a node.
  World small = world_of(square_map(256));
  for (int k = 0; k < 3; ++k) link_entity(small, 1, box_at({-200, -200, 0}, {-8, -8, 0}, {8, 8, 8}));
  EXPECT_EQ(small.entities[1].node, kRootNode);
  EXPECT_EQ(small.free_node, 2);
}

TEST(EntityWorld, UnlinkingTheLastEntityFreesEmptyNodesUpToTheRoot) {
  World w = world_of(square_map(4096));
  for (int k = 0; k < 6; ++k) link_entity(w, 3, box_at({-3000, -3000, 0}, {-8, -8, 0}, {8, 8, 8}));
  link_entity(w, 4, box_at({3000, 3000, 0}, {-8, -8, 0}, {8, 8, 8}));
  ASSERT_GT(kAreaNodeCount - 2 - free_chain(w).size(), 3u);
  const std::uint16_t top = w.nodes[kRootNode].below;
  ASSERT_NE(top, kNoNode);
  unlink_entity(w, 3);
  expect_tree_sound(w);
  // Entity 4 keeps its node; every other one is free again, the root's child freed last at the head.
  EXPECT_EQ(w.free_node, top);
  EXPECT_EQ(free_chain(w).size(), kAreaNodeCount - 2 - 1);
  const std::uint16_t kept = w.entities[4].node;
  EXPECT_EQ(w.nodes[kRootNode].below, kNoNode);
  EXPECT_EQ(w.nodes[kRootNode].contents_mask, static_cast<std::uint32_t>(kBodyContents));
  unlink_entity(w, 4);
  expect_tree_sound(w);
  EXPECT_EQ(free_chain(w).size(), kAreaNodeCount - 2);
  EXPECT_NE(kept, kRootNode);
  EXPECT_EQ(w.nodes[kRootNode].above, kNoNode);
  EXPECT_EQ(w.nodes[kRootNode].contents_mask, 0u);
  EXPECT_EQ(w.nodes[kRootNode].link_mask, 0u);
}

// Brush models 1 (solid and foliage) and 2 (solid only), a door-sized slab each.
testkit::ClipMapBuilder room_with_models() {
  testkit::ClipMapBuilder b = testkit::box_room();
  const std::uint16_t solid = b.material("door", 0, kContentsSolid);
  const std::uint16_t bush = b.material("hedge", 0, testkit::kContentsFoliage);
  b.brush_model({b.box({0, -4, 0}, {64, 4, 96}, solid), b.box({0, -8, 0}, {64, -4, 96}, bush)});
  b.brush_model({b.box({0, -4, 0}, {64, 4, 96}, solid)});
  b.brush_model({});
  return b;
}

TEST(EntityWorld, RelinkKeepsItsPlaceUnlessTheLinkMaskLosesABit) {
  World w = world_of(room_with_models());
  const auto both = static_cast<std::uint32_t>(kContentsSolid | testkit::kContentsFoliage);
  link_entity(w, 8, brush_model_at(2, {100, 100, 0}));
  EXPECT_EQ(w.entities[8].link_mask, static_cast<std::uint32_t>(kContentsSolid));
  // Each link pushes its node's entities a level down: three links bring them to a region too small to split.
  link_entity(w, 2, box_at({100, 100, 0}));
  link_entity(w, 9, box_at({100, 100, 0}));
  const std::uint16_t node = w.entities[8].node;
  ASSERT_EQ(w.entities[2].node, node);

  // Gaining a bit: it stays listed where it was, the masks on the way take the new bits.
  link_entity(w, 8, brush_model_at(1, {100, 100, 0}));
  EXPECT_EQ(w.entities[8].node, node);
  EXPECT_EQ(w.entities[8].link_mask, both);
  EXPECT_EQ(w.nodes[kRootNode].link_mask & both, both);
  expect_tree_sound(w);

  // Losing one: unlinked and linked again; the boxes' all-bits masks keep the masks full, so drop them first.
  unlink_entity(w, 2);
  unlink_entity(w, 9);
  link_entity(w, 8, brush_model_at(2, {100, 100, 0}));
  expect_tree_sound(w);
  EXPECT_EQ(w.entities[8].link_mask, static_cast<std::uint32_t>(kContentsSolid));
  for (std::uint16_t n = w.entities[8].node; n != kNoNode; n = w.nodes[n].parent) {
    EXPECT_EQ(w.nodes[n].link_mask, static_cast<std::uint32_t>(kContentsSolid)) << "node " << n;
  }
}

TEST(EntityWorld, NothingToCollideWithIsNotLinked) {
  World w = world_of(room_with_models());
  struct Case {
    const char* what;
    LinkParams params;
  };
  const Case cases[] = {
      {"box without contents", box_at({0, 0, 0}, kPlayerMins, kPlayerMaxs, 0)},
      {"brush model without contents", brush_model_at(1, {0, 0, 0}, {}, 0)},
      {"model with no brushes", brush_model_at(3, {0, 0, 0})},
      {"model beyond the clip map's", brush_model_at(40, {0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link_entity(w, 6, box_at({0, 0, 0}));
    ASSERT_NE(w.entities[6].node, kNoNode);
    link_entity(w, 6, c.params);
    EXPECT_EQ(w.entities[6].node, kNoNode);
    EXPECT_TRUE(area(w, {-600, -600, -600}, {600, 600, 600}).empty());
  }
  // The missing model still got bounds: zero, with the margin.
  EXPECT_EQ(w.entities[6].absmin, (Vec3{-1, -1, -1}));
  EXPECT_EQ(w.entities[6].absmax, (Vec3{1, 1, 1}));
  expect_tree_sound(w);
}

TEST(EntityWorld, BoundsOfTurnedModelsAndSnappedAngles) {
  World w = world_of(room_with_models());
  // Model 2 spans x [0, 64], y [-4, 4], z [0, 96]: radius √(64² + 4²) horizontally, √(64² + 4² + 96²) in all.
  const float horizontal = std::sqrt(64.0f * 64.0f + 4.0f * 4.0f);
  const float full = std::sqrt(64.0f * 64.0f + 4.0f * 4.0f + 96.0f * 96.0f);
  struct Case {
    Vec3 angles;
    Vec3 absmin;
    Vec3 absmax;
  };
  const Case cases[] = {
      {{0, 0, 0}, {99, 95, 9}, {165, 105, 107}},
      {{0, 0.0005f, 0}, {99, 95, 9}, {165, 105, 107}},  // snapped to 0: not turned
      {{0, 30, 0}, {100 - horizontal - 1, 100 - horizontal - 1, 9}, {100 + horizontal + 1, 100 + horizontal + 1, 107}},
      {{10, 0, 0}, {100 - full - 1, 100 - full - 1, 10 - full - 1}, {100 + full + 1, 100 + full + 1, 10 + full + 1}},
      {{0, 0, -5}, {100 - full - 1, 100 - full - 1, 10 - full - 1}, {100 + full + 1, 100 + full + 1, 10 + full + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
    link_entity(w, 4, brush_model_at(2, {100, 100, 10}, c.angles));
    for (int a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(w.entities[4].absmin[a], c.absmin[a]);
      EXPECT_FLOAT_EQ(w.entities[4].absmax[a], c.absmax[a]);
    }
  }

  struct Snap {
    float in;
    float stored;
  };
  for (const Snap s : {Snap{89.9995f, 90}, Snap{-45.0009f, -45}, Snap{89.998f, 89.998f}, Snap{0.0011f, 0.0011f},
                       Snap{270.0004f, 270}}) {
    SCOPED_TRACE(s.in);
    link_entity(w, 4, brush_model_at(2, {0, 0, 0}, {s.in, s.in, s.in}));
    EXPECT_EQ(w.entities[4].angles, (Vec3{s.stored, s.stored, s.stored}));
  }
  // A box never turns.
  link_entity(w, 5, [] {
    LinkParams p = box_at({0, 0, 0});
    p.angles = {0, 45, 0};
    return p;
  }());
  EXPECT_EQ(w.entities[5].absmin, (Vec3{-16, -16, -1}));
  EXPECT_EQ(w.entities[5].absmax, (Vec3{16, 16, 71}));
}

TEST(EntityWorld, RandomLinksKeepTheTreeSoundAndQueriesExact) {
  // 131,072 across with small entities: the node pool runs out and entities stay in the nodes above.
  World w = world_of(square_map(65536));
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-65000, 65000), size(1, 300);
  std::uniform_int_distribution<int> number(0, kLastLinkable), op(0, 9), bit(0, 3);
  const auto random_box = [&] {
    const float s = size(random);
    return box_at({place(random), place(random), place(random) * 0.05f}, {-s, -s, 0}, {s, s, s},
                  1 << bit(random));
  };
  bool exhausted = false;
  for (int step = 0; step < 6000; ++step) {
    const auto n = static_cast<std::uint16_t>(number(random));
    if (op(random) == 0) {
      unlink_entity(w, n);
    } else {
      link_entity(w, n, random_box());
    }
    exhausted = exhausted || w.free_node == kNoNode;
    if (step % 500 != 499) continue;
    expect_tree_sound(w);
    for (int q = 0; q < 20; ++q) {
      const Vec3 lo{place(random), place(random), -500};
      const Vec3 hi{lo[0] + 2 * size(random) * (q % 4 == 0 ? 20 : 1), lo[1] + 2 * size(random), 500};
      const std::int32_t mask = q % 2 == 0 ? -1 : 1 << bit(random);
      std::vector<std::uint16_t> expected;
      for (std::uint16_t e = 0; e <= kLastLinkable; ++e) {
        const WorldEntity& x = w.entities[e];
        if (x.node == kNoNode || (x.contents & mask) == 0) continue;
        bool touches = true;
        for (int a = 0; a < 3; ++a) touches = touches && lo[a] <= x.absmax[a] && x.absmin[a] <= hi[a];
        if (touches) expected.push_back(e);
      }
      std::vector<std::uint16_t> got = area(w, lo, hi, mask);
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expected) << "step " << step << " query " << q;
    }
  }
  EXPECT_TRUE(exhausted) << free_chain(w).size();
}

TEST(EntityWorld, OutlandishPlacesFromScriptsNeitherBreakTheTreeNorTheWalks) {
  World w = world_of(room_with_models());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const LinkParams placements[] = {
      box_at({nan, 0, 0}),
      box_at({0, nan, nan}),
      box_at({inf, -inf, 0}),
      box_at({1e30f, 1e30f, 1e30f}),
      box_at({-300, -300, 0}, {20, 20, 20}, {-20, -20, -20}),  // mins above maxs
      brush_model_at(1, {0, 0, 0}, {nan, nan, nan}),
      box_at({-300, -300, 0}),
  };
  for (std::uint16_t n = 0; n < std::size(placements); ++n) {
    for (int k = 0; k < 3; ++k) link_entity(w, n, placements[n]);
  }
  expect_tree_sound(w);
  EXPECT_EQ(area(w, {-310, -310, 10}, {-290, -290, 20}), (std::vector<std::uint16_t>{6}));
  (void)area(w, {nan, nan, nan}, {nan, nan, nan});
  (void)point_contents(w, {nan, 0, 0}, kNoEntity, -1);
  const cm::Trace t = trace_box(w, {-400, -300, 10}, {-200, -300, 10}, kPlayerMins, kPlayerMaxs, kNoEntity, -1);
  EXPECT_EQ(t.entity, 6);
  (void)trace_line(w, {nan, 0, 0}, {0, inf, 0}, kNoEntity, -1);
  (void)sight_trace(w, 0, {-inf, 0, 10}, {inf, 0, 10}, {}, {}, kNoEntity, kNoEntity, -1);
  for (std::uint16_t n = 0; n < std::size(placements); ++n) unlink_entity(w, n);
  expect_tree_sound(w);
  EXPECT_EQ(free_chain(w).size(), kAreaNodeCount - 2);
}

TEST(EntityWorld, PointContentsOfMapAndEntities) {
  testkit::ClipMapBuilder b = room_with_models();
  const std::uint16_t water = b.material("water", 0, 0x20);
  b.box({-300, -300, 0}, {-200, -200, 50}, water);
  World w = world_of(b);
  link_entity(w, 1, box_at({0, 0, 0}, kPlayerMins, kPlayerMaxs, kBodyContents, 2));
  link_entity(w, 2, brush_model_at(1, {0, 0, 0}, {0, 90, 0}, testkit::kContentsSolid));
  struct Case {
    Vec3 at;
    std::uint16_t pass;
    std::int32_t mask;
    std::int32_t contents;
  };
  const Case cases[] = {
      {{-250, -250, 10}, kNoEntity, -1, 0x20},
      {{-250, -250, 10}, kNoEntity, kContentsSolid, 0},
      {{0, 0, -8}, kNoEntity, -1, kContentsSolid},  // the floor
      {{10, 10, 10}, kNoEntity, -1, kBodyContents},
      {{10, 10, 10}, 1, -1, 0},  // the pass entity's own contents do not count
      {{10, 10, 10}, 2, -1, kBodyContents},  // what it owns does
      // Model 1 turned by 90 degrees of yaw: its solid slab lies over y in [0, 64] and x in [-4, 4], its
      // hedge over x in [4, 8].
      {{0, 30, 10}, kNoEntity, -1, kContentsSolid},
      {{6, 40, 10}, kNoEntity, -1, testkit::kContentsFoliage},
      {{6, 40, 10}, kNoEntity, kContentsSolid, 0},
      {{2, 10, 10}, kNoEntity, -1, kContentsSolid | kBodyContents},
      {{2, 10, 10}, 2, -1, kBodyContents},
      {{2, 10, 10}, 1, -1, kContentsSolid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at[0] << " " << c.at[1] << " " << c.at[2] << " pass " << c.pass);
    EXPECT_EQ(point_contents(w, c.at, c.pass, c.mask), c.contents);
  }
}

}  // namespace
}  // namespace sim::world
