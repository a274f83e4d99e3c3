// A streaming zip writer for the bundle: raw deflate at level 6, every entry dated 1980-01-01 00:00, made
// by Unix with mode 0100644, no extra fields and no data descriptors (each local header is patched once its
// entry is written). Sizes or offsets that would need zip64 are refused. The file is created exclusively.
// An entry's deflated bytes may come from elsewhere (another thread's `Deflater`): `add_deflated`, then
// `end` with the CRC and size of what was deflated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "util/error.h"

namespace harness::bundle {

inline constexpr std::size_t kDeflatedChunk = 256 * 1024;

// One raw deflate stream at the bundle's level, restarted for each entry, with the CRC and size of what it
// was fed. What zlib gives back reaches `sink` at most kDeflatedChunk bytes at a time.
class Deflater {
 public:
  using Sink = std::function<util::Result<void>(std::span<const std::uint8_t>)>;
  Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater();

  util::Result<void> start();
  util::Result<void> add(std::span<const std::uint8_t> bytes, const Sink& sink);
  util::Result<void> finish(const Sink& sink);
  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }

 private:
  util::Result<void> step(int flush_mode, const Sink& sink);

  z_stream stream_{};
  bool is_ready_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> deflated_;  // zlib's output buffer
};

class ZipWriter {
 public:
  ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Creates the file; one writer writes one file.
  util::Result<void> open(const std::filesystem::path& path);

  util::Result<void> begin(std::string_view name);
  util::Result<void> add(std::span<const std::uint8_t> bytes);
  // Ends the entry and returns its compressed size.
  util::Result<std::uint64_t> end();
  // Bytes deflated elsewhere, as they come.
  util::Result<void> add_deflated(std::span<const std::uint8_t> bytes);
  // Ends an entry filled by add_deflated: `crc` and `size` are those of the bytes before deflating.
  util::Result<std::uint64_t> end(std::uint32_t crc, std::uint64_t size);
  // The central directory and the end record; the file is closed afterwards and its size returned.
  util::Result<std::uint64_t> finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  util::Result<void> put(std::span<const std::uint8_t> bytes);
  util::Result<void> write_out(std::span<const std::uint8_t> bytes);
  util::Result<void> flush();
  util::Result<void> fail_io(std::string_view what) const;

  int fd_ = -1;
  std::filesystem::path path_;
  Deflater deflater_;
  Deflater::Sink to_entry_;
  std::vector<std::uint8_t> out_;      // bytes not yet written
  std::uint64_t written_ = 0;          // bytes handed to the file or to out_
  std::vector<Entry> entries_;
};

}  // namespace harness::bundle
