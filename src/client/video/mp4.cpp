/*
 * Writes an MP4 file with one AV1 video track in three steps: start_file puts down ftyp and an
 * open mdat header, append_sample adds media bytes while the sample tables grow in memory, and
 * finish_file writes those tables as moov behind the media and fills in the mdat size. Mp4Track
 * carries the state between the steps, and its end_offset has to equal the file's write position.
 * Sizes and offsets are stored in 32 bits, so fits is to be asked before each append; narrow turns
 * a missed limit into a failed check instead of a cut value. I/O errors come back as text, broken
 * internal rules fail a check.
 */
#include "client/video/mp4.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "util/check.h"

namespace mp4 {

namespace {

// Big-endian field writer for box payloads.
struct Out {
  Bytes bytes;
  Out& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // High byte first: 0x55C4 becomes 55 C4. u32 builds on the same order.
  Out& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  Out& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  Out& zeros(std::size_t count) {
    bytes.insert(bytes.end(), count, 0);
    return *this;
  }
  Out& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // The identity transform: the first two diagonal entries are 1.0 in 16.16 fixed point, the last
  // is 1.0 in 2.30.
  Out& matrix() {
    for (const std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
    return *this;
  }
};

std::span<const std::uint8_t> view(const Bytes& bytes) { return bytes; }

// Puts one byte of version and three of flags before the body, so version 0 with flags 3 gives 00
// 00 00 03. Children follow the body, which lets a count field precede the boxes it counts.
Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& body,
               std::initializer_list<std::span<const std::uint8_t>> children = {}) {
  Out head;
  head.u32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF));
  Bytes joined = head.bytes;
  joined.insert(joined.end(), body.begin(), body.end());
  for (const auto child : children) joined.insert(joined.end(), child.begin(), child.end());
  return write_box(type, {view(joined)});
}

std::uint32_t narrow(std::uint64_t value) {
  ORVIK_CHECK(value <= std::numeric_limits<std::uint32_t>::max(), "an mp4 size or offset beyond 32 bits");
  return static_cast<std::uint32_t>(value);
}

// Room the `moov` box may need: its fixed boxes, and per sample at most one entry in each table.
constexpr std::uint64_t kMoovFixedBound = 1024;
// The worst case per sample: 8 bytes in stts and 4 each in stss, stsz and stco. stsc has a single
// entry however many samples there are.
constexpr std::uint64_t kMoovPerSampleBound = 20;

}  // namespace

// The size field counts its own 8-byte header: the 24-byte ftyp body makes a box of 32. Since the
// size leads, children must be complete before their parent is built.
Bytes write_box(std::string_view type, std::initializer_list<std::span<const std::uint8_t>> parts) {
  ORVIK_CHECK(type.size() == 4, "a box type has four characters");
  std::uint64_t size = 8;
  for (const auto part : parts) size += part.size();
  Out out;
  out.u32(narrow(size)).text(type);
  out.bytes.reserve(size);
  for (const auto part : parts) out.bytes.insert(out.bytes.end(), part.begin(), part.end());
  // A member of a local is not moved implicitly on return, so without the move the whole box would
  // be copied.
  return std::move(out.bytes);
}

// Expects the whole OBU with a one-byte header and a one-byte size, so the payload starts at s[2].
// Input too short for a field leaves that field at its default; an empty span gives 81 00 0C 00.
std::array<std::uint8_t, 4> av1c_record(std::span<const std::uint8_t> s) {
  std::uint8_t profile = 0;
  std::uint8_t level = 0;
  std::uint8_t third = 0x0C;
  if (s.size() > 2) {
    const std::uint8_t b = s[2];
    profile = b & 0xE0;
    if ((b & 0x0C) != 0) {
      // A still-picture header or timing info moves the level field; the record then claims level 8.
      level = 8;
    } else if (s.size() > 5) {
      // With one operating point layout and no timing info, 24 bits precede the level, which puts
      // it in the top five bits of s[5]. A tier bit follows only for levels above 7, hence the
      // 0x40 test: 0x4C means level 9 with the tier bit set and turns the third byte into 0x8C.
      const std::uint8_t l = s[5];
      level = l >> 3;
      if (l >= 0x40 && (l & 0x04) != 0) third = 0x8C;
    }
  }
  return {0x81, static_cast<std::uint8_t>(profile | level), third, 0x00};
}

// Each sample lasts until the next one's slot, and the last lasts one slot. Equal neighbours share
// an entry: slots 10, 11, 13 give durations 1, 2, 1 and so three entries, while 10, 11, 12 give
// one entry of three.
std::vector<SttsEntry> stts_entries(std::span<const std::uint64_t> slots) {
  std::vector<SttsEntry> entries;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint32_t delta = i + 1 < slots.size() ? static_cast<std::uint32_t>(slots[i + 1]) - static_cast<std::uint32_t>(slots[i]) : 1;
    if (!entries.empty() && entries.back().delta == delta) {
      ++entries.back().count;
    } else {
      entries.push_back({1, delta});
    }
  }
  return entries;
}

