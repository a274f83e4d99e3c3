#include "render/world/sight.h"

#include <gtest/gtest.h>

#include "testkit/clipmap/clipmap_builder.h"

namespace render {
namespace {

TEST(SightService, ABoxBlocksTheLinesThroughItAndNoneBesideIt) {
  testkit::ClipMapBuilder b;
  b.box({-32, -32, 0}, {32, 32, 64}, b.material("crate", 0, testkit::kContentsSolid));
  // Foliage is not among the contents that stop sight.
  b.box({200, -32, 0}, {264, 32, 64}, b.material("bush", 0, testkit::kContentsFoliage));
  auto world = sim::cm::collision_world(b.shared());
  ASSERT_TRUE(world.has_value()) << world.error().text();
  const auto sight = make_sight_service(std::make_shared<const sim::cm::CollisionWorld>(std::move(*world)));
  struct Case {
    std::array<float, 3> from, to;
    bool blocked;
  };
  const Case cases[] = {
      {{-100, 0, 32}, {100, 0, 32}, true},
      {{100, 0, 32}, {-100, 0, 32}, true},
      {{0, 0, 200}, {0, 0, 10}, true},
      {{-100, 40, 32}, {100, 40, 32}, false},
      {{-100, 0, 80}, {100, 0, 80}, false},
      {{-100, 0, 32}, {-40, 0, 32}, false},
      {{150, 0, 32}, {300, 0, 32}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from[0] << "," << c.from[1] << "," << c.from[2] << " to " << c.to[0]);
    EXPECT_EQ(sight_blocked(*sight, c.from, c.to), c.blocked);
    // No answer is carried over: the same question after a blocked one is answered afresh.
    EXPECT_EQ(sight->sight_blocked(c.from, c.to), c.blocked);
  }
}

}  // namespace
}  // namespace render
