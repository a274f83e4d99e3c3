/*
 * Checks the image decoder against files built in memory, comparing the sizes, pixels and errors
 * it returns with values worked out in the tests. The writer in `testkit` joins a header and level
 * pieces, which the tests hand over smallest level first, as the format stores them. `decode`
 * gives the surfaces back largest first, so piece and surface indexes run in opposite directions.
 * Helpers at the top make luminance files whose fill byte names the level, which turns a wrong
 * offset into a wrong colour. Random data comes from generators with fixed seeds, so a failure
 * repeats.
 */
#include "assets/zqi/zqi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "assets/zqi/bc.h"
#include "testkit/zqi_writer.h"

namespace assets::zqi {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::ZqiHeaderFields;

// A side halves per level, rounding down, and stops at 1: level 6 of 64x32 is 1x1, because 32 >> 6
// is 0 and is raised to 1.
std::uint32_t side(std::uint32_t full, std::uint32_t level) { return std::max<std::uint32_t>(full >> level, 1); }

// A one-byte-per-pixel (L8) file whose level n is filled with the byte n + 1, so each surface shows where
// in the file it came from.
Bytes numbered_l8(ZqiHeaderFields header, std::uint32_t levels, std::uint32_t faces = 1) {
  // The header is a copy, so setting the format here leaves the caller's case table as it was.
  header.format = 4;
  std::vector<Bytes> pieces;
  // The test comes before the decrement, so the body sees levels - 1 down to 0 and the unsigned
  // counter never wraps inside it. That puts the smallest level first in the file.
  for (std::uint32_t n = levels; n-- > 0;) {
    for (std::uint32_t face = 0; face < faces; ++face) {
      // Count and value make a filled piece: level 0 of 64x32 is 2048 bytes of 1, level 6 a single
      // byte of 7. One side is widened first so that the product is formed as a `size_t`.
      pieces.emplace_back(std::size_t{side(header.width, n)} * side(header.height, n), static_cast<std::uint8_t>(n + 1));
    }
  }
  return testkit::zqi_file(header, pieces);
}

// The RGBA that a luminance level filled with `l` must decode to: the value in all three colours,
// alpha opaque.
Bytes grey(std::size_t pixels, std::uint8_t l) {
  Bytes rgba;
  for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {l, l, l, 255});
  return rgba;
}

