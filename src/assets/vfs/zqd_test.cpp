/*
 * Builds small ZIP images in memory with a configurable writer, opens them through zqd and checks
 * what comes back, down to the exact error text. Most tests go the same way: fill a ZipWriter,
 * spoil a field where damage is wanted, pass the built bytes to open_bytes, then look at the
 * entries or call read_text. MemorySource stands in for the file and can log its reads, so tests
 * also pin which byte ranges are touched. Damage to the end record or the directory must show at
 * opening, while damage to one entry shows only when that entry is read. Two tests go through
 * open_path instead, to cover a real archive and file system errors.
 */
#include "assets/vfs/zqd.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/golden.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace assets::vfs {
namespace {

using testkit::ZipMethod;
using testkit::ZipWriter;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An archive in memory that records every read, to show what the reader touches.
class MemorySource final : public ArchiveSource {
 public:
  // One call to read_exact_at as it was asked for, whether or not it succeeded.
  struct Read {
    std::uint64_t offset;
    std::size_t size;
  };
  // `reads` may be null, which turns logging off. Otherwise the vector is borrowed and must
  // outlive the source, and so the archive that owns the source.
  MemorySource(Bytes bytes, std::vector<Read>* reads) : bytes_(std::move(bytes)), reads_(reads) {}
  std::uint64_t length() const override { return bytes_.size(); }
  std::expected<void, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    // Logged before the range check, so a read that fails is on record too.
    if (reads_) reads_->push_back({offset, buffer.size()});
    // Comparing against the bytes left, after the offset is known to be in range, avoids a sum
    // that could wrap. With 10 bytes held, offset 8 and a buffer of 4, it finds 4 > 2 and gives
    // the end-of-file error.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
      return std::unexpected(IoError::unexpected_eof());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return {};
  }

 private:
  Bytes bytes_;
  // Borrowed. read_exact_at is const but may still append, because constness covers the pointer
  // and not the vector behind it.
  std::vector<Read>* reads_;
};

// The archive keeps the source and its pointer to `reads`, so reads made later through the archive
// go on being logged there.
std::expected<ZqdArchive, IoError> open_bytes(Bytes bytes, std::vector<MemorySource::Read>* reads = nullptr) {
  return zqd::open(std::make_unique<MemorySource>(std::move(bytes), reads));
}

// Lookup and read failures come back as marker text rather than stopping the test, so one
// EXPECT_EQ covers both steps and its output shows the actual error.
std::string read_text(const ZqdArchive& archive, std::string_view name) {
  const ZqdEntry* entry = zqd::find_entry(archive, name);
  if (!entry) return "<missing>";
  const auto bytes = zqd::read_entry(archive, *entry);
  if (!bytes) return "<error: " + bytes.error().text() + ">";
  return std::string(bytes->begin(), bytes->end());
}

// Gives 2000 lines of 37 bytes, 74000 in all. The digit cycles through 0 to 6, which keeps every
// line the same length and the text highly compressible.
std::string big_text() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a line that repeats and compresses " + std::to_string(i % 7) + "\n";
  return text;
}

// The umlaut case holds two UTF-8 bytes above 0x7F, so neither falls in A-Z, while the ASCII
// letters after it are lower case already.
TEST(ZqdPaths, FoldGamePathFoldsAsciiAndSeparatorsOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"Maps\\MP\\X.GSC", "maps/mp/x.gsc"},
      {"./A//B/", "./a//b/"},                    // no other clean-up
      {"\xC3\x84rger.txt", "\xC3\x84rger.txt"},  // non-ASCII letters stay as they are
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fold_game_path(c.in), c.out);
  }
}

TEST(ZqdRead, StoredAndDeflatedEntriesWithComments) {
  ZipWriter zip;
  zip.add("readme.txt", "stored bytes");
  zip.add("Maps/MP/big.gsc", big_text(), ZipMethod::Deflate).comment = "an entry comment";
  // The length is passed because the literal contains zero bytes; without it the string would end
  // at the first of them.
  zip.add("empty.txt", "", ZipMethod::Deflate).extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  zip.comment = "an archive comment";
  zip.prefix = bytes_of("bytes before the first header, as a self-extractor has");
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  // An assertion rather than an expectation, since entries[1] is indexed further down.
  ASSERT_EQ(archive->entries.size(), 3u);
  EXPECT_EQ(read_text(*archive, "readme.txt"), "stored bytes");
  EXPECT_EQ(read_text(*archive, "maps/mp/big.gsc"), big_text());
  EXPECT_EQ(read_text(*archive, "empty.txt"), "");
  const ZqdEntry& big = archive->entries[1];
  // The stored spelling survives in the entry although the lookup above used the folded one:
  // folding applies to index keys, not to names.
  EXPECT_EQ(big.name, "Maps/MP/big.gsc");
  EXPECT_EQ(big.method, 8);
  EXPECT_EQ(big.uncompressed_size, big_text().size());
  EXPECT_LT(big.compressed_size, big.uncompressed_size);
  // A ZIP checksum covers the uncompressed contents, hence the text and not its deflated form.
  EXPECT_EQ(big.crc32, testkit::reference_crc32(bytes_of(big_text())));
}

