// A small render world for what lands on walls (decals, marks): two walls meeting at a corner 90 degrees
// apart, a third wall whose material takes no marks (bit 2 of its game flags), and a floor, built as clip
// map brushes, drawn by brush_world, written as a fastfile with its materials and read back by the zone
// reader, as a map's render world reaches the client.
//
//   const testkit::CornerWorld corner = testkit::corner_world();
//   decal::project(*corner.world, draw, scratch);   // a decal at corner.corner_point facing +x
#pragma once

#include <memory>

#include "assets/zone/gfx_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"

namespace testkit {

struct CornerWorld {
  using Vec3 = ZoneWriter::Vec3;
  std::shared_ptr<const assets::zone::GfxWorld> world;
  // Wall A: x from 0 to 8, its face x = 8 facing +x. Wall B: y from 0 to 8, x from 8 on, its face y = 8
  // facing +y. They meet along the line x = 8, y = 8. Wall C (no marks): x from 0 to 8, y from 200 on.
  // The floor's top is z = 0.
  static constexpr float kWallFace = 8;
  static constexpr float kHeight = 128;
  static constexpr Vec3 kCornerPoint{8, 12, 64};    // on wall A, 4 units from wall B
  static constexpr Vec3 kNoMarksPoint{8, 264, 64};  // on wall C
  static constexpr Vec3 kFloorPoint{64, 64, 0};
  // The surface type bit both mark-taking materials carry.
  static constexpr std::uint32_t kSurfaceType = 0x10;
};

CornerWorld corner_world();

// The world as the zone reader gives it back (its materials left null: for worlds written without them).
std::shared_ptr<const assets::zone::GfxWorld> read_gfx_world(const GfxWorldZone& description);

}  // namespace testkit