TEST(ZqiHeader, ChecksInOrder) {
  struct Case {
    const char* name;
    Bytes bytes;
    ZqiError error;
  };
  // Starts from a header that is valid for a 4x4 image and lets the case spoil it, so the expected
  // error can come from nothing but the edit.
  const auto header = [](auto edit) {
    ZqiHeaderFields h{.format = 1, .width = 4, .height = 4};
    edit(h);
    return testkit::zqi_header(h);
  };
  Bytes short_header = header([](auto&) {});
  // The header is valid apart from its length, so a missing last byte is the whole reason for the
  // refusal.
  short_header.pop_back();
  // Rows with two faults pin the order of the checks: tag and version, then format, then size,
  // then volume. Format 200 with width 0 must report "200", not the zero dimension. A new check
  // needs a row of this kind against its neighbours.
  const Case cases[] = {
      {"27 bytes", short_header, {ZqiErrorKind::Truncated, ""}},
      {"empty", Bytes{}, {ZqiErrorKind::Truncated, ""}},
      {"tag", header([](auto& h) { h.tag[1] = 'q'; }), {ZqiErrorKind::BadHeader, "tag or version"}},
      {"version", header([](auto& h) { h.tag[3] = 5; }), {ZqiErrorKind::BadHeader, "tag or version"}},
      {"tag before format", header([](auto& h) { h.tag[0] = 0, h.format = 14; }), {ZqiErrorKind::BadHeader, "tag or version"}},
      {"format 0", header([](auto& h) { h.format = 0; }), {ZqiErrorKind::UnsupportedFormat, "0"}},
      {"format 14", header([](auto& h) { h.format = 14; }), {ZqiErrorKind::UnsupportedFormat, "14"}},
      {"format before size", header([](auto& h) { h.format = 200, h.width = 0; }), {ZqiErrorKind::UnsupportedFormat, "200"}},
      {"zero width", header([](auto& h) { h.width = 0; }), {ZqiErrorKind::BadHeader, "zero dimension"}},
      {"zero height", header([](auto& h) { h.height = 0; }), {ZqiErrorKind::BadHeader, "zero dimension"}},
      {"size before volume", header([](auto& h) { h.width = 0, h.flags = kFlagVolume; }), {ZqiErrorKind::BadHeader, "zero dimension"}},
      {"volume map", header([](auto& h) { h.flags = kFlagVolume | kFlagCube; }), {ZqiErrorKind::UnsupportedFeature, "volume maps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_header(c.bytes);
    // This has to stop the case, since reading `error()` from a result that holds a value is
    // undefined.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    // The decoder refuses the same files the same way.
    const auto decoded = decode(c.bytes, 0);
    // These files carry no level data, so getting the header's own error also shows that `decode`
    // does not look for levels first.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(ZqiHeader, FieldsAsStored) {
  // 0xF4 sets the cube bit and four bits that have no named flag, and leaves the volume bit clear,
  // which would have the header refused. The unnamed bits must come back unchanged.
  const ZqiHeaderFields fields{.format = 13, .flags = 0xF4, .width = 640, .height = 2, .depth = 7,
                               .words = {1, 0xDEADBEEF, 3, 0xFFFFFFFF}};
  // The file is a temporary that is gone after this statement; the header can be used below
  // because its fields are copies, not views.
  const auto header = read_header(testkit::zqi_header(fields));  // no level data needed
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(header->format, 13);
  EXPECT_EQ(header->flags, 0xF4);
  EXPECT_EQ(header->width, 640);
  EXPECT_EQ(header->height, 2);
  EXPECT_EQ(header->depth, 7);
  EXPECT_EQ(header->words, fields.words);
}

TEST(ZqiError, Texts) {
  struct Case {
    ZqiError error;
    std::string_view text;
  };
  const Case cases[] = {
      {{ZqiErrorKind::Io, "No such file or directory"}, "i/o error: No such file or directory"},
      {{ZqiErrorKind::NotFound, "abc"}, "image `abc` not found"},
      {{ZqiErrorKind::BadHeader, "tag or version"}, "bad ZQI header: tag or version"},
      {{ZqiErrorKind::BadHeader, "zero dimension"}, "bad ZQI header: zero dimension"},
      {{ZqiErrorKind::UnsupportedFormat, "14"}, "unsupported ZQI format 14"},
      {{ZqiErrorKind::UnsupportedFeature, "volume maps"}, "unsupported ZQI feature: volume maps"},
      {{ZqiErrorKind::Truncated, ""}, "truncated ZQI data"},
      {{ZqiErrorKind::Malformed, "wavelet level with odd size"}, "malformed ZQI data: wavelet level with odd size"},
      {{ZqiErrorKind::Malformed, "wavelet image without mip chain"},
       "malformed ZQI data: wavelet image without mip chain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    std::string line = "cannot decode: ";
    // The sink already holds text, so this fails if `format_error` overwrites it instead of
    // appending.
    format_error(c.error, line);
    EXPECT_EQ(line, "cannot decode: " + std::string(c.text));
  }
}

TEST(ZqiDecode, LevelCountsAndDropping) {
  struct Case {
    const char* name;
    ZqiHeaderFields header;
    std::uint32_t levels;  // in the file
    std::uint32_t request;
    std::uint32_t dropped;
  };
  // A full chain runs until the largest of width, height and depth reaches 1: 64 gives 7 levels,
  // and a depth of 16 gives a 4x4 image 5. The rows also bound dropping. A side of 16 prevents it
  // even beside 512, 32x32 allows it, and a request of 100 stops at 5 of 6 so that one level is
  // left.
  const Case cases[] = {
      {"64x32 drops 3 of 7", {.width = 64, .height = 32}, 7, 3, 3},
      {"keep flag", {.flags = kFlagKeepLevels, .width = 64, .height = 32}, 7, 3, 0},
      {"single level", {.flags = kFlagSingleLevel, .width = 64, .height = 32}, 1, 3, 0},
      {"16x16 never drops", {.width = 16, .height = 16}, 5, 2, 0},
      {"512x16 never drops", {.width = 512, .height = 16}, 10, 2, 0},
      {"32x32 drops all but the smallest", {.width = 32, .height = 32}, 6, 100, 5},
      {"256x64 has 9 levels", {.width = 256, .height = 64}, 9, 0, 0},
      {"depth counts levels", {.width = 4, .height = 4, .depth = 16}, 5, 0, 0},
      {"depth below the sides", {.width = 32, .height = 8, .depth = 2}, 6, 0, 0},
      {"1x1", {.width = 1, .height = 1}, 1, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(numbered_l8(c.header, c.levels), c.request);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->dropped, c.dropped);
    EXPECT_EQ(image->faces, 1u);
    // The image reports the size of level 0 even when that level was dropped; the surfaces carry
    // their own sizes.
    EXPECT_EQ(image->width, c.header.width);
    EXPECT_EQ(image->height, c.header.height);
    ASSERT_EQ(image->surfaces.size(), c.levels - c.dropped);
    for (std::uint32_t k = 0; k < image->surfaces.size(); ++k) {
      // Surface 0 is the largest kept level. With 3 of 7 dropped it is level 3, 8x4 for a 64x32
      // image, and its fill byte is 4.
      const std::uint32_t n = c.dropped + k;
      const auto& surface = image->surfaces[k];
      EXPECT_EQ(surface.width, side(c.header.width, n)) << "level " << n;
      EXPECT_EQ(surface.height, side(c.header.height, n)) << "level " << n;
      EXPECT_EQ(surface.pixels, grey(std::size_t{surface.width} * surface.height, static_cast<std::uint8_t>(n + 1)))
          << "level " << n;
    }
  }
}

TEST(ZqiDecode, KeptLevelsOf64x32) {
  // The sizes below are written out instead of taken from `side`, so a mistake in that helper
  // cannot hide one in the decoder.
  const auto image = decode(numbered_l8({.width = 64, .height = 32}, 7), 3);
  ASSERT_TRUE(image);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& s : image->surfaces) sizes.emplace_back(s.width, s.height);
  EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{8, 4}, {4, 2}, {2, 1}, {1, 1}}));
}

