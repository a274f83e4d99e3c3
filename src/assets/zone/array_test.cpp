/*
 * Exercises the zone array readers on streams built in memory. Several tests lay out bytes with a
 * ZoneWriter, read them back in the order written, and compare values, block cursors and the
 * number of consumed bytes with the writer's own. Others set block sizes and cursors by hand to
 * reach alignment, overflow and runtime-block cases. Sharing is checked by pointer identity: a
 * read by address has to give the very object that an earlier read registered in the same stream,
 * so the inline reads come first.
 */
#include "assets/zone/array.h"

#include <gtest/gtest.h>

#include "assets/zone/shared_ref.h"
#include "testkit/heap.h"
#include "testkit/zone_writer.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace assets::zone {
namespace {

using testkit::ZoneWriter;
using Block = ZoneWriter::Block;
constexpr std::uint32_t kInline = ZoneWriter::kInline;

// Opens what the writer has produced so far. Each block is exactly as large as the writer's
// high-water mark, so a reader that places bytes past that mark overflows. Virtual is already
// pushed on return; a test that reads from Temp pushes that on top.
ZoneStream stream_of(const ZoneWriter& zw) {
  ZoneStream s(std::make_unique<MemorySource>(zw.out().data()));
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) s.block_sizes[b] = zw.high_water(static_cast<Block>(b));
  zone_stream::push_block(s, ZoneBlock::Virtual);
  return s;
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> ws) {
  util::ByteWriter w;
  for (auto x : ws) w.u32(x);
  return w.take();
}

// The cast relies on the writer's block numbers being the same as ZoneBlock's.
Addr at(ZoneWriter::Place p) { return {static_cast<ZoneBlock>(p.block), p.offset}; }

// The five arrays are written back to back and must be read in that same order. Three u8 end at
// offset 3, the u16s align up to 4, and the rest follow without gaps to offset 48, while only 47
// bytes are consumed: padding moves the block cursor but takes no stream bytes.
TEST(Arrays, PlainElementsAreReadLittleEndianAndSharedByAddress) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  const auto u8s = zw.data(1, std::vector<std::uint8_t>{1, 2, 3});
  // The low byte comes first: B2 A1 reads as 0xA1B2 and 07 00 as 7.
  const auto u16s = zw.data(2, std::vector<std::uint8_t>{0xB2, 0xA1, 0x07, 0x00});
  util::ByteWriter f;
  f.f32(1.5f).f32(-2.0f).f32(0.25f).f32(8.0f);
  const auto f32s = zw.data(4, f.data());
  // The same sixteen bytes again, at an address of their own, so the pair array and the float
  // array are registered apart.
  const auto pairs = zw.data(4, f.data());
  util::ByteWriter q;
  q.i16(-1).i16(2).i16(-3).i16(4);
  const auto quats = zw.data(2, q.data());

  auto s = stream_of(zw);
  auto a = zone_stream::read_u8_array(s, ZonePointer::inline_data(), 3);
  auto b = zone_stream::read_u16_array(s, ZonePointer::inline_data(), 2);
  auto c = zone_stream::read_f32_array(s, ZonePointer::inline_data(), 4);
  auto d = zone_stream::read_vec2_array(s, ZonePointer::inline_data(), 2);
  auto e = zone_stream::read_quat_array(s, ZonePointer::inline_data(), 1);
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_EQ(**a, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(**b, (std::vector<std::uint16_t>{0xA1B2, 7}));
  EXPECT_EQ(**c, (std::vector<float>{1.5f, -2.0f, 0.25f, 8.0f}));
  EXPECT_EQ(**d, (std::vector<F32Pair>{{1.5f, -2.0f}, {0.25f, 8.0f}}));
  EXPECT_EQ(**e, (std::vector<Quat16>{{-1, 2, -3, 4}}));
  EXPECT_EQ(s.block_cursors[4], zw.cursor(Block::Virtual));
  EXPECT_EQ(s.consumed, zw.out().size());

  // get() compares the vectors' addresses, so an equal copy would fail here.
  EXPECT_EQ(zone_stream::read_u8_array(s, ZonePointer::at(at(u8s)), 1)->get(), a->get());
  // The array holds two elements, yet a count of 9 is accepted: on an address hit the count is not
  // held against the length.
  EXPECT_EQ(zone_stream::read_u16_array(s, ZonePointer::at(at(u16s)), 9)->get(), b->get());
  EXPECT_EQ(zone_stream::find_shared_u16_array(s, at(u16s))->get(), b->get());
  EXPECT_EQ(zone_stream::read_f32_array(s, ZonePointer::at(at(f32s)), 4)->get(), c->get());
  EXPECT_EQ(zone_stream::read_vec2_array(s, ZonePointer::at(at(pairs)), 2)->get(), d->get());
  EXPECT_EQ(zone_stream::read_quat_array(s, ZonePointer::at(at(quats)), 1)->get(), e->get());
  // The same bytes read as another element type are another entry.
  EXPECT_EQ(zone_stream::read_f32_array(s, ZonePointer::at(at(pairs)), 2).error(), ZoneError::bad_offset(at(pairs)));
}

