/*
 * Expands compressed blocks into RGBA bytes. decode checks the size, allocates a zeroed buffer and
 * picks the decode_level instance for the layout; that walks the blocks in rows, has a block
 * function turn one into 16 pixel words, and copies the part inside the level. The three block
 * functions share colour_palette, and those for BC2 and BC3 add their own alpha to it.
 * decode_block exposes the colour step alone. No state is kept between calls.
 */
#include "assets/zqi/bc.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/bytes.h"
#include "util/check.h"

namespace assets::zqi::bc {
namespace {

// Pixels are handled as one 32-bit word whose bytes in memory are red, green, blue, alpha.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  // Red is in the low byte, so copying whole words out with memcpy gives the R, G, B, A byte order
  // on a little-endian host.
  return r | (g << 8) | (b << 16) | (a << 24);
}

constexpr std::uint32_t kColourMask = 0x00FFFFFFu;

using Palette = std::array<std::uint32_t, 4>;

// Widens the two 5:6:5 end colours to 8 bits by repeating their top bits, so 5-bit 31 gives 248 +
// 7 = 255, then derives the other two entries with truncating division.
Palette colour_palette(const std::uint8_t* block, bool force_four_colours) {
  const auto c0 = util::load_le<std::uint16_t>(block);
  const auto c1 = util::load_le<std::uint16_t>(block + 2);
  const std::uint32_t r5a = c0 >> 11, g6a = (c0 >> 5) & 0x3F, b5a = c0 & 0x1F;
  const std::uint32_t r5b = c1 >> 11, g6b = (c1 >> 5) & 0x3F, b5b = c1 & 0x1F;
  const std::uint32_t r0 = r5a * 8 + r5a / 4, g0 = g6a * 4 + g6a / 16, b0 = b5a * 8 + b5a / 4;
  const std::uint32_t r1 = r5b * 8 + r5b / 4, g1 = g6b * 4 + g6b / 16, b1 = b5b * 8 + b5b / 4;
  Palette palette;
  palette[0] = rgba(r0, g0, b0, 255);
  palette[1] = rgba(r1, g1, b1, 255);
  // The raw 16-bit values are compared, not the widened colours. Equal ends take the else branch,
  // where entry 3 is transparent black.
  if (force_four_colours || c0 > c1) {
    palette[2] = rgba((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
    palette[3] = rgba((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
  } else {
    palette[2] = rgba((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
    palette[3] = 0;
  }
  return palette;
}

using BlockPixels = std::array<std::uint32_t, 16>;

void decode_colours(const std::uint8_t* block, bool force_four_colours, BlockPixels& out) {
  const Palette palette = colour_palette(block, force_four_colours);
  const auto indices = util::load_le<std::uint32_t>(block + 4);
  for (unsigned j = 0; j < 16; ++j) out[j] = palette[(indices >> (2 * j)) & 3];
}

void decode_bc1(const std::uint8_t* block, BlockPixels& out) { decode_colours(block, false, out); }

void decode_bc2(const std::uint8_t* block, BlockPixels& out) {
  Palette palette = colour_palette(block + 8, true);
  // Alpha is cleared so that the block's own alpha can be ORed in below.
  for (auto& colour : palette) colour &= kColourMask;
  const auto alphas = util::load_le<std::uint64_t>(block);
  const auto indices = util::load_le<std::uint32_t>(block + 12);
  for (unsigned j = 0; j < 16; ++j) {
    // Times 17 spreads 0 to 15 exactly over 0 to 255: 8 gives 136 and 15 gives 255.
    const auto alpha = static_cast<std::uint32_t>((alphas >> (4 * j)) & 0xF) * 17;
    out[j] = palette[(indices >> (2 * j)) & 3] | (alpha << 24);
  }
}

void decode_bc3(const std::uint8_t* block, BlockPixels& out) {
  Palette palette = colour_palette(block + 8, true);
  for (auto& colour : palette) colour &= kColourMask;
  const std::uint32_t a0 = block[0], a1 = block[1];
  std::array<std::uint32_t, 8> alpha;
  alpha[0] = a0;
  alpha[1] = a1;
  if (a0 > a1) {
    // With ends 200 and 10, k = 1 gives (6 * 200 + 10) / 7 = 172, stored at index 2.
    for (std::uint32_t k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  } else {
    for (std::uint32_t k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  for (auto& a : alpha) a <<= 24;
  // Sixteen 3-bit indices fill these 48 bits; shifting out the two end values puts pixel 0 in the
  // lowest bits.
  const std::uint64_t alpha_indices = util::load_le<std::uint64_t>(block) >> 16;  // bytes 2 to 7
  const auto colour_indices = util::load_le<std::uint32_t>(block + 12);
  for (unsigned j = 0; j < 16; ++j) {
    out[j] = palette[(colour_indices >> (2 * j)) & 3] | alpha[(alpha_indices >> (3 * j)) & 7];
  }
}

template <void (*DecodeBlock)(const std::uint8_t*, BlockPixels&), std::size_t kBlockBytes>
void decode_level(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> blocks,
                  std::uint8_t* out) {
  const std::size_t block_columns = (std::size_t{width} + 3) / 4;
  const std::size_t block_rows = (std::size_t{height} + 3) / 4;
  // Whole blocks available, capped at what the level needs: a partial last block and surplus bytes
  // are ignored, so the loops never read past the input.
  const std::size_t present = std::min(block_columns * block_rows, blocks.size() / kBlockBytes);
  const std::size_t row_bytes = std::size_t{width} * 4;
  const std::uint8_t* in = blocks.data();
  BlockPixels pixels;
  std::size_t left = present;
  for (std::size_t by = 0; by < block_rows && left > 0; ++by) {
    // Never zero, since by < block_rows: height 5 gives 4 rows, then 1.
    const std::size_t rows = std::min<std::size_t>(4, height - by * 4);
    std::uint8_t* row0 = out + by * 4 * row_bytes;
    for (std::size_t bx = 0; bx < block_columns && left > 0; ++bx, --left, in += kBlockBytes) {
      DecodeBlock(in, pixels);
      const std::size_t columns = std::min<std::size_t>(4, width - bx * 4);
      std::uint8_t* row = row0 + bx * 16;
      if (rows == 4 && columns == 4) {
        for (std::size_t r = 0; r < 4; ++r, row += row_bytes) std::memcpy(row, &pixels[r * 4], 16);
      } else {
        // Copying a full block here would run into the next row or past the end of the buffer.
        for (std::size_t r = 0; r < rows; ++r, row += row_bytes) std::memcpy(row, &pixels[r * 4], columns * 4);
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> decode(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> blocks) {
  ORVIK_CHECK(layout != PixelLayout::Rgba, "bc::decode needs a block layout");
  if (width == 0 || height == 0) return {};
  // Dividing avoids overflow in the check itself, and the return above keeps height from being
  // zero here.
  ORVIK_CHECK(std::size_t{width} <= std::numeric_limits<std::size_t>::max() / 4 / height, "BC level too large");
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  switch (layout) {
    case PixelLayout::Bc1: decode_level<decode_bc1, 8>(width, height, blocks, out.data()); break;
    case PixelLayout::Bc2: decode_level<decode_bc2, 16>(width, height, blocks, out.data()); break;
    case PixelLayout::Bc3: decode_level<decode_bc3, 16>(width, height, blocks, out.data()); break;
    case PixelLayout::Rgba: break;
  }
  return out;
}

std::array<std::uint8_t, 64> decode_block(std::span<const std::uint8_t, 8> block, bool force_four_colours) {
  BlockPixels pixels;
  decode_colours(block.data(), force_four_colours, pixels);
  std::array<std::uint8_t, 64> out;
  std::memcpy(out.data(), pixels.data(), out.size());
  return out;
}

}  // namespace assets::zqi::bc
