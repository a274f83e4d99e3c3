/*
 * Runs small in-memory byte sources through a ZoneStream and checks both the values that come out
 * and the bookkeeping left behind. A test moves a source into a stream, sets block sizes where the
 * default does not suit, pushes a block, and then asks for data. Two counts are watched because
 * they move separately: the consumed count follows bytes taken from the source, while a block's
 * cursor follows space handed out in that block. Runtime data advances the cursor alone, and
 * read_exact advances the consumed count alone. Failures are compared as whole error values, so
 * the numbers they carry are checked too.
 */
#include "assets/zone/stream.h"

#include "assets/zone/drain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "assets/zone/array.h"
#include "testkit/heap.h"
#include "util/byte_list.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone {
namespace {

using zone_stream::alloc_block_data;

// Hands out at most `step` bytes per read, so every buffer refill path is taken.
class TrickleSource final : public ByteSource {
 public:
  // The step must not be zero: a read that returns 0 bytes means the end of the data.
  TrickleSource(std::vector<std::uint8_t> bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    // The third term keeps the copy inside the vector and falls to 0 once everything is handed
    // out, which is how the end is signalled. With 10 bytes and a step of 3, large requests get 3,
    // 3, 3, 1 and then 0.
    const std::size_t n = std::min({out.size(), step_, bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// Fails on the first read without giving a byte, so an error seen by a test can only have come
// from the source and not from an early end.
class FailingSource final : public ByteSource {
 public:
  IoResult<std::size_t> read(std::span<std::uint8_t>) override { return std::unexpected(IoError::from_errno(EIO)); }
};

// Gives every block 1024 bytes of room. Tests that need another limit overwrite the entry
// afterwards, before they ask for data.
ZoneStream stream_over(std::vector<std::uint8_t> bytes, std::size_t step = 1 << 20) {
  ZoneStream s(std::make_unique<TrickleSource>(std::move(bytes), step));
  s.block_sizes.fill(1024);
  return s;
}

// The byte at offset k is k + 1, so a test can tell from a value which offset it was read from.
// Values wrap at 256, which makes the byte at offset 255 a zero.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i + 1);
  return v;
}

// Apart from the three special words, a word is one more than an address whose high four bits pick
// the block and whose low 28 bits are the offset. For example 0x40000011 less 1 is 0x40000010,
// which is block 4 (Virtual) at offset 16. The added one keeps the first byte of Temp apart from
// null, and 0x90000001 is refused because it would name block 9, one past Index.
TEST(ZonePointerWords, DecodeEveryKindAndTheBoundaries) {
  struct Case {
    std::uint32_t word;
    std::optional<ZonePointer> decoded;  // nothing: BadPointer with the word
  };
  const Case cases[] = {
      {0, ZonePointer::null()},
      {0xFFFFFFFFu, ZonePointer::inline_data()},
      {0xFFFFFFFEu, ZonePointer::insert()},
      {1, ZonePointer::at({ZoneBlock::Temp, 0})},
      {17, ZonePointer::at({ZoneBlock::Temp, 16})},
      {0x10000000u, ZonePointer::at({ZoneBlock::Temp, 0x0FFFFFFF})},
      {0x10000001u, ZonePointer::at({ZoneBlock::Runtime, 0})},
      {0x40000011u, ZonePointer::at({ZoneBlock::Virtual, 16})},
      {0x90000000u, ZonePointer::at({ZoneBlock::Index, 0x0FFFFFFF})},
      {0x90000001u, std::nullopt},
      {0xA0000000u, std::nullopt},
      {0xFFFFFFFDu, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto got = zone_stream::decode_ptr(c.word);
    if (c.decoded) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.decoded);
      // Encoding must give back the exact word, so no two accepted words may decode to the same
      // pointer.
      EXPECT_EQ(got->word(), c.word);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), ZoneError::bad_pointer(c.word));
    }
  }
}

TEST(ZoneStreamBytes, ReadExactAcrossRefillsAndAnEarlyEnd) {
  auto s = stream_over(counting_bytes(10), 3);
  std::array<std::uint8_t, 7> first{};
  ASSERT_TRUE(zone_stream::read_exact(s, first).has_value());
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[6], 7);
  EXPECT_EQ(s.consumed, 7u);
  // An empty request succeeds and takes nothing, whatever the state of the buffer.
  ASSERT_TRUE(zone_stream::read_exact(s, std::span<std::uint8_t>()).has_value());