TEST(Arrays, PointerKindsAndCounts) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.data(1, std::vector<std::uint8_t>{1});
  // One byte lies before the array, so its 2-byte alignment moves it from offset 1 to 2, and it
  // ends at 16.
  const auto seven = zw.data(2, std::vector<std::uint8_t>(14, 5));
  auto s = stream_of(zw);
  // Takes the leading byte by hand, so that the stream stands at the fourteen bytes of the array.
  ASSERT_TRUE(zone_stream::alloc_block_data(s, 1, 1).has_value());
  auto array = zone_stream::read_u16_array(s, ZonePointer::inline_data(), 7);
  ASSERT_TRUE(array.has_value());
  // Taken after the inline read; each case in the table must leave both as they are, whether it
  // succeeds or fails.
  const auto cursor = s.block_cursors[4];
  const auto consumed = s.consumed;

  struct Case {
    const char* what;
    ZonePointer pointer;
    std::uint32_t count;
    std::optional<std::size_t> length;  // nothing: fails with `error`
    ZoneError error;
  };
  // Offset 100 lies past the 16 bytes of the block, so nothing is registered there.
  const Addr nowhere{ZoneBlock::Virtual, 100};
  const Case cases[] = {
      {"null ignores its count", ZonePointer::null(), 5, 0, {}},
      {"an address with count 0 looks nothing up", ZonePointer::at(nowhere), 0, 0, {}},
      {"an address hit ignores the caller's count", ZonePointer::at(at(seven)), 3, 7, {}},
      {"an address miss", ZonePointer::at(nowhere), 1, std::nullopt, ZoneError::bad_offset(nowhere)},
      {"insert is refused", ZonePointer::insert(), 1, std::nullopt, ZoneError::bad_pointer(0xFFFFFFFEu)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = zone_stream::read_u16_array(s, c.pointer, c.count);
    if (c.length) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ((*got)->size(), *c.length);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(s.block_cursors[4], cursor);
    EXPECT_EQ(s.consumed, consumed);
  }
  // A u16 array read as strings is not found.
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::at(at(seven)), 1).error(), ZoneError::bad_offset(at(seven)));
}

