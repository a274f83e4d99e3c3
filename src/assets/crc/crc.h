// CRC-32 as ZIP and zlib compute it (reflected polynomial 0xEDB88320), and the whole-file checksum with
// which a server lists the files it offers and a client tells whether its copy of one matches.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "assets/io/io_error.h"

namespace assets::crc {

struct FileChecksum {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const FileChecksum&) const = default;
};

// Continues a CRC-32: pass the previous result (0 to start). The value is already complemented, as
// ZIP stores it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

// Size and CRC-32 of a whole file, read in 64 KiB blocks; an empty file gives {0, 0}.
std::expected<FileChecksum, IoError> file_checksum(const std::filesystem::path& file);

}  // namespace assets::crc
