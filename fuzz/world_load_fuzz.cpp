// A zone decoded for the renderer (maps can be downloaded) and the render world built from it: whatever the
// zone holds, the collector, the art settings, the index checks and the spawn points never crash, and a
// world that builds has one index check per surface and static model.
// The first byte picks the mode:
//   bits 0-1  the zone the body stands for: 0 code_post_gfx_mp, 1 common_mp, 2 or 3 the map's own zone
//   bit 2     the rest is a whole file (signature, version, zlib body); else it is the inflated body
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "assets/zone/source.h"
#include "render/world/spawn_points.h"
#include "render/world/world.h"
#include "zone_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 4);
  const std::uint8_t mode = input.mode();
  const std::span<const std::uint8_t> file = input.file();

  const auto zones = render::render_zones("mp_fuzz");
  const render::RenderZone& zone = zones[(mode & 3) < 2 ? (mode & 3) : 2];
  auto loaded = assets::zone::load_fastfile(assets::zone::MemorySource::borrow(file));
  if (!loaded) return 0;
  render::RenderZoneAssets collected("mp_fuzz");
  collected.zone_name = std::string(zone.name);
  assets::zone::AssetDb db;
  (void)render::decode_world_zone(std::move(*loaded), db, zone.tag, collected);
  auto world = render::finish_world(std::move(collected));
  if (!world) {
    (void)world.error().text();
    return 0;
  }
  const auto& vis = world->gfx_world->static_vis;
  if (world->index_checks.surfaces.size() != vis.draw_surfaces.size()) std::abort();
  if (world->index_checks.static_models.size() != vis.static_model_draws.size()) std::abort();
  (void)render::map_spawn_points(*world);
  return 0;
}