  // Four bytes are wanted and three are left, so the request must fail as a whole.
  std::array<std::uint8_t, 4> rest{};
  const auto r = zone_stream::read_exact(s, rest);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "fastfile i/o: unexpected end of file");
  // A failed read adds nothing to the count, even though three of the four bytes were there.
  EXPECT_EQ(s.consumed, 7u);
}

TEST(ZoneStreamBytes, AtEndKeepsWhatItRefilledAndPassesIoErrorsOn) {
  auto s = stream_over({7, 8}, 1);
  // Finding out whether data remains means reading some, and that byte must stay available to the
  // next read. The result is compared with false because testing it directly would only say
  // whether the call succeeded.
  EXPECT_EQ(zone_stream::at_end(s), false);
  std::array<std::uint8_t, 2> got{};
  ASSERT_TRUE(zone_stream::read_exact(s, got).has_value());
  EXPECT_EQ(got, (std::array<std::uint8_t, 2>{7, 8}));
  EXPECT_EQ(zone_stream::at_end(s), true);

  // The source's failure comes through whole, kind and system error number included.
  ZoneStream broken(std::make_unique<FailingSource>());
  const ZoneError device_gone = ZoneError::io(IoError::from_errno(EIO));
  EXPECT_EQ(zone_stream::at_end(broken), std::unexpected(device_gone));
  std::array<std::uint8_t, 1> one{};
  EXPECT_EQ(zone_stream::read_exact(broken, one), std::unexpected(device_gone));
}

TEST(ZoneStreamBytes, DrainReadsToTheEndAndCountsEveryByte) {
  auto s = stream_over(counting_bytes(10), 3);
  std::array<std::uint8_t, 4> first{};
  ASSERT_TRUE(zone_stream::read_exact(s, first).has_value());
  // The result is the total consumed since the stream began, 4 read above plus 6 drained, and not
  // just what this call passed over. A second drain therefore returns 10 again.
  EXPECT_EQ(zone_stream::drain(s), 10u);
  EXPECT_EQ(zone_stream::at_end(s), true);
  EXPECT_EQ(zone_stream::drain(s), 10u);

  ZoneStream broken(std::make_unique<FailingSource>());
  EXPECT_EQ(zone_stream::drain(broken), std::unexpected(ZoneError::io(IoError::from_errno(EIO))));
}

TEST(ZoneBlocks, PopOnAnEmptyStackUnderflows) {
  auto s = stream_over({});
  EXPECT_EQ(zone_stream::pop_block(s).error().text(), "block stack underflow");
  EXPECT_EQ(alloc_block_data(s, 4, 4).error(), ZoneError::block_underflow());
  // Even an empty reservation needs a current block, because the address it returns has to name
  // one.
  EXPECT_EQ(zone_stream::reserve_block_data(s, 4, 0).error(), ZoneError::block_underflow());
}

