/*
 * Builds console text from a const Vfs and keeps no state between calls. The two listing commands
 * take names from list_files and narrow them here, while the search-path and archive reports walk
 * vfs.mounts in stored order. Typed folders, filters and extensions are lowercased before they
 * meet the listing, and missing arguments give usage lines instead of an error.
 */
#include "client/shell/fs_commands.h"

#include <algorithm>
#include <string_view>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/listings.h"
#include "client/shell/fdir.h"
#include "util/ascii.h"

namespace shell {
namespace {

constexpr std::string_view kRule = "---------------";

// An index outside the table reads as english. The sign is tested before the converted value is
// trusted, since -1 would turn into a huge size_t.
std::string_view language_name(assets::vfs::Language language) {
  const auto index = static_cast<std::size_t>(language);
  return language >= 0 && index < assets::vfs::kLanguages.size() ? assets::vfs::kLanguages[index] : "english";
}

std::string with_slashes(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace

std::vector<std::string> dir_lines(const assets::vfs::Vfs& vfs, std::span<const std::string> args) {
  if (args.empty() || args.size() > 2) return {"usage: dir <directory> [extension]"};
  const std::string_view extension = args.size() == 2 ? std::string_view(args[1]) : std::string_view();
  // The heading echoes the arguments as typed, so without an extension it ends in a space.
  std::vector<std::string> lines{"Directory of " + args[0] + " " + std::string(extension), std::string(kRule)};
  std::string prefix = with_slashes(args[0]) + "/";
  // Leading slashes go because listed paths have none: "//maps/mp" becomes "maps/mp/". For "/"
  // nothing but slashes is found, npos erases the whole string, and the empty prefix lists the
  // root.
  prefix.erase(0, prefix.find_first_not_of('/'));
  prefix = util::to_lower(prefix);
  for (const std::string& path : assets::vfs::list_files(vfs, prefix, util::to_lower(extension))) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    // Files in deeper folders are dropped: under "maps/mp/", "maps/mp/sub/deep.bsp" leaves
    // "sub/deep.bsp", which still holds a slash.
    if (rest.find('/') == std::string_view::npos) lines.emplace_back(rest);
  }
  return lines;
}

std::vector<std::string> fdir_lines(const assets::vfs::Vfs& vfs, std::span<const std::string> args) {
  if (args.empty()) return {"usage: fdir <filter>", "example: fdir *mp_*.bsp"};
  const std::string filter = util::to_lower(with_slashes(args[0]));
  // Empty prefix and extension ask for the whole listing; fdir_names then applies the filter.
  std::vector<std::string> matches = fdir_names(assets::vfs::list_files(vfs, "", ""), filter);
  std::vector<std::string> lines{std::string(kRule)};
  const std::size_t count = matches.size();
  lines.insert(lines.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
  lines.push_back(std::to_string(count) + " files listed");
  return lines;
}

std::vector<std::string> path_lines(const assets::vfs::Vfs& vfs, bool current_language_only) {
  std::vector<std::string> lines{"Current language: " + std::string(language_name(vfs.language)),
                                 "Current search path:"};
  for (const assets::vfs::VfsMount& mount : vfs.mounts) {
    // A mount without a language passes in both modes.
    if (current_language_only && mount.language && *mount.language != vfs.language) continue;
    if (mount.is_archive()) {
      lines.push_back(mount.path.string() + " (" + std::to_string(mount.archive->entries.size()) + " files)");
      if (mount.language) {
        lines.push_back("    localized assets zqd file for " + std::string(language_name(*mount.language)));
      }
    } else {
      lines.push_back(mount.path.string());
      if (mount.language) {
        lines.push_back("    localized assets game folder for " + std::string(language_name(*mount.language)));
      }
    }
  }
  lines.emplace_back();
  lines.emplace_back("File Handles:");
  return lines;
}

std::string opened_archives_line(const assets::vfs::Vfs* vfs) {
  std::string line = "Opened ZQD Names: ";
  if (vfs == nullptr) return line;
  bool first = true;
  for (const assets::vfs::VfsMount& mount : vfs->mounts) {
    if (!mount.is_archive() || mount.language) continue;
    // A flag rather than the loop position decides the separator, because skipped mounts may come
    // first.
    if (!first) line += ' ';
    line += mount.path.filename().string();
    first = false;
  }
  return line;
}

}  // namespace shell
