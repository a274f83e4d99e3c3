// Render worlds. The first byte picks the mode (bit 0: the rest is a whole file, else an inflated zone body
// wrapped here as a file; bit 1: keep the bulk data; bit 2: decode with the asset database, so a clip map
// read after the world shares its planes by address). Every world that reads is then walked whole as the
// renderer would walk it, checking each index the reader leaves unchecked against its list first, and has
// decals projected onto its first surfaces and static models, as the client's effects mark the world.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/db.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "client/decal/decal.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class Worlds final : public zone::AssetFilter {
 public:
  explicit Worlds(bool keep) : keep_(keep) {}
  bool wants(zone::AssetType type) const override {
    return type == zone::AssetType::GfxWorld || type == zone::AssetType::ClipMap ||
           type == zone::AssetType::ClipMapPvs;
  }
  bool keep_data() const override { return keep_; }
  bool wants_nested(zone::AssetType) const override { return true; }

 private:
  bool keep_;
};

std::size_t sink = 0;

void walk(const zone::GfxWorld& world) {
  if (world.name) sink += world.name->size();
  const std::size_t vertices = world.vertices.size() / zone::gfxworld::kVertexSize;
  const zone::StaticVisibility& vis = world.static_vis;
  for (const zone::DrawSurface& surface : vis.draw_surfaces) {
    const std::size_t last_index = std::size_t{surface.base_index} + 3 * std::size_t{surface.tri_count};
    if (last_index > world.indices.size()) continue;
    for (std::size_t i = surface.base_index; i < last_index; ++i) {
      const std::size_t vertex = std::size_t{surface.base_vertex} + world.indices[i];
      if (vertex < vertices) sink += world.vertices[vertex * zone::gfxworld::kVertexSize];
    }
    if (surface.lightmap_index < world.lightmaps.size()) sink += world.lightmaps[surface.lightmap_index].primary != nullptr;
    if (surface.reflection_probe_index < world.reflection_probes.size()) {
      sink += world.reflection_probes[surface.reflection_probe_index].image != nullptr;
    }
    if (surface.material) ++sink;
  }
  for (const zone::WorldCell& cell : world.cells) {
    for (std::size_t n = 0; n < cell.aabb_nodes.size(); ++n) {
      const zone::CellAabbNode& node = cell.aabb_nodes[n];
      const std::size_t last = std::size_t{node.first_surface} + node.surface_count;
      for (std::size_t s = node.first_surface; s < last && s < vis.sorted_surfaces.size(); ++s) {
        if (vis.sorted_surfaces[s] < vis.draw_surfaces.size()) sink += vis.draw_surfaces[vis.sorted_surfaces[s]].flags;
      }
      for (const std::uint16_t index : node.index_list) sink += index;
      sink += static_cast<std::size_t>(node.child_offset / 44) + node.child_count;
    }
    for (const zone::CellPortal& portal : cell.portals) {
      if (portal.target_cell < world.cells.size()) sink += world.cells[portal.target_cell].portals.size();
      for (const auto& vertex : portal.vertices) sink += vertex[0] > 0;
    }
    sink += cell.words.size() + cell.bytes.size();
  }
  for (const zone::LightIndexLists& lists : world.light_index_lists) {
    for (const std::uint16_t s : lists.surface_indexes) sink += s < vis.draw_surfaces.size();
    for (const std::uint16_t m : lists.static_model_indexes) sink += m < vis.static_model_draws.size();
  }
  for (const zone::LightPieceList& list : world.light_piece_lists) {
    for (const zone::LightPiece& piece : list.pieces) sink += piece.points.size();
  }
  for (const zone::StaticModelDraw& draw : vis.static_model_draws) {
    if (draw.model && draw.model->name) sink += draw.model->name->size();
  }
  for (const zone::MaterialSlot& slot : world.material_slots) sink += slot.material != nullptr;
  const zone::LightGrid& grid = world.light_grid;
  sink += grid.row_starts.size() + grid.raw_row_data.size() + grid.entries.size() + grid.colors.size();
  sink += world.planes->size() + world.nodes.size() + world.float_records.size() + world.vertex_layer_data.size();
  sink += world.surface_indices.size() + vis.static_model_entries.size() + vis.float_index_records.size();
}

// A decal on each of the first surfaces and static models, facing up and along x: they pick and clip the
// triangles of whatever lies around them, through ranges and indices as read.
void mark(const zone::GfxWorld& world) {
  constexpr std::size_t kMarks = 16;
  decal::Scratch scratch;
  const auto material = std::make_shared<zone::Material>();
  const auto project = [&](const fx::Vec3& at, const fx::Vec3& normal) {
    const fx::FxDecalDraw draw{.material = material, .serial = 1, .second_material = nullptr, .size = {24, 12},
                               .position = at, .normal = normal, .tangent = {0, 0, 1}, .color = 0};
    sink += decal::project(world, draw, scratch).vertices.size();
  };
  const zone::StaticVisibility& vis = world.static_vis;
  for (std::size_t s = 0; s < vis.draw_surfaces.size() && s < kMarks; ++s) {
    const zone::DrawSurface& surface = vis.draw_surfaces[s];
    const fx::Vec3 centre{(surface.mins[0] + surface.maxs[0]) / 2, (surface.mins[1] + surface.maxs[1]) / 2,
                          (surface.mins[2] + surface.maxs[2]) / 2};
    project(centre, {0, 0, 1});
    project(centre, {1, 0, 0});
  }
  for (std::size_t m = 0; m < vis.static_model_draws.size() && m < kMarks; ++m) {
    const auto& origin = vis.static_model_draws[m].origin;
    project({origin[0], origin[1], origin[2]}, {0, 0, 1});
  }
}

void decode(std::span<const std::uint8_t> file, const Worlds& filter, zone::AssetDb* db) {
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return;
  const auto handler = [](zone::ZoneAsset asset) {
    if (auto world = asset.get<zone::GfxWorld>()) {
      walk(*world);
      mark(*world);
    }
    if (auto map = asset.get<zone::Clipmap>()) sink += map->planes->size();
  };
  auto summary = db != nullptr ? zone::decode_assets_with_db(std::move(*loaded), *db, 1, filter, handler)
                               : zone::decode_assets(std::move(*loaded), filter, handler);
  if (!summary) (void)summary.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 1);
  const std::uint8_t mode = input.mode();
  const std::span<const std::uint8_t> file = input.file();
  const Worlds filter((mode & 2) != 0);
  if ((mode & 4) == 0) {
    decode(file, filter, nullptr);
    return 0;
  }
  zone::AssetDb db;
  decode(file, filter, &db);
  zone::db::unload_zone(db, 1);
  return 0;
}
