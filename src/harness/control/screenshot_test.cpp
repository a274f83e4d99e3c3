// The screenshot reader: colour pictures read as plain RGB, everything else refused with the reader's
// own text, before anything is allocated for a header's claimed size.
#include "harness/control/screenshot.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_models {
namespace {

using testkit::PngColour;

// A 2 x 2 picture in each stored colour type.
testkit::RawPng raw(PngColour colour) {
  // Samples go in as the file will store them: three bytes a pixel for RGB, four with alpha, one
  // for grey, and for a palette one index a pixel with the colours kept apart.
  testkit::RawPng png{.width = 2, .height = 2, .colour = colour, .samples = {}, .palette = {}};
  const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220};
  for (std::size_t i = 0; i < 4; ++i) {
    switch (colour) {
      case PngColour::Rgb: png.samples.insert(png.samples.end(), rgb + 3 * i, rgb + 3 * i + 3); break;
      case PngColour::Rgba:
        png.samples.insert(png.samples.end(), rgb + 3 * i, rgb + 3 * i + 3);
        // Alpha runs 255, 254, 253, 252 over the four pixels, so the RGBA file can only read the
        // same as the RGB one if alpha is dropped without being blended in.
        png.samples.push_back(static_cast<std::uint8_t>(255 - i));
        break;
      case PngColour::Grey: png.samples.push_back(rgb[3 * i]); break;
      case PngColour::GreyAlpha: png.samples.insert(png.samples.end(), {rgb[3 * i], 255}); break;
      case PngColour::Palette:
        // Pixel i uses palette entry i, which holds its colour. The picture is therefore a
        // coloured one, yet still refused, because the reader goes by the header's colour type.
        png.samples.push_back(static_cast<std::uint8_t>(i));
        png.palette.insert(png.palette.end(), rgb + 3 * i, rgb + 3 * i + 3);
        break;
    }
  }
  return png;
}

TEST(ScreenshotReader, ColourPicturesReadAsRgbAndTheRestIsRefused) {
  testkit::TempDir dir;
  const auto rgb = read_screenshot(dir.write("rgb.png", testkit::encode_png_as(raw(PngColour::Rgb))));
  ASSERT_TRUE(rgb) << rgb.error().text();
  EXPECT_EQ(rgb->width, 2u);
  EXPECT_EQ(rgb->height, 2u);
  EXPECT_EQ(rgb->pixels, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220}));
  const auto rgba = read_screenshot(dir.write("rgba.png", testkit::encode_png_as(raw(PngColour::Rgba))));
  ASSERT_TRUE(rgba) << rgba.error().text();
  EXPECT_EQ(rgba->pixels, rgb->pixels);

  for (const PngColour colour : {PngColour::Grey, PngColour::GreyAlpha, PngColour::Palette}) {
    SCOPED_TRACE(static_cast<int>(colour));
    const auto read = read_screenshot(dir.write("other.png", testkit::encode_png_as(raw(colour))));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "screenshot is not colour");
  }
}

// A 9 x 7 picture whose every byte differs from its neighbours', stored as RGB or RGBA, interlaced or not,
// at 8 or 16 bits a sample (a 16-bit sample's high byte the 8-bit one).
testkit::RawPng varied(PngColour colour, bool interlaced, int bit_depth = 8) {
  // Interlacing works on 8 x 8 blocks. Nine columns spill into a second block and seven rows do
  // not fill one, so the passes come out uneven and a misplaced pixel shows.
  testkit::RawPng png{.width = 9, .height = 7, .colour = colour, .samples = {}, .palette = {}, .bit_depth = bit_depth,
                      .interlaced = interlaced};
  for (std::uint32_t i = 0; i < png.width * png.height; ++i) {
    // With i up to 62 the green and alpha values pass 255 and wrap: the last green is 62 * 5 + 1 =
    // 311, stored as 55.
    const std::uint8_t pixel[] = {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 5 + 1),
                                  static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)};
    for (std::size_t c = 0; c < (colour == PngColour::Rgba ? 4u : 3u); ++c) {
      png.samples.push_back(pixel[c]);
      // PNG stores the high byte of a 16-bit sample first, so this filler is the low one.
      if (bit_depth == 16) png.samples.push_back(0x5a);
    }
  }
  return png;
}

