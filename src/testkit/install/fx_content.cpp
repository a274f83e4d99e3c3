#include "testkit/install/fx_content.h"

#include <bit>

#include <fmt/format.h>

#include "testkit/gfxworld/brush_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/install/main_job.h"

namespace testkit {
namespace {

using W = ZoneWriter;

// mp_ruins drawn: its clip map's brushes, and the crate as a static model standing in the open.
void add_ruins_render_world(SyntheticInstall& install) {
  ZoneBuilder& map = install.zone(kFxSelftestMap);
  const std::shared_ptr<const assets::zone::Clipmap> clip_map = ruins_clip_map();
  const std::size_t first_material = map.size();
  for (const assets::zone::ClipMaterial& material : *clip_map->materials) map.world_material(material.name);
  map.entry(kGfxWorld, [clip_map, first_material](ZoneWriter& zw) {
    std::vector<W::Ref<W::Material>> materials;
    for (std::size_t i = 0; i < clip_map->materials->size(); ++i) {
      materials.push_back(W::Ref<W::Material>::at(zw.entry_slot(first_material + i).word()));
    }
    GfxWorldZone world = brush_world(*clip_map, materials, 0);
    world.name = fmt::format("maps/mp/{}.d3dbsp", kFxSelftestMap);
    world.base_name = std::string(kFxSelftestMap);
    W::XModel crate = model_of("fx_selftest_crate", {W::Bone{}}, kFxCrateMins, kFxCrateMaxs);
    const auto box = box_vertices(crate.mins, crate.maxs);
    crate.surfaces = {rigid_surface(box, box_triangles(), {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(box.size())}})};
    crate.materials = {materials.front()};
    crate.lods[0] = {.surf_count = 1, .surf_index = 0};
    world.vis.draws.push_back({.origin = kFxCrateOrigin,
                               .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                               .scale = 1,
                               .model = W::Ref<W::XModel>::of(std::move(crate))});
    GfxWorldZone::ModelEntry bounds{};
    for (std::size_t k = 0; k < 3; ++k) {
      bounds.values[k] = std::bit_cast<std::uint32_t>(kFxCrateOrigin[k] + kFxCrateMins[k]);
      bounds.values[k + 3] = std::bit_cast<std::uint32_t>(kFxCrateOrigin[k] + kFxCrateMaxs[k]);
    }
    world.vis.entries.push_back(bounds);
    // The one cell's tree: its surfaces under one leaf, the crate under another.
    GfxWorldZone::Node all = world.cells[0].nodes[0];
    GfxWorldZone::Node surfaces = all;
    all.surface_count = 0;
    all.child_count = 2;
    all.child_offset = 44;
    const W::Vec3 crate_mins{kFxCrateOrigin[0] + kFxCrateMins[0], kFxCrateOrigin[1] + kFxCrateMins[1], kFxCrateMins[2]};
    const W::Vec3 crate_maxs{kFxCrateOrigin[0] + kFxCrateMaxs[0], kFxCrateOrigin[1] + kFxCrateMaxs[1], kFxCrateMaxs[2]};
    world.cells[0].nodes = {all, surfaces, GfxWorldZone::Node{.mins = crate_mins, .maxs = crate_maxs, .index_list = {0}}};
    emit_gfx_world(zw, world);
  });
}

}  // namespace

void add_fx_selftest_content(SyntheticInstall& install) {
  ZoneBuilder& common = install.zone("common_mp");
  common.raw_file("vision/mp_ruins.vision", "r_glow \"0\"\nr_filmEnable \"0\"\n");
  add_ruins_render_world(install);
}

}  // namespace testkit
