/*
 * Runs the reader and the writer over small fixed buffers, checking byte order, refused reads and
 * seeks, and that what is written and patched reads back the same.
 */
#include "util/bytes.h"

#include <array>

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ByteReader, ReadsLittleEndian) {
  // 00 00 80 3f is 1.0f stored low byte first; the closing 9 stays unread, leaving one byte after
  // the string's zero.
  const std::array<std::uint8_t, 15> data{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3f, 'h', 'i', 0, 9};
  ByteReader r(data);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.u32(), 0x12345678u);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_EQ(r.cstring(), "hi");
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(ByteReader, NeverReadsPastTheEnd) {
  const std::array<std::uint8_t, 3> data{1, 2, 3};
  ByteReader r(data);
  EXPECT_EQ(r.u32(), std::nullopt);
  EXPECT_EQ(r.position(), 0u);  // a failed read moves nothing
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.u16(), std::nullopt);
  EXPECT_EQ(r.bytes(2), std::nullopt);
  EXPECT_FALSE(r.skip(2));
  EXPECT_TRUE(r.skip(1));
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.u8(), std::nullopt);
  // Position 3 is the end of three bytes and allowed; 4 is past it.
  EXPECT_FALSE(r.seek(4));
  EXPECT_TRUE(r.seek(3));
}

TEST(ByteReader, CstringNeedsItsTerminator) {
  const std::array<std::uint8_t, 3> data{'a', 'b', 'c'};
  ByteReader r(data);
  EXPECT_EQ(r.cstring(), std::nullopt);
  EXPECT_EQ(r.position(), 0u);
}

TEST(ByteReader, SizesNearTheLimitDoNotWrap) {
  const std::array<std::uint8_t, 4> data{};
  ByteReader r(data);
  // Starts from 2 because adding would then wrap: 2 + SIZE_MAX is 1, which a check by sum would
  // accept.
  r.skip(2);
  EXPECT_FALSE(r.has(SIZE_MAX));
  EXPECT_EQ(r.bytes(SIZE_MAX - 1), std::nullopt);
}

TEST(ByteWriter, RoundTripsAndPatches) {
  ByteWriter w;
  // 4 + 2 + 2 bytes already make 8, so align(4) adds nothing and the float starts at 8.
  w.u32(0).u16(0xBEEF).cstring("x").align(4).f32(2.5f);
  w.patch_u32(0, 0xCAFEBABE);
  ByteReader r(w.data());
  EXPECT_EQ(r.u32(), 0xCAFEBABEu);
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.cstring(), "x");
  EXPECT_EQ(r.position(), 8u);
  EXPECT_EQ(r.f32(), 2.5f);
}

}  // namespace
}  // namespace util
