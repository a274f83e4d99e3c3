/*
 * Covers the word rules, the file naming and the writers through the module's public functions.
 * The parsing test compares whole requests, while the naming tests pass one counter through
 * successive next_name calls, so their steps depend on order. The write tests read the file back:
 * a TGA is compared byte for byte, a JPEG is decoded with libjpeg and compared within a tolerance
 * because its coding loses detail. Refusals are checked through captured log events or the
 * returned error text.
 */
#include "client/screenshot/screenshot.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include <fmt/format.h>

#include "logging/capture.h"
#include "platform/whole_file.h"
#include "testkit/rgb.h"
#include "testkit/temp_dir.h"

namespace screenshot {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// A failed read comes back as an empty vector, so a missing file shows up as a failed comparison
// or decode in the caller.
std::vector<std::uint8_t> read_all(const fs::path& path) {
  auto bytes = platform::read_whole_file(path, 1 << 24);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int components = 0;
  std::array<int, 3> h_samples{}, v_samples{};
  std::vector<std::uint8_t> rgb;
};

// The manager must stay the first member: libjpeg holds only a pointer to it, which decode_failed
// casts back to the whole struct to reach the jump buffer.
struct DecodeErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process. Jumping back to
// decode_jpeg turns a bad file into a failed test instead.
[[noreturn]] void decode_failed(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeErrors*>(info->err)->jump, 1); }