TEST(Arrays, AnEmptyInlineArrayAlignsTheCursorButIsNotRegistered) {
  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>{}));
  s.block_sizes[4] = 40;
  // Aligning 20 to 16 gives 32, still within the block's 40 bytes, so the read succeeds with a
  // source that has no bytes at all.
  s.block_cursors[4] = 20;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  auto empty = zone_stream::read_array<std::uint32_t>(
      s, ZonePointer::inline_data(), 0, 16, 4,
      [](ZoneStream&, RecordCursor& e) -> ZoneResult<std::uint32_t> { return zone_stream::read_u32(e); });
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE((*empty)->empty());
  EXPECT_EQ(s.block_cursors[4], 32u);
  // The high-water mark follows the alignment although no element was placed.
  EXPECT_EQ(s.high_water[4], 32u);
  EXPECT_EQ(zone_stream::read_u8_array(s, ZonePointer::at({ZoneBlock::Virtual, 32}), 1).error(),
            ZoneError::bad_offset({ZoneBlock::Virtual, 32}));
  s.block_sizes[4] = 33;
  // The cursor stands exactly at the block's end; aligning 33 to 2 needs 34, so even a count of 0
  // overflows.
  s.block_cursors[4] = 33;
  EXPECT_EQ(zone_stream::read_u16_array(s, ZonePointer::inline_data(), 0).error(),
            ZoneError::block_overflow(ZoneBlock::Virtual, 34, 33));
}

TEST(Arrays, TheByteSizeIsCheckedBeforeAnythingIsPlaced) {
  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>{}));
  // The block is as large as 32 bits can say, so the first two refusals do not come from its size.
  s.block_sizes[4] = 0xFFFFFFFFu;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  // 536870912 elements of 8 bytes are 2^32 bytes, one more than 32 bits can hold; the product must
  // not wrap to 0 and pass as an empty array.
  EXPECT_EQ(zone_stream::read_vec2_array(s, ZonePointer::inline_data(), 536870912).error().text(),
            "invalid zone data: array too large");
  EXPECT_EQ(s.block_cursors[4], 0u);
  // One fewer fits in 32 bits; here it is the body that runs out.
  EXPECT_EQ(zone_stream::read_vec2_array(s, ZonePointer::inline_data(), 536870911).error(),
            ZoneError::unexpected_end());
  s.block_sizes[4] = 64;
  // Reset so that the expected end is 0 + 536870911 * 8 = 0xFFFFFFF8, whatever the failed read
  // before left in the cursor. The block check comes first: the empty source is not what gets
  // reported.
  s.block_cursors[4] = 0;
  EXPECT_EQ(zone_stream::read_vec2_array(s, ZonePointer::inline_data(), 536870911).error(),
            ZoneError::block_overflow(ZoneBlock::Virtual, 0xFFFFFFF8u, 64));
}

TEST(Arrays, AnArrayInARuntimeBlockReadsZerosAndTakesNoStreamBytes) {
  // One byte that is not zero: if the reader took it from the stream, it would show in a cell or
  // in the consumed count.
  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>{0x55}));
  s.block_sizes[1] = 64;
  zone_stream::push_block(s, ZoneBlock::Runtime);
  auto cells = zone_stream::read_string_array(s, ZonePointer::inline_data(), 3);
  ASSERT_TRUE(cells.has_value());
  ASSERT_EQ((*cells)->size(), 3u);
  // Each cell is a 4-byte word. A zero word is a null pointer and reads as no string, and three of
  // them move the cursor to 12.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((**cells)[i], std::nullopt);
  EXPECT_EQ(s.consumed, 0u);
  EXPECT_EQ(s.block_cursors[1], 12u);
}

