/*
 * Drives the picture checks with small generated grey PNGs whose levels sit just on either side of
 * each limit. A test writes the pictures into a temporary directory under the file names its check
 * reads, calls the check on that directory and compares the whole failure text, so rewording a
 * message breaks a case here. In the tables with a failure column alone, an empty text marks a
 * case that must pass. The crop test works on pixels in memory and needs no files.
 */
#include "harness/stages/client_hud/client_gfx.h"

#include <functional>

#include <gtest/gtest.h>

#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_gfx {
namespace {

using Grey = std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)>;

// A grey picture (luma equals the level) of that size, opaque.
testkit::DecodedPng grey_picture(std::uint32_t width, std::uint32_t height, const Grey& level) {
  // The pixel buffer starts empty and grows by four bytes per pixel, row by row, so the order of
  // the two loops fixes the layout: swapping them would transpose the picture.
  testkit::DecodedPng picture{.width = width, .height = height, .rgba = {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t v = level(x, y);
      picture.rgba.insert(picture.rgba.end(), {v, v, v, 255});
    }
  }
  return picture;
}

// The checks take only a directory and find their pictures by fixed names, so the name given here
// has to match the one the check opens.
void save(const testkit::TempDir& dir, std::string_view name, const testkit::DecodedPng& picture) {
  dir.write(name, testkit::encode_png(picture));
}

Grey flat(std::uint8_t v) {
  // The level is captured by value because the returned function outlives the parameter.
  return [v](std::uint32_t, std::uint32_t) { return v; };
}

