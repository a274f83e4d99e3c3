// Sight tests: is a segment (or a box swept along it) blocked, and by what? They walk the same trees as the
// traces but stop at the first blocker and compute no fractions for brushes. The answer names the blocker,
// so a caller that asks the same question every frame hands it back as a hint and has it tested first:
//
//   std::int32_t blocker = 0;
//   blocker = sim::cm::sight_trace(world, blocker, eye, target, {}, {}, sim::cm::TraceShape::world(), mask);
//   if (blocker == 0) ...   // clear
//
// Sight tests never allocate and read the world only.
#pragma once

#include <cstdint>

#include "sim/cm/trace.h"

namespace sim::cm {

// Blocker ids: 0 clear; 1 to the clip map's brush count a brush (index + 1); above that a collision mesh
// tree entry (brush count + 1 + entry); kBlockedByShape a box shape or an entity.
inline constexpr std::int32_t kSightClear = 0;
inline constexpr std::int32_t kBlockedByShape = -1;

// A hint naming a brush is tested first, whatever the mask, and returned while that brush still blocks.
std::int32_t sight_trace(const CollisionWorld& world, std::int32_t hint, const Vec3& start, const Vec3& end,
                         const Vec3& mins, const Vec3& maxs, const TraceShape& shape, std::int32_t mask);
// The same for a shape placed at origin and turned by angles.
std::int32_t sight_trace_rotated(const CollisionWorld& world, std::int32_t hint, const Vec3& start, const Vec3& end,
                                 const Vec3& mins, const Vec3& maxs, const TraceShape& shape, std::int32_t mask,
                                 const Vec3& origin, const Vec3& angles);

}  // namespace sim::cm
