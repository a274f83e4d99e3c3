// What the entity world's tests share: a world made from a test clip map, and link parameters for the two
// kinds of entity.
#pragma once

#include <gtest/gtest.h>

#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::world {

inline constexpr std::int32_t kBodyContents = 0x2000000;
using testkit::kPlayerMins;
using testkit::kPlayerMaxs;

inline World world_of(const testkit::ClipMapBuilder& builder) {
  auto world = new_world(builder.shared());
  EXPECT_TRUE(world.has_value()) << world.error().text();
  return world ? std::move(*world) : World{};
}

inline LinkParams box_at(const Vec3& origin, const Vec3& mins = kPlayerMins, const Vec3& maxs = kPlayerMaxs,
                         std::int32_t contents = kBodyContents, std::uint16_t owner = kNoEntity) {
  return {.kind = EntityKind::Box, .contents = contents, .origin = origin, .mins = mins, .maxs = maxs, .owner = owner};
}

inline LinkParams brush_model_at(std::uint16_t model, const Vec3& origin, const Vec3& angles = {},
                                 std::int32_t contents = testkit::kContentsSolid) {
  return {.kind = EntityKind::BrushModel, .model = model, .contents = contents, .origin = origin, .angles = angles};
}

}  // namespace sim::world