TEST(ZqiDecode, CubeFacesWithinEachLevel) {
  // 2x2 BGRA cube: level n, face f holds blue = 10 * n + f in every pixel.
  std::vector<Bytes> pieces;
  // Levels are the outer loop and faces the inner one: all six faces of the 1x1 level come before
  // the first face of the 2x2 level.
  for (std::uint32_t n = 2; n-- > 0;) {
    for (std::uint8_t face = 0; face < 6; ++face) {
      const std::size_t pixels = n == 0 ? 4 : 1;
      Bytes rgba;
      // Face numbers stay below 10, so 10 * n + face is different for each of the twelve pieces.
      // The fixed red, green and alpha values leave blue as the one that identifies the piece.
      for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {1, 2, static_cast<std::uint8_t>(10 * n + face), 4});
      pieces.push_back(testkit::zqi_plain_pixels(1, rgba));
    }
  }
  const auto image = decode(testkit::zqi_file({.format = 1, .flags = kFlagCube, .width = 2, .height = 2}, pieces), 0);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->faces, 6u);
  ASSERT_EQ(image->surfaces.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    // Undoes the numbering of the surfaces: surface 9 is level 1, face 3, so its blue must be 13.
    const std::uint32_t n = static_cast<std::uint32_t>(k / 6);
    EXPECT_EQ(image->surfaces[k].width, n == 0 ? 2u : 1u);
    EXPECT_EQ(image->surfaces[k].pixels[2], 10 * n + k % 6) << "surface " << k;
    // Red is stored third in BGRA; checking it beside blue catches a swap that was left out.
    EXPECT_EQ(image->surfaces[k].pixels[0], 1);
  }
}