// Equals last slot minus first plus one, 4 for slots 10, 11, 13, and 0 without samples. The first
// slot's own number does not count, so playback starts at once.
std::uint32_t duration(std::span<const std::uint64_t> slots) {
  std::uint32_t total = 0;
  for (const SttsEntry& e : stts_entries(slots)) total += e.count * e.delta;
  return total;
}

// Builds the boxes from the innermost outwards. Works with empty tables too, which is how a
// recording without frames still gets a complete moov.
Bytes moov_box(const Mp4Track& t) {
  const std::uint32_t n = narrow(t.sizes.size());
  ORVIK_CHECK(t.offsets.size() == n && t.slots.size() == n, "the sample tables differ in length");
  const std::uint32_t d = duration(t.slots);

  const auto entries = stts_entries(t.slots);
  Out stts_body;
  stts_body.u32(narrow(entries.size()));
  for (const SttsEntry& e : entries) stts_body.u32(e.count).u32(e.delta);
  Out stss_body;
  stss_body.u32(narrow(t.key_samples.size()));
  for (const std::uint32_t k : t.key_samples) stss_body.u32(k);
  Out stsc_body;
  // One entry for all chunks: from chunk 1 on, one sample per chunk with description 1. This is
  // what allows stco to list one offset per sample.
  stsc_body.u32(1).u32(1).u32(1).u32(1);
  Out stsz_body;
  // A common size of 0 says that the sizes differ and are listed one by one.
  stsz_body.u32(0).u32(n);
  for (const std::uint32_t s : t.sizes) stsz_body.u32(s);
  Out stco_body;
  stco_body.u32(n);
  for (const std::uint64_t o : t.offsets) stco_body.u32(narrow(o));
  const Bytes stts = full_box("stts", 0, 0, stts_body.bytes);
  const Bytes stss = full_box("stss", 0, 0, stss_body.bytes);
  const Bytes stsc = full_box("stsc", 0, 0, stsc_body.bytes);
  const Bytes stsz = full_box("stsz", 0, 0, stsz_body.bytes);
  const Bytes stco = full_box("stco", 0, 0, stco_body.bytes);

  const Bytes av1c = write_box("av1C", {std::span<const std::uint8_t>(t.av1c)});
  Out colr_body;
  colr_body.text("nclx").u16(1).u16(1).u16(1).u8(0);
  const Bytes colr = write_box("colr", {view(colr_body.bytes)});
  Out av01_body;
  av01_body.zeros(6).u16(1).zeros(16);
  av01_body.u16(static_cast<std::uint16_t>(t.width)).u16(static_cast<std::uint16_t>(t.height));
  av01_body.u32(0x00480000).u32(0x00480000).u32(0).u16(1).zeros(32).u16(0x0018).u16(0xFFFF);
  const Bytes av01 = write_box("av01", {view(av01_body.bytes), view(av1c), view(colr)});
  Out stsd_body;
  stsd_body.u32(1);
  const Bytes stsd = full_box("stsd", 0, 0, stsd_body.bytes, {view(av01)});
  const Bytes stbl = write_box("stbl", {view(stsd), view(stts), view(stss), view(stsc), view(stsz), view(stco)});

  // Flag 1 says the media is in this same file, so the box carries no location.
  const Bytes url = full_box("url ", 0, 1, {});
  Out dref_body;
  dref_body.u32(1);
  const Bytes dref = full_box("dref", 0, 0, dref_body.bytes, {view(url)});
  const Bytes dinf = write_box("dinf", {view(dref)});
  Out vmhd_body;
  vmhd_body.u16(0).zeros(6);
  const Bytes vmhd = full_box("vmhd", 0, 1, vmhd_body.bytes);
  const Bytes minf = write_box("minf", {view(vmhd), view(dinf), view(stbl)});

  Out hdlr_body;
  hdlr_body.u32(0).text("vide").zeros(12).text("video").u8(0);
  const Bytes hdlr = full_box("hdlr", 0, 0, hdlr_body.bytes);
  Out mdhd_body;
  // The time scale is the frame rate, so one slot is one tick: a duration of 59 at 30 fps is just
  // under two seconds. mvhd uses the same scale, which is why d serves in all three headers.
  mdhd_body.u32(0).u32(0).u32(t.fps).u32(d).u16(0x55C4).u16(0);
  const Bytes mdhd = full_box("mdhd", 0, 0, mdhd_body.bytes);
  const Bytes mdia = write_box("mdia", {view(mdhd), view(hdlr), view(minf)});

  Out tkhd_body;
  tkhd_body.u32(0).u32(0).u32(1).u32(0).u32(d).zeros(16).matrix();
  // 16.16 fixed point, so a side has to stay below 65536; 1280 is written as 0x05000000.
  tkhd_body.u32(t.width << 16).u32(t.height << 16);
  const Bytes tkhd = full_box("tkhd", 0, 3, tkhd_body.bytes);
  const Bytes trak = write_box("trak", {view(tkhd), view(mdia)});

  Out mvhd_body;
  mvhd_body.u32(0).u32(0).u32(t.fps).u32(d).u32(0x00010000).u16(0x0100).zeros(10).matrix().zeros(24).u32(2);
  const Bytes mvhd = full_box("mvhd", 0, 0, mvhd_body.bytes);
  return write_box("moov", {view(mvhd), view(trak)});
}