TEST(Arrays, ARuntimeArrayBuildsItsElementsWithoutABufferOfItsZeroBytes) {
  // 16 MiB of 64-byte elements that exist only at run time; the elements read here are 4 bytes each.
  constexpr std::uint32_t kCount = 256 * 1024;
  constexpr std::uint32_t kSize = 64;
  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>{0x55}));
  // From cursor 5 the array aligns up to 8, so the block has room for the array and not a byte
  // more.
  s.block_sizes[1] = 8 + kCount * kSize;
  s.block_cursors[1] = 5;
  zone_stream::push_block(s, ZoneBlock::Runtime);
  const std::size_t before = testkit::heap_in_use();
  std::size_t growth = 0;
  std::uint32_t nonzero = 0;
  std::optional<Addr> last;
  auto array = zone_stream::read_array<std::uint32_t>(
      s, ZonePointer::inline_data(), kCount, 8, kSize, [&](ZoneStream&, RecordCursor& e) -> ZoneResult<std::uint32_t> {
        // Measured once, at the first element, when whatever read_array sets aside before parsing
        // is already in use.
        if (!last) growth = testkit::heap_in_use() - before;
        // Taken before any field is read, so it is the address of the element's start.
        last = e.field_addr();
        EXPECT_EQ(e.bytes.size(), kSize);
        std::uint32_t v = zone_stream::read_u32(e);
        // The other 60 bytes are folded into the value, so one stray byte anywhere in an element
        // is counted in nonzero.
        for (std::size_t i = 4; i < kSize; ++i) v |= zone_stream::read_u8(e);
        nonzero += v != 0;
        return v;
      });
  ASSERT_TRUE(array.has_value()) << array.error().text();
  EXPECT_EQ((*array)->size(), kCount);
  EXPECT_EQ(nonzero, 0u);
  // The last element starts at 8 + 262143 * 64 = 16777160; addresses must advance by the full
  // element size although only 4 bytes of each are kept.
  EXPECT_EQ(last, (Addr{ZoneBlock::Runtime, 8 + (kCount - 1) * kSize}));
  EXPECT_EQ(s.block_cursors[1], 8 + kCount * kSize);
  EXPECT_EQ(s.consumed, 0u);
  EXPECT_LT(growth, std::size_t{4} << 20);  // the 1 MiB of elements, not the 16 MiB of zeros
  EXPECT_EQ(zone_stream::find_shared<std::vector<std::uint32_t>>(s, {ZoneBlock::Runtime, 8}), *array);

  // Plain and byte arrays in a runtime block are zeros too, and one past the block's end overflows.
  auto u16s = zone_stream::read_u16_array(s, ZonePointer::inline_data(), 0);
  // The block is full, but its end is already even, so an empty array needs no room and succeeds.
  ASSERT_TRUE(u16s.has_value());
  // Seven more bytes: the three u8 leave the cursor 3 past the old end, a float aligns that to 4
  // and would end at 8, one byte too far.
  s.block_sizes[1] += 7;
  auto bytes = zone_stream::read_u8_array(s, ZonePointer::inline_data(), 3);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(**bytes, std::vector<std::uint8_t>(3, 0));
  EXPECT_EQ(zone_stream::read_f32_array(s, ZonePointer::inline_data(), 1).error(),
            ZoneError::block_overflow(ZoneBlock::Runtime, 8 + kCount * kSize + 8, 8 + kCount * kSize + 7));
  // With the eighth byte the same read fits.
  s.block_sizes[1] += 1;
  auto floats = zone_stream::read_f32_array(s, ZonePointer::inline_data(), 1);
  ASSERT_TRUE(floats.has_value());
  EXPECT_EQ(**floats, std::vector<float>{0.0f});
  EXPECT_EQ(s.consumed, 0u);
}

// Cells are read in order, so both strings are placed and registered before the third word is
// refused. The array itself is registered only once its elements have been read, which is why its
// address finds nothing while the strings stay reachable.
TEST(Arrays, AFailingElementLeavesNoArrayButKeepsWhatItsElementsRegistered) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  const auto array = zw.data(4, words({kInline, kInline, 0x90000005u}));
  const auto first = zw.string("one");
  const auto second = zw.string("two");
  auto s = stream_of(zw);
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::inline_data(), 3).error(),
            ZoneError::bad_pointer(0x90000005u));
  EXPECT_EQ(zone_stream::find_shared<TextArray>(s, at(array)), nullptr);
  EXPECT_EQ(*zone_stream::find_shared<std::string>(s, at(first)), "one");
  EXPECT_EQ(*zone_stream::find_shared<std::string>(s, at(second)), "two");
}

