/*
 * Opens ZIP archives over a random-access source, finds entries by folded name and hands out their
 * contents, stored or deflated. Opening reads the end record, then the central directory, and
 * builds a list of entries with an index from folded name to list position. Lookups fold the
 * wanted name the same way and return a pointer into that list. EntryReader checks the entry's
 * local header and streams the data, holding it to exactly the declared size; read_entry runs it
 * to the end into one vector. An archive must stay alive while entry pointers or readers taken
 * from it are in use.
 */
#include "assets/vfs/zqd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "assets/vfs/detail/text.h"
#include "platform/descriptor.h"
#include "util/ascii.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::vfs {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint64_t kTailWindow = kEndSize + 65535;  // the record plus the longest comment

std::unexpected<IoError> bad(const char* message) { return std::unexpected(IoError::invalid_data(message)); }

// Archive names compare with either separator and without regard to ASCII case.
constexpr char fold_path_char(char c) { return c == '\\' ? '/' : util::to_lower(c); }

class FileSource final : public ArchiveSource {
 public:
  FileSource(platform::Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::uint64_t length() const override { return size_; }

  std::expected<void, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const std::uint64_t at = offset + done;
      // The first test catches a sum that wrapped past 64 bits; the second keeps the cast to off_t
      // from turning negative. Both count as reading past the end.
      if (at < offset || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::unexpected(IoError::unexpected_eof());
      }
      const ssize_t got = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(at));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      if (got == 0) return std::unexpected(IoError::unexpected_eof());
      done += static_cast<std::size_t>(got);
    }
    return {};
  }

 private:
  platform::Fd fd_;
  std::uint64_t size_;
};

// The most a deflate stream of `compressed` bytes can produce: one 258-byte match per bit at best,
// bounded loosely so no honest entry is refused.
std::uint64_t inflate_bound(std::uint64_t compressed) { return compressed * 1032 + 1024; }

// Compressed bytes are read this much at a time.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

// Turns Maps\Town.DAT into maps/town.dat. The length never changes, which lets find_entry do the
// same fold in a fixed buffer.
std::string fold_game_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = fold_path_char(c);
  return out;
}

namespace zqd {

std::expected<ZqdArchive, IoError> open(std::unique_ptr<ArchiveSource> source) {
  const std::uint64_t length = source->length();
  const std::uint64_t window = std::min(length, kTailWindow);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(window));
  if (auto read = source->read_exact_at(length - window, tail); !read) return std::unexpected(read.error());
  // Must precede the search: with fewer than 22 bytes, tail.size() - kEndSize would wrap to a huge
  // start position.
  if (length < kEndSize) return bad("zip end-of-central-directory not found");

  // Nearest the end wins; a signature inside a comment is accepted only when its own comment length
  // reaches exactly to the end of the file.
  std::optional<std::size_t> end_at;
  // The decrement in the condition makes tail.size() - 22 the first position tried and 0 the last.
  // In a 100-byte file without a comment, p is 78 first, and 78 + 22 + 0 == 100 accepts it.
  for (std::size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
    if (util::load_le<std::uint32_t>(&tail[p]) != kEndSignature) continue;
    const std::uint16_t comment_length = util::load_le<std::uint16_t>(&tail[p + 20]);
    if (p + kEndSize + comment_length == tail.size()) {
      end_at = p;
      break;
    }
  }
  if (!end_at) return bad("zip end-of-central-directory not found");

  const std::uint8_t* end = &tail[*end_at];
  const std::uint16_t entry_count = util::load_le<std::uint16_t>(end + 10);
  const std::uint32_t dir_size = util::load_le<std::uint32_t>(end + 12);
  const std::uint32_t dir_offset = util::load_le<std::uint32_t>(end + 16);
  if (entry_count == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) {
    return bad("zip64 is not supported");
  }
  if (std::uint64_t{dir_offset} + dir_size > length) return bad("central directory out of range");
  // end points into tail and must not be used after this; the fields needed were copied out above.
  tail = {};

  std::vector<std::uint8_t> dir(dir_size);
  if (auto read = source->read_exact_at(dir_offset, dir); !read) return std::unexpected(read.error());