// Asks whether a sample of this size still leaves room for the moov box behind it. The added one
// counts the new sample itself, whose table entries need space as well.
bool fits(const Mp4Track& track, std::uint64_t size) {
  const std::uint64_t moov = kMoovFixedBound + kMoovPerSampleBound * (track.sizes.size() + 1);
  return track.end_offset + size + moov <= std::numeric_limits<std::uint32_t>::max();
}

File::File(std::filesystem::path path, std::FILE* file)
    : path_(std::move(path)), file_(file), buffer_(std::make_unique<char[]>(kWriteBufferBytes)) {
  // Has to come before any other operation on the stream. The buffer is on the heap, so its
  // address stays the same when the File is moved.
  std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kWriteBufferBytes);
}

// Opening with "w+b" empties a file that already exists at the path.
std::expected<File, std::string> File::create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return File(path, file);
}

std::expected<void, std::string> File::failed(std::string_view what) {
  // Saved first, before a further library call can change it. Callers set errno to 0 beforehand,
  // so 0 here means that no cause was reported.
  const int error = errno;
  std::clearerr(file_.get());
  return std::unexpected(std::string(what) + ": " + (error != 0 ? std::strerror(error) : "unknown error"));
}

std::expected<void, std::string> File::write(std::span<const std::uint8_t> bytes) {
  errno = 0;
  // Success means only that the stream took the bytes; a full disk may show up at a later write or
  // flush.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return failed("write");
  return {};
}

std::expected<void, std::string> File::flush() {
  errno = 0;
  if (std::fflush(file_.get()) != 0) return failed("flush");
  return {};
}

std::expected<void, std::string> File::seek(std::uint64_t offset) {
  errno = 0;
  if (::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return failed("seek");
  return {};
}

std::expected<std::uint64_t, std::string> File::position() {
  errno = 0;
  const off_t at = ::ftello(file_.get());
  if (at < 0) return std::unexpected(failed("tell").error());
  return static_cast<std::uint64_t>(at);
}

std::expected<std::uint64_t, std::string> File::length() {
  // Asks the file system by path, so bytes still in the stream's buffer are not counted; flush
  // first.
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  if (error) return std::unexpected("length: " + error.message());
  return size;
}

// Returns the offset of the mdat box, 32 after this ftyp. The samples begin 8 bytes later, at 40.
std::expected<std::uint64_t, std::string> start_file(File& file) {
  Out ftyp_body;
  ftyp_body.text("isom").u32(0).text("isom").text("iso2").text("av01").text("mp41");
  if (auto w = file.write(write_box("ftyp", {view(ftyp_body.bytes)})); !w) return std::unexpected(w.error());
  if (auto f = file.flush(); !f) return std::unexpected(f.error());
  auto start = file.position();
  if (!start) return start;
  Out mdat;
  // Size 0 means that the box runs to the end of the file, which holds until finish_file puts in
  // the real size.
  mdat.u32(0).text("mdat");
  if (auto w = file.write(mdat.bytes); !w) return std::unexpected(w.error());
  return *start;
}

std::expected<void, std::string> append_sample(File& file, Mp4Track& track, std::span<const std::uint8_t> bytes,
                                               std::uint64_t slot, bool key_frame) {
  // The tables change only after the write succeeded, so a failed sample is never listed.
  if (auto w = file.write(bytes); !w) return w;
  track.sizes.push_back(narrow(bytes.size()));
  track.offsets.push_back(track.end_offset);
  track.slots.push_back(slot);
  track.end_offset += bytes.size();
  // Read after the size was added, which gives the number counted from 1 that stss needs.
  if (key_frame) track.key_samples.push_back(narrow(track.sizes.size()));
  return {};
}

std::expected<std::uint64_t, std::string> finish_file(File& file, const Mp4Track& track) {
  // Goes in at the current position, directly behind the last sample, so no seek is needed before
  // it.
  if (auto w = file.write(moov_box(track)); !w) return std::unexpected(w.error());
  if (auto f = file.flush(); !f) return std::unexpected(f.error());
  if (auto s = file.seek(track.mdat_start); !s) return std::unexpected(s.error());
  Out size;
  // The size includes the mdat header: with 9 media bytes, 49 - 32 = 17. Only these 4 bytes are
  // overwritten, and the position is then inside the header, so no sample may be appended
  // afterwards.
  size.u32(narrow(track.end_offset - track.mdat_start));
  if (auto w = file.write(size.bytes); !w) return std::unexpected(w.error());
  if (auto f = file.flush(); !f) return std::unexpected(f.error());
  return file.length();
}

}  // namespace mp4
