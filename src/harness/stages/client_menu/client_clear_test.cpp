/*
 * Checks the client-clear stage without a real client: hand-made pictures go straight to mean_rgb
 * and judge_shot, and shell scripts or a lambda take the client's place in run_viewpoints. The
 * pictures come from halves, and png_of turns one into the PNG file that a script copies to where
 * the screenshot belongs. The tests of whole runs tell failures that end the stage at once from
 * probe failures, which are gathered over both maps.
 */
#include "harness/stages/client_menu/client_clear.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_clear {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A picture whose left half is one colour and right half another.
client_models::Screenshot halves(std::uint32_t width, std::uint32_t height, Rgb left, Rgb right) {
  client_models::Screenshot shot{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t col = 0; col < width; ++col) {
      // With an odd width the middle column goes to the right half.
      const Rgb& colour = col < width / 2 ? left : right;
      shot.pixels.insert(shot.pixels.end(), colour.begin(), colour.end());
    }
  }
  return shot;
}

TEST(UndrawnPixels, ABlockOnTheBorderAveragesOnlyThePixelsInside) {
  // 10 x 10, bright only where the corner blocks reach: a block that took in more pixels would read darker.
  client_models::Screenshot shot{10, 10, std::vector<std::uint8_t>(300, 0)};
  for (std::uint32_t row = 0; row < 10; ++row) {
    for (std::uint32_t col = 0; col < 10; ++col) {
      std::uint8_t value = 0;
      if (row < 4 && col < 4) value = 160;   // (-1, +1): columns and rows 0 to 3, 16 pixels
      // The edge +1 falls on column 10, one past the last, so its block spans 7 to 13 and is cut
      // to 7 to 9. A centre held at column 9 would start the block at 6, take in black pixels and
      // bring the mean below 90.
      if (row >= 7 && col >= 7) value = 90;  // (+1, -1): columns and rows 7 to 9, 9 pixels
      for (int channel = 0; channel < 3; ++channel) shot.pixels[3 * (row * 10 + col) + channel] = value;
    }
  }
  struct Case {
    float x, y;
    double mean;
  };
  const Case cases[] = {{-1, 1, 160}, {1, -1, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{},{}", c.x, c.y));
    EXPECT_EQ(mean_rgb(10, 10, shot.pixels, c.x, c.y), (std::array<double, 3>{c.mean, c.mean, c.mean}));
  }
  // With no pixel inside, a plain division would give NaN, which does not compare equal to 0.
  EXPECT_EQ(mean_rgb(0, 0, {}, 0, 0), (std::array<double, 3>{0, 0, 0}));
}

// Both limits are inclusive and apply to the unrounded luma. (35, 44, 37) gives (2695 + 6600 +
// 1073) / 256 = 40.5, over 40 though the message prints 40; (65, 58, 55) gives 15300 / 256, about
// 59.8, under 60 though the message prints 60. A grey has its channel value as luma, since the
// weights add up to 256.
TEST(UndrawnPixels, ThresholdsUseTheExactLumaAndPrintItWhole) {
  constexpr std::array<Probe, 1> voids = {Probe{-0.5F, 0}};
  // On the 64 x 36 picture x = -0.5 is column 16 and x = 0.5 is column 48, so each 7 x 7 block
  // stays well inside its half.
  const Viewpoint view{"mp_test", "120", voids, Probe{0.5F, 0}};
  struct Case {
    std::string label;
    Rgb void_colour;
    Rgb wall_colour;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"black and lit", {0, 0, 0}, {200, 200, 200}, {}},
      {"luma 40 on the void", {40, 40, 40}, {60, 60, 60}, {}},
      {"luma 40.5 on the void", {35, 44, 37}, {60, 60, 60},
       {"mp_test probe 0 in the undrawn region is (35, 44, 37), luma 40 (stock leaves it black, at most 40)"}},
      {"luma 59.8 on the wall", {0, 0, 0}, {65, 58, 55},
       {"mp_test probe on the wall is (65, 58, 55), luma 60: is the world drawn? (need 60)"}},
      {"fog everywhere", {128, 128, 128}, {128, 128, 128},
       {"mp_test probe 0 in the undrawn region is (128, 128, 128), luma 128 (stock leaves it black, at most 40)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StageReport report = StageReport::make("client-clear", Status::Passed);
    EXPECT_EQ(judge_shot(view, halves(64, 36, c.void_colour, c.wall_colour), report), c.failures);
    EXPECT_EQ(report.metrics.size(), 2u);
    EXPECT_EQ(report.notes.size(), 1u);
  }
  StageReport report = StageReport::make("client-clear", Status::Passed);
  (void)judge_shot(view, halves(64, 36, {35, 44, 37}, {0, 0, 0}), report);
  EXPECT_EQ(report.metrics.at("mp_test.void0.luma"), 40.5);
  EXPECT_EQ(report.notes, (std::vector<std::string>{"mp_test void probe 0 at (-0.50, 0.00): rgb (35, 44, 37)"}));
}

TEST(UndrawnPixels, TheViewpointsProbeTheirUndrawnCorners) {
  ASSERT_EQ(viewpoints().size(), 2u);
  EXPECT_EQ(viewpoints()[0].map, "mp_ruins");
  EXPECT_EQ(viewpoints()[0].voids.size(), 3u);
  EXPECT_EQ(viewpoints()[1].map, "mp_yard");
  EXPECT_EQ(viewpoints()[1].voids.size(), 2u);
}

std::vector<std::uint8_t> png_of(const client_models::Screenshot& shot) {
  testkit::DecodedPng picture{shot.width, shot.height, {}};
  // The encoder takes four bytes a pixel, so each triple gets an opaque alpha. The buffer's length
  // must be a multiple of 3.
  for (std::size_t i = 0; i < shot.pixels.size(); i += 3) {
    picture.rgba.insert(picture.rgba.end(), {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2], 255});
  }
  return testkit::encode_png(picture);
}

TEST(UndrawnPixels, ACrashOnTheSecondMapKeepsWhatTheFirstMeasured) {
  const testkit::TempDir dir;
  // Black on the left and bottom, lit on the upper right: every stock probe reads as it should.
  client_models::Screenshot good = halves(64, 36, {0, 0, 0}, {200, 200, 200});
  const auto picture = dir.write("good.png", png_of(good));
  // The script finds its words by position: the seventh is the map and the twentieth the folder
  // for screenshot.png, so a change to the order in client_args must be made here too. The braces
  // are needed, as the shell reads $20 as $2 followed by 0.
  const auto client = dir.write(
      "client.sh", fmt::format("#!/bin/sh\ncase \"$7\" in mp_ruins) cp '{}' \"${{20}}/screenshot.png\";; *) exit 3;; esac\n",
                               picture.string()));
  ::chmod(client.c_str(), 0755);
  const auto report = run_viewpoints(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, client, viewpoints());
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason, "mp_yard: client exited with exit code: 3 (see client.log)");
  EXPECT_EQ(report->files, (std::vector<std::string>{"mp_ruins/screenshot.png"}));
  // These are the three undrawn probes of mp_ruins; the failed mp_yard run adds none.
  EXPECT_EQ(report->notes.size(), 3u);
  EXPECT_TRUE(report->metrics.contains("mp_ruins.drawn.luma"));
  EXPECT_TRUE(std::filesystem::exists(dir / "stage/mp_yard/client.log"));
}

