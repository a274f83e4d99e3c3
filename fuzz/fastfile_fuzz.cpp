// Fastfiles. The first byte picks the mode:
//   bit 0  the rest is a whole file (signature, version, zlib body); else it is the inflated body, which is
//          wrapped here as a file with an uncompressed zlib stream, so mutations reach the zone reader
//   bit 1  keep the data of wanted assets (else the readers may pass over bulk data)
//   bit 2  decode with the asset database, twice under two zone ids, then unload the first
//   bit 3  want raw files only (the other assets are still read, registered and dropped)
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/db.h"
#include "assets/zone/load.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/source.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class Filter final : public zone::AssetFilter {
 public:
  Filter(bool keep, bool raw_only) : keep_(keep), raw_only_(raw_only) {}
  bool wants(zone::AssetType type) const override { return !raw_only_ || type == zone::AssetType::RawFile; }
  bool keep_data() const override { return keep_; }
  bool wants_nested(zone::AssetType) const override { return true; }

 private:
  bool keep_;
  bool raw_only_;
};

// Reads what the handler was given, as a consumer would.
void use(const zone::ZoneAsset& asset) {
  if (auto raw = asset.get<zone::RawFile>()) {
    if (raw->name) (void)raw->name->size();
    (void)raw->data.size();
  } else if (auto map = asset.get<zone::Clipmap>()) {
    for (const auto& node : *map->leaf_brush_nodes) {
      if (node.brushes.own) (void)node.brushes.own->size();
    }
    if (map->map_ents) (void)map->map_ents->entity_string.size();
  } else if (auto world = asset.get<zone::GfxWorld>()) {
    for (const auto& cell : world->cells) {
      for (const auto& node : cell.aabb_nodes) (void)node.index_list.size();
      for (const auto& portal : cell.portals) (void)portal.vertices.size();
    }
    (void)world->planes->size();
  } else if (auto weapon = asset.get<zone::ZoneWeaponDef>()) {
    for (const auto& graph : weapon->refs.accuracy_graphs) (void)graph.knots->size();
  } else if (auto table = asset.get<zone::StringTable>()) {
    if (table->cells) {
      for (std::size_t i = 0; i < table->cells->size(); ++i) (void)(*table->cells)[i];
    }
  }
}

void decode(std::span<const std::uint8_t> file, const Filter& filter, zone::AssetDb* db, std::uint8_t zone_id) {
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) {
    (void)loaded.error().text();
    return;
  }
  for (const zone::SharedText& text : loaded->script_strings) {
    if (text) (void)text->size();
  }
  const auto handler = [](zone::ZoneAsset asset) { use(asset); };
  auto summary = db != nullptr ? zone::decode_assets_with_db(std::move(*loaded), *db, zone_id, filter, handler)
                               : zone::decode_assets(std::move(*loaded), filter, handler);
  if (!summary) (void)summary.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::vector<std::uint8_t> wrapped = (mode & 1) != 0 ? std::vector<std::uint8_t>() : fuzz::wrap_body(rest);
  const std::span<const std::uint8_t> file = (mode & 1) != 0 ? rest : std::span<const std::uint8_t>(wrapped);
  const Filter filter((mode & 2) != 0, (mode & 8) != 0);

  if ((mode & 4) == 0) {
    decode(file, filter, nullptr, 0);
    return 0;
  }
  zone::AssetDb db;
  decode(file, filter, &db, 1);
  decode(file, filter, &db, 2);
  zone::db::unload_zone(db, 1);
  (void)zone::db::find_asset(db, "$default");
  return 0;
}
