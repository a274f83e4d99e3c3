/*
 * Builds zones in memory, runs them through opening and decoding, and compares the assets, block
 * counters and errors with expected values. ZoneWriter lays out a body and make_fastfile wraps it
 * as a file; the helper load takes those bytes through the opening step, and decode through both
 * steps while collecting what is delivered. Damage is introduced at different layers: in the
 * container bytes, in hand-written list words, or in the sizes the writer records. Two bodies are
 * also spelled out by hand, so that the writer is checked against something it did not produce.
 */
#include "assets/zone/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <variant>

#include "assets/zone/db.h"
#include "assets/zone/font.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/stringtable.h"
#include "logging/capture.h"
#include "testkit/temp_dir.h"
#include "testkit/zone_writer.h"
#include "util/bytes.h"

namespace assets::zone {
namespace {

using testkit::make_fastfile;
using testkit::ZoneWriter;
using Block = ZoneWriter::Block;

// Gives the same answer for all types. passes_over stays as the base class defines it; OnlyOne
// below is the filter that sets it.
class Filter final : public AssetFilter {
 public:
  explicit Filter(bool wanted = true, bool keep = true) : wanted_(wanted), keep_(keep) {}
  bool wants(AssetType) const override { return wanted_; }
  bool keep_data() const override { return keep_; }
  bool wants_nested(AssetType) const override { return true; }