TEST(ScreenshotReader, EveryStoredLayoutOfAColourPictureReadsTheSamePixels) {
  testkit::TempDir dir;
  const auto plain = read_screenshot(dir.write("plain.png", testkit::encode_png_as(varied(PngColour::Rgb, false))));
  ASSERT_TRUE(plain) << plain.error().text();
  ASSERT_EQ(plain->pixels.size(), 9u * 7u * 3u);
  EXPECT_EQ(plain->pixels.capacity(), plain->pixels.size()) << "one allocation of the pixels' own size";
  // Bytes 3 to 5 are pixel (1, 0), where i is 1: 1 * 3, 1 * 5 + 1 and 255 - 1.
  EXPECT_EQ((std::vector<std::uint8_t>(plain->pixels.begin() + 3, plain->pixels.begin() + 6)),
            (std::vector<std::uint8_t>{3, 6, 254}));
  struct Case {
    std::string_view label;
    testkit::RawPng png;
    std::string_view error;  // empty: reads as the plain picture
  };
  // The 16-bit files are of an accepted colour type, so they get past the colour check and are
  // refused on bit depth, after their rows have been decoded.
  const Case cases[] = {
      {"rgba", varied(PngColour::Rgba, false), ""},
      {"interlaced rgb", varied(PngColour::Rgb, true), ""},
      {"interlaced rgba", varied(PngColour::Rgba, true), ""},
      {"16-bit rgb", varied(PngColour::Rgb, false, 16), "screenshot is not 8 bits a channel"},
      {"16-bit interlaced rgba", varied(PngColour::Rgba, true, 16), "screenshot is not 8 bits a channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_screenshot(dir.write("case.png", testkit::encode_png_as(c.png)));
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->width, 9u);
      EXPECT_EQ(read->height, 7u);
      EXPECT_EQ(read->pixels, plain->pixels);
      EXPECT_EQ(read->pixels.capacity(), read->pixels.size());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
}

TEST(ScreenshotReader, DamagedAndMissingFilesAreRefusedWithTheirCause) {
  testkit::TempDir dir;
  const auto missing = read_screenshot(dir / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), (dir / "none.png").string() + ": No such file or directory");

  // A header that claims 100,000 x 100,000 RGBA pixels is refused before anything is allocated for them.
  std::vector<std::uint8_t> huge = testkit::encode_png_as(raw(PngColour::Rgba));
  // Width and height follow the 8-byte signature and the header chunk's 4-byte length and 4-byte
  // type, at 16 and 20. Both are big-endian: 0x000186a0 is 100,000.
  for (const std::size_t at : {16u, 20u}) {
    huge[at] = 0;
    huge[at + 1] = 0x01;
    huge[at + 2] = 0x86;
    huge[at + 3] = 0xa0;
  }
  // The checksum covers the chunk's type and its 13 bytes of data, 17 bytes from offset 12, and is
  // stored right after them at 29. Left stale, it would make libpng fail before the size check is
  // reached.
  const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, huge.data() + 12, 17));
  for (std::size_t i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  const auto claimed = decode_screenshot(huge);
  ASSERT_FALSE(claimed);
  // With alpha dropped a row is 300,000 bytes, while the limit of 2^30 bytes over 100,000 rows
  // allows 10,737 a row.
  EXPECT_EQ(claimed.error().text(), "png too large");

  const auto text = read_screenshot(dir.write("text.png", std::string_view("not a picture at all")));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "Not a PNG file");

  // Cut at every length: each is refused with the decoder's reason, none crashes.
  const std::vector<std::uint8_t> good = testkit::encode_png_as(raw(PngColour::Rgb));
  // The last 12 bytes are the closing IEND chunk. Decoding stops after the last row and does not
  // ask for it, so a file cut inside that chunk need not fail and those lengths are left out.
  for (std::size_t size = 0; size < good.size() - 12; ++size) {
    SCOPED_TRACE(size);
    const auto cut = read_screenshot(dir.write("cut.png", std::span(good).first(size)));
    ASSERT_FALSE(cut);
    EXPECT_FALSE(cut.error().text().empty());
  }
}

}  // namespace
}  // namespace harness::client_models