TEST(ZoneBlocks, TempIsGivenBackOnPopAndTheHighWaterMarkStays) {
  auto s = stream_over(counting_bytes(200));
  zone_stream::push_block(s, ZoneBlock::Temp);
  ASSERT_TRUE(alloc_block_data(s, 1, 4).has_value());
  zone_stream::push_block(s, ZoneBlock::Temp);
  // The outer push has used Temp up to 4, so these 80 bytes lie at 4 to 84. Pushing Temp again
  // continues from the cursor and does not restart at 0.
  const auto header = alloc_block_data(s, 4, 80);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->addr, (Addr{ZoneBlock::Temp, 4}));
  // Four bytes were read before this one, so the first byte here is the fifth of the body. Giving
  // back Temp space later does not rewind the stream.
  EXPECT_EQ(header->bytes.front(), 5);
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  const auto temp = static_cast<std::size_t>(ZoneBlock::Temp);
  // Popping returns the cursor to where the inner push found it, not to 0, so the outer user's
  // four bytes stay reserved.
  EXPECT_EQ(s.block_cursors[temp], 4u);
  EXPECT_EQ(s.high_water[temp], 84u);

  // Other blocks keep their advanced cursors when they are left.
  zone_stream::push_block(s, ZoneBlock::Virtual);
  ASSERT_TRUE(alloc_block_data(s, 1, 10).has_value());
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)], 10u);
}

// The start is the cursor rounded up to the alignment and the end is that start plus the length;
// the end may equal the size but not pass it. An alignment of 12 shows that rounding has to
// divide: 13 becomes 24, while the bit mask that works for powers of two would give 16.
TEST(ZoneBlocks, PlacementAlignsAndChecksTheEndAgainstTheBlockSize) {
  struct Case {
    const char* what;
    std::uint32_t cursor;
    std::uint32_t size;
    std::uint32_t alignment;
    std::uint32_t length;
    std::optional<std::uint32_t> at;  // nothing: BlockOverflow
    // The end that was asked for, also when it is refused. It needs 64 bits: 0xFFFFFFF1 rounded up
    // to 16 is 0x100000000, and one more byte ends at 0x100000001, which would look like 1 in 32
    // bits and pass the check.
    std::uint64_t used;
  };
  const Case cases[] = {
      {"ends exactly at the size", 0, 16, 4, 16, 0, 16},
      {"one byte past the size", 0, 16, 4, 17, std::nullopt, 17},
      {"alignment 0 counts as 1", 3, 16, 0, 2, 3, 5},
      {"alignment 1", 3, 16, 1, 2, 3, 5},
      {"rounded up to 16", 20, 64, 16, 4, 32, 36},
      {"an alignment of 12 rounds to its multiple", 13, 64, 12, 2, 24, 26},
      {"an alignment of 12 already met", 24, 64, 12, 2, 24, 26},
      {"rounding pushes the end past the size", 13, 16, 4, 1, std::nullopt, 17},
      {"size 0 takes empty data at 0", 0, 0, 4, 0, 0, 0},
      {"size 0 refuses one byte", 0, 0, 1, 1, std::nullopt, 1},
      {"rounding near 4 GiB never wraps", 0xFFFFFFF1u, 0xFFFFFFFFu, 16, 1, std::nullopt, 0x100000001ull},
      {"length near 4 GiB never wraps", 8, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, std::nullopt, 0x100000007ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = stream_over({});
    const auto runtime = static_cast<std::size_t>(ZoneBlock::Runtime);
    s.block_sizes[runtime] = c.size;
    s.block_cursors[runtime] = c.cursor;
    zone_stream::push_block(s, ZoneBlock::Runtime);
    const auto got = zone_stream::reserve_block_data(s, c.alignment, c.length);
    if (c.at) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(got->offset, *c.at);
      // The padding skipped for alignment counts as used: from cursor 20, four bytes aligned to 16
      // leave the cursor at 36 and not at 24.
      EXPECT_EQ(s.block_cursors[runtime], c.used);
      EXPECT_EQ(s.high_water[runtime], c.used);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), ZoneError::block_overflow(ZoneBlock::Runtime, c.used, c.size));
      // A refused reservation must not move the cursor, not even by the padding it would have
      // needed.
      EXPECT_EQ(s.block_cursors[runtime], c.cursor);
    }
  }
}