 private:
  bool wanted_;
  bool keep_;
};

ZoneResult<LoadedZone> load(const std::vector<std::uint8_t>& file) {
  return zone::load_fastfile(std::make_unique<MemorySource>(file));
}

// The assets are kept apart from the result, so a test can see what was delivered before an error
// ended the decoding.
struct Decoded {
  ZoneResult<ZoneSummary> summary;
  std::vector<ZoneAsset> assets;
};

Decoded decode(const std::vector<std::uint8_t>& file, const AssetFilter& filter = Filter()) {
  auto zone = load(file);
  // A zone that fails to open gives its error in place of a summary, so callers check one result
  // for both steps.
  if (!zone) return {std::unexpected(zone.error()), {}};
  // This has to exist before the call, because the handler appends to out.assets while
  // decode_assets is still running. The empty summary is then overwritten.
  Decoded out{ZoneSummary{}, {}};
  out.summary = zone::decode_assets(std::move(*zone), filter, [&](ZoneAsset a) { out.assets.push_back(std::move(a)); });
  return out;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Fastfiles, AHandWrittenEmptyZoneReadsSixtyBytesAndNoEntries) {
  // The body is stored uncompressed in the zlib stream: size 16, no blocks, no strings, no assets.
  // clang-format off
  std::vector<std::uint8_t> file = {'Z', 'Q', 'f', 'f', 'u', '1', '0', '0', 5, 0, 0, 0,
                                    0x78, 0x01, 0x01, 0x3C, 0x00, 0xC3, 0xFF, 0x10, 0, 0, 0};
  // Four size bytes and 56 zeros make the 60 bytes of the stored block: the 44-byte zone header
  // and the 16-byte list header. The size field covers the list header alone, hence 16.
  file.insert(file.end(), 56, 0);
  // Adler-32 of the body, high byte first. The first byte is 16 and the rest are zero, so the low
  // sum is 1 + 16 = 17 (0x0011) throughout, and 60 steps of 17 give a high sum of 1020 (0x03FC).
  file.insert(file.end(), {0x03, 0xFC, 0x00, 0x11});
  // clang-format on

  auto zone = load(file);
  ASSERT_TRUE(zone.has_value()) << zone.error().text();
  EXPECT_TRUE(zone->script_strings.empty());
  EXPECT_TRUE(zone->asset_types.empty());
  EXPECT_EQ(zone->asset_list_offset, 0u);
  EXPECT_EQ(zone->header.size, 16u);
  auto summary = zone::decode_assets(std::move(*zone), Filter(), [](ZoneAsset) { FAIL(); });
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(summary->consumed, 60u);
  EXPECT_EQ(summary->asset_count, 0u);
  EXPECT_EQ(summary->high_water, (std::array<std::uint32_t, 9>{}));

  ZoneWriter zw;
  zw.begin({}, {});
  // Leaves out the 12-byte file header and the 7 bytes of zlib and stored-block header in front,
  // and the 4-byte check at the end, which leaves the 60 body bytes.
  EXPECT_EQ(zw.body(), std::vector<std::uint8_t>(file.begin() + 19, file.end() - 4));
}

// Script string "ss"; a string table whose first cell names the script string; a raw file.
// clang-format off
const std::vector<std::uint8_t> kSmallZoneBody = {
    85, 0, 0, 0, 0, 0, 0, 0,                                               // size, external size
    12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0,           // Temp .. Virtual
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                         // Large .. Index
    1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // asset list header
    0xFF, 0xFF, 0xFF, 0xFF, 's', 's', 0,                                   // Virtual 0: table, 4: "ss"
    32, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 31, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // Virtual 8: the asset list
    0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // Virtual 24: string table
    't', 0,                                                                 // Virtual 40: its name
    0x05, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xFF,                         // Virtual 44: cells
    'a', 0,                                                                 // Virtual 52: cell 1
    0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,             // Temp 0: raw file header
    'r', 0, 'x', 'y', 'z', 0,                                               // Virtual 54: name, 56: data
};
// clang-format on

TEST(Fastfiles, AHandWrittenZoneDecodesAndTheWriterLaysItOutTheSame) {
  // Of the 85 bytes after the zone header, 16 are the list header, 12 the raw file header in Temp,
  // and 57 lie in Virtual. Alignment adds 1 byte at offset 7 and 2 at offset 42 that the body does
  // not hold, which gives the Virtual size of 60.
  ZoneWriter zw;
  zw.begin({"ss"}, {ZoneWriter::kStringTable, ZoneWriter::kRawFile});
  zw.string_table("t", 1, 2, {"ss", "a"}, true);
  zw.raw_file("r", "xyz");
  // Compared before anything is decoded, since the tests further down rely on the writer's layout.
  EXPECT_EQ(zw.body(), kSmallZoneBody);

  auto zone = load(make_fastfile(kSmallZoneBody));
  ASSERT_TRUE(zone.has_value()) << zone.error().text();
  ASSERT_EQ(zone->script_strings.size(), 1u);
  EXPECT_EQ(*zone->script_strings[0], "ss");
  EXPECT_EQ(zone->asset_types, (std::vector<AssetType>{AssetType::StringTable, AssetType::RawFile}));
  // The table word takes offsets 0 to 3 and "ss" with its zero 4 to 6, so the list start is
  // rounded up from 7 to 8.
  EXPECT_EQ(zone->asset_list_offset, 8u);
  // Copied out before the zone is moved into decode_assets, for the storage comparison below.
  const SharedText script_string = zone->script_strings[0];

  std::vector<ZoneAsset> assets;
  auto summary = zone::decode_assets(std::move(*zone), Filter(), [&](ZoneAsset a) { assets.push_back(std::move(a)); });
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  // The zone header counts as consumed too: 44 + 85 = 129.
  EXPECT_EQ(summary->consumed, kSmallZoneBody.size());
  EXPECT_EQ(summary->asset_count, 2u);
  // Temp is released again after the raw file, so its cursor is back at 0 while the high-water
  // mark keeps the 12 bytes of the raw file header.
  EXPECT_EQ(summary->block_cursors[0], 0u);
  EXPECT_EQ(summary->high_water[0], 12u);
  EXPECT_EQ(summary->block_cursors[4], 60u);
  EXPECT_EQ(summary->high_water[4], 60u);

  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].kind, ZoneAssetKind::StringTable);
  // Asking for another record type gives null, because the type tags differ.
  EXPECT_EQ(assets[0].get<RawFile>(), nullptr);
  const auto table = assets[0].get<StringTable>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(*table->name, "t");
  EXPECT_EQ(table->column_count, 1);
  EXPECT_EQ(table->row_count, 2);
  ASSERT_EQ(table->cells->size(), 2u);
  // Pointers are compared, not text: the cell word 0x40000005 names Virtual offset 4, where the
  // script string lies, and must lead to that same storage.
  EXPECT_EQ((*table->cells)[0]->data(), script_string->data());
  EXPECT_EQ(*(*table->cells)[1], "a");
  EXPECT_EQ(assets[1].kind, ZoneAssetKind::RawFile);
  const auto file = assets[1].get<RawFile>();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(*file->name, "r");
  // The length 4 takes in the terminating zero, which the record keeps as part of its data.
  EXPECT_EQ(std::vector<std::uint8_t>(file->data.begin(), file->data.end()), bytes(std::string_view("xyz\0", 4)));
}