// Decodes with the same library the writer uses, as a viewer would.
bool decode_jpeg(const std::vector<std::uint8_t>& file, Decoded& out) {
  jpeg_decompress_struct info{};
  DecodeErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = decode_failed;
  // Set before the first libjpeg call that can fail. A later error lands here with a nonzero
  // value, and the decoder's memory is released before returning false.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The source only points at the bytes, so the file vector must outlive the decoding. An empty
  // one raises an error and ends in false.
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  out.components = info.num_components;
  // Sampling factors are known once the header is read; the bound of three keeps a four-component
  // file inside the arrays.
  for (int c = 0; c < 3 && c < info.num_components; ++c) {
    out.h_samples[c] = info.comp_info[c].h_samp_factor;
    out.v_samples[c] = info.comp_info[c].v_samp_factor;
  }
  // Has to follow jpeg_read_header, which sets a default here, and precede jpeg_start_decompress,
  // which acts on it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  // Each read advances output_scanline, which both ends the loop and places the next row in the
  // buffer.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + std::size_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(ScreenshotArgs, OnlyTheFirstWordCountsAndOnlyExactly) {
  struct Case {
    std::vector<std::string> args;
    std::optional<ScreenshotRequest> out;
  };
  // Jpeg is not the struct's default format, so a parser that forgot to store the format would
  // fail these cases.
  const auto numbered = [](bool silent) { return ScreenshotRequest{.name = std::nullopt, .format = ScreenshotFormat::Jpeg, .silent = silent}; };
  const Case cases[] = {
      {{}, numbered(false)},
      {{"levelshot"}, std::nullopt},
      {{"savegame", "x"}, std::nullopt},
      {{"silent"}, numbered(true)},
      {{"silent", "mine"}, numbered(true)},
      {{"mine"}, ScreenshotRequest{.name = "mine", .format = ScreenshotFormat::Jpeg, .silent = false}},
      {{"mine", "yours"}, numbered(false)},
      {{"Silent"}, ScreenshotRequest{.name = "Silent", .format = ScreenshotFormat::Jpeg, .silent = false}},
      {{"LevelShot"}, ScreenshotRequest{.name = "LevelShot", .format = ScreenshotFormat::Jpeg, .silent = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    EXPECT_EQ(parse_args(ScreenshotFormat::Jpeg, c.args), c.out);
  }
  EXPECT_EQ(parse_args(ScreenshotFormat::Tga, {})->format, ScreenshotFormat::Tga);
}

TEST(ScreenshotNames, NumberedNamesSkipFilesOnDiskAndKeepTheCounter) {
  TempDir dir;
  const fs::path folder = dir / "screenshots";
  const ScreenshotRequest tga{.name = std::nullopt, .format = ScreenshotFormat::Tga, .silent = false};
  const std::vector<std::uint8_t> pixel{1, 2, 3};
  const RgbImage image{.pixels = pixel, .width = 1, .height = 1};
  std::uint32_t counter = 0;

  auto first = next_name(folder, tga, counter);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, folder / "shot0000.tga");
  // Writing the file is what takes the number: the next search starts at 0 again, finds
  // shot0000.tga on disk and moves on to 1.
  ASSERT_TRUE(write(*first, ScreenshotFormat::Tga, image));
  EXPECT_EQ(counter, 0u) << "the counter stays on the name it handed out";

  auto second = next_name(folder, tga, counter);
  EXPECT_EQ(second, folder / "shot0001.tga");
  EXPECT_EQ(counter, 1u);

  // Someone else's shot0001 is already there before ours is written.
  dir.write("screenshots/shot0001.tga", "theirs");
  EXPECT_EQ(next_name(folder, tga, counter), folder / "shot0002.tga");
  EXPECT_EQ(counter, 2u);

  // The extension follows the format; a JPEG of the same number is a different file.
  const ScreenshotRequest jpeg{.name = std::nullopt, .format = ScreenshotFormat::Jpeg, .silent = true};
  EXPECT_EQ(next_name(folder, jpeg, counter), folder / "shot0002.jpg");
}

TEST(ScreenshotNames, NamedFilesAndRefusedNames) {
  // This folder need not exist: the accepted names below are joined to it without a file being
  // created.
  const fs::path folder = "/nowhere/screenshots";
  std::uint32_t counter = 5;
  const auto named = [&](std::string name) {
    return next_name(folder, {.name = std::move(name), .format = ScreenshotFormat::Tga, .silent = false}, counter);
  };
  EXPECT_EQ(named("mine"), folder / "mine.tga");
  // The extension is appended, not substituted: replacing it would turn "a.b" into "a.tga".
  EXPECT_EQ(named("a.b"), folder / "a.b.tga");
  EXPECT_EQ(named("..x"), folder / "..x.tga") << "dots with something else are a plain name";

  for (const std::string name : {".", "..", "...", "a/b", "c:x", "a\\b", ""}) {
    SCOPED_TRACE(name);
    const auto [path, events] = logging::capture_events([&] { return named(name); });
    EXPECT_FALSE(path);
    // Fatal on a mismatch, because the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].target, "orvik::screenshot");
    EXPECT_EQ(events[0].message, "screenshot: the name cannot be a file in the screenshots folder");
    EXPECT_EQ(events[0].field("name"), name);
  }
  EXPECT_EQ(counter, 5u) << "named requests leave the numbering alone";
}

TEST(ScreenshotNames, ExhaustedNumberingWarnsEachTimeWithoutLookingAgain) {
  TempDir dir;
  const fs::path folder = dir / "screenshots";
  fs::create_directories(folder);
  // Each temporary stream creates an empty file and closes it at once, filling all 10000 names
  // from shot0000 to shot9999.
  for (int i = 0; i <= 9999; ++i) std::ofstream(folder / fmt::format("shot{:04}.tga", i));
  const ScreenshotRequest tga{.name = std::nullopt, .format = ScreenshotFormat::Tga, .silent = false};
  std::uint32_t counter = 0;
  // Round 0 runs through every name and leaves the counter at 10000. By round 1 shot0000.tga is
  // gone from the disk, so a search that started over from zero would return it and fail the test.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto [path, events] = logging::capture_events([&] { return next_name(folder, tga, counter); });
    EXPECT_FALSE(path);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "screenshot: every numbered file name is taken");
    EXPECT_EQ(events[0].field("dir"), folder.string());
    EXPECT_EQ(counter, 10000u);
    // Freeing a name does not bring numbering back: the second round must not look at the disk.
    fs::remove(folder / "shot0000.tga");
  }
}

