/*
 * Writes a zip archive to a newly created file, with deflated entries and no zip64 support. Entry
 * bytes go through Deflater, which hands compressed output to a sink that adds it to the current
 * entry and to a buffer in front of the file. The calls run open, then begin, add and end for each
 * entry, then finish, which writes the central directory from the entries recorded on the way.
 * Local headers go out with blank sizes and are filled in once the entry's data is known, so the
 * file must be seekable. Times and modes are constants, so neither the clock nor source file
 * metadata reaches the archive.
 */
#include "harness/bundle/zip_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/check.h"

namespace harness::bundle {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20;
// The high byte 3 marks the attributes as Unix ones, which is what makes readers take the mode
// from kUnixFileMode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDosTime = 0;                        // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// The mode of a regular file, rw-r--r--, sits in the upper 16 bits of the external attributes.
constexpr std::uint32_t kUnixFileMode = 0100644u << 16;
constexpr int kLevel = 6;
constexpr std::size_t kBufferBytes = kDeflatedChunk;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();

// Low byte first, as zip requires whatever the host's byte order: 0x0314 becomes 14 03.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Deflater::Deflater() : deflated_(kDeflatedChunk) {}

Deflater::~Deflater() {
  if (is_ready_) deflateEnd(&stream_);
}

// Called once per entry. The first call allocates zlib's state; later ones reset it and keep the
// memory.
util::Result<void> Deflater::start() {
  crc_ = 0;
  size_ = 0;
  if (is_ready_) return deflateReset(&stream_) == Z_OK ? util::Result<void>{} : util::fail("zlib: cannot reset deflate");
  // Negative window bits give raw deflate without zlib's header and trailer, the form zip stores;
  // the checksum is therefore kept separately in crc_.
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return util::fail("zlib: cannot start deflate");
  }
  is_ready_ = true;
  return {};
}

// Drains zlib through one fixed buffer, passing each filled part to the sink, which must use the
// bytes before returning because the next round overwrites them.
util::Result<void> Deflater::step(int flush_mode, const Sink& sink) {
  for (;;) {
    stream_.next_out = deflated_.data();
    stream_.avail_out = static_cast<uInt>(deflated_.size());
    const int status = deflate(&stream_, flush_mode);
    if (status == Z_STREAM_ERROR) return util::fail("zlib: deflate failed");
    const std::size_t produced = deflated_.size() - stream_.avail_out;
    if (auto done = sink({deflated_.data(), produced}); !done) return done;
    // Without finishing, spare room in the buffer shows that all input was taken. A buffer filled
    // exactly causes one more round, which may produce nothing; the Z_BUF_ERROR that zlib then
    // returns is harmless and is not treated as a failure.
    if (flush_mode == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) return {};
  }
}

util::Result<void> Deflater::add(std::span<const std::uint8_t> bytes, const Sink& sink) {
  ORVIK_CHECK(is_ready_, "a deflate stream is started first");
  while (!bytes.empty()) {
    // zlib counts input in a uInt, so larger spans are split: 5 GiB goes through as five pieces of
    // 1 GiB.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes.data(), static_cast<uInt>(chunk)));
    size_ += chunk;
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(chunk);
    if (auto done = step(Z_NO_FLUSH, sink); !done) return done;
    bytes = bytes.subspan(chunk);
  }
  return {};
}

// Pushes out what zlib still holds back and closes the stream; start() must run again before more
// data is added.
util::Result<void> Deflater::finish(const Sink& sink) {
  ORVIK_CHECK(is_ready_, "a deflate stream is started first");
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  return step(Z_FINISH, sink);
}

ZipWriter::ZipWriter()
    : to_entry_([this](std::span<const std::uint8_t> bytes) { return add_deflated(bytes); }) {
  out_.reserve(kBufferBytes);
}

util::Result<void> ZipWriter::open(const std::filesystem::path& path) {
  ORVIK_CHECK(fd_ < 0, "a zip writer writes one file");
  path_ = path;
  // O_EXCL makes the call fail if the path already exists, so an existing file is never
  // overwritten.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return util::fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  return deflater_.start();
}

ZipWriter::~ZipWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads errno, so call it straight after the failed system call.
util::Result<void> ZipWriter::fail_io(std::string_view what) const {
  return util::fail(fmt::format("{}: {}: {}", path_.string(), what, std::strerror(errno)));
}

