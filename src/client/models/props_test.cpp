#include "client/models/props.h"

#include <gtest/gtest.h>

#include <string_view>

namespace props {
namespace {

TEST(Props, WorldBoundsMirrorTheRightAxis) {
  struct Case {
    std::string_view name;
    std::array<Vec3, 3> axes;
    Bounds bounds;
  };
  const Case cases[] = {
      {"world axes", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {{9, 16, 27}, {12, 22, 31}}},
      {"quarter turn", {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {{8, 19, 27}, {14, 22, 31}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Prop prop{.model = nullptr, .mins = {-1, -2, -3}, .maxs = {2, 4, 1}, .body = nullptr,
                    .position = {10, 20, 30}, .axes = c.axes};
    EXPECT_EQ(world_bounds(prop), c.bounds);
  }
}

TEST(Props, DrawRecordAnglesComeFromTheAxes) {
  struct Case {
    std::string_view name;
    std::array<Vec3, 3> axes;
    Vec3 angles;
  };
  const Case cases[] = {
      {"level", {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 0}},
      {"facing +y", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 90, 0}},
      // Straight up: the fixed left (0, 1, 0) gives the roll.
      {"straight up", {{{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}}, {-90, 0, 0}},
      {"rolled a quarter", {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, {0, 0, -90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Prop prop{.model = nullptr, .mins = {}, .maxs = {}, .body = nullptr, .position = {1, 2, 3}, .axes = c.axes};
    const models::ModelPart part = draw_record(prop);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(part.angles[i], c.angles[i], 1e-4) << i;
    EXPECT_EQ(part.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(part.lighting_origin, (Vec3{1, 2, 3}));
    EXPECT_FALSE(part.link);
    EXPECT_TRUE(part.transforms.empty());
    EXPECT_EQ(part.casts_shadow, 0);
    EXPECT_EQ(part.view_model, 0);
  }
}

}  // namespace
}  // namespace props