TEST(Fastfiles, DamagedContainers) {
  ZoneWriter empty;
  empty.begin({}, {});
  const auto good = make_fastfile(empty.body());
  auto with_version = [&](std::uint8_t v) {
    auto f = good;
    // Byte 8 is the lowest byte of the little-endian version, right after the eight magic bytes.
    f[8] = v;
    return f;
  };
  auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(good.begin(), good.begin() + keep); };
  // Twelve bytes keep a valid file header, so the failure comes from the inflater and not from the
  // magic or version check.
  auto garbage_body = cut(12);
  garbage_body.insert(garbage_body.end(), {0x12, 0x34, 0x56, 0x78});
  auto damaged_check = good;
  // The file ends with the Adler-32 check, so flipping its last bit leaves the compressed data as
  // it was. The error must already come out of load, as the empty zone's 60 body bytes are just
  // what opening reads.
  damaged_check.back() ^= 1;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string_view text;
    std::optional<IoErrorKind> io_kind;  // the kind an i/o failure keeps; nothing: not an i/o failure
  };
  constexpr auto kEof = IoErrorKind::UnexpectedEof;
  // The lengths sit around the 12-byte file header: 11 ends inside it, 12 passes it and fails at
  // the first body read, and 16 zero bytes are enough for the magic to be compared.
  const Case cases[] = {
      {"empty file", {}, "fastfile i/o: unexpected end of file", kEof},
      {"eleven bytes", cut(11), "fastfile i/o: unexpected end of file", kEof},
      {"zero magic", std::vector<std::uint8_t>(16, 0), "not an unsigned ZQ fastfile (magic [0, 0, 0, 0, 0, 0, 0, 0])",
       std::nullopt},
      {"version 6", with_version(6), "unsupported fastfile version 6", std::nullopt},
      {"no body", cut(12), "fastfile i/o: unexpected end of file", kEof},
      {"compressed body cut short", cut(good.size() - 8), "fastfile i/o: unexpected end of file", kEof},
      {"not zlib", garbage_body, "fastfile i/o: invalid zlib data: incorrect header check", IoErrorKind::InvalidData},
      {"a damaged Adler-32 check", damaged_check, "fastfile i/o: invalid zlib data: incorrect data check",
       IoErrorKind::InvalidData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zone = load(c.file);
    ASSERT_FALSE(zone.has_value());
    EXPECT_EQ(zone.error().text(), c.text);
    const auto* io = std::get_if<ZoneError::Io>(&zone.error().payload);
    // Comparing optionals checks the negative as well: a magic or version error must not be an i/o
    // error.
    EXPECT_EQ(io != nullptr ? std::optional(io->error.kind) : std::nullopt, c.io_kind);
  }
}

// A body with only the two headers written by hand: the list header words, then whatever follows.
std::vector<std::uint8_t> list_body(std::uint32_t string_count, std::uint32_t strings, std::uint32_t asset_count,
                                    std::uint32_t assets, const std::vector<std::uint32_t>& rest = {},
                                    std::uint32_t virtual_size = 4096) {
  ZoneWriter zw;
  // The words go out as given, with no check that counts and pointers agree, which lets the cases
  // below contradict themselves.
  zw.out().u32(string_count).u32(strings).u32(asset_count).u32(assets);
  for (const auto w : rest) zw.out().u32(w);
  // The default of 4096 leaves enough room that a small list does not meet the block limit before
  // the fault being tested; one case passes 15 in order to meet it.
  zw.set_block_size(Block::Virtual, virtual_size);
  return make_fastfile(zw.body());
}

