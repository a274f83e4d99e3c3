// Byte sources: what the load driver reads a fastfile from, and what the zone stream reads the inflated
// body from. One operation: fill a buffer, giving the count read (0 at the end of the data) or an i/o
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "assets/io/io_error.h"

namespace assets::zone {

template <class T>
using IoResult = std::expected<T, IoError>;

// What inflates a fastfile's body: ISA-L, or zlib, the reference it is compared with.
enum class Inflater : std::uint8_t { Isal, Zlib };

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes into out; 0 means the data has ended.
  virtual IoResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
  // The next bytes, up to room.size(): where the source holds them already, else read into room. They stay
  // valid until the next call; none means the data has ended.
  virtual IoResult<std::span<const std::uint8_t>> lend(std::span<std::uint8_t> room);
};

// Bytes held in memory: owned, or borrowed from a caller that keeps them alive longer than the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes);
  static std::unique_ptr<MemorySource> borrow(std::span<const std::uint8_t> bytes);
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
  // The held bytes themselves: an inflater reads its input where it lies.
  IoResult<std::span<const std::uint8_t>> lend(std::span<std::uint8_t> room) override;

 private:
  MemorySource() = default;
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// An opened file read through a 64 KiB buffer, the way every consumer hands a fastfile to the loader.
class FileSource final : public ByteSource {
 public:
  static IoResult<std::unique_ptr<FileSource>> open(const std::filesystem::path& file);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  explicit FileSource(std::FILE* file);
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace assets::zone