TEST(ZqiDecode, PlainFormatsToRgba) {
  struct Case {
    std::uint8_t format;
    Bytes stored;  // two pixels
    Bytes rgba;
  };
  // Formats without stored alpha come out opaque, and the alpha-only format comes out black. In
  // the first row 10, 20, 30, 40 is blue, green, red, alpha and becomes 30, 20, 10, 40.
  const Case cases[] = {
      {1, {10, 20, 30, 40, 50, 60, 70, 80}, {30, 20, 10, 40, 70, 60, 50, 80}},
      {2, {10, 20, 30, 50, 60, 70}, {30, 20, 10, 255, 70, 60, 50, 255}},
      {3, {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
      {4, {10, 20}, {10, 10, 10, 255, 20, 20, 20, 255}},
      {5, {10, 20}, {0, 0, 0, 10, 0, 0, 0, 20}},
  };
  for (const auto& c : cases) {
    // A `uint8_t` would be streamed as a character, so it is widened to show as a number.
    SCOPED_TRACE(int{c.format});
    const auto image = decode(testkit::zqi_file({.format = c.format, .flags = kFlagSingleLevel, .width = 2, .height = 1},
                                                std::vector<Bytes>{c.stored}),
                              0);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->layout, PixelLayout::Rgba);
    ASSERT_EQ(image->surfaces.size(), 1u);
    EXPECT_EQ(image->surfaces[0].pixels, c.rgba);
    // The kinds are declared in the order of formats 1 to 5, so format - 1 is the kind: format 5
    // is `Alpha`, value 4. Reordering the enum would break this.
    EXPECT_EQ(expand_pixels(c.stored, static_cast<PixelKind>(c.format - 1)), c.rgba);
  }
}

TEST(ZqiExpandPixels, WholePixelsOnly) {
  struct Case {
    const char* name;
    PixelKind kind;
    Bytes in;
    Bytes out;
  };
  // Seven bytes of BGR hold two whole pixels and the seventh byte is left out. Kind 9 has no
  // enumerator, but the enum's fixed underlying type makes the cast valid.
  const Case cases[] = {
      {"BGR over 7 bytes", PixelKind::Bgr, {1, 2, 3, 4, 5, 6, 7}, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"alpha", PixelKind::Alpha, {10, 20}, {0, 0, 0, 10, 0, 0, 0, 20}},
      {"BGRA, partial pixel", PixelKind::Bgra, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 4}},
      {"luminance-alpha, odd", PixelKind::LuminanceAlpha, {9, 8, 7}, {9, 9, 9, 8}},
      {"unknown kind reads as BGRA", static_cast<PixelKind>(9), {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"nothing", PixelKind::Luminance, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_pixels(c.in, c.kind), c.out);
  }
}

TEST(ZqiDecode, BlockLevelsStayCompressed) {
  struct Case {
    std::uint8_t format;
    PixelLayout layout;
    std::size_t block_bytes;
  };
  const Case cases[] = {{11, PixelLayout::Bc1, 8}, {12, PixelLayout::Bc2, 16}, {13, PixelLayout::Bc3, 16}};
  std::mt19937 rng(8);
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.format});
    // 6x5: levels 6x5 (2x2 blocks), 3x2 and 1x1 (one block each).
    std::vector<Bytes> pieces;
    // Block counts in file order, from 1x1 up to 6x5. The smaller levels still take a whole block.
    for (const std::size_t blocks : {1, 1, 4}) {
      Bytes level(blocks * c.block_bytes);
      for (auto& b : level) b = static_cast<std::uint8_t>(rng());
      pieces.push_back(level);
    }
    const auto file = testkit::zqi_file({.format = c.format, .width = 6, .height = 5}, pieces);
    const auto image = decode(file, 0);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->layout, c.layout);
    ASSERT_EQ(image->surfaces.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      // The stored blocks must come back byte for byte; 2 - k turns the largest-first surface
      // index into the smallest-first piece index.
      EXPECT_EQ(image->surfaces[k].pixels, pieces[2 - k]) << "level " << k;
      const auto rgba = expand_blocks(image->surfaces[k], image->layout);
      EXPECT_TRUE(rgba.is_owned());
      // The direct decode is given the level's size in pixels, not its size rounded up to blocks,
      // so the padding of a 6x5 level must not show in the result.
      EXPECT_EQ(Bytes(rgba.bytes().begin(), rgba.bytes().end()),
                bc::decode(c.layout, image->surfaces[k].width, image->surfaces[k].height, pieces[2 - k]));
    }
    EXPECT_EQ(image->surfaces[0].width, 6u);
    EXPECT_EQ(image->surfaces[1].width, 3u);
    EXPECT_EQ(image->surfaces[1].height, 2u);
  }
}

TEST(ZqiDecode, ExpandBlocksSharesRgbaSurfaces) {
  // A named surface, not a temporary, because the result below views its bytes.
  const ZqiSurface surface{{1, 2, 3, 4}, 1, 1};
  const auto rgba = expand_blocks(surface, PixelLayout::Rgba);
  EXPECT_FALSE(rgba.is_owned());
  // Equal addresses prove that nothing was copied; equal contents would not.
  EXPECT_EQ(rgba.bytes().data(), surface.pixels.data());
  EXPECT_EQ(rgba.bytes().size(), 4u);
}

