/*
 * Answers the server core's content requests from one registry of loaded zones and one optional
 * game file system. Opening the game files comes first: the zone loads return an error without
 * them, while the search-path queries give an empty result. Base zones and then a map's zone fill
 * the registry, which the raw file, weapon, animation and clip map lookups read. Building the
 * level tables is the step that writes back into the server, setting its weapon table and movement
 * parameters.
 */
#include "server/core/registry_content.h"

#include <algorithm>
#include <chrono>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/listings.h"
#include "server/core/server.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"
#include "util/ascii.h"
#include "content/zones.h"

namespace server {
namespace {

// The seam is a thin layer over the registry: its names read as they would inside it.
using namespace content;

// The search path's archives as "folder/name.zqd", relative to the install.
std::vector<std::string> archive_names(const Vfs& files) {
  std::vector<std::string> names;
  for (const assets::vfs::VfsMount& mount : files.mounts.mounts) {
    // Mounts that are not archives are left out, so the names cover only part of the search path.
    if (mount.is_archive()) names.push_back(mount.path.lexically_relative(files.root).generic_string());
  }
  return names;
}

// Adds one view for each file that has a payload, skipping names that also appear in the shadowing
// map when one is given. The order is that of the map, so callers sort afterwards.
void append_views(const NameMap<SharedText>& files, std::vector<RawFileView>& out, const NameMap<SharedText>* shadowing) {
  for (const auto& [name, tagged] : files) {
    if (!tagged.payload) continue;
    if (shadowing && shadowing->contains(name)) continue;
    out.push_back({name, *tagged.payload});
  }
}

void sort_by_name(std::vector<RawFileView>& files) {
  std::ranges::sort(files, {}, &RawFileView::name);
}

}  // namespace

// Set in the constructor so that it already holds when the first zone is loaded through this
// object.
RegistryContent::RegistryContent() { registry_.client_assets = false; }

std::uint32_t RegistryContent::pure_checksum(const Server&) {
  // The constant is returned without being stored, so a call made before the files are open does
  // not stop the real checksum from being worked out later.
  if (!files_) return kNoArchivesChecksum;
  if (!pure_checksum_) {
    pure_checksum_ = assets::vfs::combined_checksum(assets::vfs::archive_checksums(files_->mounts, files_->root));
  }
  return *pure_checksum_;
}

std::expected<GameFiles, std::string> RegistryContent::open_game_files(const std::filesystem::path& install,
                                                                       std::string_view fs_game) {
  auto opened = content::open_game_files(install, fs_game);
  if (!opened) return std::unexpected(opened.error().text());
  // Reached only on success: a failed opening leaves the previous files and their checksum in
  // place. The checksum is dropped along with the old files because it was computed from their
  // archives.
  files_ = std::move(*opened);
  pure_checksum_.reset();
  return GameFiles{.language = files_->language,
                   .archives = archive_names(*files_),
                   .map_names = assets::vfs::list_maps(install, fs_game)};
}

std::expected<std::vector<ZoneLoad>, std::string> RegistryContent::load_base_zones(Server&) {
  if (!files_) return std::unexpected(std::string("the game files are not open"));
  // Remembering the count limits the report to zones added by this call. With 2 zones before and 5
  // after, entries 2 to 4 are reported.
  const std::size_t before = registry_.zones.size();
  if (auto loaded = content::load_base_zones(registry_, *files_); !loaded) return std::unexpected(loaded.error());
  std::vector<ZoneLoad> loads;
  for (std::size_t i = before; i < registry_.zones.size(); ++i) {
    const auto& zone = registry_.zones[i];
    // The load time becomes fractional milliseconds, so 1500 microseconds is reported as 1.5.
    loads.push_back({zone.name, std::chrono::duration<double, std::milli>(zone.load_time).count()});
  }
  return loads;
}

std::expected<void, std::string> RegistryContent::load_map(std::string_view map_name) {
  if (!files_) return std::unexpected(std::string("the game files are not open"));
  // The search paths change before the zone is loaded, and this method does not put them back if
  // the zone load then fails.
  if (auto mounted = set_map_search_paths(*files_, map_name); !mounted) return std::unexpected(mounted.error().text());
  return content::load_map_zone(registry_, *files_, map_name);
}

std::expected<void, std::string> RegistryContent::load_map_zone(Server&, std::string_view map_name) {
  return load_map(map_name);
}

LoadedZones RegistryContent::loaded_zones(const Server&) {
  LoadedZones zones;
  append_views(registry_.map.raw_files, zones.map_files, nullptr);
  append_views(registry_.mod_zone.raw_files, zones.common_files, nullptr);
  // Common files join the mod's in the same list, minus the names the mod zone has. The sort must
  // follow both appends, since it merges the two runs into one order.
  append_views(registry_.common.raw_files, zones.common_files, &registry_.mod_zone.raw_files);
  sort_by_name(zones.map_files);
  sort_by_name(zones.common_files);
  if (files_) zones.archives = archive_names(*files_);
  return zones;
}

std::vector<std::string> RegistryContent::list_search_path(const Server&, std::string_view suffix) {
  if (!files_) return {};
  // The suffix is lowered before matching, so ".CFG" also lists "default_mp.cfg".
  return assets::vfs::list_files(files_->mounts, "", util::to_lower(suffix));
}

bool RegistryContent::fastfile_exists(const Server&, std::string_view map) const {
  return files_ && content::fastfile_exists(*files_, map);
}

std::optional<std::string> RegistryContent::find_raw_file(const Server&, std::string_view path) {
  // A null result means no zone has the file; otherwise the text is returned as a string of the
  // caller's own.
  const SharedText text = find_rawfile_text(registry_, path);
  if (!text) return std::nullopt;
  return *text;
}

std::expected<std::optional<std::string>, std::string> RegistryContent::read_search_path(const Server&,
                                                                                         std::string_view path) {
  // There are three outcomes: an error when the read fails, an empty optional when the file is
  // absent or no game files are open, and the contents otherwise. An empty file therefore differs
  // from a missing one.
  if (!files_) return std::optional<std::string>();
  auto read = assets::vfs::read_file(files_->mounts, path);
  if (!read) return std::unexpected(read.error().text());
  if (!*read) return std::optional<std::string>();
  return std::optional<std::string>(std::string((*read)->begin(), (*read)->end()));
}

// Returns the error text on failure and nothing on success. A failed table build returns before
// the server is touched, so its weapons and movement parameters stay as they were.
std::optional<std::string> RegistryContent::build_level_tables(Server& server) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> defs;
  for (const std::string& name : iter_weapon_names(registry_)) {
    // A name without a definition is passed over instead of failing the build.
    if (auto def = content::find_weapon(registry_, name)) defs.push_back(std::move(def));
  }
  auto table = sim::weapon::weapon_table::build_from_list(defs);
  if (!table) return table.error().text();
  server.weapons = std::move(*table);

  // The current parameters are copied, changed and then swapped in, so anyone still holding the
  // old pointer sees no change. Settings other than the mantle paths carry over, or take their
  // defaults when there were none.
  auto params = server.level.move_params ? std::make_shared<sim::pm::MoveParams>(*server.level.move_params)
                                         : std::make_shared<sim::pm::MoveParams>();
  params->mantle_paths = anim_lookup(registry_);
  server.level.move_params = std::move(params);
  return std::nullopt;
}

std::shared_ptr<const assets::zone::XAnimParts> RegistryContent::find_animation(const Server&, std::string_view name) {
  // An entry may be missing altogether, so it is tested before its animation is read.
  const auto named = find_slot6_asset(registry_, name);
  return named ? named->anim : nullptr;
}

std::shared_ptr<const assets::zone::ZoneWeaponDef> RegistryContent::find_weapon(const Server&, std::string_view name) {
  return content::find_weapon(registry_, name);
}

std::shared_ptr<const assets::zone::Clipmap> RegistryContent::clip_map(const Server&) {
  return content::find_clip_map(registry_);
}

}  // namespace server
