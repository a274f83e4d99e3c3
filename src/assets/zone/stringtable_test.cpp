/*
 * Checks string tables and raw files against small hand-built zone streams. The helpers lay out
 * header bytes and wrap them in a stream whose current block is Virtual, and the tests then
 * compare the decoded values, the errors, and where the stream's cursors end up. The cursor checks
 * matter as much as the values, because later addresses in a zone are block offsets that depend on
 * how far earlier reads moved. The failure tables also pin which error wins when a header has
 * several faults.
 */
#include "assets/zone/stringtable.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/array.h"
#include "assets/zone/rawfile.h"
#include "util/byte_list.h"
#include "util/bytes.h"

namespace assets::zone {
namespace {

// Builds a stream over `bytes` with 1024 bytes in each block except Virtual, whose size the caller
// may set. Virtual is pushed here, so names, cells and data land at Virtual offsets counted from
// 0.
ZoneStream virtual_stream(std::vector<std::uint8_t> bytes, std::uint32_t virtual_size = 1024) {
  ZoneStream s(std::make_unique<MemorySource>(std::move(bytes)));
  s.block_sizes.fill(1024);
  s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = virtual_size;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  return s;
}

// The words stand in the order read_stringtable_body takes them. In these tests a pointer word of
// 0 is null, 0xFFFFFFFF means the data follows inline, and 0xFFFFFFFE is an insert.
std::vector<std::uint8_t> table_header(std::uint32_t name, std::int32_t columns, std::int32_t rows,
                                       std::uint32_t cells) {
  util::ByteWriter w;
  w.u32(name).i32(columns).i32(rows).u32(cells);
  return w.take();
}

// Twelve bytes, which is why the raw file tests pass 12 as the header size.
std::vector<std::uint8_t> rawfile_header(std::uint32_t name, std::int32_t length, std::uint32_t data) {
  util::ByteWriter w;
  w.u32(name).i32(length).u32(data);
  return w.take();
}

// The second cell's word, 0x40000011, names Virtual offset 16: the low part of an address word is
// the offset plus one. That is where the table's own name was read.
TEST(StringTables, HandWrittenTableWithACellNamingTheTablesName) {
  // Virtual 0..16 the header, 16..18 the name "t", 20..28 the two cell words (aligned to 4), 28..30 "a".
  // clang-format off
  const std::vector<std::uint8_t> bytes = {
      0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // header
      't',  0x00,                                                                                      // name
      0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x00, 0x00, 0x40,                                                  // cells
      'a',  0x00,                                                                                      // cell 0
  };
  // clang-format on
  auto s = virtual_stream(bytes);
  auto table = zone_stream::read_stringtable_asset(s, ZonePointer::inline_data());
  ASSERT_TRUE(table.has_value()) << table.error().text();
  const StringTable& t = **table;
  EXPECT_EQ(*t.name, "t");
  EXPECT_EQ(t.column_count, 2);
  EXPECT_EQ(t.row_count, 1);
  ASSERT_EQ(t.cells->size(), 2u);
  EXPECT_EQ(*(*t.cells)[0], "a");
  // Comparing data pointers rather than text proves that the cell shares the name's storage; an
  // equal copy would not pass.
  EXPECT_EQ((*t.cells)[1]->data(), t.name->data());
  // The stream holds 28 bytes but the Virtual cursor reaches 30, because the two padding bytes
  // between the name's end at 18 and the cells at 20 are counted in the block and not stored in
  // the stream.
  EXPECT_EQ(s.consumed, bytes.size());
  EXPECT_EQ(s.block_cursors[4], 30u);
  EXPECT_EQ(s.high_water[0], 0u);  // no Temp: the header sits in the current block
  // The header was placed at Virtual 0 and the cells at 20, so reading by those addresses must
  // give back the same objects and not second copies.
  EXPECT_EQ(zone_stream::read_stringtable(s, ZonePointer::at({ZoneBlock::Virtual, 0}), 4, 16)->get(), table->get());
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::at({ZoneBlock::Virtual, 20}), 2)->get(), t.cells.get());
}

// The header ends at 16 and "ab" with its zero byte at 19. Aligning to 4 for the inline cell array
// moves the cursor to 20 although 0 × 5 cells take no bytes.
TEST(StringTables, AnEmptyGridStillAlignsTheCursorForInlineCells) {
  util::ByteWriter w;
  w.bytes(table_header(0xFFFFFFFFu, 0, 5, 0xFFFFFFFFu)).cstring("ab");
  auto s = virtual_stream(w.take());
  auto table = zone_stream::read_stringtable_asset(s, ZonePointer::inline_data());
  ASSERT_TRUE(table.has_value());
  EXPECT_TRUE((*table)->cells->empty());
  EXPECT_EQ(*(*table)->name, "ab");
  EXPECT_EQ(s.block_cursors[4], 20u);
}