TEST(ZoneBlocks, RuntimeDataTakesNoStreamBytes) {
  auto s = stream_over({0xAA, 0xBB});
  zone_stream::push_block(s, ZoneBlock::Runtime);
  const auto zeros = alloc_block_data(s, 4, 6);
  ASSERT_TRUE(zeros.has_value());
  // Runtime data has no counterpart in the body, so it is made up of zeros, and the next block
  // that does read gets the very first byte, 0xAA.
  EXPECT_EQ(zeros->bytes, std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(s.consumed, 0u);
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  zone_stream::push_block(s, ZoneBlock::Virtual);
  const auto next = alloc_block_data(s, 1, 1);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->bytes, std::vector<std::uint8_t>{0xAA});
}

// With keep off the bytes are dropped, but the address, the cursor and the consumed count must
// come out as if they had been kept. Otherwise later pointers into the block would name the wrong
// offsets.
TEST(ZoneBlocks, SkipPassesOverDataOnlyWhenKeepIsOff) {
  struct Case {
    bool keep;
    ZoneBlock block;
    std::size_t bytes_returned;
    std::uint64_t consumed;
  };
  const Case cases[] = {
      {true, ZoneBlock::Virtual, 100, 100},
      {false, ZoneBlock::Virtual, 0, 100},
      {true, ZoneBlock::Runtime, 100, 0},
      {false, ZoneBlock::Runtime, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keep << " block " << zone_block_name(c.block));
    auto s = stream_over(counting_bytes(150), 7);
    s.keep = c.keep;
    zone_stream::push_block(s, c.block);
    const auto got = zone_stream::skip_block_data(s, 4, 100);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->bytes.size(), c.bytes_returned);
    EXPECT_EQ(got->addr, (Addr{c.block, 0}));
    EXPECT_EQ(s.consumed, c.consumed);
    EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(c.block)], 100u);
  }
  // Dropped data must still be present in the body: skipping 11 bytes of 10 is an early end, even
  // though nothing would have been returned.
  auto s = stream_over(counting_bytes(10));
  s.keep = false;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  EXPECT_EQ(zone_stream::skip_block_data(s, 1, 11).error(), ZoneError::unexpected_end());
}

TEST(ZoneBlocks, AllocatedBytesFollowTheStreamAndAHugeDeclaredSizeFailsWithoutAllocatingIt) {
  auto s = stream_over(counting_bytes(100000), 4096);
  // Raises the limit so that the huge request below passes the block check and has to fail on the
  // missing bytes instead.
  s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = 0xFFFFFFFFu;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  const auto data = alloc_block_data(s, 1, 99999);
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->bytes.size(), 99999u);
  EXPECT_TRUE(std::equal(data->bytes.begin(), data->bytes.end(), counting_bytes(99999).begin()));
  // 4 GiB declared, one byte present: an early end, not a 4 GiB buffer.
  EXPECT_EQ(alloc_block_data(s, 1, 0xF0000000u).error(), ZoneError::unexpected_end());
}

// A slot takes four bytes aligned to 4. From cursor 3 the first lies at 4 and the second at 8,
// ending exactly at the size of 12; a third would end at 16. The stream is empty, so slots cannot
// be taking bytes from the body.
TEST(ZoneBlocks, AliasSlotsAreInVirtualWhateverBlockIsCurrent) {
  auto s = stream_over({});
  s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = 12;
  s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)] = 3;
  zone_stream::push_block(s, ZoneBlock::Temp);
  EXPECT_EQ(zone_stream::reserve_alias_slot(s), (Addr{ZoneBlock::Virtual, 4}));
  EXPECT_EQ(zone_stream::reserve_alias_slot(s), (Addr{ZoneBlock::Virtual, 8}));
  EXPECT_EQ(zone_stream::reserve_alias_slot(s).error(), ZoneError::block_overflow(ZoneBlock::Virtual, 16, 12));
  EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)], 0u);
}

