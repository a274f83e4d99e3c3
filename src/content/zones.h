// Zone loading into a content registry: the base zones and the mod zone when a server starts (or a client
// opens its files), the map's zone at every map start, single zones on request. The fastfile reader walks
// each zone's asset list and files what it reads in the registry's asset database under the zone's tag;
// the hand-off here takes every wanted asset into the zone index the tag chooses, building the derived
// records (model tags, animation infos and deltas, name lists) on the way. Mod entries are merged into
// the common and map indexes. Errors come back as the texts the server prints.
//
//   auto files = content::open_game_files(install, "mods/mymod");
//   if (auto failed = content::load_base_zones(registry, *files); !failed) ...
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/load.h"
#include "content/game_files.h"
#include "content/registry.h"

namespace content {

// What the reader keeps: on a server (client_assets false) nothing a client only draws.
class ContentFilter final : public assets::zone::AssetFilter {
 public:
  ContentFilter(bool keep_data, bool keep_images) : keep_data_(keep_data), keep_images_(keep_images) {}
  explicit ContentFilter(const ContentRegistry& registry)
      : ContentFilter(registry.client_assets, registry.client_assets) {}

  bool wants(assets::zone::AssetType type) const override;
  bool keep_data() const override { return keep_data_; }
  bool wants_nested(assets::zone::AssetType type) const override;

 private:
  bool keep_data_;
  bool keep_images_;
};

// What one zone load hands its assets to.
struct HandOff {
  ZoneIndex* target = nullptr;
  ZoneTag tag = 0;
  std::vector<SharedText> script_strings;
  bool client_assets = false;
};

using LoadResult = std::expected<void, std::string>;

// "code_post_gfx_mp", "localized_code_post_gfx_mp", "common_mp", "localized_common_mp", then the mod zone;
// the first failure ends it.
LoadResult load_base_zones(ContentRegistry& registry, const Vfs& vfs);
// True when the mod has a "mod.ff" and it loaded; false ("not found") changes nothing.
std::expected<bool, std::string> load_mod_zone(ContentRegistry& registry, const Vfs& vfs);
// Rebuilds the map index from the map's zone; after a failure no map entry answers.
LoadResult load_map_zone(ContentRegistry& registry, const Vfs& vfs, std::string_view map_name);
LoadResult load_zone(ContentRegistry& registry, const Vfs& vfs, std::string_view zone_name, ZoneTag tag);
LoadResult read_zone(ContentRegistry& registry, const std::filesystem::path& path, std::string_view zone_name,
                     ZoneTag tag);
assets::zone::ZoneResult<assets::zone::ZoneSummary> decode_zone(assets::zone::LoadedZone zone,
                                                                 const ContentFilter& filter,
                                                                 assets::zone::AssetDb& db, HandOff& hand_off);
// The content callback of one asset.
void take_zone_asset(HandOff& hand_off, const assets::zone::ZoneAsset& asset);

void merge_assets(ZoneIndex& into, const ZoneIndex& from);

inline std::vector<SharedText> names_from_indices(std::span<const std::uint16_t> indices,
                                                  std::span<const SharedText> strings) {
  return sim::delta::names_of(indices, strings);
}

// The derived records of the hand-off.
ModelTags model_tags(const std::shared_ptr<const assets::zone::XModel>& model, std::span<const SharedText> strings);
AnimInfo anim_info(const assets::zone::XAnimParts& anim, std::span<const SharedText> strings);

}  // namespace content