// While its elements are parsed the array is not registered yet, so the second word, which names
// the array's own start, is refused as an unknown offset.
TEST(Arrays, AnElementCannotNameItsOwnArray) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  // Only the place is reserved, and the words go out by hand, because the array's offset has to be
  // known before the second word can be written.
  const auto place = zw.place(4, 8);  // the array itself: words naming their own array's address
  zw.out().u32(kInline).u32(ZoneWriter::address_word(Block::Virtual, place.offset));
  zw.string("x");
  auto s = stream_of(zw);
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::inline_data(), 2).error(), ZoneError::bad_offset(at(place)));
}

TEST(Arrays, StringCellsAreSharedAcrossArraysAndALaterArrayAtOneTempAddressWins) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.push(Block::Temp);
  const auto first = zw.data(4, words({kInline}));
  const auto text = zw.string("cell");
  zw.pop();
  zw.push(Block::Temp);
  const auto second = zw.data(4, words({text.word(), kInline}));
  zw.string("new");
  zw.pop();
  // The last check below means something only if both arrays got the same Temp offset.
  ASSERT_EQ(first.offset, second.offset);

  auto s = stream_of(zw);
  zone_stream::push_block(s, ZoneBlock::Temp);
  auto a = zone_stream::read_string_array(s, ZonePointer::inline_data(), 1);
  // Temp must be popped and pushed between the reads as it was in the writer, or the second array
  // would be placed after the first.
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  zone_stream::push_block(s, ZoneBlock::Temp);
  auto b = zone_stream::read_string_array(s, ZonePointer::inline_data(), 2);
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  ASSERT_TRUE(a && b);
  // Equal data pointers: the second array's first cell names the text by address and gets the
  // stored characters, not a copy.
  EXPECT_EQ((**a)[0]->data(), (**b)[0]->data());
  EXPECT_EQ(*(**b)[1], "new");
  // The later registration has replaced the earlier one at this address; a still holds its own
  // vector.
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::at(at(first)), 1)->get(), b->get());
}

