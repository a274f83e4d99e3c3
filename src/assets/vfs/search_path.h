// The search path: one ordered view over an install's folders and zqd archives. It mounts players,
// main_shared, main, usermaps/<map> and the mod folder, each with its archives and its language
// subfolders. Lookups ignore ASCII case and either separator; the last-mounted folder wins, a folder's
// archives win over its loose files, an archive sorting later wins over one sorting earlier, and
// ordinary content wins over the localized content of the chosen language. Content of other languages
// is invisible. A Vfs is built once and read-only afterwards (safe to share between threads); a change
// of mod, map or language builds a new one. Nothing here writes files.
//
//   auto vfs = vfs::open(root, vfs::read_language(root), "mods/mymod", "mp_ruins");
//   auto bytes = vfs::read_file(*vfs, "maps/mp/mp_ruins.gsc");  // bytes, none, or an IoError
//
// Beside it: the archives themselves (zqd.h), the install's fixed folder layout (game_folders.h), and file
// listings with the archive checksums a server and a client compare (listings.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/io/io_error.h"
#include "assets/vfs/game_folders.h"
#include "assets/vfs/zqd.h"

namespace assets::vfs {

struct VfsMount {
  std::optional<Language> language;     // set for content of one language only
  std::filesystem::path path;           // the loose folder, or the archive file
  std::unique_ptr<ZqdArchive> archive;  // set for an archive mount
  bool is_archive() const { return archive != nullptr; }
};

struct FolderListings;  // listings of loose folders already read, for case-blind lookups

struct Vfs {
  std::vector<VfsMount> mounts;  // search order: the first mount holding a path wins
  Language language = 0;         // mounts of any other language are skipped
  std::unique_ptr<FolderListings> listings;

  Vfs();
  ~Vfs();
  Vfs(Vfs&&) noexcept;
  Vfs& operator=(Vfs&&) noexcept;
};

// Where a game path was found. The references stay valid while the Vfs lives.
struct ZqdEntryRef {
  const ZqdArchive* archive = nullptr;
  const ZqdEntry* entry = nullptr;
};
struct LooseFile {
  std::filesystem::path path;  // as resolved on disk
};
struct VfsLocation {
  std::size_t mount = 0;  // position in Vfs::mounts
  std::variant<ZqdEntryRef, LooseFile> place;
  bool is_archive() const { return std::holds_alternative<ZqdEntryRef>(place); }
};

// Fails for an unacceptable fs_game (InvalidInput), a missing mod folder or a main without archives
// (NotFound), and with the error of any folder or archive that cannot be read. A main without archives and
// an archive that cannot be opened are logged here too.
std::expected<Vfs, IoError> open(const std::filesystem::path& root, Language language, std::string_view fs_game,
                                 std::string_view map);
std::expected<Vfs, IoError> open_base(const std::filesystem::path& root, Language language);

// None for paths that are absolute, hold ':' or a ".." component, or that no mount has.
std::optional<VfsLocation> find(const Vfs& vfs, std::string_view game_path);
std::optional<VfsLocation> locate(const Vfs& vfs, std::string_view game_path);

// The file's bytes, none when it is not in the search path, or the read error. A read error is logged here,
// with the entry or file that failed, and returned: the caller decides what to do without logging it again.
std::expected<std::optional<std::vector<std::uint8_t>>, IoError> read_file(const Vfs& vfs, std::string_view game_path);
std::expected<std::vector<std::uint8_t>, IoError> read_location(const VfsLocation& location);

}  // namespace assets::vfs