TEST(Fastfiles, DamagedListHeadersAndEntries) {
  constexpr std::uint32_t kInline = ZoneWriter::kInline;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    ZoneError error;
  };
  // The two count limits guard a 32-bit product: 0x40000000 strings of 4 bytes and 0x20000000
  // entries of 8 bytes would both wrap to 0. In the overflow case two entries need 16 bytes of a
  // 15-byte block; in the last case three entries need 24 bytes and the body holds 8. The address
  // 0x40000001 is Virtual offset 0, where the table itself lies and no string has been read.
  const Case cases[] = {
      {"null strings with a count", list_body(3, 0, 0, 0), ZoneError::invalid("script string table pointer")},
      {"strings by address", list_body(1, 0x40000001u, 0, 0), ZoneError::invalid("script string table pointer")},
      {"strings insert", list_body(1, 0xFFFFFFFEu, 0, 0), ZoneError::invalid("script string table pointer")},
      {"too many strings", list_body(0x40000000u, kInline, 0, 0), ZoneError::invalid("script string count")},
      {"undecodable strings word", list_body(0, 0x90000001u, 0, 0), ZoneError::bad_pointer(0x90000001u)},
      {"undecodable assets word", list_body(0, 0, 0, 0xFFFFFFF0u), ZoneError::bad_pointer(0xFFFFFFF0u)},
      {"null assets with a count", list_body(0, 0, 1, 0), ZoneError::invalid("asset list pointer")},
      {"assets by address", list_body(0, 0, 0, 0x40000001u), ZoneError::invalid("asset list pointer")},
      {"too many assets", list_body(0, 0, 0x20000000u, kInline), ZoneError::invalid("asset count")},
      {"entry type 33", list_body(0, 0, 1, kInline, {33, kInline}), ZoneError::unknown_asset_type(33)},
      {"entry header null", list_body(0, 0, 1, kInline, {4, 0}), ZoneError::asset_not_inline(AssetType::Material)},
      {"entry header insert", list_body(0, 0, 1, kInline, {31, 0xFFFFFFFEu}),
       ZoneError::asset_not_inline(AssetType::RawFile)},
      {"entry header undecodable", list_body(0, 0, 1, kInline, {31, 0x90000001u}), ZoneError::bad_pointer(0x90000001u)},
      {"string words are all decoded before any string is read", list_body(2, kInline, 0, 0, {kInline, 0x90000001u}),
       ZoneError::bad_pointer(0x90000001u)},
      {"an insert word for a string", list_body(1, kInline, 0, 0, {0xFFFFFFFEu}), ZoneError::bad_pointer(0xFFFFFFFEu)},
      {"a string address read before nothing", list_body(1, kInline, 0, 0, {0x40000001u}),
       ZoneError::bad_offset({ZoneBlock::Virtual, 0})},
      {"the list does not fit Virtual", list_body(0, 0, 2, kInline, {31, kInline, 31, kInline}, 15),
       ZoneError::block_overflow(ZoneBlock::Virtual, 16, 15)},
      {"the list runs past the body", list_body(0, 0, 3, kInline, {31, kInline}), ZoneError::unexpected_end()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zone = load(c.file);
    ASSERT_FALSE(zone.has_value());
    EXPECT_EQ(zone.error(), c.error);
  }
}

TEST(Fastfiles, ScriptStringsKeepTheirPlacesAndShareByAddress) {
  ZoneWriter zw;
  zw.out().u32(4).u32(ZoneWriter::kInline).u32(0).u32(ZoneWriter::kInline);
  zw.push(Block::Virtual);
  // Room for the four table words at Virtual 0 to 15, so the first string starts at 16, the offset
  // that the third word names.
  zw.place(4, 16);
  zw.out().u32(ZoneWriter::kInline).u32(0).u32(ZoneWriter::address_word(Block::Virtual, 16)).u32(ZoneWriter::kInline);
  zw.string("ab");
  zw.string("c");
  // The strings take 3 and 2 bytes and leave the cursor at 21; placing an empty list still rounds
  // it up to 24.
  const auto list = zw.place(4, 0);
  auto zone = load(make_fastfile(zw.body()));
  ASSERT_TRUE(zone.has_value()) << zone.error().text();
  ASSERT_EQ(zone->script_strings.size(), 4u);
  EXPECT_EQ(*zone->script_strings[0], "ab");
  // A null word keeps its slot as a null entry; dropping it would shift the index of the strings
  // that follow.
  EXPECT_EQ(zone->script_strings[1], nullptr);
  EXPECT_EQ(zone->script_strings[2].get(), zone->script_strings[0].get());
  EXPECT_EQ(*zone->script_strings[3], "c");
  // An inline list of no entries is placed at the rounded Virtual cursor.
  EXPECT_EQ(zone->asset_list_offset, list.offset);
  EXPECT_EQ(list.offset, 24u);

  // An inline pointer with a count of 0 does not take the early return for a null table, yet it
  // must also give an empty list.
  ZoneWriter none;
  none.out().u32(0).u32(ZoneWriter::kInline).u32(0).u32(0);
  auto zero = load(make_fastfile(none.body()));
  ASSERT_TRUE(zero.has_value()) << zero.error().text();
  EXPECT_TRUE(zero->script_strings.empty());
}

