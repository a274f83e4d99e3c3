// Culling a damaged render world (maps can be downloaded): every gfx world a zone body yields is seen from
// its middle and from outside its corner; every walk ends, the lists come out ascending without repeats,
// a flood visits no more cells than it may, and the eye's cell is one of the world's. The sun's cascades
// of the world's bounds are made too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "render/cull/cull.h"
#include "render/cull/sun.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class Everything final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

// 90 degrees each way along +x from the eye, near 1, far 100,000.
std::vector<cull::Plane> view_from(const cull::Vec3& eye) {
  const render::Mat4 m = {0, 0, 1, 1,  //
                          -1, 0, 0, 0,  //
                          0, 1, 0, 0,   //
                          eye[1], -eye[2], -eye[0] - 1, -eye[0]};
  return cull::frustum_planes(m);
}

bool ascending(const std::vector<std::uint32_t>& list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i - 1] >= list[i]) return false;
  }
  return true;
}

void cull_world(const zone::GfxWorld& world) {
  cull::CullScratch scratch;
  cull::VisibleSet seen;
  const cull::Vec3 middle{(world.mins[0] + world.maxs[0]) / 2, (world.mins[1] + world.maxs[1]) / 2,
                          (world.mins[2] + world.maxs[2]) / 2};
  const cull::Vec3 outside{world.mins[0] - 100, world.mins[1] - 100, world.mins[2] - 100};
  for (const cull::Vec3& eye : {middle, outside}) {
    const auto cell = cull::find_cell(world, eye);
    if (cell && *cell >= world.cells.size()) std::abort();
    cull::visible_set(world, eye, view_from(eye), scratch, seen);
    if (!ascending(seen.surfaces) || !ascending(seen.static_models)) std::abort();
    if (seen.cells_visited > std::max<std::uint64_t>(cull::kMaxCellVisits, world.cells.size())) std::abort();
    for (const std::uint32_t s : seen.surfaces) {
      if (s > 0xFFFF) std::abort();
    }
  }
  sun::ShadowInputs in{.tan_x = 1, .tan_y = 0.75f, .eye = middle, .forward = {1, 0, 0}, .near_distance = 4,
                       .sun = {-0.3f, -0.2f, -0.9f}, .world_mins = world.mins, .world_maxs = world.maxs};
  (void)sun::shadow_projection(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = fuzz::wrap_body(std::span(data, size));
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return 0;
  std::vector<std::shared_ptr<const zone::GfxWorld>> worlds;
  (void)zone::decode_assets(std::move(*loaded), Everything(), [&](zone::ZoneAsset asset) {
    if (auto world = asset.get<zone::GfxWorld>()) worlds.push_back(std::move(world));
  });
  for (const auto& world : worlds) cull_world(*world);
  return 0;
}
