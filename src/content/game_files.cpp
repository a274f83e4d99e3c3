/*
 * Opens the search path over an install and rebuilds it when the map's fastfile changes. The root,
 * mod, language and map are stored beside the mounts, and a remount works from those stored
 * values. The other functions pass their question on to the asset file system.
 */
#include "content/game_files.h"

#include "assets/vfs/game_folders.h"

namespace content {

namespace vfs = assets::vfs;

std::expected<Vfs, assets::IoError> open_game_files(const std::filesystem::path& install, std::string_view mod_name) {
  const vfs::Language language = vfs::read_language(install);
  auto mounts = vfs::open(install, language, mod_name, {});
  if (!mounts) return std::unexpected(std::move(mounts.error()));
  return Vfs{install, std::move(*mounts), std::string(mod_name), std::nullopt,
             std::string(vfs::kLanguages[static_cast<std::size_t>(language)])};
}

std::expected<Vfs, assets::IoError> open_game_files_default(const std::filesystem::path& install) {
  return open_game_files(install, {});
}

std::expected<void, assets::IoError> set_map_search_paths(Vfs& files, std::string_view map_name) {
  // The suffix match is case-sensitive: "mp_bravo_load" becomes "mp_bravo", while "_load" alone
  // leaves an empty name.
  if (map_name.size() > 4 && map_name.ends_with("_load")) map_name.remove_suffix(5);
  std::optional<std::string> next;
  if (vfs::has_fastfile(files.root, files.mod_name, map_name)) {
    if (files.mounted_map && *files.mounted_map == map_name) return {};
    next = std::string(map_name);
  } else if (!files.mounted_map) {
    return {};
  }
  const vfs::Language language = vfs::language_number(files.language).value_or(0);
  auto mounts = vfs::open(files.root, language, files.mod_name, next.value_or(std::string()));
  if (!mounts) return std::unexpected(std::move(mounts.error()));
  // The record changes only past the failure return, so mounts and map name stay in step; an empty
  // `next` clears the map.
  files.mounts = std::move(*mounts);
  files.mounted_map = std::move(next);
  return {};
}

bool fastfile_exists(const Vfs& files, std::string_view zone_name) {
  return vfs::has_fastfile(files.root, files.mod_name, zone_name);
}

std::optional<std::filesystem::path> find_fastfile(const Vfs& files, std::string_view zone_name) {
  return vfs::find_fastfile(files.root, files.mod_name, zone_name);
}

std::optional<std::filesystem::path> language_zone_dir(const std::filesystem::path& install) {
  return vfs::language_zone_dir(install);
}

}  // namespace content