TEST(Fastfiles, SndDriverGlobalsIsPassedOverWithoutReadingItsWord) {
  ZoneWriter zw;
  zw.out().u32(0).u32(0).u32(3).u32(ZoneWriter::kInline);
  zw.push(Block::Virtual);
  zw.place(4, 24);
  // The middle entry, number 24, carries 0x90000001, which would end the load as a bad pointer if
  // it were decoded. It has no record in the body either, so the two raw files follow each other
  // directly.
  zw.out().u32(31).u32(ZoneWriter::kInline).u32(24).u32(0x90000001u).u32(31).u32(ZoneWriter::kInline);
  zw.raw_file("one", "1");
  zw.raw_file("two", "22");
  const auto decoded = decode(make_fastfile(zw.body()));
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), 2u);
  EXPECT_EQ(*decoded.assets[0].get<RawFile>()->name, "one");
  EXPECT_EQ(*decoded.assets[1].get<RawFile>()->name, "two");
  // This counts list entries and not deliveries, hence 3 with two assets.
  EXPECT_EQ(decoded.summary->asset_count, 3u);
}

TEST(Fastfiles, RawFilesAreTheBodysBytesAcrossBuffersAndACutOneIsRefused) {
  // Lengths around the stream's 64 KiB buffer: its tail, straight through it, many times over; each file's
  // bytes differ from the others', so one read into room that held another's shows.
  const std::size_t lengths[] = {0, 1, 65535, 65536, 65537, 200003};
  std::vector<std::string> contents;
  ZoneWriter zw;
  zw.begin({}, std::vector<std::uint32_t>(std::size(lengths), ZoneWriter::kRawFile));
  for (std::size_t f = 0; f < std::size(lengths); ++f) {
    std::string text(lengths[f], '\0');
    // The values run from 33 to 122, so no zero byte appears inside the text. The f * 13 term
    // shifts the pattern from file to file, and i >> 9 shifts it after each 512 bytes, so that
    // misplaced data shows up in the comparison.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('!' + (i * 7 + f * 13 + (i >> 9)) % 90);
    zw.raw_file("file" + std::to_string(f), text);
    contents.push_back(std::move(text));
  }
  const auto body = zw.body();
  const auto decoded = decode(make_fastfile(body));
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), contents.size());
  for (std::size_t f = 0; f < contents.size(); ++f) {
    SCOPED_TRACE(f);
    const auto file = decoded.assets[f].get<RawFile>();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->data.size(), contents[f].size() + 1);
    EXPECT_TRUE(std::equal(contents[f].begin(), contents[f].end(), file->data.begin()));
    EXPECT_EQ(file->data.back(), 0);
  }
  // The body cut inside the last file's bytes: the files before it come whole, the cut one not at all.
  const std::vector<std::uint8_t> cut(body.begin(), body.end() - 70000);
  const auto refused = decode(make_fastfile(cut));
  ASSERT_FALSE(refused.summary.has_value());
  EXPECT_EQ(refused.summary.error(), ZoneError::unexpected_end());
  ASSERT_EQ(refused.assets.size(), contents.size() - 1);
  // The last file delivered is the one of 65537 bytes, held as 65538 with its zero.
  EXPECT_EQ(refused.assets.back().get<RawFile>()->data.size(), contents[contents.size() - 2].size() + 1);
}