// Strings of every short length, with a byte that is not ASCII (valid or not) at each place, enough of
// them to cross the stream's buffer, and cells that name earlier strings of the same array.
TEST(Arrays, StringCellsOfEveryShapeReadAndAreFoundByTheirFirstByte) {
  std::vector<std::string> texts;
  // Each round adds lengths 0 to 20, and the total is tested only between rounds, so 572 rounds
  // give 12012 strings.
  for (int round = 0; texts.size() < 12000; ++round) {
    for (std::size_t length = 0; length <= 20; ++length) {
      std::string text(length, static_cast<char>('a' + round % 26));
      // Two rounds in three change one byte, at a place that moves with the round: 0xFF, which no
      // UTF-8 text contains, or 0x7F, the last ASCII value.
      if (length > 0 && round % 3 != 0) text[static_cast<std::size_t>(round) % length] = round % 3 == 1 ? '\xFF' : '\x7F';
      // A valid two-byte character goes into the middle of every fifth round's strings. At length
      // 2 only one byte is left to replace, so that text grows to 3 bytes; offsets are therefore
      // counted from each string's size, not from length.
      if (length > 1 && round % 5 == 0) text.replace(length / 2, 2, "\xC3\xA9");
      texts.push_back(std::move(text));
    }
  }
  ZoneWriter zw;
  zw.push(Block::Virtual);
  const auto array_place = zw.place(4, static_cast<std::uint32_t>(texts.size() + 2) * 4);
  for (std::size_t i = 0; i < texts.size(); ++i) zw.out().u32(kInline);
  // The last two cells name the first and the hundredth string, which precede them in the same array.
  const std::uint32_t first_string = zw.cursor(Block::Virtual);
  std::uint32_t hundredth = first_string;
  // Each earlier string takes its bytes and a terminator. In round 0 the 21 strings hold 211
  // bytes, so string 21 starts 232 bytes after the first.
  for (std::size_t i = 0; i < 99; ++i) hundredth += static_cast<std::uint32_t>(texts[i].size()) + 1;
  zw.out().u32(ZoneWriter::address_word(Block::Virtual, first_string));
  zw.out().u32(ZoneWriter::address_word(Block::Virtual, hundredth));
  std::vector<ZoneWriter::Place> places;
  for (const auto& text : texts) places.push_back(zw.string(text));
  // Ties the sum worked out above to the place the writer chose; otherwise the last cell would
  // name some other byte.
  ASSERT_EQ(places[99].offset, hundredth);
  const auto& patched = zw.out().data();

  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>(patched.begin(), patched.end())));
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) s.block_sizes[b] = zw.high_water(static_cast<Block>(b));
  zone_stream::push_block(s, ZoneBlock::Virtual);
  auto cells = zone_stream::read_string_array(s, ZonePointer::inline_data(), static_cast<std::uint32_t>(texts.size() + 2));
  ASSERT_TRUE(cells.has_value()) << cells.error().text();
  ASSERT_EQ((*cells)->size(), texts.size() + 2);
  EXPECT_EQ(s.consumed, patched.size());
  EXPECT_EQ(s.block_cursors[4], zw.cursor(Block::Virtual));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // Cells hold repaired text, which can differ in length from the bytes in the file, so the
    // addresses below come from the writer's places.
    const std::string expected = util::lossy_utf8(texts[i]);
    ASSERT_EQ((**cells)[i], std::optional<std::string_view>(expected));
    auto found = zone_stream::read_cstring(s, ZonePointer::at(at(places[i])));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(**found, expected);
    // Found again, it is the same shared string.
    ASSERT_EQ(zone_stream::read_cstring(s, ZonePointer::at(at(places[i])))->get(), found->get());
    // One byte further is inside the string and must not be found. An empty string is left out,
    // since the byte after its terminator is where the next string starts.
    if (!texts[i].empty()) {
      const Addr inside{ZoneBlock::Virtual, places[i].offset + 1};
      ASSERT_EQ(zone_stream::read_cstring(s, ZonePointer::at(inside)).error(), ZoneError::bad_offset(inside));
    }
  }
  // The two cells that name earlier strings share their characters with the cells that read them
  // inline.
  EXPECT_EQ((**cells)[texts.size()]->data(), (**cells)[0]->data());
  EXPECT_EQ((**cells)[texts.size() + 1]->data(), (**cells)[99]->data());
  EXPECT_EQ(zone_stream::read_string_array(s, ZonePointer::at(at(array_place)), 1)->get(), cells->get());
  // Every string once, the array once.
  EXPECT_EQ(s.shared.size(), texts.size() + 1);
}

