/*
 * Paints small tiling test textures from formulas over a tile coordinate (u, v) and packs them
 * into image files with all their mip levels. A pattern is evaluated once a pixel for the top
 * level; smaller levels are averaged from the level above, and each is then stored as 4 × 4
 * blocks, plain pixels or a wavelet chain, as the image's format asks. The noise comes from fixed
 * seeds and integer hashing, with no random source or clock behind it. The finished files are
 * built once, shared by later callers, and added to an install's main archive under their names.
 * Material names are matched to these images by the words they contain, or else by a hash.
 */
#include "testkit/install/textures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "testkit/zqi_writer.h"
#include "util/check.h"

namespace testkit {
namespace {

using Rgba = std::array<float, 4>;  // 0..255 a channel

// Spreads each input bit over the whole word, so that neighbouring lattice points and seeds one
// apart give unrelated values. Zero maps to zero.
std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A value in 0..1 at a lattice point, the lattice wrapping every `period` points so that patterns tile.
float lattice(int x, int y, int period, std::uint32_t seed) {
  // The remainder of a negative number is negative in C++, hence the second step: with period 4, x
  // = -1 gives -1, then 3, then 3. The products below are taken unsigned because they may
  // overflow, which wraps there but is undefined for int.
  x = ((x % period) + period) % period;
  y = ((y % period) + period) % period;
  return static_cast<float>(mix(static_cast<std::uint32_t>(x) * 73'856'093u ^ static_cast<std::uint32_t>(y) * 19'349'663u ^
                                mix(seed)) &
                            0xFFFF) /
         65535.0f;
}

// Maps 0 to 0 and 1 to 1 with no slope at either end, so that noise cells meet without a visible
// crease.
float smooth(float t) { return t * t * (3 - 2 * t); }

// Smoothly interpolated lattice values over the tile (u, v in 0..1), `period` cells across.
float value_noise(float u, float v, int period, std::uint32_t seed) {
  // With period 4, u = 0.9 gives x = 3.6: cell 3, and a weight of smooth(0.6) = 0.648 towards
  // column 4, which lattice wraps to column 0. That is how the right edge of a tile meets its
  // left.
  const float x = u * static_cast<float>(period), y = v * static_cast<float>(period);
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = smooth(x - fx), ty = smooth(y - fy);
  const float a = lattice(ix, iy, period, seed), b = lattice(ix + 1, iy, period, seed);
  const float c = lattice(ix, iy + 1, period, seed), d = lattice(ix + 1, iy + 1, period, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Octaves of value noise, each twice as fine and half as strong; 0..1.
float fbm(float u, float v, int period, int octaves, std::uint32_t seed) {
  // Dividing by the summed weights keeps the result in 0..1: three octaves weigh 1 + 0.5 + 0.25 =
  // 1.75. Doubling the period by a shift keeps every octave a whole number of cells across the
  // tile. At least one octave is needed, or this divides zero by zero.
  float sum = 0, weight = 0, amplitude = 1;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * value_noise(u, v, period << i, seed + static_cast<std::uint32_t>(i));
    weight += amplitude;
    amplitude /= 2;
  }
  return sum / weight;
}

// Alpha is left alone, so shading a colour does not change its coverage.
Rgba scaled(Rgba colour, float by) { return {colour[0] * by, colour[1] * by, colour[2] * by, colour[3]}; }
Rgba blend(Rgba a, Rgba b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

// Distance in 0..0.5 of t from the nearest multiple of 1 / count: the mortar and seam lines.
float seam_distance(float t, float count) {
  // The result is in tile units whatever the count, so one threshold gives lines of one width: t =
  // 0.26 with count 4 gives f = 0.04 and a distance of 0.01. Using floor rather than a cast keeps
  // this right for negative t, which the fence pattern passes.
  const float f = t * count - std::floor(t * count);
  return std::min(f, 1 - f) / count;
}

// Courses of blocks `rows` high and `columns` across, every other course shifted by half a block; the
// block's own tone in 0..1 and whether the point is in the joint of `joint` (a fraction of the tile).
struct Course {
  float tone;
  bool joint;
};
// With 4 rows and 3 columns, the point (0.9, 0.3) is in row 1, is shifted by 1/6 to 1.067 and
// wraps to 0.067, so it belongs to column 0. A block cut by the tile's right edge thus has the
// same tone on both sides. The row count must be even, or two rows with the same shift would meet
// where tiles join. A joint is drawn twice `joint` wide, since the distance is measured to either
// side of the line.
Course course(float u, float v, int rows, int columns, float joint, std::uint32_t seed) {
  const int row = static_cast<int>(v * static_cast<float>(rows));
  const float shifted = u + ((row % 2) != 0 ? 0.5f / static_cast<float>(columns) : 0.0f);
  const float wrapped = shifted - std::floor(shifted);
  const int column = static_cast<int>(wrapped * static_cast<float>(columns));
  const bool in_joint = seam_distance(v, static_cast<float>(rows)) < joint || seam_distance(wrapped, static_cast<float>(columns)) < joint;
  // The period columns * rows is no smaller than either index's range, so no two blocks of a tile
  // wrap onto the same lattice point.
  return {lattice(column, row, columns * rows, seed), in_joint};
}

// Expects u and v in 0 up to but not including 1, as texture_pixels gives them; at 1 the casts to
// int would give a row or plank past the last. Each case uses seeds of its own, so changing one
// changes that pattern's picture. A value outside the enumeration gives opaque white.
Rgba pattern_at(TexturePattern pattern, float u, float v) {
  switch (pattern) {
    case TexturePattern::Stone: {
      const Course c = course(u, v, 4, 3, 0.012f, 11);
      const float grain = fbm(u, v, 8, 4, 12);
      if (c.joint) return {70, 66, 60, 255};
      // Noise is centred by taking away 0.5, so it darkens as much as it brightens: the factor
      // runs from 0.525 to 1.125.
      return scaled({150, 140, 122, 255}, 0.7f + 0.25f * c.tone + 0.35f * (grain - 0.5f));
    }
    case TexturePattern::Plaster: {
      const float cloud = fbm(u, v, 4, 5, 21);
      // About 3 in 100 points of a 256 × 256 grid are darkened to 0.85.
      const float speck = lattice(static_cast<int>(u * 256), static_cast<int>(v * 256), 256, 22) > 0.97f ? 0.85f : 1.0f;
      return scaled({212, 200, 178, 255}, (0.82f + 0.3f * (cloud - 0.5f)) * speck);
    }
    case TexturePattern::Metal: {
      // The first noise sees v shrunk to 1/32, so its cells are 32 times as long in v as in u,
      // which gives the brushed streaks.
      const float brushed = value_noise(u, v * 0.03125f, 64, 31) * 0.5f + value_noise(u, v, 128, 32) * 0.5f;
      const bool seam = seam_distance(u, 2) < 0.008f || seam_distance(v, 2) < 0.008f;
      const float rx = u * 4 - std::floor(u * 4) - 0.5f, ry = v * 4 - std::floor(v * 4) - 0.5f;
      const bool rivet = seam_distance(u, 2) < 0.06f && seam_distance(v, 2) < 0.06f && rx * rx + ry * ry < 0.02f;
      if (seam) return {60, 62, 66, 255};
      return scaled({150, 156, 162, 255}, (rivet ? 1.15f : 0.8f) + 0.25f * (brushed - 0.5f));
    }
    case TexturePattern::Wood: {
      const int plank = static_cast<int>(v * 4);
      const float tone = lattice(plank, 0, 4, 41);
      // A seed for each plank makes the grain break at the plank's edge instead of running on into
      // the next.
      const float wobble = fbm(u, v, 4, 3, 42 + static_cast<std::uint32_t>(plank));
      // The sine goes through 12 rings a plank (24 half turns), and the wobble bends them by up to
      // 0.6 of a plank, about 7 rings.
      const float ring = 0.5f + 0.5f * std::sin((v * 4 + wobble * 0.6f) * 24 * std::numbers::pi_v<float>);
      if (seam_distance(v, 4) < 0.008f) return {48, 32, 20, 255};
      return scaled({150, 100, 60, 255}, 0.65f + 0.25f * tone + 0.2f * ring);
    }
    case TexturePattern::Cloth: {
      const int x = static_cast<int>(u * 128), y = static_cast<int>(v * 128);
      const bool warp = ((x / 2 + y / 2) % 2) == 0;
      const float thread = warp ? 0.5f + 0.5f * std::sin(static_cast<float>(x % 2) * std::numbers::pi_v<float>)
                                : 0.5f + 0.5f * std::sin(static_cast<float>(y % 2) * std::numbers::pi_v<float>);
      const float dye = fbm(u, v, 4, 3, 51);
      return scaled({96, 108, 72, 255}, 0.7f + 0.25f * thread + 0.3f * (dye - 0.5f));
    }
    case TexturePattern::Skin: {
      const float blush = fbm(u, v, 4, 4, 61);
      return blend({224, 178, 148, 255}, {200, 140, 120, 255}, blush * 0.6f);
    }
    case TexturePattern::Leaves: {
      const float shape = fbm(u, v, 8, 3, 71);
      const float shade = fbm(u, v, 16, 2, 72);
      Rgba leaf = blend({40, 90, 30, 255}, {110, 150, 50, 255}, shade);
      // The cut is hard, fully opaque or fully clear, and clear pixels keep their leaf colour.
      // half_level averages colour without regard to alpha, so black there would darken the
      // leaves' edges in the smaller levels.
      leaf[3] = shape > 0.5f ? 255.0f : 0.0f;
      return leaf;
    }
    case TexturePattern::Concrete: {
      // Slabs of their own shades, so that the floor keeps its grain far off, where the mips have smoothed
      // the grit away.
      const bool seam = seam_distance(u, 4) < 0.008f || seam_distance(v, 4) < 0.008f;
      const float slab = lattice(static_cast<int>(u * 4), static_cast<int>(v * 4), 4, 81);
      const float grit = fbm(u, v, 16, 4, 82);
      const float pit = lattice(static_cast<int>(u * 256), static_cast<int>(v * 256), 256, 83) > 0.95f ? 0.7f : 1.0f;
      // Away from seams the grey runs from 40 to 230 before pits: slab 0.5 and grit 0.6 give 70 +
      // 65 + 6 = 141, or about 99 in a pit. Seams stay at 40, pit or not.
      const float l = seam ? 40 : (70 + 130 * slab + 60 * (grit - 0.5f)) * pit;
      return {l, l, l, 255};
    }
    case TexturePattern::Brick: {
      const Course c = course(u, v, 8, 4, 0.01f, 91);
      if (c.joint) return {182, 176, 164, 255};
      return scaled({156, 64, 44, 255}, 0.75f + 0.3f * c.tone + 0.2f * (fbm(u, v, 16, 3, 92) - 0.5f));
    }
    case TexturePattern::Dirt: {
      const float ground = fbm(u, v, 4, 5, 101);
      const float pebble = fbm(u, v, 32, 2, 102);
      Rgba dirt = scaled({116, 88, 60, 255}, 0.6f + 0.7f * (ground - 0.3f));
      if (pebble > 0.72f) dirt = {150, 142, 130, 255};
      return dirt;
    }
    case TexturePattern::Rust: {
      const float rust = fbm(u, v, 4, 5, 111);
      // Bare metal up to 0.35, full rust from about 0.68, a mix between: 0.5 gives 0.45.
      return blend({132, 136, 140, 255}, {150, 72, 30, 255}, std::clamp((rust - 0.35f) * 3, 0.0f, 1.0f));
    }
    case TexturePattern::Fence: {
      // Wires crossing on the diagonals, eight a tile each way.
      const float a = seam_distance(u + v, 8), b = seam_distance(u - v, 8);
      const bool wire = std::min(a, b) < 0.01f;
      // The gaps keep the wire's grey and differ in alpha alone, so averaging them into smaller
      // levels leaves the wire's colour unchanged.
      return {168, 168, 168, wire ? 255.0f : 0.0f};
    }
    case TexturePattern::Falloff: {
      // r is 0 at the centre, 1 at the middle of each edge and about 1.41 in the corners, so the
      // light has reached black all along the tile's border.
      const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
      const float l = 255 * std::clamp(1 - r, 0.0f, 1.0f);
      return {l, l, l, 255};
    }
    case TexturePattern::Cookie: {
      const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
      const bool bar = seam_distance(u, 4) < 0.02f;
      // Full brightness holds out to r = 0.2 and 51 is left at the middle of an edge. The bars
      // stay at 40 even in the black corners. Alpha carries the same value as the colour.
      const float l = bar ? 40 : 255 * std::clamp(1.2f - r, 0.0f, 1.0f);
      return {l, l, l, l};
    }
  }
  return {255, 255, 255, 255};
}

// The clamp has to come before the cast, as a value outside 0..255 would otherwise wrap.
std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

// The next smaller level: the mean of each 2 × 2.
std::vector<std::uint8_t> half_level(std::span<const std::uint8_t> rgba, std::uint32_t side) {
  // Takes square levels only. For a side of 1 the result is again one pixel: the clamped
  // coordinates read the same pixel four times. Adding 2 before dividing by 4 rounds to nearest,
  // so 10, 11, 11, 11 gives 11.
  const std::uint32_t half = std::max<std::uint32_t>(side / 2, 1);
  std::vector<std::uint8_t> out(std::size_t{half} * half * 4);
  for (std::uint32_t y = 0; y < half; ++y) {
    for (std::uint32_t x = 0; x < half; ++x) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
          const std::uint32_t sx = std::min(2 * x + k % 2, side - 1), sy = std::min(2 * y + k / 2, side - 1);
          sum += rgba[(std::size_t{sy} * side + sx) * 4 + c];
        }
        out[(std::size_t{y} * half + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

std::uint16_t to_565(const std::uint8_t* p) {
  // Each channel is rounded to the nearest step: red 128 gives (3968 + 127) / 255 = 16.
  return static_cast<std::uint16_t>((p[0] * 31 + 127) / 255 << 11 | (p[1] * 63 + 127) / 255 << 5 | (p[2] * 31 + 127) / 255);
}
std::array<int, 3> from_565(std::uint16_t c) {
  const int r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  // The top bits are repeated in the low ones so that the range's ends survive: 31 becomes 255 and
  // 0 stays 0. A red of 16 comes back as 132.
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The 16 pixels of the block at (bx, by), edge pixels repeated past the level.
std::array<std::array<std::uint8_t, 4>, 16> block_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t bx, std::uint32_t by) {
  std::array<std::array<std::uint8_t, 4>, 16> out{};
  for (std::uint32_t k = 0; k < 16; ++k) {
    // k counts the block's pixels row by row. The clamp serves levels smaller than a block: at a
    // width of 2 the columns read are 0, 1, 1, 1.
    const std::uint32_t x = std::min(4 * bx + k % 4, width - 1), y = std::min(4 * by + k / 4, height - 1);
    std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + x) * 4), 4, out[k].begin());
  }
  return out;
}

// A four-colour block between the darkest and the brightest pixel, each pixel its nearest of the four.
void colour_block(std::vector<std::uint8_t>& out, const std::array<std::array<std::uint8_t, 4>, 16>& pixels) {
  // Whole-number weights favouring green; the result is only compared, so its scale does not
  // matter.
  const auto luma = [](const std::array<std::uint8_t, 4>& p) { return 2 * p[0] + 5 * p[1] + p[2]; };
  std::size_t lo = 0, hi = 0;
  for (std::size_t k = 1; k < 16; ++k) {
    if (luma(pixels[k]) < luma(pixels[lo])) lo = k;
    if (luma(pixels[k]) > luma(pixels[hi])) hi = k;
  }
  std::uint16_t c0 = to_565(pixels[hi].data()), c1 = to_565(pixels[lo].data());
  // A BC1 decoder takes four colours from a block only when c0 > c1; otherwise it reads three and
  // a transparent black. Brightness does not settle that order: pure green is brighter than pure
  // red but packs to 0x07E0 against 0xF800. The swap must precede the palette, since the indices
  // refer to the order written.
  if (c0 < c1) std::swap(c0, c1);
  std::uint32_t indices = 0;
  // When both ends pack to the same value every index stays 0, which names c0 in either mode.
  if (c0 != c1) {
    const auto a = from_565(c0), b = from_565(c1);
    std::array<std::array<int, 3>, 4> palette{a, b, {}, {}};
    for (std::size_t c = 0; c < 3; ++c) {
      palette[2][c] = (2 * a[c] + b[c]) / 3;
      palette[3][c] = (a[c] + 2 * b[c]) / 3;
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
      std::uint32_t best = 0;
      int best_distance = 1 << 30;
      for (std::uint32_t i = 0; i < 4; ++i) {
        int distance = 0;
        for (std::size_t c = 0; c < 3; ++c) distance += (palette[i][c] - pixels[k][c]) * (palette[i][c] - pixels[k][c]);
        if (distance < best_distance) best = i, best_distance = distance;
      }
      // Two bits a pixel, the first pixel lowest; the bytes below go out lowest first, eight for
      // the block.
      indices |= best << (2 * k);
    }
  }
  out.insert(out.end(), {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
                         static_cast<std::uint8_t>(c1 >> 8)});
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(indices >> (8 * i)));
}

// Eight alphas between the block's largest and smallest, each pixel its nearest.
void alpha_block(std::vector<std::uint8_t>& out, const std::array<std::array<std::uint8_t, 4>, 16>& pixels) {
  // The starting values are the wrong way round on purpose, so that the first pixel replaces both.
  int a0 = 0, a1 = 255;
  for (const auto& p : pixels) a0 = std::max<int>(a0, p[3]), a1 = std::min<int>(a1, p[3]);
  std::uint64_t indices = 0;
  // a0 > a1 selects the mode with eight graded alphas. A block of one alpha leaves every index 0,
  // which names a0.
  if (a0 != a1) {
    std::array<int, 8> palette{a0, a1};
    // Entries 2 to 7 step from a0 down to a1 in sevenths: for 255 and 0, entry 2 is 1530 / 7 = 218
    // and entry 7 is 255 / 7 = 36.
    for (int i = 2; i < 8; ++i) palette[static_cast<std::size_t>(i)] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    for (std::uint32_t k = 0; k < 16; ++k) {
      std::uint64_t best = 0;
      for (std::uint64_t i = 1; i < 8; ++i) {
        if (std::abs(palette[i] - pixels[k][3]) < std::abs(palette[best] - pixels[k][3])) best = i;
      }
      // Three bits a pixel make 48 bits, hence the 64-bit word and the six bytes written.
      indices |= best << (3 * k);
    }
  }
  out.push_back(static_cast<std::uint8_t>(a0));
  out.push_back(static_cast<std::uint8_t>(a1));
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(indices >> (8 * i)));
}

// Block counts are rounded up, so a 1 × 1 level still gives one whole block. BC3 stores the alpha
// half before the colour half, so the two calls must keep their order.
std::vector<std::uint8_t> blocks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool with_alpha) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
      const auto pixels = block_pixels(rgba, width, height, bx, by);
      if (with_alpha) alpha_block(out, pixels);
      colour_block(out, pixels);
    }
  }
  return out;
}