TEST(Fastfiles, TypesWithoutAReaderEndTheDecoding) {
  // Types the format has no reader for.
  const std::uint32_t types[] = {0, 13, 15, 18, 21, 27, 28, 29, 30};
  for (const std::uint32_t type : types) {
    SCOPED_TRACE(type);
    // The raw file in front shows how far decoding got. Opening succeeds because the type number
    // is a known one; the lack of a reader is noticed when the entry's turn comes.
    ZoneWriter zw;
    zw.begin({}, {ZoneWriter::kRawFile, type});
    zw.raw_file("first", "");
    const auto decoded = decode(make_fastfile(zw.body()));
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), ZoneError::unsupported(*asset_type_from_number(type)));
    // What was delivered before the error stays with the consumer.
    EXPECT_EQ(decoded.assets.size(), 1u);
  }
  ZoneWriter zw;
  zw.begin({}, {13});
  EXPECT_EQ(decode(make_fastfile(zw.body())).summary.error().text(), "no decoder for asset type game_map_sp");
}

// Returns a fresh writer on each call, so a test can change sizes or append bytes without touching
// another's zone. The cell "a" appears twice and "name" is also the script string, which gives the
// reader addresses to follow.
ZoneWriter mixed_zone() {
  ZoneWriter zw;
  zw.begin({"name"}, {ZoneWriter::kStringTable, ZoneWriter::kRawFile, ZoneWriter::kStringTable});
  zw.string_table("mp/table.csv", 2, 2, {"a", "b", "a", "name"}, true);
  zw.raw_file("maps/mp/x.gsc", "main()\n{\n}\n");
  zw.string_table("empty.csv", 0, 0, {});
  return zw;
}

TEST(Fastfiles, UnwantedAssetsAreReadButNotDeliveredAndSkippingChangesNoCount) {
  const auto file = make_fastfile(mixed_zone().body());
  const auto kept = decode(file, Filter(true, true));
  const auto unkept = decode(file, Filter(true, false));
  const auto unwanted = decode(file, Filter(false, true));
  // The three runs must agree on bytes and block use; a reader that skipped data without moving
  // the cursors alike would differ here.
  for (const auto* d : {&kept, &unkept, &unwanted}) {
    ASSERT_TRUE(d->summary.has_value()) << d->summary.error().text();
    EXPECT_EQ(d->summary->consumed, kept.summary->consumed);
    EXPECT_EQ(d->summary->block_cursors, kept.summary->block_cursors);
    EXPECT_EQ(d->summary->high_water, kept.summary->high_water);
  }
  EXPECT_EQ(kept.assets.size(), 3u);
  EXPECT_EQ(unkept.assets.size(), 3u);
  EXPECT_TRUE(unwanted.assets.empty());
  // Raw files are whole even when data is not kept.
  EXPECT_EQ(unkept.assets[1].get<RawFile>()->data.size(), 12u);
  const auto table = kept.assets[0].get<StringTable>();
  // Cells 0 and 2 both say "a" and must share one string, not hold equal copies.
  EXPECT_EQ((*table->cells)[0]->data(), (*table->cells)[2]->data());
}

// Wants one type and, when asked, passes over every other.
class OnlyOne final : public AssetFilter {
 public:
  OnlyOne(AssetType type, bool pass_over) : type_(type), pass_over_(pass_over) {}
  bool wants(AssetType type) const override { return type == type_; }
  bool keep_data() const override { return true; }
  bool wants_nested(AssetType) const override { return false; }
  // Answers the same for the wanted type; decode_all asks only about entries that are not wanted.
  bool passes_over(AssetType) const override { return pass_over_; }

 private:
  AssetType type_;
  bool pass_over_;
};