// Each case changes one thing around the limits: the size of the rise (9 counts, 8 does not) or
// the number of raised pixels (3 of 150 pass, 2 fail). The error text reports the pixels that
// counted, which is why two pixels raised by only 8 are reported as 0.
TEST(ClientGfxPictures, LaserCountsRisesOfNineInItsRegion) {
  // 20 x 20: the region is columns 9 to 10 and rows 9 to 11, six pixels, and needs one brightened.
  struct Case {
    std::string_view name;
    std::uint32_t size;
    std::uint8_t rise;
    std::size_t raised;  // pixels of the region raised, in its first row
    // The count returned on success, or nullopt when the check must fail. The empty region expects
    // an engaged 0, which is a pass and not the same as nullopt.
    std::optional<std::size_t> lit;
    std::string_view failure;
  };
  const Case cases[] = {
      {"a rise of 9 counts", 20, 9, 1, 1, ""},
      {"a rise of 8 does not", 20, 8, 2, std::nullopt,
       "a laser sight's post light brightened 0 pixels where it struck (need 1)"},
      {"100 x 100 needs 3 of 150", 100, 30, 2, std::nullopt,
       "a laser sight's post light brightened 2 pixels where it struck (need 3)"},
      {"100 x 100 with 3 passes", 100, 30, 3, 3, ""},
      {"an empty region needs nothing", 1, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir dir;
    // The region's first column and row, worked out as 45% of the side and cut to a whole number:
    // 20 gives 9, 100 gives 45 and 1 gives 0. Raised pixels start here, so this has to agree with
    // the region the check uses.
    const auto x0 = static_cast<std::uint32_t>(0.45 * c.size);
    const auto y0 = static_cast<std::uint32_t>(0.45 * c.size);
    save(dir, "laser-off.png", grey_picture(c.size, c.size, flat(100)));
    save(dir, "laser-on.png", grey_picture(c.size, c.size, [&](std::uint32_t x, std::uint32_t y) {
           const bool raised = y == y0 && x >= x0 && x < x0 + c.raised;
           // Outside the region a brighter picture counts for nothing.
           const bool outside = y < y0 || x < x0;
           // Raised pixels become 109 in the first case, against 100 in the other picture. Those
           // above or left of the region jump to 200, so counting them would spoil the expected
           // number; those to the right and below stay at 100.
           return static_cast<std::uint8_t>(raised ? 100 + c.rise : outside ? 200 : 100);
         }));
    const auto result = laser_check(dir.path());
    if (c.lit) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, *c.lit);
    } else {
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

// One lit row of a 10 x 10 picture raises only its first five pixels, exactly 5% of the hundred.
// At 125 against 100 they pass; at 124 none of them counts and the text says 0.0%.
TEST(ClientGfxPictures, DynamicLightNeedsFivePercentRisenByTwentyFive) {
  struct Case {
    std::string_view name;
    std::uint8_t rise;
    std::uint32_t rows_lit;  // of a 10 x 10 picture
    std::string_view failure;
  };
  const Case cases[] = {
      {"five of a hundred by 25", 25, 1, ""},
      {"by 24 counts nothing", 24, 1, "a dynamic light brightened only 0.0% of the picture (need 5%)"},
      {"darker never counts", 0, 0, "a dynamic light brightened only 0.0% of the picture (need 5%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir dir;
    save(dir, "dlight-off.png", grey_picture(10, 10, flat(100)));
    save(dir, "dlight-on.png", grey_picture(10, 10, [&](std::uint32_t x, std::uint32_t y) {
           if (y < c.rows_lit && x < 5) return static_cast<std::uint8_t>(100 + c.rise);
           // With no lit rows the whole second picture drops from 100 to 20. A check that took the
           // absolute difference, or let an unsigned subtraction wrap, would count all of it as
           // brightened.
           return static_cast<std::uint8_t>(c.rows_lit == 0 ? 20 : 100);
         }));
    const auto result = dynamic_light_check(dir.path());
    if (c.failure.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

// The limit itself passes: 120 is exactly 20 above 100. The near miss has one column of ten at
// 119, so its mean is (119 + 9 * 120) / 10 = 119.9, the smallest shortfall that the one decimal in
// the message can show.
TEST(ClientGfxPictures, GammaNeedsTwentyMoreMeanLuma) {
  struct Case {
    std::string_view name;
    Grey high;
    std::string_view failure;
  };
  const Case cases[] = {
      {"120 against 100", flat(120), ""},
      {"119.9 against 100", [](std::uint32_t x, std::uint32_t) { return x == 0 ? 119 : 120; },
       "r_gamma 2.0 gave mean luma 119.9 against 100.0 at 0.5 (need 20 more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir dir;
    // The sizes differ: the gamma check compares means only.
    save(dir, "gamma-lo.png", grey_picture(4, 4, flat(100)));
    // Ten pixels in a single row let one of them move the mean by a tenth.
    save(dir, "gamma-hi.png", grey_picture(10, 1, c.high));
    const auto result = gamma_check(dir.path());
    if (c.failure.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

TEST(ClientGfxPictures, DistortionMayAddFifteenPointsOfWhiteInTheMiddle) {
  // 30 x 30: the middle is columns and rows 10 to 19, a hundred pixels; whites are counted by row-major order.
  const auto whites = [](std::size_t count, std::uint8_t level) {
    return [count, level](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
      const bool middle = x >= 10 && x < 20 && y >= 10 && y < 20;
      // The test for the middle comes first and short-circuits; for x or y below 10 the unsigned
      // subtractions would wrap.
      return middle && (y - 10) * 10 + (x - 10) < count ? level : 0;
    };
  };
  struct Case {
    std::string_view name;
    std::size_t on;
    std::uint8_t level;
    std::string_view failure;
  };
  // The picture without distortion has 25 white pixels each time, so 40 is exactly 15 points more
  // and 41 is one too many. In the last case 90 pixels at level 249 count as no white at all; at
  // 255 they would fail.
  const Case cases[] = {
      {"40 against 25 is at the limit", 40, 255, ""},
      {"41 against 25", 41, 255,
       "a distortion material drew white: 41% of the middle is white against 25% without distortion"},
      {"249 is not white", 90, 249, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir dir;
    save(dir, "distort-on.png", grey_picture(30, 30, whites(c.on, c.level)));
    save(dir, "distort-off.png", grey_picture(30, 30, whites(25, 255)));
    const auto result = distortion_check(dir.path());
    if (c.failure.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

// The pairs differ by a single row, 8 x 8 against 8 x 9. The gamma pair must still pass, which the
// levels allow: 200 is far more than 20 above 10.
TEST(ClientGfxPictures, PairsOfDifferentSizesFailButGamma) {
  const testkit::TempDir dir;
  for (const std::string_view name : {"laser-off.png", "dlight-off.png", "distort-on.png", "gamma-lo.png"}) {
    save(dir, name, grey_picture(8, 8, flat(10)));
  }
  for (const std::string_view name : {"laser-on.png", "dlight-on.png", "distort-off.png", "gamma-hi.png"}) {
    save(dir, name, grey_picture(8, 9, flat(200)));
  }
  EXPECT_EQ(laser_check(dir.path()).error().message, "laser light screenshots differ in size");
  EXPECT_EQ(dynamic_light_check(dir.path()).error().message, "dynamic light screenshots differ in size");
  EXPECT_EQ(distortion_check(dir.path()).error().message, "distortion screenshots differ in size");
  EXPECT_TRUE(gamma_check(dir.path()).has_value());
}

// One picture of each pair is present, so the text must name the absent one, with its full path.
TEST(ClientGfxPictures, AMissingPictureFailsWithTheReadersText) {
  const testkit::TempDir dir;
  save(dir, "laser-on.png", grey_picture(8, 8, flat(10)));
  // The first picture is read first.
  EXPECT_EQ(laser_check(dir.path()).error().message, (dir / "laser-off.png").string() + ": No such file or directory");
  save(dir, "gamma-lo.png", grey_picture(8, 8, flat(10)));
  EXPECT_EQ(gamma_check(dir.path()).error().message, (dir / "gamma-hi.png").string() + ": No such file or directory");
}

// The loss list is judged before the picture: the first case has no recovered.png and still
// expects the text about the unnoticed loss, not a read error. A missing health object, an empty
// list and a value that is no list all count as no loss, even with a bright picture. Once a loss
// is listed, mean luma 5 passes and 4 fails.
TEST(ClientGfxPictures, DeviceLossMustBeSeenAndTheRecoveredPictureLit) {
  const testkit::TempDir dir;
  const nlohmann::json lost = {{"gpu_health", {{"device_losses", nlohmann::json::array({{{"frame", 3}}})}}}};
  struct Case {
    std::string_view name;
    nlohmann::json document;
    std::optional<std::uint8_t> recovered;  // the level of "recovered.png", none for no file
    std::string_view failure;
  };
  const Case cases[] = {
      {"no losses, no picture read", {{"gpu_health", {{"device_losses", nlohmann::json::array()}}}}, std::nullopt,
       "the device was destroyed and the client did not notice"},
      {"no health", nlohmann::json::object(), 200, "the device was destroyed and the client did not notice"},
      {"losses not a list", {{"gpu_health", {{"device_losses", 1}}}}, 200,
       "the device was destroyed and the client did not notice"},
      {"a dark picture", lost, 4, "the picture after the device was made again has mean luma 4.0"},
      {"a lit picture", lost, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is shared by the cases, so an earlier picture is deleted first; a case without
    // one would otherwise find it. Removing a file that does not exist only returns false.
    std::filesystem::remove(dir / "recovered.png");
    if (c.recovered) save(dir, "recovered.png", grey_picture(4, 4, flat(*c.recovered)));
    const auto result = device_check(dir.path(), c.document);
    if (c.failure.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

// Each pixel's three bytes hold its own index, so the result shows which pixels were copied. The
// upper bounds are exclusive: columns 1 to 2 of both rows give pixels 1, 2, 4 and 5, and equal x
// bounds give nothing.
TEST(ClientGfxPictures, CropBytesRowByRow) {
  const client_models::Screenshot picture{.width = 3, .height = 2,
                                          .pixels = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}};
  EXPECT_EQ(crop_bytes(picture, {.x0 = 1, .x1 = 3, .y0 = 0, .y1 = 2}),
            (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2, 4, 4, 4, 5, 5, 5}));
  EXPECT_TRUE(crop_bytes(picture, {.x0 = 1, .x1 = 1, .y0 = 0, .y1 = 2}).empty());
}

}  // namespace
}  // namespace harness::client_gfx