bool is_wavelet(std::uint8_t format) { return format >= 6 && format <= 10; }

// A wavelet format's stored pixel: its channels in stored order, three channels padded to four bytes.
void wavelet_pixel(std::vector<std::uint8_t>& out, std::uint8_t format, const std::uint8_t* p) {
  // Must agree with wavelet_channels in what each format holds. Format 7 writes four bytes a pixel
  // though it counts three channels, and formats 8 and 9 keep the first channel alone for the
  // colour.
  switch (format) {
    case 6: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
    case 7: out.insert(out.end(), {p[2], p[1], p[0], 255}); break;
    case 8: out.insert(out.end(), {p[0], p[3]}); break;
    case 9: out.push_back(p[0]); break;
    default: out.push_back(p[3]); break;
  }
}

std::uint32_t wavelet_channels(std::uint8_t format) { return format == 6 ? 4 : format == 7 ? 3 : format == 8 ? 2 : 1; }

}  // namespace

// Alpha is dropped, and no pixel is written as transparent, so a cut-out pattern comes out solid.
// Eight bytes a block, against sixteen for bc3_blocks.
std::vector<std::uint8_t> bc1_blocks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return blocks(rgba, width, height, false);
}

std::vector<std::uint8_t> bc3_blocks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return blocks(rgba, width, height, true);
}

