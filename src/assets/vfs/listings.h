// Lists of files over a search path and checksums of its archives. Every listing obeys the search
// path's language rule; names come back in the game-path form (lower case, '/' separators), sorted
// and without duplicates. The archive checksums and their combined value are what a server and a
// connecting client compare, so every byte fed and the order of the pairs matter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/vfs/search_path.h"

namespace assets::vfs {

// Game paths under the folder that end with the suffix (both compared as plain bytes, so pass the
// suffix in lower case).
std::vector<std::string> list_files(const Vfs& vfs, std::string_view folder, std::string_view suffix);
// Lower-cased names of top-level files and folders that end with the suffix.
std::vector<std::string> list_root_files(const Vfs& vfs, std::string_view suffix);
// True when the name holds no '/' or '\\' and, ASCII-lower-cased, ends with the suffix.
bool root_name_has_suffix(std::string_view name, std::string_view suffix);

// The languages of all localized mounts, plus 0 when any mount is ordinary; the chosen language does
// not filter here.
std::vector<Language> available_languages(const Vfs& vfs);

struct ArchiveChecksum {
  std::string name;  // relative to the base folder, lower case, '/' separators: "main/zq_00.zqd"
  std::uint32_t checksum = 0;
  auto operator<=>(const ArchiveChecksum&) const = default;
};

// One ordinary archive's pair: the CRC-32 of its entries' CRC-32 fields in directory order (0 for none).
ArchiveChecksum archive_checksum(const VfsMount& mount, const std::filesystem::path& base);
// Every ordinary archive (localized ones never count), sorted by name, then checksum.
std::vector<ArchiveChecksum> archive_checksums(const Vfs& vfs, const std::filesystem::path& base);
// One number for the list in the order given; never 0, and 1 for an empty list.
std::uint32_t combined_checksum(std::span<const ArchiveChecksum> pairs);

}  // namespace assets::vfs