TEST(Fastfiles, PassedOverEntriesTakeTheirBytesAndLeaveTheirStringsToWhatIsWanted) {
  ZoneWriter zw;
  zw.begin({"name"}, {ZoneWriter::kStringTable, ZoneWriter::kRawFile, ZoneWriter::kLocalize, ZoneWriter::kRawFile,
                      ZoneWriter::kLocalize});
  zw.string_table("mp/table.csv", 2, 2, {"a", "b", "a", "name"}, true);
  zw.raw_file("maps/mp/x.gsc", "main()\n{\n}\n");
  // Named by the address of the raw file's name, which is passed over.
  zw.localize({.text = "maps/mp/x.gsc", .key = "RAW_NAME", .share_text = true});
  zw.raw_file("maps/mp/y.gsc", "main() {}\n");
  zw.localize({.text = "Start", .key = "MENU_START"});
  const auto file = make_fastfile(zw.body());
  // decode goes through decode_assets, which sets no resolver. With one set, pass_over would stay
  // false and both runs would take the same path.
  const auto passed = decode(file, OnlyOne(AssetType::Localize, true));
  const auto read = decode(file, OnlyOne(AssetType::Localize, false));
  for (const auto* d : {&passed, &read}) {
    ASSERT_TRUE(d->summary.has_value()) << d->summary.error().text();
    EXPECT_EQ(d->summary->consumed, read.summary->consumed);
    EXPECT_EQ(d->summary->block_cursors, read.summary->block_cursors);
    EXPECT_EQ(d->summary->high_water, read.summary->high_water);
    ASSERT_EQ(d->assets.size(), 2u);
    const auto first = d->assets[0].get<Localize>();
    const auto second = d->assets[1].get<Localize>();
    // In the passed run the raw file is not registered, so this text has to come from what the
    // stream noted while passing over entry 1.
    EXPECT_EQ(*first->text, "maps/mp/x.gsc");
    EXPECT_EQ(*first->key, "RAW_NAME");
    EXPECT_EQ(*second->text, "Start");
  }
}

TEST(Fastfiles, TheBodyMustEndExactlyWhereItsHeaderSays) {
  struct Case {
    const char* what;
    std::int64_t size_delta;  // added to the true body size in the header
    bool extra_byte;
    std::optional<ZoneError> error;
  };
  ZoneWriter base = mixed_zone();
  // The writer's output leaves out the 44-byte zone header, while both the consumed count and the
  // expected size include it.
  const std::uint64_t body = base.out().size() + 44;
  const Case cases[] = {
      {"exact", 0, false, std::nullopt},
      {"an extra byte counted in the size", 1, true, ZoneError::size_mismatch(body + 1, body)},
      {"an extra byte left out of the size", 0, true, ZoneError::trailing_data()},
      {"a size one short", -1, false, ZoneError::size_mismatch(body - 1, body)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw = mixed_zone();
    zw.set_body_size(static_cast<std::uint32_t>(static_cast<std::int64_t>(zw.out().size()) + c.size_delta));
    if (c.extra_byte) zw.out().u8(0);
    const auto decoded = decode(make_fastfile(zw.body()));
    if (c.error) {
      ASSERT_FALSE(decoded.summary.has_value());
      EXPECT_EQ(decoded.summary.error(), *c.error);
      // The size is compared after the last entry, so the three assets are already with the
      // handler when the error is returned.
      EXPECT_EQ(decoded.assets.size(), 3u);
    } else {
      ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    }
  }
}

TEST(Fastfiles, BlockOverflowAtExactlyOneBytePastTheLimit) {
  for (const std::uint32_t slack : {0u, 1u}) {
    SCOPED_TRACE(slack);
    ZoneWriter zw = mixed_zone();
    const std::uint32_t needed = zw.high_water(Block::Virtual);
    // Slack 0 sets the limit one byte below the need and slack 1 sets it to the need exactly: a
    // block may be filled to its limit but not past it.
    zw.set_block_size(Block::Virtual, needed - 1 + slack);
    const auto decoded = decode(make_fastfile(zw.body()));
    if (slack == 1) {
      EXPECT_TRUE(decoded.summary.has_value());
    } else {
      ASSERT_FALSE(decoded.summary.has_value());
      EXPECT_EQ(decoded.summary.error(), ZoneError::block_overflow(ZoneBlock::Virtual, needed, needed - 1));
    }
  }
  ZoneWriter zw = mixed_zone();
  // The raw file header takes 12 bytes of Temp, so 11 is one too few.
  zw.set_block_size(Block::Temp, 11);
  EXPECT_EQ(decode(make_fastfile(zw.body())).summary.error(), ZoneError::block_overflow(ZoneBlock::Temp, 12, 11));
}

TEST(Fastfiles, TheDatabaseFormDecodesTheSameZone) {
  const auto file = make_fastfile(mixed_zone().body());
  auto zone = load(file);
  ASSERT_TRUE(zone.has_value());
  // The database starts empty and mixed_zone refers to its own strings, so the outcome has to
  // match that of the plain form.
  AssetDb database;
  std::vector<ZoneAsset> assets;
  const Filter filter;
  auto summary = zone::decode_assets_with_db(std::move(*zone), database, 8, filter,
                                             [&](ZoneAsset a) { assets.push_back(std::move(a)); });
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(summary->consumed, decode(file).summary->consumed);
  EXPECT_EQ(assets.size(), 3u);
}

TEST(Fastfiles, OpeningFromDisk) {
  testkit::TempDir dir;
  const auto path = dir.write("zone/english/tiny.ff", make_fastfile(mixed_zone().body()));
  auto zone = zone::open_fastfile(path);
  ASSERT_TRUE(zone.has_value()) << zone.error().text();
  EXPECT_EQ(zone->asset_types.size(), 3u);
  // The system's error must come through open_fastfile with its code and text intact, as the
  // comparison with ENOENT checks.
  auto missing = zone::open_fastfile(dir / "nothing.ff");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "fastfile i/o: No such file or directory");
  EXPECT_EQ(missing.error().kind(), ZoneErrorKind::Io);
  EXPECT_EQ(std::get<ZoneError::Io>(missing.error().payload).error,
            IoError::from_errno(ENOENT, "No such file or directory"));
}

