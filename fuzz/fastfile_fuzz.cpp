// Fastfiles. The first byte picks the mode:
//   bit 0  the rest is a whole file (signature, version, zlib body); else it is the inflated body, which is
//          wrapped here as a file with an uncompressed zlib stream, so mutations reach the zone reader
//   bit 1  keep the data of wanted assets (else the readers may pass over bulk data)
//   bit 2  decode with the asset database, twice under two zone ids, then unload the first
//   bit 3  want raw files only (the other assets are still read, registered and dropped)
//   bit 4  with bit 3, pass over the other assets instead (read for their length, nothing built); without
//          bit 2 the zone is passed over twice, through the records' layouts and through their readers,
//          which must end alike: the same bytes and blocks or the same refusal, and the same raw files
// Every record handed over is read as a consumer would: models' surfaces and vertices, effects' elements,
// menus' items and handlers, clip maps, worlds, weapons, tables and raw files.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/db.h"
#include "assets/zone/effect.h"
#include "assets/zone/load.h"
#include "assets/zone/menu.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/source.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/xmodel.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class Filter final : public zone::AssetFilter {
 public:
  Filter(bool keep, bool raw_only, bool pass_over) : keep_(keep), raw_only_(raw_only), pass_over_(pass_over) {}
  bool wants(zone::AssetType type) const override { return !raw_only_ || type == zone::AssetType::RawFile; }
  bool keep_data() const override { return keep_; }
  bool wants_nested(zone::AssetType) const override { return true; }
  bool passes_over(zone::AssetType) const override { return pass_over_; }

 private:
  bool keep_;
  bool raw_only_;
  bool pass_over_;
};

std::size_t sink = 0;

void use_text(const zone::SharedText& text) {
  if (text) sink += text->size();
}

void use_model(const zone::XModel& model) {
  use_text(model.name);
  for (const zone::Surface& surface : *model.surfs) {
    for (std::size_t v = 0; v < surface.vert_count; ++v) sink += surface.vertex(v).size();
    sink += surface.blends->size() + surface.vert_list->size() + surface.tri_indices->bytes.size();
  }
  for (const auto& material : *model.materials) sink += material != nullptr;
  sink += model.bone_names->size() + model.parent_list->size() + model.coll_surfs->size() + model.bone_info->size();
}

void use_effect(const zone::FxEffectDef& effect) {
  use_text(effect.name);
  for (const zone::FxElemDef& elem : *effect.elems) {
    sink += elem.vel_samples->size() + elem.vis_samples->size() + elem.elem_type;
    use_text(elem.effect_on_impact);
    use_text(elem.effect_on_death);
    use_text(elem.effect_emitted);
    if (elem.trail) ++sink;
  }
}

void use_menus(const zone::MenuList& list) {
  use_text(list.name);
  for (const auto& menu : list.menus) {
    if (!menu) continue;
    for (const zone::MenuKeyHandler& handler : menu->key_handlers) use_text(handler.action);
    for (const zone::MenuItem& item : menu->items) {
      use_text(item.text);
      for (const zone::MenuKeyHandler& handler : item.key_handlers) use_text(handler.action);
    }
  }
}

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
  } else if (auto model = asset.get<zone::XModel>()) {
    use_model(*model);
  } else if (auto effect = asset.get<zone::FxEffectDef>()) {
    use_effect(*effect);
  } else if (auto impacts = asset.get<zone::ImpactFx>()) {
    use_text(impacts->name);
  } else if (auto menus = asset.get<zone::MenuList>()) {
    use_menus(*menus);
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

// What one pass-over decoding came to, to be compared between its two ways.
std::string passed_over(std::span<const std::uint8_t> file, const Filter& filter, bool walk_layouts) {
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return "not loaded";
  loaded->stream.walk_layouts = walk_layouts;
  std::string out;
  auto summary = zone::decode_assets(std::move(*loaded), filter, [&](zone::ZoneAsset asset) {
    if (auto raw = asset.get<zone::RawFile>()) {
      out += raw->name ? *raw->name : std::string("-");
      out.append(raw->data.begin(), raw->data.end());
      out += '|';
    }
  });
  if (!summary) return out + "refused: " + summary.error().text();
  out += std::to_string(summary->consumed);
  for (std::size_t b = 0; b < zone::kZoneBlockCount; ++b) {
    out += ' ' + std::to_string(summary->block_cursors[b]) + '/' + std::to_string(summary->high_water[b]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 1);
  const std::uint8_t mode = input.mode();
  const std::span<const std::uint8_t> file = input.file();
  const Filter filter((mode & 2) != 0, (mode & 8) != 0, (mode & 16) != 0);

  if ((mode & 4) == 0) {
    decode(file, filter, nullptr, 0);
    if ((mode & 24) == 24 && passed_over(file, filter, true) != passed_over(file, filter, false)) __builtin_trap();
    return 0;
  }
  zone::AssetDb db;
  decode(file, filter, &db, 1);
  decode(file, filter, &db, 2);
  zone::db::unload_zone(db, 1);
  (void)zone::db::find_asset(db, "$default");
  return 0;
}