// Each file is exactly as long as its kept levels need; one byte less is truncated, and bytes after the
// last level read are ignored.
TEST(ZqiDecode, TruncationBoundaries) {
  struct Case {
    const char* name;
    ZqiHeaderFields header;
    std::size_t level_bytes;  // of the kept levels
    std::uint32_t request;
  };
  // Byte counts follow from the level sizes. For BC1 at 2x2, both levels take one 8-byte block, 16
  // in all. The 2x1 cube has two pixels and then one, at 2 bytes each, for six faces: 36.
  const Case cases[] = {
      {"1x1 BGRA", {.format = 1}, 4, 0},
      {"1x1 BGR", {.format = 2}, 3, 0},
      {"2x2 BC1, two levels", {.format = 11, .width = 2, .height = 2}, 16, 0},
      {"4x4 BC3, three levels", {.format = 13, .width = 4, .height = 4}, 48, 0},
      {"2x1 AL16 cube", {.format = 3, .flags = kFlagCube, .width = 2}, 6 * (4 + 2), 0},
      // 64x64 L8 keeping levels 2 to 6: 16x16 + 8x8 + 4x4 + 2x2 + 1x1; the two largest need not be there.
      {"64x64 L8, two dropped", {.format = 4, .width = 64, .height = 64}, 256 + 64 + 16 + 4 + 1, 2},
      {"64x64 BC1, two dropped", {.format = 11, .width = 64, .height = 64}, 8 * (16 + 4 + 1 + 1 + 1), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = testkit::zqi_header(c.header);
    // The filler is arbitrary because any bytes are valid plain pixels or blocks. Leaving out the
    // dropped levels works because the largest ones come last in the file.
    file.resize(file.size() + c.level_bytes, 0x5A);
    const auto exact = decode(file, c.request);
    ASSERT_TRUE(exact) << exact.error().text();
    file.push_back(1);
    file.push_back(2);
    EXPECT_TRUE(decode(file, c.request));
    // Takes off the two extra bytes and the last needed one, which leaves the file one byte short.
    file.erase(file.end() - 3, file.end());
    const auto cut = decode(file, c.request);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), (ZqiError{ZqiErrorKind::Truncated, ""}));
  }
}

// A header may promise 65535 x 65535 in a file of a few bytes: it is refused before anything that size is
// allocated (the sanitizer build would stop on such an allocation).
TEST(ZqiDecode, RefusesLevelsTheDataCannotHold) {
  struct Case {
    const char* name;
    ZqiHeaderFields header;
    std::size_t data_bytes;
  };
  // In the BGRA row the 64 bytes cover the 1x1 and 3x3 levels, 4 + 36 bytes, and run out in the
  // 7x7 one. Level 0 would take 65535 * 65535 * 4 bytes, more than 32 bits can count. The wavelet
  // rows use 32768, a power of two, so that no level has an odd side above 1 and the odd-size
  // error cannot come first.
  const Case cases[] = {
      {"BGRA", {.format = 1, .width = 65535, .height = 65535}, 64},
      {"BGRA cube, largest level kept", {.format = 1, .flags = kFlagCube | kFlagKeepLevels, .width = 65535, .height = 65535}, 64},
      {"BC1", {.format = 11, .width = 65535, .height = 65535}, 64},
      {"BC3 single level", {.format = 13, .flags = kFlagSingleLevel, .width = 65535, .height = 65535}, 64},
      {"wavelet RGBA", {.format = 6, .width = 32768, .height = 32768}, 64},
      {"wavelet L8 cube", {.format = 9, .flags = kFlagCube, .width = 32768, .height = 32768}, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = testkit::zqi_header(c.header);
    file.resize(file.size() + c.data_bytes, 0xFF);
    const auto image = decode(file, 0);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), (ZqiError{ZqiErrorKind::Truncated, ""}));
  }
}

// Works out the RGBA expected from pixels in the wavelet writer's channel order, which is blue,
// green, red, alpha for colour.
Bytes wavelet_rgba(std::uint8_t format, const Bytes& pixels) {
  Bytes out;
  // The step from pixel to pixel in the writer's input. Format 7 has three channels but still
  // steps by four bytes.
  const std::size_t g = format == 6 || format == 7 ? 4 : format == 8 ? 2 : 1;
  for (std::size_t i = 0; i < pixels.size(); i += g) {
    const std::uint8_t* p = pixels.data() + i;
    switch (format) {
      case 6: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
      // The fourth byte is padding here, so the expected alpha is 255 whatever it holds.
      case 7: out.insert(out.end(), {p[2], p[1], p[0], 255}); break;
      case 8: out.insert(out.end(), {p[0], p[0], p[0], p[1]}); break;
      case 9: out.insert(out.end(), {p[0], p[0], p[0], 255}); break;
      default: out.insert(out.end(), {0, 0, 0, p[0]}); break;
    }
  }
  return out;
}