std::vector<std::uint8_t> texture_pixels(const TextureImage& image) {
  const std::uint32_t side = image.side;
  std::vector<std::uint8_t> out(std::size_t{side} * side * 4);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // Sampling at pixel centres keeps u and v strictly between 0 and 1: a side of 4 gives 0.125,
      // 0.375, 0.625 and 0.875.
      const Rgba colour = pattern_at(image.pattern, (static_cast<float>(x) + 0.5f) / static_cast<float>(side),
                                     (static_cast<float>(y) + 0.5f) / static_cast<float>(side));
      for (std::size_t c = 0; c < 4; ++c) out[(std::size_t{y} * side + x) * 4 + c] = channel(colour[c]);
    }
  }
  return out;
}

std::vector<std::uint8_t> texture_file(const TextureImage& image) {
  // A power of two halves evenly down to 1, which the level count relies on: a side of 256 has a
  // bit width of 9, for the levels 256 to 1. A side of 0 is refused here too.
  ORVIK_CHECK(std::has_single_bit(image.side), "a pattern's side is a power of two");
  const ZqiHeaderFields header{.format = image.format, .width = image.side, .height = image.side};
  const auto level_count = static_cast<std::uint32_t>(std::bit_width(image.side));
  std::vector<std::uint8_t> top = texture_pixels(image);

  if (is_wavelet(image.format)) {
    WaveletLevels levels{.width = image.side, .height = image.side, .channels = wavelet_channels(image.format)};
    std::vector<std::uint8_t> stored;
    for (std::size_t i = 0; i < top.size(); i += 4) wavelet_pixel(stored, image.format, top.data() + i);
    // Only the top level is painted here; fill_wavelet_chain is asked for the rest, and the
    // encoded chain goes into the file as a single piece.
    levels.levels = {{std::move(stored)}};
    fill_wavelet_chain(levels, level_count);
    const std::vector<std::uint8_t> data = encode_wavelet(levels);
    return zqi_file(header, std::span<const std::vector<std::uint8_t>>(&data, 1));
  }

  std::vector<std::vector<std::uint8_t>> pieces(level_count);
  std::uint32_t side = image.side;
  for (std::uint32_t n = 0; n < level_count; ++n) {
    std::vector<std::uint8_t>& piece = pieces[level_count - 1 - n];  // smallest first
    piece = image.format == 11   ? bc1_blocks(top, side, side)
            : image.format == 13 ? bc3_blocks(top, side, side)
                                 : zqi_plain_pixels(image.format, top);
    // Halving starts from the unpacked pixels, so the losses of block packing do not add up from
    // level to level. It needs the side of the level just written, so it comes before the side is
    // halved.
    if (n + 1 < level_count) top = half_level(top, side);
    side = std::max<std::uint32_t>(side / 2, 1);
  }
  return zqi_file(header, pieces);
}