// The data offset must come from the name and extra lengths in the local header. A reader that
// used the directory's shorter extra length would start inside the local extra field and return
// wrong bytes.
TEST(ZqdRead, ArchiveMadeByInfoZip) {
  // Made by the zip tool, whose local headers carry longer extra fields than its directory does.
  const auto archive = zqd::open_path(ORVIK_TESTDATA("info_zip.zqd"));
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  ASSERT_EQ(archive->entries.size(), 4u);
  EXPECT_EQ(archive->entries[0].name, "readme.txt");
  EXPECT_EQ(archive->entries[0].crc32, 0xFFD7287Au);
  EXPECT_EQ(archive->entries[1].name, "Maps/");
  EXPECT_EQ(archive->entries[3].method, 8);
  EXPECT_EQ(archive->entries[3].crc32, 0x8DDF73FBu);
  EXPECT_EQ(read_text(*archive, "README.TXT"), "plain text, stored\n");
  std::string script;
  for (int i = 0; i < 200; ++i) script += fmt::format("line {:04} of a script that compresses well\n", i);
  EXPECT_EQ(read_text(*archive, "maps\\mp\\test.gsc"), script);
  // A folder entry is an ordinary entry of zero bytes, so it is found and reads as empty text, not
  // as "<missing>".
  EXPECT_EQ(read_text(*archive, "maps/"), "");
}

TEST(ZqdRead, EndRecordIsTheOneWhoseCommentReachesTheEnd) {
  // A comment that holds an end signature of its own; its length field cannot reach the end of the file.
  std::string comment = "before ";
  // The false record is 4 + 16 + 2 = 22 bytes, the size of a real end record, and lies nearer the
  // end of the file. Its length field says 0x50 = 80 comment bytes, but only the 6 of " after"
  // follow, so a backward search must pass over it and go on to the real one.
  comment += std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x50\x00", 2) + " after";
  ZipWriter zip;
  zip.add("a.txt", "A");
  zip.comment = comment;
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  EXPECT_EQ(read_text(*archive, "a.txt"), "A");

  ZipWriter longest;
  longest.add("b.txt", "B");
  // The longest comment a 16-bit length can state. It puts the end record 22 + 65535 = 65557 bytes
  // before the end of the file, the farthest back the search has to reach.
  longest.comment = std::string(65535, 'c');
  const auto far = open_bytes(longest.build().bytes);
  ASSERT_TRUE(far.has_value()) << far.error().text();
  EXPECT_EQ(read_text(*far, "b.txt"), "B");
}

TEST(ZqdRead, EmptyArchiveOpensAndFindsNothing) {
  const auto archive = open_bytes(ZipWriter{}.build().bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  EXPECT_TRUE(archive->entries.empty());
  EXPECT_EQ(zqd::find_entry(*archive, "anything"), nullptr);
}

TEST(ZqdLookup, IgnoresAsciiCaseAndSeparatorsButNotOtherLetters) {
  ZipWriter zip;
  zip.add("maps/mp/mp_x.gsc", "x");
  zip.add("sound/\xC3\xA4rger.wav", "lower umlaut");
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value());
  EXPECT_NE(zqd::find_entry(*archive, "MAPS\\MP\\MP_X.GSC"), nullptr);
  // The ASCII letters RGER fold to match, while the two bytes of the umlaut are compared as they
  // are.
  EXPECT_NE(zqd::find_entry(*archive, "Sound/\xC3\xA4RGER.WAV"), nullptr);
  EXPECT_EQ(zqd::find_entry(*archive, "sound/\xC3\x84rger.wav"), nullptr);  // upper-case umlaut is another name
  // Only whole entry names match: a folder that merely appears in the path of an entry is not
  // found.
  EXPECT_EQ(zqd::find_entry(*archive, "maps/mp"), nullptr);
}

