/*
 * Checks block decoding from single blocks up to whole levels. The first tests build 8-byte colour
 * blocks with bc1_block and compare palettes, index order and alpha with literal expected values.
 * The BcLevel tests then cover how blocks are placed and cut at the edges, what short or empty
 * input gives, and whole images against stored reference files. pixel reads from a decoded level
 * and block_pixel from the 64 bytes of a single block; both return the four channels together, so
 * a mismatch shows them all.
 */
#include "assets/zqi/bc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/golden.h"
#include "testkit/temp_dir.h"
#include "util/bytes.h"

namespace assets::zqi {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kClear{0, 0, 0, 0};

std::vector<std::uint8_t> bc1_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  util::ByteWriter out;
  out.u16(c0).u16(c1).u32(indices);
  return out.take();
}

Rgba pixel(const std::vector<std::uint8_t>& rgba, std::size_t width, std::size_t x, std::size_t y) {
  // Rows are packed without padding, so the offset depends on the level's width in pixels, not on
  // its width in blocks.
  const std::size_t at = (y * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

Rgba block_pixel(const std::array<std::uint8_t, 64>& pixels, std::size_t j) {
  return {pixels[4 * j], pixels[4 * j + 1], pixels[4 * j + 2], pixels[4 * j + 3]};
}

// Indices 0, 1, 2, 3 across every row, so pixels 0 to 3 show the palette.
constexpr std::uint32_t kPaletteRow = 0xE4E4E4E4;

TEST(BcColourBlock, PaletteAndRounding) {
  struct Case {
    const char* name;
    std::uint16_t c0, c1;
    bool force;
    std::array<Rgba, 4> palette;
  };
  // Expected values follow the integer division: with red at one end and blue at the other, entry
  // 2 has red 2 * 255 / 3 = 170 and blue 255 / 3 = 85. 0x1234 splits into 2, 17 and 20, which
  // widen to 16, 69 and 165.
  const Case cases[] = {
      // Red above blue: four colours, thirds rounded down.
      {"four colours", 0xF800, 0x001F, false, {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
      // Widening repeats the top bits: 5-bit 16 is 132, 6-bit 32 is 130.
      {"widening", 0x8410, 0x0000, false, {{{132, 130, 132, 255}, {0, 0, 0, 255}, {88, 86, 88, 255}, {44, 43, 44, 255}}}},
      {"widening extremes", 0xFFFF, 0x0821, false,
       {{{255, 255, 255, 255}, {8, 4, 8, 255}, {172, 171, 172, 255}, {90, 87, 90, 255}}}},
      // Colour 0 below colour 1: the midpoint, then transparent black.
      {"three colours", 0x001F, 0xF800, false, {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, kClear}}},
      {"equal colours", 0x1234, 0x1234, false,
       {{{16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}, kClear}}},
      // Forced four-colour mode ignores the order of the endpoints.
      {"forced, reversed", 0x001F, 0xF800, true,
       {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}},
      {"forced, equal", 0x1234, 0x1234, true,
       {{{16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = bc1_block(c.c0, c.c1, kPaletteRow);
    const auto pixels = bc::decode_block(std::span<const std::uint8_t, 8>(block.data(), 8), c.force);
    // kPaletteRow repeats the same four indices in the four rows, so pixel j must show entry j %
    // 4.
    for (std::size_t j = 0; j < 16; ++j) EXPECT_EQ(block_pixel(pixels, j), c.palette[j % 4]) << "pixel " << j;
  }
}

TEST(BcColourBlock, IndicesRunFromTheLowestBits) {
  // Pixel 0 takes bits 0-1, pixel 15 bits 30-31.
  const auto block = bc1_block(0xF800, 0x001F, 0b11'00'00'00'00'00'00'00'00'00'00'00'00'00'10'01);
  const auto pixels = bc::decode_block(std::span<const std::uint8_t, 8>(block.data(), 8), false);
  EXPECT_EQ(block_pixel(pixels, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(block_pixel(pixels, 1), (Rgba{170, 0, 85, 255}));
  EXPECT_EQ(block_pixel(pixels, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(block_pixel(pixels, 15), (Rgba{85, 0, 170, 255}));
}

TEST(BcAlpha, Bc2NibblesAndForcedColours) {
  util::ByteWriter block;
  block.u64(0xFEDCBA9876543210ull);  // pixel j has alpha nibble j
  // The end colours are in ascending order, which in BC1 would select three colours; BC2 must
  // still use thirds.
  block.bytes(bc1_block(0x001F, 0xF800, kPaletteRow));
  const auto out = bc::decode(PixelLayout::Bc2, 4, 4, block.data());
  for (std::size_t j = 0; j < 16; ++j) {
    SCOPED_TRACE(j);
    const Rgba got = pixel(out, 4, j % 4, j / 4);
    EXPECT_EQ(got[3], j * 17);
    // Index 3 stays an opaque colour: BC2 never has the transparent entry.
    if (j % 4 == 3) {
      // Alpha was checked above and is masked here. Colour 0 is blue, so entry 3 leans to red: 2 *
      // 255 / 3 = 170.
      EXPECT_EQ((Rgba{got[0], got[1], got[2], 0}), (Rgba{170, 0, 85, 0}));
    }
  }
}

TEST(BcAlpha, Bc3BothInterpolationModes) {
  struct Case {
    const char* name;
    std::uint8_t a0, a1;
    std::array<std::uint8_t, 8> alphas;
  };
  // A larger first alpha selects sevenths, as in (5 * 200 + 2 * 10) / 7 = 145; otherwise fifths
  // are used and entries 6 and 7 are 0 and 255. Equal ends belong to the second mode.
  const Case cases[] = {
      {"eight values", 200, 10, {200, 10, 172, 145, 118, 91, 64, 37}},
      {"six values and the ends", 10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
      {"equal ends", 77, 77, {77, 77, 77, 77, 77, 77, 0, 255}},
      {"widest", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices 0..7 for pixels 0..7, then 7..0 for pixels 8..15, three bits each from the lowest.
    std::uint64_t indices = 0;
    // Pixel 8 gets index 7 and pixel 15 index 0, so the entries are met in both directions and
    // some indices straddle a byte boundary. The shift needs 64 bits because the last index sits
    // at bits 45 to 47.
    for (unsigned j = 0; j < 16; ++j) indices |= std::uint64_t{j < 8 ? j : 15 - j} << (3 * j);
    util::ByteWriter block;
    block.u8(c.a0).u8(c.a1);
    for (unsigned k = 0; k < 6; ++k) block.u8(static_cast<std::uint8_t>(indices >> (8 * k)));
    block.bytes(bc1_block(0x1234, 0x1234, 0xFFFFFFFF));  // equal ends: still opaque in BC3
    const auto out = bc::decode(PixelLayout::Bc3, 4, 4, block.data());
    for (unsigned j = 0; j < 16; ++j) {
      EXPECT_EQ(pixel(out, 4, j % 4, j / 4), (Rgba{16, 69, 165, c.alphas[j < 8 ? j : 15 - j]})) << "pixel " << j;
    }
  }
}

// Each block is filled with one palette entry so that where a block's pixels land is visible.
std::vector<std::uint8_t> solid_bc1_blocks(std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Distinct opaque greys: 5/6/5 bits of i + 1 in every channel.
    const auto v = static_cast<std::uint16_t>(i + 1);
    // i + 1 must stay at 31 or less to fit five bits; the level test asks for at most six blocks.
    // Starting from 1 keeps a decoded block distinct from the zeroed buffer.
    const auto colour = static_cast<std::uint16_t>((v << 11) | (v << 5) | v);
    const auto block = bc1_block(colour, 0, 0);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Repeats the five-bit widening, so it predicts red and blue: block 5 has v = 6 and gives 48 + 1 =
// 49. Green has six bits and widens differently, so it cannot be compared with this value.
std::uint8_t grey_of_block(std::size_t i) {
  const auto v = static_cast<std::uint32_t>(i + 1);
  return static_cast<std::uint8_t>(v * 8 + v / 4);
}

TEST(BcLevel, EdgeBlocksAreCutToTheLevel) {
  struct Case {
    std::uint32_t width, height;
    std::size_t blocks_given;
  };
  // Except in the last case, blocks_given is the rounded-up block grid: 5 x 9 needs 2 columns by 3
  // rows, so 6, and 13 x 3 needs 4 by 1.
  const Case cases[] = {
      {1, 1, 1}, {2, 2, 1}, {4, 4, 1}, {6, 6, 4}, {5, 9, 6}, {8, 4, 2}, {13, 3, 4},
      {8, 4, 3},  // surplus block ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto out = bc::decode(PixelLayout::Bc1, c.width, c.height, solid_bc1_blocks(c.blocks_given));
    ASSERT_EQ(out.size(), std::size_t{c.width} * c.height * 4);
    const std::uint32_t columns = (c.width + 3) / 4;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        // Blocks are numbered row by row: in the 5 x 9 level, pixel (4, 8) lies in block 2 * 2 + 1
        // = 5.
        const std::uint8_t g = grey_of_block((y / 4) * columns + x / 4);
        ASSERT_EQ(pixel(out, c.width, x, y)[0], g) << x << "," << y;
        ASSERT_EQ(pixel(out, c.width, x, y)[3], 255) << x << "," << y;
      }
    }
  }
}

TEST(BcLevel, SmallLevelsUseTheTopLeftOfTheBlock) {
  // Neighbours of pixels 0, 1, 4 and 5 take other palette entries, so a wrong pixel shows.
  constexpr std::array<std::uint32_t, 16> kIndex{3, 1, 0, 0, 2, 0, 1, 1, 0, 1, 2, 2, 2, 2, 2, 2};
  std::uint32_t indices = 0;
  for (std::size_t j = 0; j < 16; ++j) indices |= kIndex[j] << (2 * j);
  const auto block = bc1_block(0xF800, 0x001F, indices);
  const auto one = bc::decode(PixelLayout::Bc1, 1, 1, block);
  EXPECT_EQ(one, (std::vector<std::uint8_t>{85, 0, 170, 255}));
  const auto two = bc::decode(PixelLayout::Bc1, 2, 2, block);
  // The 2 x 2 level takes block pixels 0, 1, 4 and 5, with indices 3, 1, 2 and 0. Copying pixels 0
  // to 3 in one run would show red as the third pixel instead.
  EXPECT_EQ(two, (std::vector<std::uint8_t>{85, 0, 170, 255, 0, 0, 255, 255, 170, 0, 85, 255, 255, 0, 0, 255}));
}

TEST(BcLevel, ShortInputLeavesTransparentBlack) {
  struct Case {
    const char* name;
    PixelLayout layout;
    std::size_t bytes;
    std::size_t decoded_blocks;
  };
  const Case cases[] = {
      {"BC1, 10 bytes for 2 blocks", PixelLayout::Bc1, 10, 1},
      {"BC1, nothing", PixelLayout::Bc1, 0, 0},
      {"BC1, 7 bytes", PixelLayout::Bc1, 7, 0},
      {"BC3, 31 bytes for 2 blocks", PixelLayout::Bc3, 31, 1},
      {"BC2, 16 bytes for 2 blocks", PixelLayout::Bc2, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opaque white blocks: BC1 colour block after 8 bytes of full alpha for BC2/BC3.
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 2; ++i) {
      // Eight 0xFF bytes mean full alpha in both layouts: BC2 reads nibbles of 15, and BC3 reads
      // equal ends with index 7, whose entry is 255.
      if (c.layout != PixelLayout::Bc1) data.insert(data.end(), {255, 255, 255, 255, 255, 255, 255, 255});
      const auto colours = bc1_block(0xFFFF, 0, 0);
      data.insert(data.end(), colours.begin(), colours.end());
    }
    // Cuts the two blocks to the case's length: 31 bytes of BC3 leave one whole block and 15 bytes
    // that must not be decoded.
    data.resize(c.bytes);
    const auto out = bc::decode(c.layout, 8, 4, data);
    ASSERT_EQ(out.size(), 8u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        // The level is one block high, so the column alone tells which block a pixel belongs to.
        const bool decoded = x / 4 < c.decoded_blocks;
        EXPECT_EQ(pixel(out, 8, x, y), decoded ? (Rgba{255, 255, 255, 255}) : kClear) << x << "," << y;
      }
    }
  }
}

TEST(BcLevel, EmptyLevel) {
  const auto block = bc1_block(0xFFFF, 0, 0);
  // A zero side returns an empty buffer before the blocks are looked at.
  EXPECT_TRUE(bc::decode(PixelLayout::Bc1, 0, 4, block).empty());
  EXPECT_TRUE(bc::decode(PixelLayout::Bc3, 4, 0, block).empty());
}

// Blocks made by a standard DDS encoder, random blocks, and a few written by hand where the encoder never
// goes (BC1's three-colour mode, BC2/BC3 blocks whose colour ends would mean it), with the RGBA an
// independent decoder produced for them.
TEST(BcLevel, MatchesAnIndependentDecoder) {
  struct Case {
    const char* stem;
    PixelLayout layout;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"bc1_tool_16x12", PixelLayout::Bc1, 16, 12},
      {"bc1_tool_3x5", PixelLayout::Bc1, 3, 5},
      {"bc1_three_colour_8x8", PixelLayout::Bc1, 8, 8},
      {"bc1_random_16x12", PixelLayout::Bc1, 16, 12},
      {"bc2_random_16x12", PixelLayout::Bc2, 16, 12},
      {"bc2_equal_colours_8x4", PixelLayout::Bc2, 8, 4},
      {"bc3_tool_16x12", PixelLayout::Bc3, 16, 12},
      {"bc3_tool_6x6", PixelLayout::Bc3, 6, 6},
      {"bc3_equal_colours_8x8", PixelLayout::Bc3, 8, 8},
      {"bc3_random_16x12", PixelLayout::Bc3, 16, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto blocks = testkit::read_file(ORVIK_TESTDATA(std::string(c.stem) + ".blocks"));
    const auto expected = testkit::read_file(ORVIK_TESTDATA(std::string(c.stem) + ".rgba"));
    // Stops on a reference file of the wrong size, since the loop below reads both buffers at the
    // same pixel positions.
    ASSERT_EQ(expected.size(), std::size_t{c.width} * c.height * 4);
    const auto out = bc::decode(c.layout, c.width, c.height, blocks);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(pixel(out, c.width, (i / 4) % c.width, (i / 4) / c.width),
                pixel(expected, c.width, (i / 4) % c.width, (i / 4) / c.width))
          << "pixel " << i / 4;
    }
  }
}

}  // namespace
}  // namespace assets::zqi
