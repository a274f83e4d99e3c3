// Builds a game install in a temporary folder: main/ with zq_* archives and loose files, language
// subfolders and localized archives, zone/<language> fastfiles, localization.txt, mods with mod.ff and
// description.txt, and user maps. Paths are written exactly as given, so a test can spell folders and
// files in mixed case to check case-blind lookups.
//
//   testkit::InstallTree install;
//   install.archive("main/zq_00.zqd", {{"maps/mp/x.gsc", "main() {}"}});
//   install.file("main/Maps/MP/Loose.GSC", "loose");
//   install.mod("MyMod", "the description");
//   install.usermap("mp_custom");
//   auto vfs = assets::vfs::open(install.root(), 0, "mods/MyMod", "mp_custom");
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace testkit {

// Name and contents of one archive entry.
using ArchiveFile = std::pair<std::string, std::string>;

class InstallTree {
 public:
  InstallTree() = default;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view rel) const { return dir_ / rel; }

  // A loose file at rel (folders created on the way).
  std::filesystem::path file(std::string_view rel, std::string_view contents = {}) const;
  std::filesystem::path file(std::string_view rel, std::span<const std::uint8_t> contents) const;
  std::filesystem::path folder(std::string_view rel) const;
  // An archive at rel holding stored entries, or built by a ZipWriter.
  std::filesystem::path archive(std::string_view rel, const std::vector<ArchiveFile>& files) const;
  std::filesystem::path archive(std::string_view rel, const ZipWriter& zip) const;

  // localization.txt with the given text (e.g. "french\r\n").
  std::filesystem::path localization(std::string_view text) const;
  // zone/<language>/<name>.ff
  std::filesystem::path zone_fastfile(std::string_view language, std::string_view name,
                                      std::string_view contents = "ff") const;
  // mods/<name>/ with mod.ff and, when given, description.txt.
  std::filesystem::path mod(std::string_view name, std::optional<std::string_view> description = std::nullopt) const;
  // usermaps/<map>/ with <map>.ff, and <map>.zqd holding the files when any are given.
  std::filesystem::path usermap(std::string_view map, const std::vector<ArchiveFile>& files = {}) const;

  // A file of `size` bytes that holds no data blocks (it reads as zeros), for size limits without the disk.
  std::filesystem::path sparse_file(std::string_view rel, std::uint64_t size) const;
  // Sets the file's modification time to `since_epoch` exactly.
  void set_modified(std::string_view rel, std::chrono::nanoseconds since_epoch) const;

  // The smallest install the search path opens: main/zq_00.zqd with the given files.
  void minimal(const std::vector<ArchiveFile>& files = {}) const;

 private:
  TempDir dir_;
};

}  // namespace testkit