TEST(ZqdLookup, LaterOfTwoNamesDifferingInCaseWins) {
  ZipWriter zip;
  zip.add("Readme.TXT", "first");
  zip.add("other.txt", "other");
  zip.add("readme.txt", "second");
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->entries.size(), 3u);
  // Both spellings fold to "readme.txt", so they share one key. The first entry stays in `entries`
  // and can be reached by position, but no longer by name.
  EXPECT_EQ(archive->index.size(), 2u);
  EXPECT_EQ(read_text(*archive, "README.txt"), "second");
}

TEST(ZqdLookup, InvalidUtf8InNamesIsReplaced) {
  ZipWriter zip;
  // Holds two kinds of bad input: 0xFF, which cannot occur in UTF-8, and E2 82, a three-byte
  // sequence cut after two. Each becomes a single U+FFFD, so the cut sequence counts as one error
  // and not two.
  zip.add(std::string("bad\xFFname\xE2\x82.txt"), "x");
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->entries[0].name, "bad\xEF\xBF\xBDname\xEF\xBF\xBD.txt");
  // The index is keyed by the repaired name, so callers must look up the replacement characters,
  // not the raw bytes.
  EXPECT_EQ(read_text(*archive, "BAD\xEF\xBF\xBDNAME\xEF\xBF\xBD.TXT"), "x");
}

TEST(ZqdOpen, ReadsOnlyTheTailAndTheDirectory) {
  ZipWriter zip;
  // Far larger than the tail that opening reads, so an open that went through entry contents would
  // show up in the log.
  zip.add("big.bin", std::string(300000, 'z'));
  zip.add("small.txt", "s");
  const auto image = zip.build();
  std::vector<MemorySource::Read> reads;
  const auto archive = open_bytes(image.bytes, &reads);
  ASSERT_TRUE(archive.has_value());
  ASSERT_EQ(reads.size(), 2u);
  // The first read must end exactly at the end of the file and be 65557 bytes long: the 22-byte
  // end record plus the longest possible comment.
  EXPECT_EQ(reads[0].offset + reads[0].size, image.bytes.size());
  EXPECT_EQ(reads[0].size, 65557u);
  // The directory is fetched by a read of its own, of exactly its declared range, even though here
  // it also lies within the tail.
  EXPECT_EQ(reads[1].offset, image.central_offset);
  EXPECT_EQ(reads[1].size, image.central_size);
}

TEST(ZqdOpen, DamagedArchivesAreRefusedWithTheirMessage) {
  // Makes a new writer for each case, so the damage of one case does not carry over into the next.
  const auto base = [] {
    ZipWriter zip;
    zip.add("a.txt", "alpha");
    zip.add("b.txt", "beta", ZipMethod::Deflate);
    return zip;
  };
  struct Case {
    const char* what;
    std::function<void(ZipWriter&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"zip64 entry count", [](ZipWriter& z) { z.entry_count = 0xFFFF; }, "zip64 is not supported"},
      {"zip64 directory size", [](ZipWriter& z) { z.central_size = 0xFFFFFFFFu; }, "zip64 is not supported"},
      {"zip64 directory offset", [](ZipWriter& z) { z.central_offset = 0xFFFFFFFFu; }, "zip64 is not supported"},
      {"directory past the end", [](ZipWriter& z) { z.central_size = 5000; }, "central directory out of range"},
      // The sum wraps in 32 bits to a small number; it must not.
      {"offset and size overflow",
       [](ZipWriter& z) {
         // The sum is 0x100000080, which cut to 32 bits would be 0x80 and look like a place inside
         // the file. Both values stay below the zip64 marker 0xFFFFFFFF, so the range check is
         // what refuses them.
         z.central_offset = 0xFFFFFF00u;
         z.central_size = 0x180;
       },
       "central directory out of range"},
      {"more entries than headers", [](ZipWriter& z) { z.entry_count = 3; }, "truncated central directory"},
      {"count far beyond the directory", [](ZipWriter& z) { z.entry_count = 60000; }, "truncated central directory"},
      {"name past the directory",
       [](ZipWriter& z) {
         // The declared directory takes in the first header with its 5-byte name, then the second
         // header with only 10 of its 40 name bytes. The fixed part of that header is therefore
         // complete and only its name runs over.
         z.entries[1].name = std::string(40, 'n');
         z.central_size = 46 + 5 + 46 + 10;
       },
       "truncated central directory"},
      {"wrong directory signature", [](ZipWriter& z) { z.entries[1].central_signature = 0x02014B51u; },
       "bad central directory signature"},
      {"bytes after the end record", [](ZipWriter& z) { z.trailer = bytes_of("junk"); },
       "zip end-of-central-directory not found"},
      {"comment length too long",
       [](ZipWriter& z) {
         // Three comment bytes with a stated length of 4 put the record's end one byte past the
         // file, so it does not count as an end record.
         z.comment = "abc";
         z.comment_length = 4;
       },
       "zip end-of-central-directory not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter zip = base();
    c.damage(zip);
    const auto archive = open_bytes(zip.build().bytes);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().text(), c.message);
    EXPECT_EQ(archive.error().kind, IoErrorKind::InvalidData);
  }
}