util::Result<void> ZipWriter::write_out(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes; the loop goes on from where it stopped.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_io("write");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

util::Result<void> ZipWriter::flush() {
  if (auto done = write_out(out_); !done) return done;
  out_.clear();
  return {};
}

util::Result<void> ZipWriter::put(std::span<const std::uint8_t> bytes) {
  // Buffered bytes go out first, so a large block written directly below still lands after them.
  if (out_.size() + bytes.size() > kBufferBytes) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= kBufferBytes) {
    if (auto done = write_out(bytes); !done) return done;
  } else {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  // Counts buffered bytes too, making written_ the archive position of the next byte, not the
  // current file size.
  written_ += bytes.size();
  return {};
}

util::Result<void> ZipWriter::begin(std::string_view name) {
  if (fd_ < 0) return util::fail("zip: no file open");
  if (entries_.size() == kMaxEntries) return util::fail("zip: more entries than a zip without zip64 holds");
  if (name.size() > std::numeric_limits<std::uint16_t>::max()) return util::fail(fmt::format("zip: name too long: {}", name));
  if (written_ > kMax32) return util::fail("zip: archive needs zip64 offsets");
  // Recorded before the header is put, so the offset points at the header's first byte.
  entries_.push_back({.name = std::string(name), .crc = 0, .compressed = 0, .size = 0, .offset = written_});
  std::vector<std::uint8_t> header;
  header.reserve(30 + name.size());
  put32(header, kLocalSignature);
  put16(header, kVersion);
  // Zero flags promise no data descriptor after the data, so the sizes have to end up in this
  // header.
  put16(header, 0);
  put16(header, kDeflate);
  put16(header, kDosTime);
  put16(header, kDosDate);
  put32(header, 0);  // crc and sizes are patched by end()
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  header.insert(header.end(), name.begin(), name.end());
  if (auto done = put(header); !done) return done;
  return deflater_.start();
}

util::Result<void> ZipWriter::add(std::span<const std::uint8_t> bytes) {
  ORVIK_CHECK(!entries_.empty(), "an entry is begun first");
  return deflater_.add(bytes, to_entry_);
}

// Takes raw deflate data, either from the deflater's sink or compressed beforehand by the caller.
// Headers bypass it, so compressed counts entry data only.
util::Result<void> ZipWriter::add_deflated(std::span<const std::uint8_t> bytes) {
  ORVIK_CHECK(!entries_.empty(), "an entry is begun first");
  entries_.back().compressed += bytes.size();
  return put(bytes);
}

util::Result<std::uint64_t> ZipWriter::end() {
  ORVIK_CHECK(!entries_.empty(), "an entry is begun first");
  // Finishing still emits bytes that grow the entry's compressed size, so it precedes the size
  // check and the patch.
  if (auto done = deflater_.finish(to_entry_); !done) return std::unexpected(done.error());
  return end(deflater_.crc(), deflater_.size());
}

// Closes an entry whose data came through add_deflated; crc and size describe the uncompressed
// content.
util::Result<std::uint64_t> ZipWriter::end(std::uint32_t crc, std::uint64_t size) {
  ORVIK_CHECK(!entries_.empty(), "an entry is begun first");
  Entry& entry = entries_.back();
  entry.crc = crc;
  entry.size = size;
  if (entry.size > kMax32 || entry.compressed > kMax32) {
    return util::fail(fmt::format("zip: {} needs zip64 sizes", entry.name));
  }
  // The header may still be in the buffer. Patching first would let the later flush overwrite the
  // patch with zeros.
  if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
  std::vector<std::uint8_t> patch;
  put32(patch, entry.crc);
  put32(patch, static_cast<std::uint32_t>(entry.compressed));
  put32(patch, static_cast<std::uint32_t>(entry.size));
  // The crc follows 14 bytes of signature, version, flags, method, time and date. For an entry at
  // offset 100, the patch covers bytes 114 to 125. pwrite leaves the file position alone, so later
  // writes continue at the end.
  const auto at = static_cast<off_t>(entry.offset + 14);
  if (::pwrite(fd_, patch.data(), patch.size(), at) != static_cast<ssize_t>(patch.size())) {
    return std::unexpected(fail_io("patch local header").error());
  }
  return entry.compressed;
}

// Each entry must have been ended, as its crc and sizes are copied from the record here. With no
// entries, the archive is just the 22-byte end record.
util::Result<std::uint64_t> ZipWriter::finish() {
  const std::uint64_t directory_start = written_;
  if (directory_start > kMax32) return util::fail("zip: archive needs zip64 offsets");
  for (const Entry& entry : entries_) {
    std::vector<std::uint8_t> header;
    header.reserve(46 + entry.name.size());
    put32(header, kCentralSignature);
    put16(header, kMadeByUnix);
    put16(header, kVersion);
    put16(header, 0);
    put16(header, kDeflate);
    put16(header, kDosTime);
    put16(header, kDosDate);
    put32(header, entry.crc);
    put32(header, static_cast<std::uint32_t>(entry.compressed));
    put32(header, static_cast<std::uint32_t>(entry.size));
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);  // extra
    put16(header, 0);  // comment
    put16(header, 0);  // disk
    put16(header, 0);  // internal attributes
    put32(header, kUnixFileMode);
    put32(header, static_cast<std::uint32_t>(entry.offset));
    header.insert(header.end(), entry.name.begin(), entry.name.end());
    if (auto done = put(header); !done) return std::unexpected(done.error());
  }
  // Taken before the end record is put, which is not part of the directory.
  const std::uint64_t directory_size = written_ - directory_start;
  if (directory_size > kMax32) return util::fail("zip: archive needs zip64 offsets");
  std::vector<std::uint8_t> end_record;
  put32(end_record, kEndSignature);
  put16(end_record, 0);
  put16(end_record, 0);
  put16(end_record, static_cast<std::uint16_t>(entries_.size()));
  put16(end_record, static_cast<std::uint16_t>(entries_.size()));
  put32(end_record, static_cast<std::uint32_t>(directory_size));
  put32(end_record, static_cast<std::uint32_t>(directory_start));
  put16(end_record, 0);
  if (auto done = put(end_record); !done) return std::unexpected(done.error());
  if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
  struct stat info{};
  // Runs after the flush, so the returned size covers the whole archive.
  if (::fstat(fd_, &info) != 0) return std::unexpected(fail_io("stat").error());
  ::close(std::exchange(fd_, -1));
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace harness::bundle