// Cases with two faults fix the order of the checks: pointer words first, then the column count,
// then the row count. Changing that order in the reader changes which error is reported.
TEST(StringTables, DamagedHeaders) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    ZonePointer pointer;
    ZoneError error;
  };
  // The last two cases carry no header bytes, since the error expected there concerns the table
  // pointer itself.
  const Case cases[] = {
      {"negative columns", table_header(0, -1, 2, 0), ZonePointer::inline_data(),
       ZoneError::invalid("negative column count")},
      {"negative rows", table_header(0, 2, -1, 0), ZonePointer::inline_data(),
       ZoneError::invalid("negative row count")},
      {"both negative: columns first", table_header(0, -1, -1, 0), ZonePointer::inline_data(),
       ZoneError::invalid("negative column count")},
      {"2^32 cells", table_header(0, 65536, 65536, 0), ZonePointer::inline_data(),
       ZoneError::invalid("string table too large")},
      {"2^32 - 1 cells pass, then the cell array is too large", table_header(0, 65535, 65537, 0xFFFFFFFFu),
       ZonePointer::inline_data(), ZoneError::invalid("array too large")},
      {"a bad name word wins over a bad count", table_header(0x90000001u, -1, 0, 0), ZonePointer::inline_data(),
       ZoneError::bad_pointer(0x90000001u)},
      {"a bad cells word", table_header(0, 1, 1, 0xA0000000u), ZonePointer::inline_data(),
       ZoneError::bad_pointer(0xA0000000u)},
      {"an insert table pointer", {}, ZonePointer::insert(), ZoneError::bad_pointer(0xFFFFFFFEu)},
      {"an address nothing was read at",
       {},
       ZonePointer::at({ZoneBlock::Virtual, 8}),
       ZoneError::bad_offset({ZoneBlock::Virtual, 8})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Virtual gets the largest 32-bit size here, in place of the default 1024 bytes.
    auto s = virtual_stream(c.header, 0xFFFFFFFFu);
    EXPECT_EQ(zone_stream::read_stringtable_asset(s, c.pointer).error(), c.error);
  }
}

