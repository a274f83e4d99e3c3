// The missile range: a long concrete floor with a wall across it, a sky overhead and a pool of water, for
// the flight, bounce and impact tests of rockets and grenades. The glass pane, the moving platform and the
// damage trigger are game entities the server side of a test places (their boxes below).
//
//   testkit::ClipMapBuilder b = testkit::missile_range();
//   auto world = sim::world::new_world(b.shared());
#pragma once

#include <cstdint>

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

inline constexpr std::uint32_t kSurfaceSky = 0x4;
inline constexpr std::uint32_t kSurfaceGlass = surface_type(9);
inline constexpr std::uint32_t kSurfaceWater = surface_type(20);
inline constexpr std::int32_t kContentsWater = 0x20;

// The floor's top is z = 0 over x in [-kRangeBack, kRangeWallX + kWall] and y in [-kRangeHalf, kRangeHalf].
inline constexpr float kRangeBack = 1024;
inline constexpr float kRangeHalf = 1024;
// The wall's face toward the shooter, full height.
inline constexpr float kRangeWallX = 2048;
// The sky: a slab whose underside is this high, flagged as sky.
inline constexpr float kRangeSkyZ = 1024;
// The pool: water over [kPoolMin, kPoolMax], its surface at kPoolMax z, on the floor.
inline constexpr Vec3 kPoolMin{-768, -256, 0};
inline constexpr Vec3 kPoolMax{-256, 256, 128};
// Where the tests put the glass pane (across the line of fire along +x, thin in x) and the platform.
inline constexpr Vec3 kPaneMins{-1, -64, 0};
inline constexpr Vec3 kPaneMaxs{1, 64, 128};
inline constexpr float kPaneX = 1024;
inline constexpr Vec3 kPlatformMins{-32, -32, -8};
inline constexpr Vec3 kPlatformMaxs{32, 32, 0};

ClipMapBuilder missile_range();

}  // namespace testkit
