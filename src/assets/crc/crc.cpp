/*
 * Folds bytes into a running CRC-32 through zlib, and sums a file by passing each block's result
 * into the next call. A failed open or read returns an error, not a partial sum.
 */
#include "assets/crc/crc.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/descriptor.h"

namespace assets::crc {
namespace {

constexpr std::size_t kBlockSize = 65536;

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  // An empty span skips the loop and returns `previous` unchanged; zlib itself would answer 0 for
  // a null buffer.
  uLong crc = previous;
  // zlib takes 32-bit lengths; feed larger spans in pieces.
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = ::crc32(crc, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<std::uint32_t>(crc);
}

std::expected<FileChecksum, IoError> file_checksum(const std::filesystem::path& file) {
  const platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  std::vector<std::uint8_t> block(kBlockSize, 0);
  FileChecksum sum;
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (got == 0) break;
    // A read may fill only part of the block, and the bytes after `got` are stale.
    sum.crc = crc32(std::span(block.data(), static_cast<std::size_t>(got)), sum.crc);
    sum.size += static_cast<std::uint64_t>(got);
  }
  return sum;
}

}  // namespace assets::crc
