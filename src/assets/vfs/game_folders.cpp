/*
 * Resolves mods, language zones and user maps below an install root by looking at the disk on each
 * call; no state is kept between calls. Lookups check the caller's text first, then join_nocase
 * cuts it into pieces and find_file_nocase matches one piece per folder. Listings go the other
 * way: they read a folder's entries, filter them by name, lower-case the map names, then sort.
 * File-system queries take an error_code, so a failure ends as "not found" instead of an
 * exception.
 */
#include "assets/vfs/game_folders.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "assets/vfs/detail/text.h"
#include "platform/whole_file.h"
#include "util/ascii.h"

namespace assets::vfs {
namespace fs = std::filesystem;
namespace {

// Only the first line names the language; a file this large is not a language file.
constexpr std::size_t kMaxLocalizationFile = 1 << 20;

// A failed query leaves the answer false, so callers cannot tell a missing path from an unreadable
// one. Links are followed: a link to a folder counts as a folder.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The folder's entries in listing order; a folder that cannot be listed gives none, an entry that
// cannot be read is skipped.
std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> items;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return items;
  // Stepping with increment(ec) instead of ++ keeps a read error from throwing; the entries
  // gathered before it are still returned.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    items.push_back(it->path());
  }
  return items;
}

bool is_map_name_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; }

// A plain name of one folder entry: nothing a path could be built from.
bool is_plain_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && piece.find_first_of("/\\:") == std::string_view::npos;
}

