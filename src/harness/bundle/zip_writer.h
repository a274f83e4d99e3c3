// A streaming zip writer for the bundle: raw deflate at level 6, every entry dated 1980-01-01 00:00, made
// by Unix with mode 0100644, no extra fields and no data descriptors (each local header is patched once its
// entry is written). Sizes or offsets that would need zip64 are refused. The file is created exclusively.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "util/error.h"

namespace harness::bundle {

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
  util::Result<void> flush();
  util::Result<void> deflate_step(int flush_mode);
  util::Result<void> fail_io(std::string_view what) const;

  int fd_ = -1;
  std::filesystem::path path_;
  z_stream stream_{};
  bool stream_ready_ = false;
  std::vector<std::uint8_t> out_;      // bytes not yet written
  std::vector<std::uint8_t> deflated_;  // zlib's output buffer
  std::uint64_t written_ = 0;          // bytes handed to the file or to out_
  std::vector<Entry> entries_;
};

}  // namespace harness::bundle
