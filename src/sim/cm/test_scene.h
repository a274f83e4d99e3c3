// What the collision tests share: a world built from a test clip map, and a trace against it.
#pragma once

#include <gtest/gtest.h>

#include "sim/cm/map.h"
#include "sim/cm/trace.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace sim::cm {

inline const Vec3 kZero{0, 0, 0};
using testkit::kPlayerMins;
using testkit::kPlayerMaxs;

inline CollisionWorld world_of(std::shared_ptr<const Clipmap> map) {
  auto world = collision_world(std::move(map));
  EXPECT_TRUE(world.has_value()) << world.error().text();
  return world ? std::move(*world) : CollisionWorld{};
}

inline CollisionWorld world_of(const testkit::ClipMapBuilder& builder) { return world_of(builder.shared()); }

inline Trace trace_box(const CollisionWorld& world, const Vec3& start, const Vec3& end, const Vec3& mins = kZero,
                       const Vec3& maxs = kZero, std::int32_t mask = testkit::kPlayerMask) {
  Trace trace;
  trace_brushes(world, trace, start, end, mins, maxs, TraceShape::world(), mask);
  return trace;
}

}  // namespace sim::cm
