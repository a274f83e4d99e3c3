/*
 * Tests the read-back in two layers: the row arithmetic, unpacking and PNG writing on pictures
 * built in memory, then the whole path on a real GPU texture. The `rows` helper imitates what a
 * GPU copy delivers, with recognisable bytes in the padding. Written files are read again and
 * decoded, so the checks cover what reaches the disk and not only what the writer returned.
 * Several tests feed one picture in both RGBA and BGRA order and expect identical results.
 */
#include "client/app/read_back.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "testkit/gpu/gpu.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using gpuapi::TextureFormat;

// Rows of `pitch` bytes holding the pixels (in the texture's byte order), the padding filled with 0xEE.
std::vector<std::byte> rows(std::uint32_t pitch, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::array<std::uint8_t, 4>>& pixels) {
  std::vector<std::byte> bytes(std::size_t{pitch} * height, std::byte{0xEE});
  for (std::uint32_t y = 0; y < height; ++y) {
    // The target steps by the pitch from row to row, the source by the width: at pitch 256 and
    // width 3, pixel (1, 1) goes from index 4 to byte 260.
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(&bytes[y * pitch + x * 4], pixels[y * width + x].data(), 4);
  }
  return bytes;
}

TEST(ReadBack, PitchIsAlignedTo256Bytes) {
  // The cases sit on both sides of a boundary: 64 pixels fill 256 bytes exactly, 65 spill into a
  // second block, and 1025 need 4100 bytes, which round up to 17 blocks or 4352.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 256}, {64, 256}, {65, 512}, {1000, 4096}, {1024, 4096}, {1025, 4352}};
  for (const auto& [width, pitch] : cases) {
    SCOPED_TRACE(width);
    EXPECT_EQ(read_back_pitch(width), pitch);
  }
}

TEST(ReadBack, RowsLosePaddingBgraIsSwappedAlphaIsOpaque) {
  // 1000 pixels take 4000 bytes of a 4096-byte pitch, which leaves 96 bytes of padding after each
  // row.
  const std::uint32_t width = 1000, height = 2;
  std::vector<std::array<std::uint8_t, 4>> pixels(std::size_t{width} * height, {10, 20, 30, 0});
  // A last pixel unlike the others shows that the second row was read from its own offset. Its
  // alpha of 4 also has to turn into 255.
  pixels.back() = {1, 2, 3, 4};
  const auto bytes = rows(read_back_pitch(width), width, height, pixels);
  const ReadBack bgra = unpack_rows(bytes, 4096, width, height, TextureFormat::Bgra8Unorm);
  ASSERT_EQ(bgra.rgba.size(), 8000u) << "two rows of 4,000 bytes";
  EXPECT_EQ((std::vector<std::uint8_t>(bgra.rgba.begin(), bgra.rgba.begin() + 4)), (std::vector<std::uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(bgra.rgba.end() - 4, bgra.rgba.end())), (std::vector<std::uint8_t>{3, 2, 1, 255}));
  EXPECT_EQ(unpack_rows(bytes, 4096, width, height, TextureFormat::Bgra8UnormSrgb).rgba, bgra.rgba);
  const ReadBack rgba = unpack_rows(bytes, 4096, width, height, TextureFormat::Rgba8Unorm);
  EXPECT_EQ((std::vector<std::uint8_t>(rgba.rgba.begin(), rgba.rgba.begin() + 4)), (std::vector<std::uint8_t>{10, 20, 30, 255}));
  // None of the pixel bytes equals the filler, so a single 0xEE in the output could only have come
  // from the padding.
  for (std::size_t i = 0; i < rgba.rgba.size(); ++i) ASSERT_NE(rgba.rgba[i], 0xEE) << "padding at " << i;
}