// Copies the whole view, zero bytes included. Callers with a zero in their text give its length
// explicitly, because a view made from a bare literal stops at the first zero.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ZoneStrings, InlineStringsArePlacedCountedAndFoundAgainByTheirFirstByte) {
  auto s = stream_over(bytes_of(std::string_view("xabc\0", 5)), 2);
  zone_stream::push_block(s, ZoneBlock::Virtual);
  // Takes the x first so that the string starts at offset 1, which tells its address apart from
  // the start of the block.
  ASSERT_TRUE(alloc_block_data(s, 1, 1).has_value());
  const auto text = zone_stream::read_cstring(s, ZonePointer::inline_data());
  ASSERT_TRUE(text.has_value());
  ASSERT_NE(*text, nullptr);
  EXPECT_EQ(**text, "abc");
  EXPECT_EQ(s.consumed, 5u);
  // The terminating zero takes space too: one byte for x, three for the text and one for the zero.
  EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)], 5u);

  const auto again = zone_stream::read_cstring(s, ZonePointer::at({ZoneBlock::Virtual, 1}));
  ASSERT_TRUE(again.has_value());
  // Compares the pointers and not the text: a later reference must share the string already read
  // instead of making another copy.
  EXPECT_EQ(again->get(), text->get());
  // Only the first byte of a string is registered, so an offset inside it is refused although the
  // address has been filled.
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::at({ZoneBlock::Virtual, 2})).error(),
            ZoneError::bad_offset({ZoneBlock::Virtual, 2}));
  // A string is not an array, and an array lookup does not find it.
  EXPECT_EQ(zone_stream::read_u8_array(s, ZonePointer::at({ZoneBlock::Virtual, 1}), 4).error(),
            ZoneError::bad_offset({ZoneBlock::Virtual, 1}));
  // Null is a valid way to have no string, so it succeeds with an empty SharedText, while the
  // insert word is refused for strings.
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::null()), SharedText{});
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::insert()).error().text(), "invalid pointer 0xfffffffe");
}

TEST(ZoneStrings, AStringInTempStaysRegisteredAfterItsSpaceIsGivenBack) {
  auto s = stream_over(bytes_of(std::string_view("hi\0", 3)));
  zone_stream::push_block(s, ZoneBlock::Temp);
  // An empty allocation succeeds and leaves the cursor at 0, so the string that follows still
  // starts there.
  ASSERT_TRUE(alloc_block_data(s, 1, 0).has_value());
  const auto text = zone_stream::read_cstring(s, ZonePointer::inline_data());
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(zone_stream::pop_block(s).has_value());
  EXPECT_EQ(s.block_cursors[0], 0u);
  // The three bytes of space are free again, yet a lookup by the old address must still find the
  // text, since a record read later may refer to it.
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::at({ZoneBlock::Temp, 0}))->get(), text->get());
}

// The zero counts against the block, which is why four letters do not fit in four bytes and the
// error gives an end of 5. A string with no zero is reported as an early end, not as an overflow.
TEST(ZoneStrings, DamagedStrings) {
  struct Case {
    const char* what;
    std::string body;
    std::uint32_t block_size;
    bool push;
    ZoneError error;
  };
  const Case cases[] = {
      {"no terminating zero", "abc", 1024, true, ZoneError::unexpected_end()},
      {"longer than its block", std::string("abcd\0", 5), 4, true, ZoneError::block_overflow(ZoneBlock::Virtual, 5, 4)},
      {"no block current", std::string("a\0", 2), 1024, false, ZoneError::block_underflow()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = stream_over(bytes_of(c.body));
    s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = c.block_size;
    if (c.push) zone_stream::push_block(s, ZoneBlock::Virtual);
    EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::inline_data()).error(), c.error);
  }
}

