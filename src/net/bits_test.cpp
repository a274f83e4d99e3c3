/*
 * Checks the bit codec from single bits up to whole fields coded by a FieldKind. The golden
 * vectors pin down the written bytes alone; other tests start from hand-made bytes or read back
 * what a writer has just produced. Field values are handled as 32-bit words throughout, also when
 * they are floats, and a read that cannot be served shows as std::nullopt. decoded_word is held to
 * the same results as a real write and read.
 */
#include "net/bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const BitWriter& writer) { return Bytes(writer.data().begin(), writer.data().end()); }
// Values are compared as bit patterns: as floats, NaN would not equal itself and -0.0 would equal
// 0.0.
std::uint32_t word(float value) { return std::bit_cast<std::uint32_t>(value); }
float as_float(std::uint32_t value) { return std::bit_cast<float>(value); }

// Every expected byte sequence here was worked out by hand from the bit order, so a writer and a reader
// that shared a mistake would still fail.
TEST(BitPacking, GoldenBitVectors) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> write;
    Bytes bytes;
    // Checked apart from the bytes because padding hides it: one bit and five bits both fill one
    // byte.
    std::size_t bit_count;
  };
  // Bits fill each byte from the lowest up: 5 in bits 0 to 2 and 9 in bits 3 to 6 give 0x05 + 0x48
  // = 0x4D. A varint group is four value bits and a continuation bit, so 16 is 0x10 plus 1 << 5,
  // or 0x30, and a zero byte. A float starts with a flag: 1 means 13 bits of value + 4096 follow,
  // so 3.0 gives 4099 << 1 | 1 = 0x2007; 0 means the raw word follows. For the quantised case,
  // -1.125 / 0.25 = -4.5 rounds to -5, which is 0x1FFFB in 17 bits.
  const Case cases[] = {
      {"nothing", [](BitWriter&) {}, {}, 0},
      {"one bit", [](BitWriter& w) { bits::write_bit(w, true); }, {0x01}, 1},
      {"3 bits of 5 then 4 bits of 9", [](BitWriter& w) { bits::write_bits(w, 5, 3);
         bits::write_bits(w, 9, 4);
       },
       {0x4D}, 7},
      {"values across byte boundaries",
       [](BitWriter& w) {
         // The 2, 12 and 1 bits end at bit 14, so the first two bytes read as 0x6AF3. The 32-bit
         // value then starts at bit 15 and touches five bytes.
         bits::write_bits(w, 3, 2);
         bits::write_bits(w, 0xABC, 12);
         bits::write_bit(w, true);
         bits::write_bits(w, 0x12345678, 32);
       },
       {0xF3, 0x6A, 0x3C, 0x2B, 0x1A, 0x09}, 47},
      {"only the low bits", [](BitWriter& w) { bits::write_bits(w, 0xFFFF'FFF5, 4); }, {0x05}, 4},
      {"zero bits", [](BitWriter& w) { bits::write_bits(w, 0xFF, 0); }, {}, 0},
      {"varint 0", [](BitWriter& w) { bits::write_varint(w, 0); }, {0x00}, 5},
      {"varint 15", [](BitWriter& w) { bits::write_varint(w, 15); }, {0x0F}, 5},
      {"varint 16", [](BitWriter& w) { bits::write_varint(w, 16); }, {0x30, 0x00}, 10},
      {"varint 255", [](BitWriter& w) { bits::write_varint(w, 255); }, {0xFF, 0x01}, 10},
      {"varint of all ones", [](BitWriter& w) { bits::write_varint(w, 0xFFFF'FFFF); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 40},
      {"bytes start on a byte boundary",
       [](BitWriter& w) {
         // The length 2 takes bits 1 to 5 as a varint and makes 0x05 with this bit; bits 6 and 7
         // are padding. Nothing is padded after the string, so the last bit lands at bit 24.
         bits::write_bit(w, true);
         bits::write_bytes(w, std::string_view("AB"));
         bits::write_bit(w, true);
       },
       {0x05, 0x41, 0x42, 0x01}, 25},
      {"float 3.0 as a small integer", [](BitWriter& w) { bits::write_field(w, kind_float(), word(3.0f)); },
       {0x07, 0x20}, 14},
      {"float -4096.0 as a small integer", [](BitWriter& w) { bits::write_field(w, kind_float(), word(-4096.0f)); },
       {0x01, 0x00}, 14},
      {"float 0.5 raw", [](BitWriter& w) { bits::write_field(w, kind_float(), word(0.5f)); },
       {0x00, 0x00, 0x00, 0x7E, 0x00}, 33},
      {"float -0.0 raw", [](BitWriter& w) { bits::write_field(w, kind_float(), word(-0.0f)); },
       {0x00, 0x00, 0x00, 0x00, 0x01}, 33},
      {"quantised beyond its range",
       [](BitWriter& w) { bits::write_field(w, kind_quantized(17, 0.25f), word(1'000'000.0f)); },
       {0xFF, 0xFF, 0x00}, 17},
      {"quantised half away from zero",
       [](BitWriter& w) { bits::write_field(w, kind_quantized(17, 0.25f), word(-1.125f)); },
       {0xFB, 0xFF, 0x01}, 17},
      {"angle -90", [](BitWriter& w) { bits::write_field(w, kind_angle(), word(-90.0f)); }, {0x00, 0xC0}, 16},
      {"angle 180", [](BitWriter& w) { bits::write_field(w, kind_angle(), word(180.0f)); }, {0x00, 0x80}, 16},
      {"signed 8 bits of -2", [](BitWriter& w) { bits::write_field(w, kind_int(8), 0xFFFF'FFFE); }, {0xFE}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter writer;
    c.write(writer);
    EXPECT_EQ(bytes_of(writer), c.bytes);
    EXPECT_EQ(writer.bit_count(), c.bit_count);
  }
}

// A cleared writer starts its next message on zeros, and take() hands over exactly the message.
TEST(BitPacking, WriterReuseAndTake) {
  BitWriter writer;
  // 160 bytes of ones, so that any left behind by clear() would show in the 20 zero bits written
  // below.
  for (int i = 0; i < 40; ++i) bits::write_bits(writer, 0xFFFF'FFFF, 32);
  writer.clear();
  EXPECT_EQ(writer.bit_count(), 0u);
  bits::write_bit(writer, true);
  bits::write_bits(writer, 0, 20);
  EXPECT_EQ(bytes_of(writer), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(writer.take(), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(writer.bit_count(), 0u);
  // After take() the writer can be used again and starts at bit 0.
  bits::write_bits(writer, 0x3, 2);
  EXPECT_EQ(bytes_of(writer), Bytes{0x03});
}

TEST(BitPacking, ReaderTakesBitsBackInOrder) {
  // The golden vector across byte boundaries: 47 written bits and one bit of padding, which the
  // reader counts as data.
  const Bytes data = {0xF3, 0x6A, 0x3C, 0x2B, 0x1A, 0x09};
  BitReader reader(data);
  EXPECT_EQ(bits::read_bits(reader, 2), 3u);
  EXPECT_EQ(bits::read_bits(reader, 12), 0xABCu);
  EXPECT_EQ(bits::read_bit(reader), true);
  EXPECT_EQ(bits::read_bits(reader, 32), 0x12345678u);
  EXPECT_EQ(reader.bits_left(), 1u);
  EXPECT_EQ(bits::read_bit(reader), false);
  EXPECT_EQ(bits::read_bit(reader), std::nullopt);
  // Reading zero bits succeeds even at the end of the data.
  EXPECT_EQ(bits::read_bits(reader, 0), 0u);

  const Bytes wide = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
  BitReader wide_reader(wide);
  EXPECT_EQ(bits::read_bits(wide_reader, 4), 1u);
  // From bit 4 on, a 64-bit value spans nine bytes: 60 bits come from the first eight, and the low
  // half of 0xFF becomes the top digit F.
  EXPECT_EQ(bits::read_bits(wide_reader, 64), 0xFEFC'DAB8'9674'5230ull);
  EXPECT_EQ(bits::read_bits(wide_reader, 65), std::nullopt);
}

TEST(BitPacking, ShortReadLeavesThePosition) {
  const Bytes data = {0xFF};
  BitReader reader(data);
  ASSERT_EQ(bits::read_bit(reader), true);
  // Seven bits are left, so a read of eight fails as a whole and takes none of them.
  EXPECT_EQ(bits::read_bits(reader, 8), std::nullopt);
  EXPECT_EQ(reader.position(), 1u);
  EXPECT_EQ(bits::read_bits(reader, 7), 0x7Fu);
}

TEST(BitPacking, VarintsRoundTripAndRefuseANinthGroup) {
  for (const std::uint32_t value : {0u, 1u, 15u, 16u, 255u, 256u, 4095u, 65'536u, 0x7FFF'FFFFu, 0xFFFF'FFFFu}) {
    BitWriter writer;
    bits::write_varint(writer, value);
    // A marker bit behind the varint, to catch a reader that takes too many or too few bits.
    bits::write_bit(writer, true);
    BitReader reader(writer.data());
    EXPECT_EQ(bits::read_varint(reader), value);
    EXPECT_EQ(bits::read_bit(reader), true);
  }
  // 48 set bits hold nine whole groups that each ask for another, so the refusal comes from the
  // limit of eight groups (8 x 4 = 32 bits) and not from missing data.
  const Bytes nine_groups = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BitReader too_long(nine_groups);
  EXPECT_EQ(bits::read_varint(too_long), std::nullopt);

  // Cut inside a group and right before a continuation bit.
  for (const Bytes& data : {Bytes{}, Bytes{0x10}}) {
    // 0x10 is a group of value 0 with its continuation bit set; three bits remain where the next
    // group needs five.
    BitReader reader(data);
    EXPECT_EQ(bits::read_varint(reader), std::nullopt);
  }
}

TEST(BitPacking, ByteStrings) {
  BitWriter writer;
  // A string keeps at most 65,535 bytes. Since nothing is left over after the read, the cut is
  // made by the writer, with a length that matches the bytes it sends.
  const std::string long_text(70'000, 'x');
  bits::write_bytes(writer, long_text);
  BitReader reader(writer.data());
  const auto read = bits::read_bytes(reader);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 65'535u);
  EXPECT_EQ(reader.bits_left(), 0u);

  BitWriter bad;
  const std::uint8_t ill_formed[] = {'a', 0xFF, 'b'};
  bits::write_bytes(bad, ill_formed);
  BitReader bad_reader(bad.data());
  // The byte 0xFF comes back as U+FFFD, three bytes in UTF-8. The literal is split because a hex
  // escape takes in all hex digits after it and would swallow the b.
  EXPECT_EQ(bits::read_bytes(bad_reader), "a\xEF\xBF\xBD" "b");

  // A length longer than what follows is refused before anything is taken.
  BitWriter short_data;
  bits::write_varint(short_data, 3);
  // Written without alignment, the letter brings the total to 13 bits, or two bytes. Behind the
  // length and its padding, one byte is left for a string of three.
  bits::write_bits(short_data, 'a', 8);
  BitReader short_reader(short_data.data());
  EXPECT_EQ(bits::read_bytes(short_reader), std::nullopt);
}

TEST(BitPacking, FieldValuesReadBack) {
  // A NaN with payload bits: a raw float must keep the word exactly, while quantised and angle
  // fields turn it into 0.
  const float nan = std::bit_cast<float>(0x7FC0'1234u);
  struct Case {
    FieldKind kind;
    std::uint32_t written;
    // The word after one trip through the coded form, which can lose bits: 70,000 is 0x11170, and
    // 16 bits keep 0x1170 = 4,464.
    std::uint32_t read;
    std::size_t bit_count;
  };
  // The short float form covers whole numbers from -4096 to 4095, so 4096.0 costs 33 bits and not
  // 14. Quantised values saturate: 17 signed bits end at 65,535 steps of 0.25 = 16,383.75. Finite
  // angles wrap in 65,536 steps per turn, so -90 becomes 49,152 steps and reads as 270.
  const Case cases[] = {
      {kind_uint(10), 0xFFFF'FC05, 0x5, 10},
      {kind_uint(32), 0xDEAD'BEEF, 0xDEAD'BEEF, 32},
      {kind_int(16), 70'000, 4'464, 16},
      {kind_int(8), 0x80, 0xFFFF'FF80, 8},
      {kind_int(32), 0x8000'0000, 0x8000'0000, 32},
      {kind_float(), word(3.0f), word(3.0f), 14},
      {kind_float(), word(4095.0f), word(4095.0f), 14},
      {kind_float(), word(4096.0f), word(4096.0f), 33},
      {kind_float(), word(-4097.0f), word(-4097.0f), 33},
      {kind_float(), word(nan), word(nan), 33},
      {kind_quantized(17, 0.25f), word(1'000'000.0f), word(16'383.75f), 17},
      {kind_quantized(17, 0.25f), word(-1.125f), word(-1.25f), 17},
      {kind_quantized(17, 0.25f), word(nan), word(0.0f), 17},
      {kind_quantized(17, 0.25f), word(-1e30f), word(-16'384.0f), 17},
      {kind_quantized(22, 1.0f / 16), word(131'072.0f), word(131'071.9375f), 22},
      {kind_quantized(22, 1.0f / 16), word(-131'072.0f), word(-131'072.0f), 22},
      {kind_angle(), word(360.0f), word(0.0f), 16},
      {kind_angle(), word(-0.002f), word(0.0f), 16},
      {kind_angle(), word(-90.0f), word(270.0f), 16},
      {kind_angle(), word(nan), word(0.0f), 16},
      {kind_angle(), word(std::numeric_limits<float>::infinity()), word(65'535 * kAngleStep), 16},
      {kind_angle(), word(-std::numeric_limits<float>::infinity()), word(0.0f), 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "coding " << static_cast<int>(c.kind.coding) << " word " << std::hex
                                      << c.written);
    BitWriter writer;
    bits::write_field(writer, c.kind, c.written);
    EXPECT_EQ(writer.bit_count(), c.bit_count);
    BitReader reader(writer.data());
    EXPECT_EQ(bits::read_field(reader, c.kind), c.read);
    EXPECT_EQ(bits::decoded_word(c.kind, c.written), c.read);
    // Decoding a decoded word changes nothing, so a value that is passed on again does not drift.
    EXPECT_EQ(bits::decoded_word(c.kind, c.read), c.read);
  }
}

TEST(BitPacking, QuantisedEqualityFollowsTheCodedForm) {
  EXPECT_NE(bits::decoded_word(kind_float(), word(0.0f)), bits::decoded_word(kind_float(), word(-0.0f)));
  // 0.01 is 0.16 of a step and rounds to step 0, the same as zero itself.
  EXPECT_EQ(bits::decoded_word(kind_quantized(22, 1.0f / 16), word(0.0f)),
            bits::decoded_word(kind_quantized(22, 1.0f / 16), word(0.01f)));
  EXPECT_EQ(bits::decoded_word(kind_quantized(22, 1.0f / 16), word(-0.0f)), word(0.0f));
  EXPECT_EQ(bits::decoded_word(kind_int(8), 1), bits::decoded_word(kind_int(8), 257));
  EXPECT_EQ(bits::decoded_word(kind_angle(), word(-90.0f)), bits::decoded_word(kind_angle(), word(270.0f)));
  // 0.125 is half a step and rounds up to 0.25; 0.1 is 0.4 of a step and rounds down to 0.
  EXPECT_EQ(as_float(bits::decoded_word(kind_quantized(17, 0.25f), word(0.125f))), 0.25f);
  EXPECT_EQ(as_float(bits::decoded_word(kind_quantized(17, 0.25f), word(0.1f))), 0.0f);
}

TEST(BitPacking, EveryFieldReadRefusesTruncation) {
  const FieldKind kinds[] = {kind_uint(24), kind_int(7), kind_float(), kind_quantized(22, 1.0f / 16), kind_angle()};
  for (const auto kind : kinds) {
    // As floats, 3.0 takes the short form and 0.3 the raw one, so both lengths get cut.
    for (const std::uint32_t value : {word(3.0f), word(0.3f), 0x00AB'CDEFu}) {
      BitWriter writer;
      bits::write_field(writer, kind, value);
      const auto whole = writer.data();
      // Each encoding has at least one bit in its last byte, so one missing byte is enough to make
      // the read fail.
      for (std::size_t length = 0; length < whole.size(); ++length) {
        BitReader reader(whole.first(length));
        EXPECT_EQ(bits::read_field(reader, kind), std::nullopt);
      }
    }
  }
}

}  // namespace
}  // namespace net