// Map fastfile rule shared by the listings: "mp_*.ff", not a load zone; gives the lower-cased stem.
std::optional<std::string> map_fastfile_name(const fs::path& item) {
  // "MP_One.FF" splits at its last dot into "MP_One" and "FF" and yields "mp_one";
  // "mp_one_load.ff" yields none.
  const std::string file_name = item.filename().native();
  const auto dot = file_name.rfind('.');
  // A dot at position 0 would leave an empty stem, so ".ff" is no map.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  if (!util::iequals(std::string_view(file_name).substr(dot + 1), "ff")) return std::nullopt;
  const std::string_view stem = std::string_view(file_name).substr(0, dot);
  if (!is_valid_utf8(stem)) return std::nullopt;
  std::string name = util::to_lower(stem);
  if (name.size() < 3 || !name.starts_with("mp_") || name.ends_with("_load")) return std::nullopt;
  return name;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::optional<fs::path> mod_folder(const fs::path& root, std::string_view fs_game) {
  // join_nocase resolves an empty text to the root itself, so without the empty test find_fastfile
  // would search the root as if it were a mod.
  if (fs_game.empty() || !is_valid_dir_name(fs_game)) return std::nullopt;
  auto folder = join_nocase(root, fs_game);
  if (!folder || !is_folder(*folder)) return std::nullopt;
  return folder;
}

bool is_plain_fastfile_name(std::string_view name) {
  // Stricter than find_file_nocase: ".." is refused anywhere in the name, so "a..b" finds nothing
  // even where a..b.ff exists.
  return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace

std::optional<Language> language_number(std::string_view name) {
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (util::iequals(name, kLanguages[i])) return static_cast<Language>(i);
  }
  return std::nullopt;
}

bool is_mod_folder_name(std::string_view folder) {
  // A NUL would end the path early where the system reads it; no other control byte names a real mod.
  const auto is_control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  // The lambda compares as unsigned char because plain char may be signed: a UTF-8 byte such as
  // 0xC3 would then be negative, fall below 0x20 and make accented names unacceptable.
  return !folder.empty() && folder.front() != '.' && folder.find_first_of("/:\\") == std::string_view::npos &&
         folder.find("..") == std::string_view::npos && std::ranges::none_of(folder, is_control);
}

bool is_valid_dir_name(std::string_view fs_game) {
  if (fs_game.empty()) return true;
  // The prefix must match exactly, case included. substr(5) drops it: "mods/a/b" leaves "a/b",
  // refused for its slash, and "mods/" leaves an empty name, refused too.
  return fs_game.starts_with("mods/") && is_mod_folder_name(fs_game.substr(5));
}

// all_of is true for an empty range, hence the separate empty test. Capitals fail, so a name from
// disk must be lower-cased first, as list_usermaps does.
bool is_safe_name(std::string_view name) { return !name.empty() && std::ranges::all_of(name, is_map_name_char); }

std::optional<fs::path> find_file_nocase(const fs::path& folder, std::string_view name) {
  if (!is_plain_piece(name)) return std::nullopt;
  fs::path exact = folder / name;
  // Trying the direct path first saves a listing and settles which entry wins when two names
  // differ only by case. Without an exact match the first hit in listing order wins, and that
  // order is unspecified.
  if (path_exists(exact)) return exact;
  for (const fs::path& item : list_folder(folder)) {
    if (util::iequals(item.filename().native(), name)) return item;
  }
  return std::nullopt;
}

std::optional<fs::path> join_nocase(const fs::path& base, std::string_view relative) {
  // Empty pieces are skipped below, so without this test "/main" would resolve as "main" under the
  // base.
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return std::nullopt;
  fs::path current = base;
  std::size_t at = 0;
  // The bound includes size() itself, where substr is still legal and gives an empty piece. For
  // "a//b" the rounds see "a", "" and "b" with next at 1, 2 and 4; then at is 5 and the loop ends.
  while (at <= relative.size()) {
    const std::size_t next = std::min(relative.find_first_of("/\\", at), relative.size());
    const std::string_view piece = relative.substr(at, next - at);
    at = next + 1;
    if (piece.empty()) continue;
    auto found = find_file_nocase(current, piece);
    if (!found) return std::nullopt;
    current = std::move(*found);
  }
  return current;
}

bool mod_exists(const fs::path& root, std::string_view fs_game) {
  if (!is_valid_dir_name(fs_game)) return false;
  const auto folder = join_nocase(root, fs_game);
  // An empty fs_game joins no pieces, so this then asks whether the root itself is a folder.
  return folder && is_folder(*folder);
}

std::optional<std::string> mod_relative_dir(const fs::path& root, std::string_view fs_game) {
  if (!is_valid_dir_name(fs_game)) return std::nullopt;
  const auto folder = join_nocase(root, fs_game);
  if (!folder || !is_folder(*folder)) return std::nullopt;
  // The path was built from the root piece by piece, so the root's components lead it.
  auto r = root.begin();
  auto f = folder->begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (f == folder->end() || *f != *r) return std::nullopt;
  }
  std::string relative;
  for (; f != folder->end(); ++f) {
    if (f->empty()) continue;
    if (!relative.empty()) relative += '/';
    relative += f->native();
  }
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::optional<fs::path> find_mod_fastfile(const fs::path& root, std::string_view fs_game) {
  if (fs_game.empty() || !is_valid_dir_name(fs_game)) return std::nullopt;
  const auto folder = join_nocase(root, fs_game);
  if (!folder) return std::nullopt;
  // No is_folder test is needed: if the name belongs to a plain file, nothing can be found inside
  // it.
  return find_file_nocase(*folder, "mod.ff");
}

Language read_language(const fs::path& root) {
  const auto bytes = platform::read_whole_file(root / "localization.txt", kMaxLocalizationFile);
  if (!bytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The whole file must be UTF-8, not just its first line: one bad byte further down also gives 0.
  if (!is_valid_utf8(text)) return 0;
  // Without a newline find gives npos and substr takes the whole text, so a single unterminated
  // line works.
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return language_number(util::to_lower(trim_unicode(line))).value_or(0);
}

std::optional<fs::path> language_zone_dir(const fs::path& root) {
  // The language is read again on each call, so a changed localization.txt takes effect with the
  // next lookup.
  return join_nocase(root, "zone/" + std::string(kLanguages[static_cast<std::size_t>(read_language(root))]));
}

std::optional<fs::path> usermap_dir(const fs::path& root, std::string_view map) {
  // "mp_x_load" loses five characters and resolves to usermaps/mp_x, the folder of the map it
  // belongs to. A bare "_load" becomes empty and is_safe_name refuses it.
  if (map.size() > 4 && map.ends_with("_load")) map.remove_suffix(5);
  if (!is_safe_name(map)) return std::nullopt;
  return join_nocase(root, "usermaps/" + std::string(map));
}

std::optional<fs::path> find_usermap_archive(const fs::path& root, std::string_view map) {
  const auto folder = usermap_dir(root, map);
  if (!folder) return std::nullopt;
  return find_file_nocase(*folder, std::string(map) + ".zqd");
}

std::optional<fs::path> find_fastfile(const fs::path& root, std::string_view fs_game, std::string_view name) {
  if (!is_plain_fastfile_name(name)) return std::nullopt;
  const std::string file_name = std::string(name) + ".ff";
  // The first hit wins, so a mod's file hides one of the same name in the zone. A missing or
  // unacceptable mod only skips this step.
  if (const auto mod = mod_folder(root, fs_game)) {
    if (auto found = find_file_nocase(*mod, file_name)) return found;
  }
  if (const auto zone = language_zone_dir(root)) {
    if (auto found = find_file_nocase(*zone, file_name)) return found;
  }
  // usermap_dir drops "_load" for the folder while file_name keeps it: "mp_own_load" is looked for
  // as usermaps/mp_own/mp_own_load.ff.
  if (const auto usermap = usermap_dir(root, name)) {
    if (auto found = find_file_nocase(*usermap, file_name)) return found;
  }
  return std::nullopt;
}

bool has_fastfile(const fs::path& root, std::string_view fs_game, std::string_view name) {
  return find_fastfile(root, fs_game, name).has_value();
}

std::vector<std::string> list_usermaps(const fs::path& root, std::string_view fs_game) {
  std::vector<std::string> names;
  if (const auto mod = mod_folder(root, fs_game)) {
    for (const fs::path& item : list_folder(*mod)) {
      if (auto name = map_fastfile_name(item)) names.push_back(std::move(*name));
    }
  }
  if (const auto usermaps = find_file_nocase(root, "usermaps")) {
    for (const fs::path& item : list_folder(*usermaps)) {
      // Lower-cased before is_safe_name, which takes no capitals; the lookup below still uses the
      // path as listed, so Mp_Cased/MP_CASED.ff yields "mp_cased".
      const std::string name = util::to_lower(item.filename().native());
      if (!is_safe_name(name)) continue;
      const auto fastfile = find_file_nocase(item, name + ".ff");
      // find_file_nocase also matches folders, so a folder named like the fastfile has to be ruled
      // out here.
      if (fastfile && is_regular(*fastfile)) names.push_back(name);
    }
  }
  sort_unique(names);
  return names;
}

std::vector<std::string> list_maps(const fs::path& root, std::string_view fs_game) {
  std::vector<std::string> names = list_usermaps(root, fs_game);
  if (const auto zone = language_zone_dir(root)) {
    for (const fs::path& item : list_folder(*zone)) {
      if (auto name = map_fastfile_name(item)) names.push_back(std::move(*name));
    }
  }
  // The zone's names were appended behind an already sorted list and may repeat a mod's, so the
  // whole list is sorted again.
  sort_unique(names);
  return names;
}

std::optional<ModEntry> read_mod_description(const fs::path& item) {
  if (!is_folder(item)) return std::nullopt;
  const std::string name = file_name_text(item);
  if (!is_valid_dir_name("mods/" + name)) return std::nullopt;
  ModEntry entry{name, {}};
  if (const auto file = find_file_nocase(item, "description.txt")) {
    // Only the first 48 bytes count, so only they are read.
    std::ifstream in(*file, std::ios::binary);
    char head[48];
    in.read(head, sizeof head);
    // A file shorter than 48 bytes sets eofbit and failbit, which bad() ignores; gcount tells how
    // much of head was filled. A failed open reads nothing, and the folder name is used below.
    if (!in.bad()) {
      std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
      bytes = bytes.substr(0, bytes.find('\0'));
      // The 48-byte cut can split a multi-byte character, so the text is converted leniently
      // instead of being refused.
      entry.description = lossy_utf8(bytes);
    }
  }
  if (entry.description.empty()) entry.description = name;
  return entry;
}

std::vector<ModEntry> mod_info(std::span<const fs::path> listing) {
  std::vector<ModEntry> mods;
  for (const fs::path& item : listing) {
    if (auto entry = read_mod_description(item)) mods.push_back(std::move(*entry));
  }
  return mods;
}

std::vector<ModEntry> list_mods(const fs::path& root) {
  const auto folder = find_file_nocase(root, "mods");
  if (!folder) return {};
  std::vector<ModEntry> mods = mod_info(list_folder(*folder));
  // Stable, so folders whose names differ only by case keep their listing order.
  std::stable_sort(mods.begin(), mods.end(), [](const ModEntry& a, const ModEntry& b) {
    return util::to_lower(a.name) < util::to_lower(b.name);
  });
  return mods;
}

}  // namespace assets::vfs