TEST(StringTables, CellsAreReadOnlyInsideTheCountsAndTheList) {
  // Two columns, three rows claimed, five cells held: the sixth is past the list's end.
  auto cells = std::make_shared<TextArray>();
  // The cells are views into these strings, so the vector must not change after add_shared; each
  // cell holds a reference to `keep` that keeps it alive.
  auto keep = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c", "", "e"});
  for (const auto& text : *keep) cells->add_shared(text, keep);
  StringTable table{nullptr, cells, 2, 3};
  struct Case {
    std::int64_t row, column;
    std::optional<std::string_view> cell;
  };
  // With two columns, row 2 column 0 is index 4, the last cell held, and row 2 column 1 is index
  // 5, past the end. Row 0 column 2 would compute index 2 and read "c" if the column were not
  // checked against its count.
  const Case cases[] = {
      {0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, ""}, {2, 0, "e"},
      {2, 1, std::nullopt},                                  // short list
      {0, 2, std::nullopt}, {3, 0, std::nullopt},            // past the counts
      {-1, 0, std::nullopt}, {0, -1, std::nullopt},
      {std::int64_t{1} << 40, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    EXPECT_EQ(string_table_cell(table, c.row, c.column), c.cell);
  }
  // Negative counts hold no cells at all.
  EXPECT_EQ(string_table_cell(StringTable{nullptr, cells, -2, 3}, 0, 0), std::nullopt);
  // The list still holds five cells here, so the missing result comes from the count alone.
  EXPECT_EQ(string_table_cell(StringTable{nullptr, cells, 2, -3}, 0, 0), std::nullopt);
  // The position fits the counts this time, so it is the null cell list that gives the missing
  // result.
  EXPECT_EQ(string_table_cell(StringTable{nullptr, nullptr, 2, 3}, 0, 0), std::nullopt);
}

// Appends `rest` byte for byte with no terminator added, so a case must spell out the zero bytes
// it wants in the stream.
ZoneStream rawfile_stream(const std::vector<std::uint8_t>& header, std::string_view rest) {
  util::ByteWriter w;
  w.bytes(header).text(rest);
  return virtual_stream(w.take());
}

TEST(RawFiles, HandWrittenFileInTheAssetForm) {
  // Temp 0..12 the header; Virtual 0..6 the name, 6..12 the five data bytes and the one after them.
  // clang-format off
  const std::vector<std::uint8_t> bytes = {
      0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // header
      'a',  '.',  'c',  'f',  'g',  0x00,                                      // name
      's',  'e',  't',  ' ',  'x',  0x00,                                      // data and the byte after it
  };
  // clang-format on
  auto s = virtual_stream(bytes);
  s.keep = false;  // raw files are read whole whatever the keep flag says
  auto file = zone_stream::read_rawfile_ref(s, ZonePointer::inline_data(), 4, 12);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ(*(*file)->name, "a.cfg");
  EXPECT_EQ((*file)->data, (util::ByteList{'s', 'e', 't', ' ', 'x', 0}));
  EXPECT_EQ(s.consumed, bytes.size());
  // The Temp cursor is back at 0 once the read is done, while the high-water mark still records
  // the 12 header bytes.
  EXPECT_EQ(s.block_cursors[0], 0u);
  EXPECT_EQ(s.high_water[0], 12u);
  EXPECT_EQ(s.block_cursors[4], 12u);
  // Read without an alias: nothing names it afterwards.
  EXPECT_EQ(zone_stream::read_rawfile_ref(s, ZonePointer::at({ZoneBlock::Temp, 0}), 4, 12).error(),
            ZoneError::bad_offset({ZoneBlock::Temp, 0}));
}

// A length of n reads n + 1 bytes, so length 0 still needs one byte in the stream. Null data gives
// an empty list whatever the length says, 9 in the case here.
TEST(RawFiles, DataPointersAndLengths) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    std::string_view rest;
    std::optional<util::ByteList> data;  // nothing: fails with `error`
    ZoneError error;
  };
  // The string_view with an explicit length keeps the zero byte; built from the literal alone it
  // would be empty.
  const Case cases[] = {
      {"length 0 reads one byte",
       rawfile_header(0, 0, 0xFFFFFFFFu),
       std::string_view("\0", 1),
       util::ByteList{0},
       {}},
      {"null data is empty", rawfile_header(0, 9, 0), "", util::ByteList{}, {}},
      {"negative length whatever the pointers", rawfile_header(0xFFFFFFFFu, -1, 0x40000001u), "", std::nullopt,
       ZoneError::invalid("negative rawfile length")},
      {"bad name word", rawfile_header(0x90000001u, -1, 0), "", std::nullopt, ZoneError::bad_pointer(0x90000001u)},
      {"bad data word", rawfile_header(0, 1, 0x90000002u), "", std::nullopt, ZoneError::bad_pointer(0x90000002u)},
      {"insert data", rawfile_header(0, 1, 0xFFFFFFFEu), "", std::nullopt, ZoneError::bad_pointer(0xFFFFFFFEu)},
      {"data by address is never shared", rawfile_header(0, 1, 0x40000001u), "", std::nullopt,
       ZoneError::bad_pointer(0x40000001u)},
      {"data past the end of the body", rawfile_header(0, 100, 0xFFFFFFFFu), "short", std::nullopt,
       ZoneError::unexpected_end()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = rawfile_stream(c.header, c.rest);
    auto file = zone_stream::read_rawfile_ref(s, ZonePointer::inline_data(), 4, 12);
    // An expected empty list still counts as a value here, so the null data case is checked as a
    // success.
    if (c.data) {
      ASSERT_TRUE(file.has_value()) << file.error().text();
      // The cases that succeed all have a name word of 0, which reads as a null name.
      EXPECT_EQ((*file)->name, nullptr);
      EXPECT_EQ((*file)->data, *c.data);
    } else {
      EXPECT_EQ(file.error(), c.error);
    }
  }
}

// The insert takes a four-byte alias slot at Virtual 0, and the file can be found again under that
// address although its header was in Temp.
TEST(RawFiles, AnInsertIsRegisteredUnderItsAliasSlot) {
  auto s = rawfile_stream(rawfile_header(0, 1, 0xFFFFFFFFu), std::string_view("x\0", 2));
  auto file = zone_stream::read_rawfile_ref(s, ZonePointer::insert(), 4, 12);
  ASSERT_TRUE(file.has_value());
  auto again = zone_stream::read_rawfile_ref(s, ZonePointer::at({ZoneBlock::Virtual, 0}), 4, 12);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *file);
  // The slot covers Virtual 0..4 and the data 4..6: one byte of content and the one after it.
  EXPECT_EQ(s.block_cursors[4], 6u);
}

}  // namespace
}  // namespace assets::zone
