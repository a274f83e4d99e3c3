/*
 * Supplies bytes from memory or from a file through one interface, where an empty result marks the
 * end. Memory can lend its own bytes, while a file source falls back on the base class and fills
 * the caller's buffer.
 */
#include "assets/zone/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace assets::zone {
namespace {
constexpr std::size_t kFileBuffer = 64 * 1024;

// Fastfile messages carry the system's text without its number.
IoError system_error(int code) { return IoError::from_errno(code, std::strerror(code)); }
}  // namespace

// owned_ is declared before bytes_, so the span is taken from the vector after the move.
MemorySource::MemorySource(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_) {}

std::unique_ptr<MemorySource> MemorySource::borrow(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<MemorySource> source(new MemorySource());
  source->bytes_ = bytes;
  return source;
}

IoResult<std::span<const std::uint8_t>> ByteSource::lend(std::span<std::uint8_t> room) {
  auto count = read(room);
  if (!count) return std::unexpected(std::move(count.error()));
  return std::span<const std::uint8_t>(room.first(*count));
}

IoResult<std::size_t> MemorySource::read(std::span<std::uint8_t> out) {
  // position_ never passes the size, so the subtraction cannot wrap. With 10 bytes held and 8
  // consumed, a request for 4 gets 2, the next 0.
  const std::size_t count = std::min(out.size(), bytes_.size() - position_);
  if (count > 0) std::memcpy(out.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

// room only limits the length; nothing is written to it.
IoResult<std::span<const std::uint8_t>> MemorySource::lend(std::span<std::uint8_t> room) {
  const auto lent = bytes_.subspan(position_, std::min(room.size(), bytes_.size() - position_));
  position_ += lent.size();
  return lent;
}

IoResult<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& file) {
  std::FILE* handle = std::fopen(file.string().c_str(), "rb");
  if (handle == nullptr) return std::unexpected(system_error(errno));
  return std::unique_ptr<FileSource>(new FileSource(handle));
}

FileSource::FileSource(std::FILE* file) : file_(file), buffer_(new char[kFileBuffer]) {
  // setvbuf has to come before the first read.
  std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBuffer);
}

// fclose runs before buffer_ is freed, as the stream still uses it.
FileSource::~FileSource() { std::fclose(file_); }

IoResult<std::size_t> FileSource::read(std::span<std::uint8_t> out) {
  const std::size_t count = std::fread(out.data(), 1, out.size(), file_);
  // Bytes obtained before an error are still delivered.
  if (count == 0 && std::ferror(file_) != 0) return std::unexpected(system_error(errno));
  return count;
}

}  // namespace assets::zone