TEST(ZqdOpen, DirectoryMayReachExactlyToTheEndOfTheFile) {
  // The declared directory may take in the end record itself; bytes after the last header are ignored.
  ZipWriter zip;
  zip.add("a.txt", "alpha");
  // Built once only to learn the layout. Changing the size field afterwards moves nothing, so
  // central_offset holds for the later builds too.
  const auto layout = zip.build();
  // Covers the one directory header, 46 + 5 bytes, and the 22 of the end record: 73 in all.
  zip.central_size = static_cast<std::uint32_t>(layout.bytes.size() - layout.central_offset);
  const auto whole = open_bytes(zip.build().bytes);
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(read_text(*whole, "a.txt"), "alpha");

  // One byte more is refused, which fixes the limit as inclusive: offset plus size may equal the
  // file length but not pass it.
  zip.central_size = *zip.central_size + 1;
  const auto past = open_bytes(zip.build().bytes);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().text(), "central directory out of range");
}

TEST(ZqdOpen, TruncatedAtEveryLengthIsRefused) {
  ZipWriter zip;
  zip.add("a.txt", "alpha");
  zip.add("b.txt", big_text(), ZipMethod::Deflate);
  // With a one-byte comment, the longest cut keeps the whole end record and loses just the
  // comment. That cut is refused only because the stated length no longer reaches the end of the
  // file.
  zip.comment = "c";
  const Bytes whole = zip.build().bytes;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const auto archive = open_bytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_FALSE(archive.has_value()) << cut;
    ASSERT_EQ(archive.error().text(), "zip end-of-central-directory not found") << cut;
  }
}

TEST(ZqdOpen, FileErrorsKeepTheirKind) {
  testkit::TempDir dir;
  const auto missing = zqd::open_path(dir / "none.zqd");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  const auto folder = zqd::open_path(dir.mkdir("folder.zqd"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, IoErrorKind::Os);
  // Two bytes are fewer than an end record has, so the search must cope with a file shorter than
  // the record it looks for. The error is the one for a bad archive, not for a failed read.
  const auto tiny = zqd::open_path(dir.write("tiny.zqd", "PK"));
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error().text(), "zip end-of-central-directory not found");
}

TEST(ZqdEntryRead, DamagedEntriesFailAndLeaveTheArchiveUsable) {
  const Bytes text = bytes_of(big_text());
  const Bytes deflated = testkit::deflate_raw(text);
  struct Case {
    const char* what;
    std::function<void(testkit::ZipEntry&)> damage;
    std::string message;
    // Cases that leave this out expect InvalidData; the two whose ranges run past the file name
    // UnexpectedEof.
    IoErrorKind kind = IoErrorKind::InvalidData;
  };
  const Case cases[] = {
      {"method 12", [](testkit::ZipEntry& e) { e.method_field = 12; }, "unsupported zip compression method"},
      {"local signature", [](testkit::ZipEntry& e) { e.local_signature = 0x04034B51u; }, "bad local header signature"},
      {"stored sizes differ",
       [](testkit::ZipEntry& e) {
         // Stored data needs equal sizes. Here the compressed size is that of the whole text,
         // 74000, against a declared 10.
         e.method = ZipMethod::Stored;
         e.uncompressed_size = 10;
       },
       "entry size mismatch"},
      {"inflates to fewer bytes",
       [](testkit::ZipEntry& e) { e.uncompressed_size = static_cast<std::uint32_t>(e.contents.size() + 1); },
       "entry size mismatch"},
      {"inflates past the declared size",
       [](testkit::ZipEntry& e) { e.uncompressed_size = static_cast<std::uint32_t>(e.contents.size() - 1); },
       "corrupt deflate stream"},
      {"declared far beyond what the data can hold", [](testkit::ZipEntry& e) { e.uncompressed_size = 0xFFFFFFF0u; },
       "entry size mismatch"},
      {"stream cut before its final block",
       [&](testkit::ZipEntry& e) {
         // The first half of a valid stream decodes properly at first, then runs out of input
         // before the final block.
         e.data = Bytes(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2));
       },
       "corrupt deflate stream"},
      {"not deflate data", [](testkit::ZipEntry& e) { e.data = Bytes(64, 0xFF); }, "corrupt deflate stream"},
      {"data past the end of the file", [](testkit::ZipEntry& e) { e.compressed_size = 0xFFFFFF00u; },
       "unexpected end of file", IoErrorKind::UnexpectedEof},
      {"local header past the end", [](testkit::ZipEntry& e) { e.local_header_offset = 0xFFFFFFF0u; },
       "unexpected end of file", IoErrorKind::UnexpectedEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter zip;
    zip.add("good.txt", "good");
    // The damaged entry goes in second, so it is entries[1] below and the intact one comes before
    // it.
    c.damage(zip.add("bad.txt", text, ZipMethod::Deflate));
    std::vector<MemorySource::Read> reads;
    const auto archive = open_bytes(zip.build().bytes, &reads);
    // Opening must succeed in every case, as entry damage is found only on reading.
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    // Drops the reads made by opening, leaving only those of read_entry.
    reads.clear();
    const auto bytes = zqd::read_entry(*archive, archive->entries[1]);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().text(), c.message);
    EXPECT_EQ(bytes.error().kind, c.kind);
    // The method is known from the directory, so an unsupported one is refused before the source
    // is touched.
    if (c.message == "unsupported zip compression method") {
      EXPECT_TRUE(reads.empty());
    }
    EXPECT_EQ(read_text(*archive, "good.txt"), "good");
  }
}