TEST(ScreenshotWrite, TgaHeaderAndSwappedPixelsDropAPartialPixel) {
  TempDir dir;
  // Two pixels need 6 bytes; the seventh, 70, is the partial pixel and must not reach the file.
  const std::vector<std::uint8_t> data{10, 20, 30, 40, 50, 60, 70};
  const fs::path path = dir / "screenshots/deeper/two.tga";
  ASSERT_TRUE(write(path, ScreenshotFormat::Tga, {.pixels = data, .width = 2, .height = 1}));
  // Type 2 is uncompressed true colour; width 2 and height 1 follow as little-endian pairs, then
  // 24 bits per pixel and 0x20 for rows starting at the top. The pixel 10, 20, 30 comes out as 30,
  // 20, 10.
  const std::vector<std::uint8_t> expected{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20,
                                           30, 20, 10, 60, 50, 40};
  EXPECT_EQ(read_all(path), expected);

  // A second write replaces the file whole.
  const std::vector<std::uint8_t> one{1, 2, 3};
  ASSERT_TRUE(write(path, ScreenshotFormat::Tga, {.pixels = one, .width = 1, .height = 1}));
  // 18 header bytes and one pixel of 3. The first file had 24, so a leftover tail would show.
  EXPECT_EQ(read_all(path).size(), 21u);
}

TEST(ScreenshotWrite, RefusedImagesTouchNothingOnDisk) {
  struct Case {
    const char* what;
    ScreenshotFormat format;
    std::uint32_t width, height;
    std::size_t bytes;
    std::string_view error_start;
  };
  // The oversized images also carry no bytes, so their expected message proves that the sides are
  // checked before the length. The short ones miss by a single byte: 2 x 2 x 3 is 12 against 11,
  // and 4 x 4 x 3 is 48 against 47.
  const Case cases[] = {
      {"jpeg too wide", ScreenshotFormat::Jpeg, 70000, 1, 0, "number too large to fit in target type"},
      {"tga too tall", ScreenshotFormat::Tga, 1, 65536, 0, "number too large to fit in target type"},
      {"tga short", ScreenshotFormat::Tga, 2, 2, 11, "the image holds 11 bytes where 2 x 2 pixels need 12"},
      {"jpeg short", ScreenshotFormat::Jpeg, 4, 4, 47, "the image holds 47 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that one case's output cannot hide or fake another's.
    TempDir dir;
    const std::vector<std::uint8_t> data(c.bytes, 7);
    const auto written = write(dir / "screenshots/x.img", c.format, {.pixels = data, .width = c.width, .height = c.height});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with(c.error_start)) << written.error();
    EXPECT_FALSE(fs::exists(dir / "screenshots"));
  }
}

TEST(ScreenshotWrite, JpegDecodesBackCloselyWithFullChroma) {
  TempDir dir;
  const std::vector<std::uint8_t> picture = testkit::rgb_gradient(64, 64);
  const fs::path path = dir / "screenshots/shot0000.jpg";
  ASSERT_TRUE(write(path, ScreenshotFormat::Jpeg, {.pixels = picture, .width = 64, .height = 64}));
  Decoded decoded;
  ASSERT_TRUE(decode_jpeg(read_all(path), decoded));
  EXPECT_EQ(decoded.width, 64u);
  EXPECT_EQ(decoded.height, 64u);
  EXPECT_EQ(decoded.components, 3);
  // Equal factors of 1 mean every component is stored at full resolution; halved chroma would show
  // as a 2 for the first component.
  EXPECT_EQ(decoded.h_samples, (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(decoded.v_samples, (std::array<int, 3>{1, 1, 1}));
  ASSERT_EQ(decoded.rgb.size(), picture.size());
  int worst = 0;
  long total = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const int difference = std::abs(int{decoded.rgb[i]} - int{picture[i]});
    worst = std::max(worst, difference);
    total += difference;
  }
  // The first limit catches a single badly wrong sample, the second a small shift across the
  // picture: 64 x 64 x 3 is 12288 samples, so the differences may add up to 24576 at most.
  EXPECT_LE(worst, 12);
  EXPECT_LE(static_cast<double>(total) / static_cast<double>(picture.size()), 2.0);
}

TEST(ScreenshotWrite, AFolderInTheWayIsTheSystemsError) {
  TempDir dir;
  // A plain file holds the folder's name, so the folder cannot be created. The error's wording
  // depends on the platform, hence only its presence is checked.
  dir.write("screenshots", "a file, not a folder");
  const std::vector<std::uint8_t> one{1, 2, 3};
  const auto written = write(dir / "screenshots/x.tga", ScreenshotFormat::Tga, {.pixels = one, .width = 1, .height = 1});
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace screenshot