// Cells longer than the scanner's 64-byte step, some with a non-ASCII byte far into them, and a block that
// ends inside one of them: each string is kept or refused exactly as one read on its own would be.
TEST(Arrays, LongStringCellsAndABlockEndingInsideOne) {
  std::vector<std::string> texts;
  // Lengths jump about between 0 and 150 (0, 37, 74, 111, 148, 34 and so on), so string starts
  // fall at changing places within a 64-byte step.
  for (std::size_t i = 0; i < 300; ++i) {
    std::string text((i * 37) % 151, static_cast<char>('a' + i % 26));
    // 0xE9 opens a three-byte character but two letters follow, so the text needs repair near its
    // end.
    if (text.size() > 70 && i % 4 == 1) text[text.size() - 3] = '\xE9';
    // Byte 63 is the last of the string's first 64, and 0x80 cannot begin a character.
    if (text.size() > 64 && i % 4 == 2) text[63] = '\x80';
    texts.push_back(std::move(text));
  }
  const auto build = [&](std::vector<std::uint32_t>& ends) {
    ZoneWriter zw;
    zw.push(Block::Virtual);
    zw.place(4, static_cast<std::uint32_t>(texts.size()) * 4);
    for (std::size_t i = 0; i < texts.size(); ++i) zw.out().u32(kInline);
    // Each end counts the terminator, so it is also the offset at which the next string starts.
    for (const auto& text : texts) ends.push_back(zw.string(text).offset + static_cast<std::uint32_t>(text.size()) + 1);
    return zw;
  };
  std::vector<std::uint32_t> ends;
  const ZoneWriter zw = build(ends);
  // Cut 0 is an empty string, cut 1 has 37 letters, and a cut of texts.size() leaves the block
  // whole.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{57}, std::size_t{200}, texts.size()}) {
    SCOPED_TRACE(cut);
    ZoneStream s = stream_of(zw);
    // One byte short of the chosen string's end: its characters fit and its terminator does not.
    if (cut < texts.size()) s.block_sizes[4] = ends[cut] - 1;
    auto cells = zone_stream::read_string_array(s, ZonePointer::inline_data(), static_cast<std::uint32_t>(texts.size()));
    if (cut < texts.size()) {
      ASSERT_FALSE(cells.has_value());
      EXPECT_EQ(cells.error(), ZoneError::block_overflow(ZoneBlock::Virtual, ends[cut], ends[cut] - 1));
      continue;
    }
    ASSERT_TRUE(cells.has_value()) << cells.error().text();
    EXPECT_EQ(s.block_cursors[4], ends.back());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string expected = util::lossy_utf8(texts[i]);
      ASSERT_EQ((**cells)[i], std::optional<std::string_view>(expected));
      // Steps back from the end over the terminator and the raw bytes, not over the repaired text.
      const Addr first_byte{ZoneBlock::Virtual, ends[i] - static_cast<std::uint32_t>(texts[i].size()) - 1};
      auto found = zone_stream::read_cstring(s, ZonePointer::at(first_byte));
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(**found, expected);
    }
  }
}

// Many short ASCII cells, most steps of the scanner holding several whole strings, and a block that ends
// among them, inside a step or at its edge: the first string past the block's end is refused, as on its own.
TEST(Arrays, ShortStringCellsAndABlockEndingAmongThem) {
  std::vector<std::string> texts;
  // Nine strings in a row have lengths 0 to 8 and take 45 bytes with their terminators, so a
  // 64-byte step spans several.
  for (std::size_t i = 0; i < 400; ++i) texts.emplace_back(i % 9, static_cast<char>('a' + i % 26));
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.place(4, static_cast<std::uint32_t>(texts.size()) * 4);
  for (std::size_t i = 0; i < texts.size(); ++i) zw.out().u32(kInline);
  std::vector<std::uint32_t> ends;
  for (const auto& text : texts) ends.push_back(zw.string(text).offset + static_cast<std::uint32_t>(text.size()) + 1);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{9}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                std::size_t{131}, std::size_t{300}, std::size_t{399}}) {
    // One byte short cuts off the terminator, two bytes the last character as well.
    for (const std::uint32_t short_by : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " short by " << short_by);
      // An empty string owns only its terminator, so two bytes short would already cut into what
      // lies before it. This skips cuts 0, 9 and 63.
      if (short_by > texts[cut].size() + 1) continue;
      ZoneStream s = stream_of(zw);
      s.block_sizes[4] = ends[cut] - short_by;
      auto cells =
          zone_stream::read_string_array(s, ZonePointer::inline_data(), static_cast<std::uint32_t>(texts.size()));
      ASSERT_FALSE(cells.has_value());
      EXPECT_EQ(cells.error(), ZoneError::block_overflow(ZoneBlock::Virtual, ends[cut], ends[cut] - short_by));
      // The cursor stops at the start of the refused string; the strings before it were placed.
      EXPECT_EQ(s.block_cursors[4], ends[cut] - texts[cut].size() - 1);
    }
  }
  ZoneStream s = stream_of(zw);
  auto cells = zone_stream::read_string_array(s, ZonePointer::inline_data(), static_cast<std::uint32_t>(texts.size()));
  ASSERT_TRUE(cells.has_value()) << cells.error().text();
  EXPECT_EQ(s.block_cursors[4], ends.back());
  // The texts are plain ASCII, so the raw bytes are what the cells must hold.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ((**cells)[i], std::optional<std::string_view>(texts[i]));
}