  ZqdArchive archive;
  // Every header takes at least 46 bytes, so the directory's real size bounds the room worth making.
  const std::size_t room = std::min<std::size_t>(entry_count, dir.size() / kCentralSize);
  archive.entries.reserve(room);
  archive.index.reserve(room);
  std::uint64_t c = 0;
  for (std::size_t i = 0; i < entry_count; ++i) {
    // c is 64 bits wide, so this sum does not wrap. The test also catches a previous header whose
    // extra field or comment ran past the directory.
    if (c + kCentralSize > dir.size()) return bad("truncated central directory");
    const std::uint8_t* h = dir.data() + c;
    if (util::load_le<std::uint32_t>(h) != kCentralSignature) return bad("bad central directory signature");
    const std::uint16_t name_length = util::load_le<std::uint16_t>(h + 28);
    const std::uint16_t extra_length = util::load_le<std::uint16_t>(h + 30);
    const std::uint16_t comment_length = util::load_le<std::uint16_t>(h + 32);
    if (c + kCentralSize + name_length > dir.size()) return bad("truncated central directory");
    ZqdEntry entry;
    entry.method = util::load_le<std::uint16_t>(h + 10);
    entry.crc32 = util::load_le<std::uint32_t>(h + 16);
    entry.compressed_size = util::load_le<std::uint32_t>(h + 20);
    entry.uncompressed_size = util::load_le<std::uint32_t>(h + 24);
    entry.local_header_offset = util::load_le<std::uint32_t>(h + 42);
    entry.name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(h + kCentralSize), name_length));
    // When names fold alike, such as A.txt and a.TXT, both stay in entries but the index keeps the
    // later one.
    archive.index.insert_or_assign(fold_game_path(entry.name), archive.entries.size());
    archive.entries.push_back(std::move(entry));
    c += kCentralSize + name_length + extra_length + comment_length;
  }
  archive.source = std::move(source);
  return archive;
}

std::expected<ZqdArchive, IoError> open_path(const std::filesystem::path& file) {
  platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  return open(std::make_unique<FileSource>(std::move(fd), static_cast<std::uint64_t>(st.st_size)));
}

// Takes a name already folded as fold_game_path does; one with capitals or backslashes misses.
// Null means not found.
const ZqdEntry* find_normalised(const ZqdArchive& archive, std::string_view normalised_name) {
  const auto it = archive.index.find(normalised_name);
  return it == archive.index.end() ? nullptr : &archive.entries[it->second];
}

const ZqdEntry* find_entry(const ZqdArchive& archive, std::string_view name) {
  // Game paths are short: normalise on the stack and spare the allocation.
  char buffer[256];
  if (name.size() > sizeof buffer) return find_normalised(archive, fold_game_path(name));
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = fold_path_char(name[i]);
  return find_normalised(archive, std::string_view(buffer, name.size()));
}

std::expected<std::vector<std::uint8_t>, IoError> read_entry(const ZqdArchive& archive, const ZqdEntry& entry) {
  auto reader = EntryReader::open(archive, entry);
  if (!reader) return std::unexpected(reader.error());
  // Grow the output with what the data really gives; the declared size only caps it.
  const std::uint64_t room = entry.method == 8 ? inflate_bound(entry.compressed_size) : entry.compressed_size;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>({entry.uncompressed_size, room, 1u << 20})));
  std::size_t produced = 0;
  std::uint8_t probe = 0;  // once full at the declared size: the reader must find the end there
  for (;;) {
    // Doubles up to the declared size: with 3000000 declared and ample input, the sizes run
    // 1048576, 2097152, 3000000. The floor of 4096 gets growth going from an empty vector.
    if (produced == out.size() && out.size() < entry.uncompressed_size) {
      out.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(entry.uncompressed_size, std::max<std::uint64_t>(out.size() * 2, 4096))));
    }
    // read needs a non-empty span, so probe stands in when out is full or the entry is empty. It
    // adds nothing to produced, since read then returns 0 or an error.
    const std::span<std::uint8_t> rest = produced < out.size() ? std::span(out).subspan(produced) : std::span(&probe, 1);
    auto got = reader->read(rest);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    produced += *got;
  }
  out.resize(produced);
  return out;
}

struct EntryReader::Inflate {
  inflate_state state;
};