TEST(ReadBack, LitFraction) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> pixel;
    double lit;
  };
  const Case cases[] = {
      {"black", {0, 0, 0, 255}, 0},
      {"(8, 8, 8) is unlit", {8, 8, 8, 255}, 0},
      {"(9, 8, 8) is lit", {9, 8, 8, 255}, 1},
      {"alpha does not count", {0, 0, 0, 250}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen copies of one pixel make the fraction exactly 0 or 1, so the doubles can be compared
    // without a tolerance.
    const auto bytes = rows(256, 4, 4, std::vector(16, c.pixel));
    EXPECT_EQ(unpack_rows(bytes, 256, 4, 4, TextureFormat::Rgba8Unorm).lit_fraction, c.lit);
  }
  std::vector<std::array<std::uint8_t, 4>> quarter(16, {0, 0, 0, 255});
  // Four red pixels out of sixteen give 0.25, which a double holds exactly. One bright channel is
  // enough to be lit, as 200 is above the limit alone.
  for (int i = 0; i < 4; ++i) quarter[static_cast<std::size_t>(i)] = {200, 0, 0, 255};
  EXPECT_EQ(unpack_rows(rows(256, 4, 4, quarter), 256, 4, 4, TextureFormat::Rgba8Unorm).lit_fraction, 0.25);
}

TEST(ReadBack, PngOfTheSamePictureIsTheSameFile) {
  testkit::TempDir dir;
  std::vector<std::array<std::uint8_t, 4>> picture(6);
  // The red and blue bytes differ from pixel to pixel, so a missed swap or a shifted pixel changes
  // the file. Pixel 1 becomes 40, 7, 254, the value looked up after decoding.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = {static_cast<std::uint8_t>(40 * i), 7, static_cast<std::uint8_t>(255 - i), 255};
  std::vector<std::array<std::uint8_t, 4>> swapped = picture;
  // Exchanging bytes 0 and 2 turns the RGBA picture into its BGRA form; unpacking it as BGRA must
  // undo this.
  for (auto& p : swapped) std::swap(p[0], p[2]);
  ASSERT_TRUE(write_png(unpack_rows(rows(256, 3, 2, picture), 256, 3, 2, TextureFormat::Rgba8Unorm), dir / "rgba.png"));
  ASSERT_TRUE(write_png(unpack_rows(rows(256, 3, 2, swapped), 256, 3, 2, TextureFormat::Bgra8Unorm), dir / "bgra.png"));
  const auto a = platform::read_whole_file(dir / "rgba.png", 1 << 20);
  const auto b = platform::read_whole_file(dir / "bgra.png", 1 << 20);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  const auto decoded = testkit::decode_png(*a);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ((std::vector<std::uint8_t>(decoded->rgba.begin() + 4, decoded->rgba.begin() + 8)), (std::vector<std::uint8_t>{40, 7, 254, 255}));

  // An existing file is replaced.
  ASSERT_TRUE(write_png(unpack_rows(rows(256, 1, 1, {{1, 1, 1, 1}}), 256, 1, 1, TextureFormat::Rgba8Unorm), dir / "rgba.png"));
  // A width of 1 instead of 3 proves that the earlier picture is gone.
  EXPECT_EQ(testkit::decode_png(*platform::read_whole_file(dir / "rgba.png", 1 << 20))->width, 1u);
}

// Noise does not compress: the encoded picture is larger than its colour bytes and must still fit and read
// back whole.
TEST(ReadBack, APictureThatDoesNotCompressIsWrittenWhole) {
  testkit::TempDir dir;
  const std::uint32_t width = 64, height = 48;
  std::vector<std::array<std::uint8_t, 4>> noise(std::size_t{width} * height);
  // A fixed start value gives the same noise on each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (auto& p : noise) {
    for (int c = 0; c < 3; ++c) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte of the state, because the low bits of such a generator repeat after
      // short periods and could be compressed.
      p[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(state >> 24);
    }
    p[3] = 255;
  }
  const ReadBack frame = unpack_rows(rows(256, width, height, noise), 256, width, height, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(write_png(frame, dir / "noise.png"));
  const auto bytes = platform::read_whole_file(dir / "noise.png", 1 << 20);
  ASSERT_TRUE(bytes);
  // 64 · 48 · 3 = 9216 colour bytes. A file above that shows the noise really outgrew its input,
  // so the encoder's buffer was put to the test.
  EXPECT_GT(bytes->size(), std::size_t{width} * height * 3);
  const auto decoded = testkit::decode_png(*bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, frame.rgba);
}

