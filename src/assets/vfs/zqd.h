// Zqd archives: the game's ZIP files (single disk, no zip64, entries stored or raw-deflated). Opening
// reads only the end record and the central directory; entries are read on demand with positional
// reads, so an open archive holds one open file and its directory, never its contents. Lookups ignore
// ASCII case and accept either separator.
//
//   auto archive = zqd::open_path(install / "main" / "zq_00.zqd");
//   if (const ZqdEntry* entry = zqd::find_entry(*archive, "Maps\\MP\\x.gsc"))
//     auto bytes = zqd::read_entry(*archive, *entry);
//
// Failures are IoError values; broken archives give the invalid-data kind with a fixed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/io/io_error.h"
#include "util/string_hash.h"

namespace assets::vfs {

// The random-access bytes under an archive. Every read names its own offset, so one source may serve
// several threads at once.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t length() const = 0;
  bool is_empty() const { return length() == 0; }
  // Fills the whole buffer from the offset on; a source that ends first gives UnexpectedEof.
  virtual std::expected<void, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
};

struct ZqdEntry {
  std::string name;         // as stored, invalid UTF-8 replaced by U+FFFD; not normalised
  std::uint32_t crc32 = 0;  // from the directory; kept for checksums, never checked against the data
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate; anything else cannot be read
};

struct ZqdArchive {
  std::vector<ZqdEntry> entries;  // directory order; entries whose names collide are all kept
  // Normalised name to position in `entries`; of colliding names the one later in the directory wins.
  util::StringMap<std::size_t> index;
  std::unique_ptr<ArchiveSource> source;
};

// Game-path form: '\\' becomes '/', ASCII A-Z become a-z, every other byte stays. Nothing else changes.
std::string fold_game_path(std::string_view path);

namespace zqd {

// Takes the source; on failure it is dropped (its file closed) before the error returns.
std::expected<ZqdArchive, IoError> open(std::unique_ptr<ArchiveSource> source);
std::expected<ZqdArchive, IoError> open_path(const std::filesystem::path& file);

// A pointer into `archive.entries`, or null.
const ZqdEntry* find_entry(const ZqdArchive& archive, std::string_view name);
// For callers that normalised the name already and probe many archives with it.
const ZqdEntry* find_normalised(const ZqdArchive& archive, std::string_view normalised_name);

// Exactly `uncompressed_size` bytes. A failure leaves the archive usable for other entries.
std::expected<std::vector<std::uint8_t>, IoError> read_entry(const ZqdArchive& archive, const ZqdEntry& entry);

// An entry read a piece at a time, for readers of archives from outside: neither its compressed nor its
// inflated bytes are held whole, and it never gives more than its declared size, so a caller that checks
// `uncompressed_size` against its own limit first holds no more than it asked for however the data lies.
// The reader borrows the archive, which must outlive it.
//
//   auto reader = zqd::EntryReader::open(archive, entry);
//   while (auto n = reader->read(buffer); n && *n > 0) use(std::span(buffer).first(*n));
class EntryReader {
 public:
  static std::expected<EntryReader, IoError> open(const ZqdArchive& archive, const ZqdEntry& entry);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Up to `out.size()` (at least one) further bytes; 0 once all `uncompressed_size` bytes were given and
  // the data ends there. Data that ends early, or goes on past the declared size, fails.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);
  // After a failed read: the data went on past the declared size (the header lies small).
  bool overran() const { return overran_; }
  std::uint64_t given() const { return given_; }

 private:
  struct Inflate;
  EntryReader() = default;
  std::expected<std::size_t, IoError> pump(std::span<std::uint8_t> out);
  std::expected<void, IoError> refill();

  const ArchiveSource* source_ = nullptr;
  std::uint16_t method_ = 0;
  std::uint64_t declared_ = 0;
  std::uint64_t given_ = 0;
  std::uint64_t in_at_ = 0;    // the next compressed byte in the file
  std::uint64_t in_left_ = 0;  // compressed bytes not yet read
  std::vector<std::uint8_t> in_;
  std::unique_ptr<Inflate> inflate_;  // deflate entries only
  bool finished_ = false;
  bool overran_ = false;
};

}  // namespace zqd
}  // namespace assets::vfs