std::span<const std::vector<std::uint8_t>> texture_files() {
  // Built on the first call and kept for the rest of the program, so the returned span stays
  // valid. The order is that of kTextureImages, which add_texture_images relies on to pair names
  // with bytes.
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (const TextureImage& image : kTextureImages) out.push_back(texture_file(image));
    return out;
  }();
  return files;
}

void add_texture_images(SyntheticInstall& install) {
  const auto files = texture_files();
  for (std::size_t i = 0; i < kTextureImages.size(); ++i) {
    // The string is made from a range, not a C string, so zero bytes in the image are kept.
    // Entries are appended without a look at those present, so a second call adds them all again.
    install.main_files.emplace_back("images/" + std::string(kTextureImages[i].name) + ".zqi",
                                    std::string(files[i].begin(), files[i].end()));
  }
}

// The match is exact. The pointer leads into kTextureImages, so the caller owns nothing; an
// unknown name gives null.
const TextureImage* find_texture_image(std::string_view name) {
  const auto found = std::find_if(kTextureImages.begin(), kTextureImages.end(), [&](const TextureImage& i) { return i.name == name; });
  return found == kTextureImages.end() ? nullptr : &*found;
}

std::string_view world_colour_map(std::string_view material_name) {
  // The first word found wins, so the more particular words come first.
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"leaves", "foliage_leaves"}, {"foliage", "foliage_leaves"}, {"fence", "fence_mesh"},
      {"crate", "wood_planks"},     {"wood", "wood_planks"},       {"hands", "skin_tone"},
      {"head", "skin_tone"},        {"skin", "skin_tone"},         {"rust", "rust_metal"},
      {"hull", "rust_metal"},       {"metal", "metal_plate"},      {"deck", "metal_plate"},
      {"gun", "metal_plate"},       {"weapon", "metal_plate"},     {"brick", "brick_courses"},
      {"ledge", "stone_blocks"},    {"stone", "stone_blocks"},     {"rock", "stone_blocks"},
      {"floor", "concrete_slabs"},  {"concrete", "concrete_slabs"}, {"ground", "dirt_ground"},
      {"dirt", "dirt_ground"},      {"sand", "dirt_ground"},       {"cloth", "cloth_weave"},
      {"body", "cloth_weave"},      {"wall", "plaster_wall"},      {"plaster", "plaster_wall"},
  };
  // A word counts anywhere in the name, and the table's order decides, not the position in the
  // name: "metal_crate" gives "wood_planks" because "crate" is listed before "metal", and
  // "background" matches "ground".
  for (const auto& [word, image] : kWords) {
    if (material_name.find(word) != std::string_view::npos) return image;
  }
  // An FNV-1a hash written out here gives a name the same image on every platform, which std::hash
  // does not promise. The cast to an unsigned byte removes the difference between signed and
  // unsigned char.
  std::uint32_t hash = 2166136261u;
  for (const char c : material_name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  std::vector<std::string_view> opaque;
  for (const TextureImage& image : kTextureImages) {
    // Cards and lights are left out, so a name without a known word gets a solid surface. Adding
    // or removing an opaque image changes the divisor below, and with it the image many such names
    // receive.
    if (!image.card && !image.light) opaque.push_back(image.name);
  }
  return opaque[hash % opaque.size()];
}

}  // namespace testkit
