// Builds ZIP archives byte by byte for tests of the archive reader and of everything mounted above it.
// Entries are stored or raw-deflated; every header field the reader looks at can be overridden, and
// the layout of what was written is returned, so a test can damage, truncate or patch any header.
//
//   testkit::ZipWriter zip;
//   zip.add("maps/mp/x.gsc", "main() {}");
//   zip.add("big.txt", text, testkit::ZipMethod::Deflate).comment = "entry comment";
//   zip.add_repeated("huge.log", "error line\n", 1u << 30).uncompressed_size = 100;  // lies small
//   zip.comment = "archive comment";
//   auto image = zip.build();            // bytes and header offsets
//   dir.write("main/zq_00.zqd", image.bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8 };

struct ZipEntry {
  std::string name;  // written as given (any case, any separators, any bytes)
  std::vector<std::uint8_t> contents;
  ZipMethod method = ZipMethod::Stored;
  std::string extra;    // extra field, the same in the local and the central header
  std::string comment;  // file comment in the central header

  // Damage: each set field replaces what the writer would have put in the headers.
  std::optional<std::uint16_t> method_field;         // both headers
  std::optional<std::uint32_t> crc32;                // both headers
  std::optional<std::uint32_t> compressed_size;      // both headers
  std::optional<std::uint32_t> uncompressed_size;    // both headers
  std::optional<std::uint32_t> local_header_offset;  // central header
  std::optional<std::uint32_t> local_signature;
  std::optional<std::uint32_t> central_signature;
  std::optional<std::vector<std::uint8_t>> data;  // the bytes written after the local header
};

struct ZipImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> local_offsets;    // per entry
  std::vector<std::size_t> central_offsets;  // per entry, from the start of the file
  std::size_t central_offset = 0;
  std::size_t central_size = 0;
  std::size_t end_offset = 0;  // the end-of-central-directory record

  std::filesystem::path write(const std::filesystem::path& file) const;
};

class ZipWriter {
 public:
  ZipWriter() = default;  // not an aggregate, so brace lists of files never mean a writer

  ZipEntry& add(std::string name, std::string_view contents, ZipMethod method = ZipMethod::Stored);
  ZipEntry& add(std::string name, std::span<const std::uint8_t> contents, ZipMethod method = ZipMethod::Stored);
  // `unit` over and over to `size` bytes (the last one cut short), deflated a piece at a time so that
  // not even the test holds the contents: how a zip bomb is made. Its headers tell its true sizes and CRC
  // until the test sets them.
  ZipEntry& add_repeated(std::string name, std::string_view unit, std::uint32_t size);

  std::vector<ZipEntry> entries;
  std::string comment;                // archive comment
  std::vector<std::uint8_t> prefix;   // bytes before the first local header
  std::vector<std::uint8_t> trailer;  // bytes after the end record (breaks a conforming reader)
  // Damage of the end record.
  std::optional<std::uint16_t> entry_count;
  std::optional<std::uint32_t> central_size;
  std::optional<std::uint32_t> central_offset;
  std::optional<std::uint16_t> comment_length;

  ZipImage build() const;
  std::filesystem::path write(const std::filesystem::path& file) const { return build().write(file); }
};

// Raw deflate (no zlib header or trailer) at the given zlib level.
std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> bytes, int level = 6);
// The ZIP/zlib CRC-32 computed bit by bit, so it shares no code with the one under test. The register
// form runs the register from `start` without the final complement; reference_crc32 is the usual value.
std::uint32_t crc32_register(std::span<const std::uint8_t> bytes, std::uint32_t start = 0xFFFFFFFFu);
std::uint32_t reference_crc32(std::span<const std::uint8_t> bytes);

}  // namespace testkit