// `length` non-zero bytes and then, when `terminated`, a zero byte; notes the most heap in use above what
// was in use at its creation each time it is read from.
class LongRunSource final : public ByteSource {
 public:
  LongRunSource(std::size_t length, bool terminated)
      : left_(length), terminated_(terminated), baseline_(testkit::heap_in_use()) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    // Measured on entry to each read, when whatever the reader has kept from earlier reads is
    // still allocated.
    const std::size_t in_use = testkit::heap_in_use();
    // Use may have dropped below the baseline, and the unsigned subtraction would then wrap to a
    // huge growth.
    if (in_use > baseline_) peak_growth = std::max(peak_growth, in_use - baseline_);
    const std::size_t n = std::min(out.size(), left_);
    std::fill_n(out.begin(), n, static_cast<std::uint8_t>('x'));
    left_ -= n;
    // The zero goes out only when the run leaves room in the buffer; if the run fills it exactly,
    // the zero comes with the next read. Clearing the flag makes it appear once, after which reads
    // return 0 and the data has ended.
    if (n < out.size() && terminated_) {
      out[n] = 0;
      terminated_ = false;
      return n + 1;
    }
    return n;
  }
  std::size_t peak_growth = 0;

 private:
  std::size_t left_;
  bool terminated_;
  std::size_t baseline_;
};

TEST(ZoneStrings, ARunOfBytesLongerThanItsBlockIsRefusedWithoutBeingHeld) {
  // 32 MiB, far above both the 1024-byte block and the 4 MiB allowance, so a reader that held the
  // run would be caught by the heap check.
  constexpr std::size_t kRun = 32u << 20;
  struct Case {
    const char* what;
    bool terminated;
    bool push;
    ZoneError error;
  };
  const Case cases[] = {
      {"ends in a zero byte", true, true, ZoneError::block_overflow(ZoneBlock::Virtual, kRun + 1 + 3, 1024)},
      {"runs to the end of the body", false, true, ZoneError::unexpected_end()},
      {"no block current", true, false, ZoneError::block_underflow()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = std::make_unique<LongRunSource>(kRun, c.terminated);
    // Taken before the source is moved into the stream. The move hands over ownership but leaves
    // the object in place, so the reference holds for as long as the stream lives.
    LongRunSource& probe = *source;
    ZoneStream s(std::move(source));
    s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = 1024;
    s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)] = 3;
    if (c.push) zone_stream::push_block(s, ZoneBlock::Virtual);
    EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::inline_data()).error(), c.error);
    // The reader goes on to the zero or the end of the body even when the string is already too
    // long or no block is current. The overflow error depends on this, because it gives the full
    // end: the cursor of 3, the run and its zero.
    EXPECT_EQ(s.consumed, kRun + (c.terminated ? 1 : 0));
    EXPECT_LT(probe.peak_growth, std::size_t{4} << 20);
  }
  // A string that ends exactly at its block's end is kept whole.
  auto s = stream_over(bytes_of(std::string_view("abc\0", 4)));
  // The cursor of 1 plus three letters and the zero makes exactly 5, the largest string this block
  // can take.
  s.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)] = 5;
  s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)] = 1;
  zone_stream::push_block(s, ZoneBlock::Virtual);
  const auto text = zone_stream::read_cstring(s, ZonePointer::inline_data());
  ASSERT_TRUE(text.has_value()) << text.error().text();
  EXPECT_EQ(**text, "abc");
}

// The number of replacements follows the longest prefix that could still begin a valid character.
// E2 82 could, so the pair becomes one replacement, but ED cannot be followed by A0, so each of
// the three bytes in ED A0 80 gets its own.
TEST(ZoneStrings, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The b after \xFF stands in a literal of its own because a hex escape takes in every hex digit
  // that follows it, and b is one.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // a cut three-byte sequence is one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto body = bytes_of(c.in);
    body.push_back(0);
    auto s = stream_over(body);
    zone_stream::push_block(s, ZoneBlock::Virtual);
    const auto text = zone_stream::read_cstring(s, ZonePointer::inline_data());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(**text, c.out);
    // The block accounting follows the bytes in the file, not the repaired text.
    EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)], c.in.size() + 1);
  }
}