// write_png does not create folders, so opening the file fails. The expected text is built from
// ENOENT through the same error category, which keeps the test independent of the system's
// wording.
TEST(ReadBack, AFolderThatIsNotThereIsTheSystemsMessage) {
  testkit::TempDir dir;
  const ReadBack frame = unpack_rows(rows(256, 1, 1, {{1, 2, 3, 4}}), 256, 1, 1, TextureFormat::Rgba8Unorm);
  const auto path = dir / "missing" / "shot.png";
  const auto written = write_png(frame, path);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::error_code(ENOENT, std::generic_category()).message());
  EXPECT_FALSE(std::filesystem::exists(path));
}

class ReadBackGpu : public testkit::gpu::GpuTest {};

TEST_F(ReadBackGpu, CopiesTheTextureAndSavesItAsPng) {
  testkit::TempDir dir;
  for (const TextureFormat format : {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm}) {
    SCOPED_TRACE(gpuapi::format_name(format));
    const std::uint32_t width = 70, height = 3;  // a padded pitch of 512
    // The upload below needs CopyDst, the read-back CopySrc.
    auto texture = context->device.create_texture({.label = "frame",
                                                   .size = {width, height, 1},
                                                   .format = format,
                                                   .usage = gpuapi::TextureUsage::CopySrc | gpuapi::TextureUsage::CopyDst});
    ASSERT_TRUE(texture) << texture.error().message;
    // The same picture in the texture's own byte order: a red left column, the rest (8, 8, 8).
    std::vector<std::byte> texels(std::size_t{width} * height * 4);
    for (std::uint32_t i = 0; i < width * height; ++i) {
      const bool red = i % width == 0;
      const std::uint8_t r = red ? 250 : 8, b = 8;
      const bool bgra = format == TextureFormat::Bgra8Unorm;
      texels[i * 4 + 0] = std::byte{bgra ? b : r};
      texels[i * 4 + 1] = std::byte{8};
      texels[i * 4 + 2] = std::byte{bgra ? r : b};
      // An alpha that is neither 0 nor 255 shows that the read-back sets it to opaque and does not
      // pass it through.
      texels[i * 4 + 3] = std::byte{17};
    }
    // The upload uses packed rows of 280 bytes, while the read-back of the same texture has to go
    // through the padded pitch.
    context->queue.write_texture({.texture = *texture}, texels, {.bytes_per_row = width * 4, .rows_per_image = height}, {width, height, 1});
    const auto frame = read_back_frame(context->device, *texture, format);
    ASSERT_TRUE(frame) << frame.error();
    ASSERT_EQ(frame->rgba.size(), std::size_t{width} * height * 4);
    EXPECT_EQ((std::vector<std::uint8_t>(frame->rgba.begin(), frame->rgba.begin() + 8)),
              (std::vector<std::uint8_t>{250, 8, 8, 255, 8, 8, 8, 255}));
    // One red pixel in each row of 70 is lit; the others add up to exactly 24 and are not. That is
    // 3 of 210, or 1/70.
    EXPECT_DOUBLE_EQ(frame->lit_fraction, 1.0 / width);
    const auto path = dir / (std::string(gpuapi::format_name(format)) + ".png");
    // Reads the same texture a second time, which also shows that the first read-back left its
    // contents usable.
    const auto lit = save_png(context->device, *texture, format, path);
    ASSERT_TRUE(lit) << lit.error();
    EXPECT_DOUBLE_EQ(*lit, 1.0 / width);
  }
  const auto a = platform::read_whole_file(dir / (std::string(gpuapi::format_name(TextureFormat::Bgra8Unorm)) + ".png"), 1 << 20);
  const auto b = platform::read_whole_file(dir / (std::string(gpuapi::format_name(TextureFormat::Rgba8Unorm)) + ".png"), 1 << 20);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b) << "a BGRA and an RGBA frame of one picture give one file";
}

}  // namespace
}  // namespace app