// Every failure reaches the consumer whole and nothing is logged on the way: the consumer logs it once, with
// the zone it was loading.
TEST(FastfileLogs, FailuresAreReturnedAndLeftToTheConsumerToLog) {
  ZoneWriter unsupported;
  unsupported.begin({}, {13});
  ZoneWriter trailing = mixed_zone();
  // The size is fixed before the extra byte goes in, so the header does not count it and decoding
  // ends with the trailing data error.
  trailing.set_body_size(static_cast<std::uint32_t>(trailing.out().size()));
  trailing.out().u8(0);
  testkit::TempDir dir;
  const auto bad_magic = dir.write("bad.ff", std::vector<std::uint8_t>(16, 0));
  // Binding the temporary to a const reference keeps it alive to the end of the test, as the
  // lambdas that capture it run later, in the loop.
  const AssetFilter& filter = Filter();
  auto text_of = [](const auto& result) { return result ? std::string() : result.error().text(); };

  struct Case {
    const char* what;
    // Held as a function so that loading and decoding run inside capture_events and not while the
    // table is being built.
    std::function<std::string()> run;  // the error's text; empty when the step succeeds
    std::string_view error;
  };
  const Case cases[] = {
      {"decoding",
       [&] {
         // Dereferencing the temporary result gives an rvalue, so the zone is moved into the
         // by-value parameter. This body opens without error; the failure belongs to decoding.
         return text_of(zone::decode_assets(*load(make_fastfile(unsupported.body())), filter, [](ZoneAsset) {}));
       },
       "no decoder for asset type game_map_sp"},
      {"decoding with the database",
       [&] {
         AssetDb database;
         return text_of(zone::decode_assets_with_db(*load(make_fastfile(trailing.body())), database, 8, filter,
                                                    [](ZoneAsset) {}));
       },
       "data after the end of the zone body"},
      {"opening a missing file", [&] { return text_of(zone::open_fastfile(dir / "nothing.ff")); },
       "fastfile i/o: No such file or directory"},
      {"opening a file that is no fastfile", [&] { return text_of(zone::open_fastfile(bad_magic)); },
       "not an unsigned ZQ fastfile (magic [0, 0, 0, 0, 0, 0, 0, 0])"},
      {"loading from a reader", [&] { return text_of(load(std::vector<std::uint8_t>(16, 0))); },
       "not an unsigned ZQ fastfile (magic [0, 0, 0, 0, 0, 0, 0, 0])"},
      {"a zone that decodes", [&] { return text_of(decode(make_fastfile(mixed_zone().body())).summary); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [error, events] = logging::capture_events(c.run);
    EXPECT_EQ(error, c.error);
    // Events below Warn are allowed, so the decoding span may appear. The case that succeeds is
    // held to the same rule.
    for (const auto& e : events) EXPECT_LT(e.level, logging::Level::Warn) << e.message;
  }
}

}  // namespace
}  // namespace assets::zone