TEST(RecordCursors, ReadLittleEndianFieldsAndNameTheirAddresses) {
  util::ByteWriter w;
  w.u8(0x7F).u16(0xBEEF).u32(0x01020304).f32(1.5f).u32(0x40000011u).u32(0x90000001u);
  const auto bytes = w.take();
  // The record begins at offset 100 of Virtual, and field addresses are counted from there.
  RecordCursor c{bytes, 0, 100, static_cast<std::uint8_t>(ZoneBlock::Virtual)};
  EXPECT_EQ(zone_stream::read_u8(c), 0x7F);
  EXPECT_EQ(zone_stream::read_u16(c), 0xBEEF);
  EXPECT_EQ(zone_stream::read_u32(c), 0x01020304u);
  EXPECT_EQ(zone_stream::read_f32(c), 1.5f);
  // Fields are packed with no padding: 1 + 2 + 4 + 4 bytes have been read, so the next one is at
  // 100 + 11.
  EXPECT_EQ(c.field_addr(), (Addr{ZoneBlock::Virtual, 111}));
  EXPECT_EQ(zone_stream::read_ptr(c), ZonePointer::at({ZoneBlock::Virtual, 16}));
  EXPECT_EQ(zone_stream::read_ptr(c).error(), ZoneError::bad_pointer(0x90000001u));
  // Reading past the record's fixed bytes is a reader's bug, never a data error.
  EXPECT_THROW(zone_stream::read_u8(c), util::InternalFailure);
  // A cursor that belongs to no block has no address to give, which must not be confused with
  // offset 0 of a real block.
  RecordCursor loose{bytes, 0, 0, RecordCursor::kNoBlock};
  EXPECT_EQ(loose.field_addr(), std::nullopt);
}

// Plain values go straight from the body into their vector, growing as the bytes arrive: the same values,
// the cursor where the copy through a placed buffer leaves it, and the bytes after them still in order.
TEST(ZoneStream, PlainValuesAreReadStraightIntoTheirPlace) {
  struct Case {
    std::uint32_t count;  // 32-bit values
    std::size_t step;     // bytes the body hands out a read
  };
  // Small; past the first room, so the room grows while the body trickles; one value a read at a time.
  for (const Case c : {Case{10, 1 << 20}, Case{700'000, 1 << 20}, Case{700'000, 4097}, Case{3, 1}}) {
    SCOPED_TRACE(c.count);
    util::ByteWriter writer;
    writer.zeros(2);  // the cursor starts unaligned
    // The multiplier is odd, so no two indices give the same value in 32 bits, and a value that
    // was lost, repeated or moved shows up.
    for (std::uint32_t i = 0; i < c.count; ++i) writer.u32(i * 2654435761u);
    // A marker behind the values: reading it intact afterwards proves that the values took neither
    // too many bytes nor too few.
    writer.u32(0xA5A5A5A5u);
    const std::vector<std::uint8_t> body = writer.take();
    ZoneStream s(std::make_unique<TrickleSource>(body, c.step));
    s.block_sizes.fill(8 << 20);
    zone_stream::push_block(s, ZoneBlock::Virtual);
    std::array<std::uint8_t, 2> lead{};
    // These two bytes are read outside any block, so the stream stands at 2 while the Virtual
    // cursor is still 0, and the values must be placed at 0.
    ASSERT_TRUE(zone_stream::read_exact(s, lead).has_value());
    std::vector<std::uint32_t> values;
    auto addr = zone_stream::read_block_values(s, 4, c.count, values);
    ASSERT_TRUE(addr.has_value()) << addr.error().text();
    EXPECT_EQ(*addr, (Addr{ZoneBlock::Virtual, 0}));
    ASSERT_EQ(values.size(), c.count);
    // Stops at the first wrong value, since a shift would otherwise report up to 700,000 failures.
    for (std::uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(values[i], i * 2654435761u) << i;
    std::array<std::uint8_t, 4> after{};
    ASSERT_TRUE(zone_stream::read_exact(s, after).has_value());
    EXPECT_EQ(util::load_le<std::uint32_t>(after.data()), 0xA5A5A5A5u);
    EXPECT_EQ(s.consumed, body.size());
    EXPECT_EQ(s.block_cursors[static_cast<std::size_t>(ZoneBlock::Virtual)], 4 * c.count);
  }
}

TEST(ZoneStream, PlainValuesOfARuntimeBlockAreZerosAndABodyEndingEarlyIsRefused) {
  ZoneStream runtime = stream_over(counting_bytes(8));
  zone_stream::push_block(runtime, ZoneBlock::Runtime);
  // Starts with an old value to show that the read replaces the vector's contents and does not
  // append to them.
  std::vector<std::uint16_t> zeros{7};
  ASSERT_TRUE(zone_stream::read_block_values(runtime, 2, 5, zeros).has_value());
  EXPECT_EQ(zeros, std::vector<std::uint16_t>(5, 0));
  EXPECT_EQ(runtime.consumed, 0u);

  // A count past what the body holds, large enough that the room must grow first.
  ZoneStream short_body(std::make_unique<TrickleSource>(counting_bytes(3 << 20), 1 << 16));
  // The request is for 4 Mi values, or 16 MiB, so a 64 MiB block lets it past the size check and
  // leaves the 3 MiB body to run out.
  short_body.block_sizes.fill(64 << 20);
  zone_stream::push_block(short_body, ZoneBlock::Virtual);
  std::vector<std::uint32_t> values;
  auto read = zone_stream::read_block_values(short_body, 4, 4 << 20, values);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), ZoneError::unexpected_end());

  // The block's size is checked before anything is read.
  ZoneStream small_block = stream_over(counting_bytes(64));
  zone_stream::push_block(small_block, ZoneBlock::Virtual);
  // 300 values of four bytes need 1200, more than the block's 1024 and also more than the 64 bytes
  // in the body. The overflow must win, with nothing consumed.
  auto overflow = zone_stream::read_block_values(small_block, 4, 300, values);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error(), ZoneError::block_overflow(ZoneBlock::Virtual, 1200, 1024));
  EXPECT_EQ(small_block.consumed, 0u);
}

