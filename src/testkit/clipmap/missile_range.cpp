/*
 * Builds the range from four axis-aligned boxes: floor, wall and sky all end at far_x, the wall
 * stands on the floor's top at z = 0, and the sky's underside rests on the wall's top.
 */
#include "testkit/clipmap/missile_range.h"

namespace testkit {

ClipMapBuilder missile_range() {
  ClipMapBuilder b;
  const std::uint16_t concrete = b.material("concrete", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t sky = b.material("sky", kSurfaceSky, kContentsSolid);
  const std::uint16_t water = b.material("water", kSurfaceWater, kContentsWater);
  const float far_x = kRangeWallX + kWall;
  b.box({-kRangeBack, -kRangeHalf, -kWall}, {far_x, kRangeHalf, 0}, concrete);
  b.box({kRangeWallX, -kRangeHalf, 0}, {far_x, kRangeHalf, kRangeSkyZ}, concrete);
  b.box({-kRangeBack, -kRangeHalf, kRangeSkyZ}, {far_x, kRangeHalf, kRangeSkyZ + kWall}, sky);
  b.box(kPoolMin, kPoolMax, water);
  return b;
}

}  // namespace testkit
