/*
 * Lists files, root files and languages across the mounts of a Vfs, and computes checksums over
 * its archives. The listings skip mounts of another language and gather lower-cased names in a
 * std::set, so a file present in several mounts appears once and results come out sorted. For
 * checksums, archive_checksum folds one archive's entries into a name and number,
 * archive_checksums collects and sorts these pairs, and combined_checksum reduces such a list to
 * one number.
 */
#include "assets/vfs/listings.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "assets/crc/crc.h"
#include "assets/vfs/detail/text.h"
#include "util/ascii.h"

namespace assets::vfs {
namespace fs = std::filesystem;
namespace {

// A mount without a language belongs to all of them.
bool admitted(const Vfs& vfs, const VfsMount& mount) { return !mount.language || *mount.language == vfs.language; }

struct Walk {
  std::string_view prefix;
  std::string_view suffix;
  std::set<std::string>& found;
  // Device and inode identify a folder whatever path or link led to it.
  std::vector<std::pair<dev_t, ino_t>> open_folders;  // the folders on the way down, against link loops
};

// Descends depth first, extending relative by one lower-cased component per level; suffix must
// therefore be lower case to match.
void walk_folder(Walk& walk, const fs::path& folder, const std::string& relative) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;
  const std::pair id{st.st_dev, st.st_ino};
  if (std::ranges::find(walk.open_folders, id) != walk.open_folders.end()) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Pushed only after the early returns, so each push is paired with the pop at the end.
  walk.open_folders.push_back(id);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string rel = relative + util::to_lower(file_name_text(it->path()));
    std::error_code type_ec;
    if (fs::is_directory(it->path(), type_ec)) {
      // With prefix "maps/mp/", the folder "maps/" lies above it and "maps/mp/x/" inside, while
      // "sound/" is not opened. The added slash keeps a folder "map" from passing as the start of
      // "maps/".
      const std::string sub = rel + '/';
      // Only folders that can hold matches: still above the folder asked for, or inside it.
      if (walk.prefix.starts_with(sub) || std::string_view(sub).starts_with(walk.prefix))
        walk_folder(walk, it->path(), sub);
    } else if (rel.starts_with(walk.prefix) && rel.ends_with(walk.suffix)) {
      walk.found.insert(rel);
    }
  }
  // Only folders still being walked block a visit, so one reached again through a sibling link is
  // listed under that name too.
  walk.open_folders.pop_back();
}

void put_le32(std::uint8_t* out, std::uint32_t v) {
  // Fixed byte order whatever the machine: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The path below the base, component by component; the whole path when it is not below it.
std::string relative_name(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  bool below = true;
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) {
      below = false;
      break;
    }
    // Advances only past a matched component, so path "/g/main/X.zqd" with base "/g/" leaves
    // "main/x.zqd".
    ++p;
  }
  std::string name;
  if (below) {
    for (; p != path.end(); ++p) {
      if (p->empty()) continue;
      if (!name.empty()) name += '/';
      name += p->native();
    }
  } else {
    name = path.native();
  }
  name = lossy_utf8(name);
  for (char& c : name) c = c == '\\' ? '/' : util::to_lower(c);
  return name;
}

}  // namespace

std::vector<std::string> list_files(const Vfs& vfs, std::string_view folder, std::string_view suffix) {
  const std::string prefix = fold_game_path(folder);
  std::set<std::string> found;
  for (const VfsMount& mount : vfs.mounts) {
    if (!admitted(vfs, mount)) continue;
    if (mount.archive) {
      for (const ZqdEntry& entry : mount.archive->entries) {
        std::string name = fold_game_path(entry.name);
        if (name.starts_with(prefix) && name.ends_with(suffix)) found.insert(std::move(name));
      }
    } else {
      Walk walk{prefix, suffix, found, {}};
      walk_folder(walk, mount.path, "");
    }
  }
  return {found.begin(), found.end()};
}

bool root_name_has_suffix(std::string_view name, std::string_view suffix) {
  // The length test keeps the subtraction below from wrapping around. Only the name is
  // lower-cased, so the suffix must already be.
  if (name.find_first_of("/\\") != std::string_view::npos || name.size() < suffix.size()) return false;
  return util::to_lower(name.substr(name.size() - suffix.size())) == suffix;
}

std::vector<std::string> list_root_files(const Vfs& vfs, std::string_view suffix) {
  std::set<std::string> found;
  const auto consider = [&](std::string_view name) {
    if (root_name_has_suffix(name, suffix)) found.insert(util::to_lower(name));
  };
  for (const VfsMount& mount : vfs.mounts) {
    if (!admitted(vfs, mount)) continue;
    if (mount.archive) {
      // Archives store full paths, so consider drops entries in subfolders by their separators.
      for (const ZqdEntry& entry : mount.archive->entries) consider(entry.name);
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(mount.path, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      consider(file_name_text(it->path()));
    }
  }
  return {found.begin(), found.end()};
}

std::vector<Language> available_languages(const Vfs& vfs) {
  std::set<Language> found;
  // A mount without a language counts as 0, english.
  for (const VfsMount& mount : vfs.mounts) found.insert(mount.language.value_or(0));
  return {found.begin(), found.end()};
}

ArchiveChecksum archive_checksum(const VfsMount& mount, const fs::path& base) {
  ArchiveChecksum pair{relative_name(mount.path, base), 0};
  if (!mount.archive || mount.archive->entries.empty()) return pair;
  std::uint32_t crc = 0;
  for (const ZqdEntry& entry : mount.archive->entries) {
    std::uint8_t bytes[4];
    put_le32(bytes, entry.crc32);
    // Each round continues from the previous value, so the order of entries in the archive affects
    // the result.
    crc = crc::crc32(bytes, crc);
  }
  pair.checksum = crc;
  return pair;
}

std::vector<ArchiveChecksum> archive_checksums(const Vfs& vfs, const fs::path& base) {
  std::vector<ArchiveChecksum> pairs;
  for (const VfsMount& mount : vfs.mounts) {
    if (mount.archive && !mount.language) pairs.push_back(archive_checksum(mount, base));
  }
  // Sorted so that the order of mounting does not change the list, nor a checksum combined from
  // it.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::uint32_t combined_checksum(std::span<const ArchiveChecksum> pairs) {
  if (pairs.empty()) return 1;
  std::uint32_t crc = 0;
  for (const ArchiveChecksum& pair : pairs) {
    crc = crc::crc32(std::span(reinterpret_cast<const std::uint8_t*>(pair.name.data()), pair.name.size()), crc);
    // tail[0] stays zero and ends the name: "a" with 0x01020304 feeds 61 00 04 03 02 01, which
    // keeps name and number apart.
    std::uint8_t tail[5] = {0};
    put_le32(tail + 1, pair.checksum);
    crc = crc::crc32(tail, crc);
  }
  // A register left at all ones would complement to 0, which callers take for "no checksum".
  return crc == 0 ? 1 : crc;
}

}  // namespace assets::vfs