TEST(ZqiDecode, WaveletFormatsRoundTrip) {
  struct Case {
    std::uint8_t format;
    std::uint32_t channels;
    std::uint8_t flags;
    std::uint32_t request;
  };
  // Requests differ so that dropping is covered too: format 7 loses two levels, while format 10
  // asks for three and loses none because of its keep flag.
  const Case cases[] = {
      {6, 4, 0, 0}, {7, 3, 0, 2}, {8, 2, kFlagCube, 0}, {9, 1, 0, 1}, {10, 1, kFlagKeepLevels, 3},
  };
  std::mt19937 rng(77);
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.format});
    const std::uint32_t width = 64, height = 32, levels = 7;
    const std::uint32_t faces = (c.flags & kFlagCube) != 0 ? 6 : 1;
    const std::uint32_t g = c.channels == 3 ? 4 : c.channels;
    testkit::WaveletLevels image{width, height, c.channels, faces, {}};
    image.levels.resize(1);
    for (std::uint32_t face = 0; face < faces; ++face) {
      // Starting at 255 leaves that value in the padding byte of three-channel pixels, which the
      // loop below skips.
      Bytes pixels(std::size_t{width} * height * g, 255);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        // A ramp along x with a little noise. The largest value is 63 * 3 + 15 = 204, so the cast
        // never wraps.
        if (i % g < c.channels) pixels[i] = static_cast<std::uint8_t>((i / g) % width * 3 + (rng() % 16));
      }
      image.levels[0].push_back(pixels);
    }
    // Only level 0 exists before this call; the smaller levels it adds to `image` are needed both
    // by the encoder and as expected values below.
    testkit::fill_wavelet_chain(image, levels);
    const Bytes file = testkit::zqi_file({.format = c.format, .flags = c.flags, .width = 64, .height = 32},
                                         std::vector<Bytes>{testkit::encode_wavelet(image)});
    const auto decoded = decode(file, c.request);
    ASSERT_TRUE(decoded) << decoded.error().text();
    const std::uint32_t dropped = (c.flags & kFlagKeepLevels) != 0 ? 0 : c.request;
    EXPECT_EQ(decoded->dropped, dropped);
    EXPECT_EQ(decoded->layout, PixelLayout::Rgba);
    ASSERT_EQ(decoded->surfaces.size(), std::size_t{levels - dropped} * faces);
    for (std::size_t k = 0; k < decoded->surfaces.size(); ++k) {
      const auto& expected = image.levels[dropped + k / faces][k % faces];
      // The comparison is exact, so the wavelet path has to be lossless for all five formats.
      ASSERT_EQ(decoded->surfaces[k].pixels, wavelet_rgba(c.format, expected)) << "surface " << k;
    }
  }
}

TEST(ZqiDecode, WaveletErrorsReachTheCaller) {
  struct Case {
    const char* name;
    ZqiHeaderFields header;
    ZqiError error;
  };
  // Halving 6x4 gives 3x2, whose odd side has no wavelet form. The second image has good sizes but
  // lacks the smaller levels that a wavelet image is built up from.
  const Case cases[] = {
      {"6x4 has an odd 3x2 level", {.format = 9, .width = 6, .height = 4}, {ZqiErrorKind::Malformed, "wavelet level with odd size"}},
      {"64x64 single level", {.format = 6, .flags = kFlagSingleLevel, .width = 64, .height = 64},
       {ZqiErrorKind::Malformed, "wavelet image without mip chain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = testkit::zqi_header(c.header);
    file.resize(file.size() + 256, 0);
    const auto image = decode(file, 0);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), c.error);
  }
}

TEST(ZqiFormat, Names) {
  // Names are padded with spaces to six characters, and the wavelet formats 6 to 10 repeat the
  // names of 1 to 5, so a name does not identify a format. The last two rows lie just outside the
  // valid range.
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {1, "RGBA32"}, {2, "RGB32 "}, {3, "AL16  "}, {4, "L8    "}, {5, "A8    "}, {6, "RGBA32"}, {7, "RGB32 "},
      {8, "AL16  "}, {9, "L8    "}, {10, "A8    "}, {11, "DXT1  "}, {12, "DXT3  "}, {13, "DXT5  "}, {0, ""}, {14, ""},
  };
  for (const auto& [format, name] : cases) EXPECT_EQ(format_name(format), name) << int{format};
}

}  // namespace
}  // namespace assets::zqi
