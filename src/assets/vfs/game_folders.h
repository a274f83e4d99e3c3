// The install's fixed folder layout, walked directly without a search path: the fastfiles of the
// chosen language under zone/<language>, the language named in localization.txt, mods under
// mods/<name> (mod.ff, description.txt) and user maps under usermaps/<map>. Paths below the install
// root resolve component by component ignoring ASCII case, so an install copied from a case-blind
// file system works. Nothing here fails or logs: a missing or unreadable thing answers none, false or
// an empty list.
//
// fs_game is the active mod written as "mods/<folder>", or empty for none.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets::vfs {

// A language is its position in kLanguages.
using Language = int;

inline constexpr std::array<std::string_view, 15> kLanguages = {
    "english", "french",    "german",   "italian", "spanish", "british", "russian", "polish",
    "korean",  "taiwanese", "japanese", "chinese", "thai",    "leet",    "czech",
};

// The number of a language name, ASCII case ignored.
std::optional<Language> language_number(std::string_view name);

// A mod's folder name, what follows "mods/" in fs_game, as any path below the install or the download
// folder may use it: not empty, not starting with '.', and holding no '/', ':', '\\', "..", NUL or other
// control byte. Bytes above 127 pass, for UTF-8 names.
bool is_mod_folder_name(std::string_view folder);
// Empty, or "mods/" and a mod folder name.
bool is_valid_dir_name(std::string_view fs_game);
// Not empty and only '0'-'9', 'a'-'z' and '_'.
bool is_safe_name(std::string_view name);

// The folder's entry with that name, ASCII case ignored; the exact spelling is tried first. The name
// must be one plain file name: separators, ':', "." and ".." find nothing.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder, std::string_view name);
// base/relative resolved piece by piece with find_file_nocase; empty pieces are skipped and no pieces
// give the base. A relative text that is absolute or holds a "." or ".." piece or a ':' finds nothing,
// so a path from outside can never leave the base.
std::optional<std::filesystem::path> join_nocase(const std::filesystem::path& base, std::string_view relative);

bool mod_exists(const std::filesystem::path& root, std::string_view fs_game);
// The mod folder below the root in its on-disk spelling with '/' separators ("" for no mod).
std::optional<std::string> mod_relative_dir(const std::filesystem::path& root, std::string_view fs_game);
std::optional<std::filesystem::path> find_mod_fastfile(const std::filesystem::path& root, std::string_view fs_game);

// From the first line of root/localization.txt; 0 (english) when it is missing or names no language.
Language read_language(const std::filesystem::path& root);
std::optional<std::filesystem::path> language_zone_dir(const std::filesystem::path& root);

// usermaps/<map>, a trailing "_load" of the map name dropped; the name must be 0-9, a-z and '_'.
std::optional<std::filesystem::path> usermap_dir(const std::filesystem::path& root, std::string_view map);
// <map>.zqd in the user map's folder.
std::optional<std::filesystem::path> find_usermap_archive(const std::filesystem::path& root, std::string_view map);

// <name>.ff for a plain name, looked for in the mod, then zone/<language>, then usermaps/<name>.
std::optional<std::filesystem::path> find_fastfile(const std::filesystem::path& root, std::string_view fs_game,
                                                   std::string_view name);
bool has_fastfile(const std::filesystem::path& root, std::string_view fs_game, std::string_view name);

// Map names (lower case, sorted, no duplicates) of zone/<language> plus list_usermaps.
std::vector<std::string> list_maps(const std::filesystem::path& root, std::string_view fs_game);
// Map names of the mod's fastfiles and of the user-map folders holding <map>.ff.
std::vector<std::string> list_usermaps(const std::filesystem::path& root, std::string_view fs_game);

struct ModEntry {
  std::string name;         // the folder name as spelled on disk
  std::string description;  // first 48 bytes of description.txt, else the folder name
  bool operator==(const ModEntry&) const = default;
};

// The entry for one item of a mods folder listing: none unless it is a folder with an acceptable name.
std::optional<ModEntry> read_mod_description(const std::filesystem::path& item);
// Every entry the listing yields, in listing order.
std::vector<ModEntry> mod_info(std::span<const std::filesystem::path> listing);
// The install's mods, sorted by lower-cased folder name.
std::vector<ModEntry> list_mods(const std::filesystem::path& root);

}  // namespace assets::vfs
