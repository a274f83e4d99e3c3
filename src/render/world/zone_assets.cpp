/*
 * Picks the zones a map's render load needs and sorts their decoded assets into one collector.
 * decode_world_zone builds a filter from the collector's current zone name, and the zone reader
 * hands assets back through a callback to take. take reads that same name again, so it must be set
 * before each decode and stay unchanged until the decode returns. Single slots keep the latest
 * asset while lists grow, so zone order decides what remains.
 */
#include "render/world/zone_assets.h"

#include <algorithm>

#include "logging/log.h"
#include "util/utf8.h"

namespace render {
namespace {

namespace zone = assets::zone;
using zone::AssetType;
using zone::ZoneAssetKind;

constexpr std::string_view kZoneTarget = "assets::zone";

}  // namespace

// The third entry borrows map_name, so the caller's string must outlive the returned array.
std::array<RenderZone, 3> render_zones(std::string_view map_name) {
  return {{{kCodePostGfxZone, 2}, {kCommonZone, 4}, {map_name, 8}}};
}

bool wants_zone_asset(std::string_view zone_name, AssetType type) {
  const bool base = type == AssetType::Material || type == AssetType::TechniqueSet || type == AssetType::LightDef;
  if (zone_name == kCodePostGfxZone) return base;
  if (zone_name == kCommonZone) return base || type == AssetType::RawFile;
  return true;
}

bool is_material_type(AssetType type) { return type == AssetType::Material; }

RenderZoneAssets::RenderZoneAssets(std::string_view map)
    : map_name(map),
      art_script_name("maps/createart/" + std::string(map) + "_art.gsc"),
      vision_file_name("vision/" + std::string(map) + ".vision") {}

std::string raw_file_text(const zone::RawFile& file) {
  const auto* bytes = reinterpret_cast<const char*>(file.data.data());
  const std::string_view all(bytes, file.data.size());
  // Without a zero, find returns npos and substr takes everything. The cut comes before the
  // repair, so bytes after the zero never reach the text.
  return util::lossy_utf8(all.substr(0, all.find('\0')));
}

void RenderZoneAssets::take(const zone::ZoneAsset& asset) {
  switch (asset.kind) {
    case ZoneAssetKind::Material:
      // The filter also admits materials from the other two zones, but they are not listed here.
      if (zone_name == kCodePostGfxZone) post_materials.push_back(asset.get<zone::Material>());
      break;
    case ZoneAssetKind::TechniqueSet:
      techsets.push_back(asset.get<zone::TechniqueSet>());
      break;
    case ZoneAssetKind::Clipmap:
      if (zone_name == map_name) clip_map = asset.get<zone::Clipmap>();
      break;
    case ZoneAssetKind::ComWorld:
      com_world = asset.get<zone::ComWorld>();
      break;
    case ZoneAssetKind::GfxWorld:
      gfx_world = asset.get<zone::GfxWorld>();
      break;
    case ZoneAssetKind::LightDef:
      light_defs.push_back(asset.get<zone::LightDef>());
      break;
    case ZoneAssetKind::RawFile: {
      const auto file = asset.get<zone::RawFile>();
      // An unnamed file gets an empty name, which matches none of the names below.
      const std::string_view name = file->name ? std::string_view(*file->name) : std::string_view();
      if (name == art_script_name) {
        art_script = raw_file_text(*file);
      } else if (name == vision_file_name || name == kDefaultVisionFile) {
        // A later file replaces an earlier text of the same name, so the map's default vision wins
        // over the one in common_mp.
        vision_texts.insert_or_assign(std::string(name), raw_file_text(*file));
      }
      break;
    }
    default:
      // Read for what the wanted assets point to; nothing the renderer keeps.
      break;
  }
}

zone::ZoneResult<zone::ZoneSummary> decode_world_zone(zone::LoadedZone zone, zone::AssetDb& db, std::uint8_t tag,
                                                      RenderZoneAssets& assets) {
  // The filter holds a view into this string, not a copy.
  const ZoneFilter filter(assets.zone_name);
  auto summary = zone::decode_assets_with_db(std::move(zone), db, tag, filter,
                                             [&](zone::ZoneAsset asset) { assets.take(asset); });
  if (!summary) logging::error(kZoneTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
  return summary;
}

}  // namespace render
