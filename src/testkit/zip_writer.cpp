/*
 * Collects entries in a ZipWriter and lays them out in build() as prefix, local headers with their
 * data, central directory, end record and trailer. Field values are worked out once per entry and
 * used for both of its headers, with overrides taking the place of computed values. Offsets are
 * noted while the bytes are written, because the central directory and the end record point back
 * at them. add_repeated() compresses up front and hands build() ready data in place of contents.
 */
#include "testkit/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "testkit/temp_dir.h"
#include "util/bytes.h"
#include "util/check.h"

namespace testkit {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Bits are taken lowest first, which is why the register shifts right and the polynomial is in its
// reflected form. As the result is not complemented, it can be passed as `start` to carry on over
// further bytes.
std::uint32_t crc32_register(std::span<const std::uint8_t> bytes, std::uint32_t start) {
  std::uint32_t reg = start;
  for (const std::uint8_t b : bytes) {
    reg ^= b;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

std::uint32_t reference_crc32(std::span<const std::uint8_t> bytes) { return ~crc32_register(bytes); }

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> bytes, int level) {
  z_stream zs{};
  // Negative window bits make zlib leave out its header and trailer, as ZIP entries require.
  ORVIK_CHECK(deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream and no
  // output loop is needed.
  std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(bytes.size())));
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  ORVIK_CHECK(rc == Z_STREAM_END, "deflate did not finish");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

ZipEntry& ZipWriter::add(std::string name, std::string_view contents, ZipMethod method) {
  return add(std::move(name), as_bytes(contents), method);
}

// The returned reference points into the entries vector, so adding another entry may invalidate
// it; finish setting fields first.
ZipEntry& ZipWriter::add(std::string name, std::span<const std::uint8_t> contents, ZipMethod method) {
  ZipEntry& entry = entries.emplace_back();
  entry.name = std::move(name);
  entry.contents.assign(contents.begin(), contents.end());
  entry.method = method;
  return entry;
}

ZipEntry& ZipWriter::add_repeated(std::string name, std::string_view unit, std::uint32_t size) {
  ORVIK_CHECK(!unit.empty() || size == 0, "a repeated entry needs a unit");
  // The piece is made of whole units, so pieces set end to end continue the pattern. An 11-byte
  // unit is repeated 95326 times, to 1048586 bytes, the first multiple to reach 1 MiB.
  std::string piece;
  while (piece.size() < (1u << 20) && !unit.empty()) piece += unit;
  piece.resize(piece.size() - piece.size() % std::max<std::size_t>(unit.size(), 1));
  z_stream zs{};
  ORVIK_CHECK(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  std::vector<std::uint8_t> deflated;
  std::vector<std::uint8_t> out(1u << 16);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t left = size;
  for (;;) {
    // With that piece and a size of 3000000, two full rounds leave 902828 bytes, and the third
    // takes these and finishes the stream. A size of 0 still makes one round, which ends an empty
    // stream.
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, piece.size()));
    left -= n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), n);
    zs.next_in = reinterpret_cast<Bytef*>(piece.data());
    zs.avail_in = n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // A full output buffer may mean more is pending, so deflate is called again. If nothing was
    // left after all, it returns Z_BUF_ERROR, which is harmless here; the check therefore rejects
    // only Z_STREAM_ERROR.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&zs, flush);
      ORVIK_CHECK(rc != Z_STREAM_ERROR, "deflate failed");
      deflated.insert(deflated.end(), out.data(), out.data() + (out.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  ZipEntry& entry = entries.emplace_back();
  entry.name = std::move(name);
  entry.method = ZipMethod::Deflate;
  entry.data = std::move(deflated);
  // contents stays empty, so the checksum and size have to be set here; build() would otherwise
  // derive both from no bytes at all.
  entry.crc32 = static_cast<std::uint32_t>(crc);
  entry.uncompressed_size = size;
  return entry;
}

ZipImage ZipWriter::build() const {
  util::ByteWriter w;
  ZipImage image;
  w.bytes(prefix);

  struct Written {
    std::uint16_t method;
    std::uint32_t crc, compressed, uncompressed;
  };
  std::vector<Written> written;
  for (const ZipEntry& e : entries) {
    // Explicit data is written untouched, even for a Deflate entry, and the compressed size
    // follows its length.
    const std::vector<std::uint8_t> data =
        e.data ? *e.data : (e.method == ZipMethod::Deflate ? deflate_raw(e.contents) : e.contents);
    const Written fields{e.method_field.value_or(static_cast<std::uint16_t>(e.method)),
                         e.crc32.value_or(reference_crc32(e.contents)),
                         e.compressed_size.value_or(static_cast<std::uint32_t>(data.size())),
                         e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.contents.size()))};
    written.push_back(fields);
    // Noted before the header is written, so that it includes the prefix and all earlier entries.
    image.local_offsets.push_back(w.size());
    w.u32(e.local_signature.value_or(0x04034B50u))
        .u16(20)  // version needed
        .u16(0)   // flags
        .u16(fields.method)
        .u16(0)     // time
        .u16(0x21)  // date: 1980-01-01
        .u32(fields.crc)
        .u32(fields.compressed)
        .u32(fields.uncompressed)
        .u16(static_cast<std::uint16_t>(e.name.size()))
        .u16(static_cast<std::uint16_t>(e.extra.size()))
        .text(e.name)
        .text(e.extra)
        .bytes(data);
  }

  image.central_offset = w.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    const Written& fields = written[i];
    image.central_offsets.push_back(w.size());
    w.u32(e.central_signature.value_or(0x02014B50u))
        .u16(20)  // version made by
        .u16(20)  // version needed
        .u16(0)   // flags
        .u16(fields.method)
        .u16(0)
        .u16(0x21)
        .u32(fields.crc)
        .u32(fields.compressed)
        .u32(fields.uncompressed)
        .u16(static_cast<std::uint16_t>(e.name.size()))
        .u16(static_cast<std::uint16_t>(e.extra.size()))
        .u16(static_cast<std::uint16_t>(e.comment.size()))
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(0)  // external attributes
        .u32(e.local_header_offset.value_or(static_cast<std::uint32_t>(image.local_offsets[i])))
        .text(e.name)
        .text(e.extra)
        .text(e.comment);
  }
  image.central_size = w.size() - image.central_offset;

  image.end_offset = w.size();
  const auto count = static_cast<std::uint16_t>(entries.size());
  w.u32(0x06054B50u)
      .u16(0)
      .u16(0)
      .u16(entry_count.value_or(count))
      .u16(entry_count.value_or(count))
      .u32(central_size.value_or(static_cast<std::uint32_t>(image.central_size)))
      .u32(central_offset.value_or(static_cast<std::uint32_t>(image.central_offset)))
      .u16(comment_length.value_or(static_cast<std::uint16_t>(comment.size())))
      .text(comment)
      .bytes(trailer);
  // Taken last, because the offsets above are read from the writer's current size.
  image.bytes = w.take();
  return image;
}

std::filesystem::path ZipImage::write(const std::filesystem::path& file) const { return write_file(file, bytes); }

}  // namespace testkit
