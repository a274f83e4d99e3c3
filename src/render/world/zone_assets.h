// What the renderer keeps of the zones a map loads: the filter that steers the zone reader per zone, and the
// collector the reader hands the wanted assets to. The world load decodes three zones in a fixed order into
// one collector with one asset database, and builds its LoadedWorld from what was collected (world.h):
//
//   render::RenderZoneAssets assets("mp_tiny");
//   assets::zone::AssetDb db;
//   for (const render::RenderZone& zone : render::render_zones("mp_tiny")) {
//     auto loaded = assets::zone::load_fastfile(std::move(source_of(zone.name)));
//     assets.zone_name = zone.name;
//     auto summary = render::decode_world_zone(std::move(*loaded), db, zone.tag, assets);
//   }
//
// Every asset of a zone is read and registered, wanted or not; the filter decides what the collector
// keeps and which assets' bulk data stays in memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/db.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/techset.h"
#include "assets/zone/world.h"

namespace render {

inline constexpr std::string_view kCodePostGfxZone = "code_post_gfx_mp";
inline constexpr std::string_view kCommonZone = "common_mp";
inline constexpr std::string_view kDefaultVisionFile = "vision/default.vision";

// One zone of a map's render load: its name and the tag the asset database files its assets under.
struct RenderZone {
  std::string_view name;
  std::uint8_t tag;
};

// code_post_gfx_mp (tag 2), common_mp (tag 4), the map's own zone (tag 8), in load order.
std::array<RenderZone, 3> render_zones(std::string_view map_name);

// Whether the renderer wants assets of the type from the zone of that name: materials, technique sets and
// light definitions from code_post_gfx_mp, those and raw files from common_mp, everything from any other
// zone (the map's). The name alone decides, compared exactly.
bool wants_zone_asset(std::string_view zone_name, assets::zone::AssetType type);
// References to materials resolve by name through the asset database; nothing else does.
bool is_material_type(assets::zone::AssetType type);

// The renderer's filter for one zone: the zone's name and nothing else.
class ZoneFilter final : public assets::zone::AssetFilter {
 public:
  explicit ZoneFilter(std::string_view zone_name) : zone_name_(zone_name) {}
  bool wants(assets::zone::AssetType type) const override { return wants_zone_asset(zone_name_, type); }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType type) const override { return is_material_type(type); }

 private:
  std::string_view zone_name_;
};

// The collector, lent to the reader for each zone in turn, so its lists and slots fill across the zones.
struct RenderZoneAssets {
  explicit RenderZoneAssets(std::string_view map);

  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;
  std::shared_ptr<const assets::zone::ComWorld> com_world;
  std::string zone_name;  // the zone being decoded: set before each zone, it chooses the filter
  std::string map_name;
  std::shared_ptr<const assets::zone::Clipmap> clip_map;  // from the map's own zone only
  std::vector<std::shared_ptr<const assets::zone::LightDef>> light_defs;
  std::vector<std::shared_ptr<const assets::zone::TechniqueSet>> techsets;
  std::vector<std::shared_ptr<const assets::zone::Material>> post_materials;  // of code_post_gfx_mp
  std::string art_script_name;  // "maps/createart/<map>_art.gsc"
  std::optional<std::string> art_script;
  std::string vision_file_name;  // "vision/<map>.vision"
  std::map<std::string, std::string, std::less<>> vision_texts;

  // Takes one asset the filter admitted.
  void take(const assets::zone::ZoneAsset& asset);
};

// A raw file's text as the renderer reads it: the bytes up to the first zero (all of them without one),
// invalid UTF-8 replaced by U+FFFD.
std::string raw_file_text(const assets::zone::RawFile& file);

// Decodes one zone into the collector with the zone's filter; a failure is logged as "cannot decode
// fastfile" (target assets::zone) and returned.
assets::zone::ZoneResult<assets::zone::ZoneSummary> decode_world_zone(assets::zone::LoadedZone zone,
                                                                      assets::zone::AssetDb& db, std::uint8_t tag,
                                                                      RenderZoneAssets& assets);

}  // namespace render