// Defaulted here, below the definition of Inflate, because destroying what inflate_ points to
// needs the complete type.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::expected<EntryReader, IoError> EntryReader::open(const ZqdArchive& archive, const ZqdEntry& entry) {
  if (entry.method != 0 && entry.method != 8) return bad("unsupported zip compression method");
  const ArchiveSource& source = *archive.source;

  std::uint8_t local[kLocalSize];
  if (auto read = source.read_exact_at(entry.local_header_offset, local); !read) {
    return std::unexpected(read.error());
  }
  if (util::load_le<std::uint32_t>(local) != kLocalSignature) return bad("bad local header signature");
  // The name and extra lengths come from the local header, as they may differ from the central
  // directory's. A header at 1000 with an 8-byte name and 4 extra bytes puts the data at 1000 + 30
  // + 8 + 4 = 1042.
  const std::uint64_t data_offset = std::uint64_t{entry.local_header_offset} + kLocalSize +
                                    util::load_le<std::uint16_t>(local + 26) + util::load_le<std::uint16_t>(local + 28);
  // Refuse before reading: the declared size must fit in what the file really holds.
  if (data_offset + entry.compressed_size > source.length()) return std::unexpected(IoError::unexpected_eof());

  EntryReader reader;
  reader.source_ = &source;
  reader.method_ = entry.method;
  reader.declared_ = entry.uncompressed_size;
  reader.in_at_ = data_offset;
  reader.in_left_ = entry.compressed_size;
  if (entry.method == 8) {
    reader.inflate_ = std::make_unique<Inflate>();
    isal_inflate_init(&reader.inflate_->state);
    // ZIP entries hold raw deflate data, so the decoder must expect no zlib or gzip header or
    // trailer.
    reader.inflate_->state.crc_flag = ISAL_DEFLATE;
  }
  return reader;
}

// Called only once the decoder has used up in_, because the buffer is overwritten. 150000
// compressed bytes arrive as 65536, 65536 and 18928.
std::expected<void, IoError> EntryReader::refill() {
  in_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(in_left_, kPiece)));
  if (auto read = source_->read_exact_at(in_at_, in_); !read) return std::unexpected(read.error());
  in_at_ += in_.size();
  in_left_ -= in_.size();
  inflate_->state.next_in = in_.data();
  inflate_->state.avail_in = static_cast<std::uint32_t>(in_.size());
  return {};
}

// Fills `out` from the data, short only where the data ends; 0 at its end.
std::expected<std::size_t, IoError> EntryReader::pump(std::span<std::uint8_t> out) {
  if (method_ == 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), in_left_));
    if (auto read = source_->read_exact_at(in_at_, out.first(n)); !read) return std::unexpected(read.error());
    in_at_ += n;
    in_left_ -= n;
    return n;
  }
  if (finished_) return 0;
  inflate_state& st = inflate_->state;
  st.next_out = out.data();
  st.avail_out = static_cast<std::uint32_t>(out.size());
  for (;;) {
    if (st.avail_in == 0 && in_left_ > 0) {
      if (auto filled = refill(); !filled) return std::unexpected(filled.error());
    }
    const std::uint32_t in_before = st.avail_in;
    const std::uint32_t out_before = st.avail_out;
    if (isal_inflate(&st) != ISAL_DECOMP_OK) return bad("corrupt deflate stream");
    // Tested before the full-output case: a stream that ends just as out fills must be marked
    // finished here.
    if (st.block_state == ISAL_BLOCK_FINISH) {
      finished_ = true;
      break;
    }
    // Full output is tested before the input checks below, as the decoder may have taken all the
    // input and still hold output for the next call.
    if (st.avail_out == 0) break;
    // All the input is taken and room is left, yet the stream goes on: it ends mid-stream.
    if (st.avail_in == 0 && in_left_ == 0) return bad("corrupt deflate stream");
    // A pass that neither takes input nor gives output would repeat forever.
    if (st.avail_in == in_before && st.avail_out == out_before) return bad("corrupt deflate stream");
  }
  return out.size() - st.avail_out;
}

std::expected<std::size_t, IoError> EntryReader::read(std::span<std::uint8_t> out) {
  ORVIK_CHECK(!out.empty(), "an entry read needs room for a byte");
  if (given_ < declared_) {
    // Asks for no more than is still declared: with 10 declared and room for 4, calls give 4, 4
    // and 2. The span is not empty here, so a 0 from pump means the data ended early.
    auto got = pump(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), declared_ - given_))));
    if (!got) return got;
    if (*got == 0) return bad("entry size mismatch");
    given_ += *got;
    return got;
  }
  // Every declared byte was given: the data must end here, which one byte more shows.
  std::uint8_t probe = 0;
  // For deflate this call also lets the decoder reach the end marker, which it may not have read
  // when the last byte came out.
  auto more = pump(std::span(&probe, 1));
  if (!more) return more;
  if (*more == 0) return 0;
  overran_ = true;
  return bad(method_ == 0 ? "entry size mismatch" : "corrupt deflate stream");
}

}  // namespace zqd
}  // namespace assets::vfs