struct Ref {
  SharedText name;
};

// An array of references in the asset form, each with its word's address as alias, the way model and effect
// material lists are read.
ZoneResult<SharedArray<std::shared_ptr<const Ref>>> read_refs(ZoneStream& s, ZonePointer p, std::uint32_t n) {
  return zone_stream::read_array<std::shared_ptr<const Ref>>(
      s, p, n, 4, 4, [](ZoneStream& st, RecordCursor& e) -> ZoneResult<std::shared_ptr<const Ref>> {
        // Taken before read_ptr so that it is the address of the word itself, under which an
        // inline record can be found again.
        const auto alias = e.field_addr();
        auto word = zone_stream::read_ptr(e);
        if (!word) return std::unexpected(word.error());
        return zone_stream::read_asset<Ref>(st, alias, *word, 4, 4, true,
                                            [](ZoneStream& st2, RecordCursor& h) -> ZoneResult<Ref> {
                                              // The record's 4-byte header is this one word; the
                                              // text comes from the stream after it.
                                              auto name = zone_stream::read_ptr(h);
                                              if (!name) return std::unexpected(name.error());
                                              auto text = zone_stream::read_cstring(st2, *name);
                                              if (!text) return std::unexpected(text.error());
                                              return Ref{*text};
                                            });
      });
}

// The second list names the record not by where its own bytes lie but by the word in the first
// list through which it was read.
TEST(Arrays, ARecordReadInlineThroughAnElementIsSharedThroughTheElementsWord) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  const auto list = zw.data(4, words({0, kInline}));
  zw.begin_asset(words({kInline}));
  zw.string("brick");
  zw.end_asset();
  // Steps over the first list's null word: the inline word is 4 bytes into the list.
  const ZoneWriter::Place slot{Block::Virtual, list.offset + 4};
  zw.data(4, words({slot.word()}));

  auto s = stream_of(zw);
  auto a = read_refs(s, ZonePointer::inline_data(), 2);
  ASSERT_TRUE(a.has_value()) << a.error().text();
  auto b = read_refs(s, ZonePointer::inline_data(), 1);
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_EQ((**a)[0], nullptr);
  EXPECT_EQ(*(**a)[1]->name, "brick");
  // Pointer equality, so the record was found and not read a second time.
  EXPECT_EQ((**b)[0], (**a)[1]);
}

// A slice may start at an odd byte: position 1 skips 0xFF, then 01 00 gives 1 and 02 80 gives
// 0x8002, leaving the cursor at 5.
TEST(Arrays, U16SlicesComeStraightFromARecord) {
  const std::vector<std::uint8_t> bytes{0xFF, 0x01, 0x00, 0x02, 0x80};
  RecordCursor c{bytes, 1, 0, RecordCursor::kNoBlock};
  auto slice = zone_stream::new_shared_u16_slice(c, 2);
  EXPECT_EQ(*slice, (std::vector<std::uint16_t>{1, 0x8002}));
  EXPECT_EQ(c.position, 5u);
  ZoneStream s(std::make_unique<MemorySource>(std::vector<std::uint8_t>{}));
  // Registration takes the address the caller gives; no block is pushed and nothing is placed.
  zone_stream::register_shared_u16_array(s, {ZoneBlock::Index, 4}, slice);
  EXPECT_EQ(zone_stream::find_shared_u16_array(s, {ZoneBlock::Index, 4})->get(), slice.get());
  // Offset 6 is where the second element would lie, but a lookup matches only the array's start.
  EXPECT_EQ(zone_stream::find_shared_u16_array(s, {ZoneBlock::Index, 6}).error(),
            ZoneError::bad_offset({ZoneBlock::Index, 6}));
}

}  // namespace
}  // namespace assets::zone
