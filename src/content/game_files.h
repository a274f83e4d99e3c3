// The game file system of a server or client: the search path over an install for its language and mod,
// remounted with a map's user-map folder at each map start. The mounting itself is the asset file
// system's; this record says what was mounted, so that a map change mounts again only when the map's
// folder changes.
//
//   auto files = content::open_game_files(install, "mods/mymod");
//   content::set_map_search_paths(*files, "mp_custom");
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "assets/io/io_error.h"
#include "assets/vfs/search_path.h"

namespace content {

struct Vfs {
  std::filesystem::path root;
  assets::vfs::Vfs mounts;
  std::string mod_name;  // "mods/<folder>", empty for none
  std::optional<std::string> mounted_map;
  std::string language;  // a name of assets::vfs::kLanguages
};

std::expected<Vfs, assets::IoError> open_game_files(const std::filesystem::path& install, std::string_view mod_name);
std::expected<Vfs, assets::IoError> open_game_files_default(const std::filesystem::path& install);
// Mounts the map's user-map folder (a loading-screen name "<map>_load" stands for the map), or drops the
// previous one when the map has no fastfile; mounts nothing when nothing changes. On failure the record
// stays as it was.
std::expected<void, assets::IoError> set_map_search_paths(Vfs& vfs, std::string_view map_name);
bool fastfile_exists(const Vfs& vfs, std::string_view zone_name);
std::optional<std::filesystem::path> find_fastfile(const Vfs& vfs, std::string_view zone_name);
std::optional<std::filesystem::path> language_zone_dir(const std::filesystem::path& install);

}  // namespace content