// A byte list is not cleared before the body's bytes are written over it, so whatever it held before (or
// whatever its fresh room holds) must never show through: every byte is the body's, and a runtime block
// still gives zeros.
TEST(ZoneStream, BytesReadIntoAByteListAreTheBodysOrZerosNeverWhatTheListHeld) {
  struct Case {
    const char* what;
    ZoneBlock block;
    std::uint32_t count;
    std::size_t step;  // bytes the body hands out a read
  };
  const Case cases[] = {
      {"a few bytes", ZoneBlock::Virtual, 100, 1 << 20},
      {"past the first room, trickling", ZoneBlock::Virtual, 5 << 20, 4097},
      {"past the first room, whole", ZoneBlock::Virtual, 5 << 20, 8 << 20},
      {"a runtime block", ZoneBlock::Runtime, 300, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One byte more than is asked for, so a read that goes too far has something to take and the
    // consumed count gives it away.
    std::vector<std::uint8_t> body(std::size_t{c.count} + 1);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ZoneStream s(std::make_unique<TrickleSource>(body, c.step));
    s.block_sizes.fill(8 << 20);
    zone_stream::push_block(s, c.block);
    // Shrinking from 4096 bytes of 0xAB to 10 leaves old contents that could reappear when the
    // list grows again without being cleared.
    util::ByteList bytes(4096, 0xAB);
    bytes.resize(10);
    auto addr = zone_stream::read_block_values(s, 1, c.count, bytes);
    ASSERT_TRUE(addr.has_value()) << addr.error().text();
    ASSERT_EQ(bytes.size(), c.count);
    const bool runtime = c.block == ZoneBlock::Runtime;
    const std::vector<std::uint8_t> expected =
        runtime ? std::vector<std::uint8_t>(c.count, 0) : std::vector<std::uint8_t>(body.begin(), body.end() - 1);
    // This form of mismatch does not check the length of the second range, so it relies on the
    // size assertion above.
    const auto [got, want] = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
    EXPECT_EQ(got, bytes.end()) << "first wrong byte at " << (got - bytes.begin());
    EXPECT_EQ(s.consumed, runtime ? 0 : c.count);
  }
}

}  // namespace
}  // namespace assets::zone