// Whatever the data holds, no more than the declared size comes out, and a header that lies small shows.
TEST(ZqdEntryRead, PiecesGiveTheEntryAndNeverPassItsDeclaredSize) {
  const std::string text = big_text();
  struct Case {
    const char* what;
    std::function<void(ZipWriter&)> add;
    // The total handed out by the time reading stops, which counts the bytes given before a
    // failure as well.
    std::uint64_t given;
    bool is_read;  // else it fails
    // Separates the two ways a size can be wrong. Contents of 5 bytes declared as 100 fail with
    // this false, because the data ended early; contents longer than declared fail with it true.
    bool overran;
  };
  const Case cases[] = {
      {"deflated", [&](ZipWriter& zip) { zip.add("x", text, ZipMethod::Deflate); }, text.size(), true, false},
      {"stored", [&](ZipWriter& zip) { zip.add("x", text); }, text.size(), true, false},
      {"a 64 MiB bomb declared as 1000 bytes",
       [](ZipWriter& zip) { zip.add_repeated("x", "bomb", 64u << 20).uncompressed_size = 1000; }, 1000, false, true},
      {"stored, declared short", [&](ZipWriter& zip) { zip.add("x", text).uncompressed_size = 10; }, 10, false, true},
      {"deflated, declared long", [&](ZipWriter& zip) { zip.add("x", "short", ZipMethod::Deflate).uncompressed_size = 100; },
       5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter zip;
    c.add(zip);
    const auto archive = open_bytes(zip.build().bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    // The reader borrows the archive, which is declared before it in the same scope and so is
    // destroyed after it.
    auto reader = zqd::EntryReader::open(*archive, archive->entries[0]);
    ASSERT_TRUE(reader.has_value()) << reader.error().text();
    std::string pieces;
    // A small odd size makes the ends fall inside a buffer. 74000 bytes leave a last piece of 3,
    // and a declared 1000 leaves 6 after 142 full pieces, where the reader must stop short of
    // filling the buffer.
    std::uint8_t piece[7];
    bool is_read = false;
    for (;;) {
      auto got = reader->read(piece);
      // A failure leaves is_read false, while a result of 0 is the one way to a complete read.
      // Pieces received before the failure are kept for the size check below.
      if (!got) break;
      if (*got == 0) {
        is_read = true;
        break;
      }
      pieces.append(reinterpret_cast<const char*>(piece), *got);
    }
    EXPECT_EQ(is_read, c.is_read);
    EXPECT_EQ(reader->overran(), c.overran);
    EXPECT_EQ(reader->given(), c.given);
    EXPECT_EQ(pieces.size(), c.given);
    // Only entries that read to the end are compared, since read_entry fails on the others.
    if (c.is_read) EXPECT_EQ(pieces, read_text(*archive, "x"));
  }
}

TEST(ZqdEntryRead, WrongCrcIsNotChecked) {
  ZipWriter zip;
  // The false checksum must come through unchanged in the entry and must not stop the read. A
  // caller that needs the contents verified has to compare them itself.
  zip.add("a.txt", "contents", ZipMethod::Deflate).crc32 = 0x12345678u;
  const auto archive = open_bytes(zip.build().bytes);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->entries[0].crc32, 0x12345678u);
  EXPECT_EQ(read_text(*archive, "a.txt"), "contents");
}

}  // namespace
}  // namespace assets::vfs
