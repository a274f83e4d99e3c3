// What the navigation tests share: the world of a test scene and a builder on it, and whole builds with a
// clock that never moves (so reports read 0 ms).
#pragma once

#include <gtest/gtest.h>

#include "nav/graph.h"
#include "nav/probe.h"
#include "nav/search.h"
#include "testkit/nav/nav_scenes.h"

namespace nav {

inline sim::world::World world_of(const testkit::ClipMapBuilder& builder) {
  auto world = sim::world::new_world(builder.shared());
  EXPECT_TRUE(world.has_value()) << world.error().text();
  return world ? std::move(*world) : sim::world::World{};
}

inline const platform::ManualClock& still_clock() {
  static const platform::ManualClock clock;
  return clock;
}

// A scene's world with a builder over it; the builder points into the world, so neither moves.
struct ProbeScene {
  explicit ProbeScene(const testkit::NavScene& scene) : world(world_of(scene.builder)), b(world) {}
  ProbeScene(const ProbeScene&) = delete;
  // A standing place on the floor under (x, y), found from `above`.
  Vec3 floor_at(float x, float y, float above = 0) {
    const Ground g = probe_ground(b, above, x, y, kStandHeight, true, false);
    EXPECT_EQ(g.kind, GroundKind::Floor) << x << " " << y;
    return {x, y, g.z};
  }
  sim::world::World world;
  NavBuilder b;
};

struct BuiltScene {
  explicit BuiltScene(const testkit::NavScene& scene) : world(world_of(scene.builder)) {
    auto built = build(world, scene.spawns, still_clock());
    EXPECT_TRUE(built.has_value()) << built.error().text();
    if (built) graph = std::move(*built);
  }
  BuiltScene(const BuiltScene&) = delete;
  sim::world::World world;
  NavGraph graph;
};

// The flags of every edge from a node near `from` to a node near `to`; nodes found within 8 units
// horizontally and `height` vertically.
inline std::vector<std::uint8_t> flags_between(const NavGraph& g, const Vec3& from, const Vec3& to, float height = 8) {
  const auto near = [&](const Vec3& p, const Vec3& q) {
    return std::fabs(p[0] - q[0]) <= 8 && std::fabs(p[1] - q[1]) <= 8 && std::fabs(p[2] - q[2]) <= height;
  };
  std::vector<std::uint8_t> flags;
  for (std::uint32_t n = 0; n < g.node_count(); ++n) {
    if (!near(g.nodes[n], from)) continue;
    for (std::uint32_t e = g.edge_offsets[n]; e < g.edge_offsets[n + 1]; ++e) {
      if (near(g.nodes[g.edge_targets[e]], to)) flags.push_back(g.edge_flags[e]);
    }
  }
  return flags;
}

}  // namespace nav