TEST(UndrawnPixels, ProbeFailuresOfBothMapsAreReportedTogether) {
  const testkit::TempDir dir;
  const auto picture = dir.write("fog.png", png_of(halves(64, 36, {128, 128, 128}, {128, 128, 128})));
  const auto client = dir.write("client.sh", fmt::format("#!/bin/sh\ncp '{}' \"${{20}}/screenshot.png\"\n", picture.string()));
  ::chmod(client.c_str(), 0755);
  const auto report = run_viewpoints(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, client, viewpoints());
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Failed);
  ASSERT_TRUE(report->reason.has_value());
  // Finding probes of both maps in one reason shows that a probe failure, unlike a missing
  // screenshot, does not keep the next map from running.
  for (const std::string_view probe : {"mp_ruins probe 0 ", "mp_ruins probe 2 ", "mp_yard probe 1 "}) {
    EXPECT_NE(report->reason->find(probe), std::string::npos) << probe;
  }
  EXPECT_EQ(report->files.size(), 2u);

  // A client that exits with 0 but leaves no picture ends the stage at the first map: the reason
  // names mp_ruins alone.
  const auto blank = dir.write("blank.sh", "#!/bin/sh\nexit 0\n");
  ::chmod(blank.c_str(), 0755);
  const auto none = run_viewpoints(StageCtx{.stage_dir = dir / "again", .install = dir / "install"}, blank, viewpoints());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->reason, "mp_ruins: client wrote no screenshot");
}

TEST(UndrawnPixels, AClientPastItsLimitEndsTheStage) {
  const testkit::TempDir dir;
  std::vector<std::chrono::milliseconds> limits;
  // The lambda starts no program; an empty optional is how a runner reports a run killed at its
  // limit.
  const stages::LoggedRunner hung = [&](const std::filesystem::path&, const std::vector<std::string>&,
                                        const std::filesystem::path&, std::chrono::milliseconds limit)
      -> util::Result<std::optional<platform::ExitStatus>> {
    limits.push_back(limit);
    return std::nullopt;
  };
  const auto report =
      run_viewpoints(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, "/bin/false", viewpoints(), hung);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->reason, "mp_ruins: client hung (killed after 240 s)");
  // A single entry means the second map was not tried after the first one hung.
  EXPECT_EQ(limits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(240)}));
}

TEST(Screenshots, ColourPicturesLoseTheirAlphaAndOthersAreRefused) {
  const testkit::TempDir dir;
  const auto file = dir.write("shot.png", testkit::encode_png({2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}));
  const auto shot = client_models::read_screenshot(file);
  ASSERT_TRUE(shot.has_value()) << shot.error().message;
  EXPECT_EQ(shot->width, 2u);
  EXPECT_EQ(shot->pixels, (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7}));

  EXPECT_EQ(client_models::read_screenshot(dir / "none.png").error().message, (dir / "none.png").string() + ": No such file or directory");
  EXPECT_FALSE(client_models::read_screenshot(dir.write("bad.png", "not a png")).has_value());
}

}  // namespace
}  // namespace harness::client_clear
