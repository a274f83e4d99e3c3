/*
 * Checks the tour from its arithmetic up to whole runs. The choice of points, the comparison of
 * pictures and the wording of problems are fed literal values; the fixture then runs the tour over
 * a synthetic install and reads the results back from the report, the problem list and the PNG
 * files. One install, written once for the suite, serves the runs that need full content, while
 * tests that need something absent write a tree of their own with another common zone. Each run is
 * handed a context maker, which either gives out the fixture's context or fails on purpose.
 */
#include "client/vmtour/tour.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "platform/whole_file.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/showcase_content.h"
#include "testkit/install_tree.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"
#include "testkit/weapon/weapon_records.h"

namespace vmtour {
namespace {

TEST(TourSamples, SpawnsAreSpreadOverTheList) {
  const std::vector<Vec3> spawns = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  struct Case {
    std::size_t n;
    std::vector<float> xs;
  };
  // The index i · 7 / n is rounded down: n = 2 gives 0 and 3, n = 3 gives 0, 2 (from 7 / 3) and 4
  // (from 14 / 3). The last spawn is therefore reached only when all seven are asked for.
  const Case cases[] = {{0, {}}, {1, {0}}, {2, {0, 3}}, {3, {0, 2, 4}}, {7, {0, 1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<float> xs;
    for (const Vec3& spawn : spread_spawns(spawns, c.n)) xs.push_back(spawn[0]);
    EXPECT_EQ(xs, c.xs);
  }
  // With an empty list the index would still come out as 0 for each i, so this case has to end
  // before any spawn is looked up.
  EXPECT_TRUE(spread_spawns({}, 3).empty());
}

TEST(TourSamples, PathPointsLeadTowardsTheSpawnHalfTheListAway) {
  const std::vector<Vec3> one = {{8, 16, 4}};
  const std::vector<Sample> alone = sample_points(one);
  // One spawn and its three path points. With n = 1 the partner is (0 + 0) mod 1, the spawn
  // itself, so all four share one position.
  ASSERT_EQ(alone.size(), 4u);
  EXPECT_TRUE(alone[0].spawn);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(alone[i].spawn);
    EXPECT_EQ(alone[i].origin, one[0]) << "with one spawn the path leads nowhere";
  }

  // The distances divide evenly by four (400, 800 and 40 give steps of 100, 200 and 10), which
  // keeps the expected path points whole numbers.
  const std::vector<Vec3> three = {{0, 0, 0}, {400, 0, 0}, {0, 800, 40}};
  const std::vector<Sample> samples = sample_points(three);
  ASSERT_EQ(samples.size(), 12u);
  // The spawns stand together at the front, so path points begin at index n, three in a row for
  // each spawn; the loop below relies on this with its 3 + i.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(samples[i].origin, three[i]);
  // Spawn 0 walks to spawn 1 (3 / 2 = 1 on), spawn 1 to spawn 2, spawn 2 back to spawn 0.
  const std::vector<Vec3> paths = {{100, 0, 0}, {200, 0, 0},   {300, 0, 0},   {300, 200, 10}, {200, 400, 20}, {100, 600, 30},
                                   {0, 600, 30}, {0, 400, 20}, {0, 200, 10}};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(samples[3 + i].spawn);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(samples[3 + i].origin[k], paths[i][k]);
  }
  // Each call isolates one term of the angle: sample 0 leaves only the half turn of view 1, and
  // view 0 leaves only 1.3 · 3 = 3.9 for sample 3.
  EXPECT_FLOAT_EQ(view_yaw(0, 1), std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(view_yaw(3, 0), 3.9f);
}

// Pictures of four pixels: the first pair is the one with the view model.
std::vector<std::uint8_t> pixels(const std::vector<std::array<std::uint8_t, 3>>& rgb) {
  std::vector<std::uint8_t> out;
  // Alpha is 255 in both pictures of a pair, so only the colour channels can make pixels differ.
  for (const auto& p : rgb) out.insert(out.end(), {p[0], p[1], p[2], 255});
  return out;
}

TEST(TourPictures, TheViewModelIsWhatDiffersAndItsColoursAreMeasured) {
  struct Case {
    std::string_view name;
    std::vector<std::array<std::uint8_t, 3>> with;
    std::vector<std::array<std::uint8_t, 3>> without;
    PictureStats stats;
  };
  // Four pixels make each differing one worth 0.25 of the share.
  const std::vector<std::array<std::uint8_t, 3>> grey(4, {50, 50, 50});
  // The cases sit on both sides of each limit. Channels 12 away from the grey, up or down, do not
  // count, 13 does. For the tint, 120 against 79 passes one and a half times (118.5), while 120
  // against 80 only equals it and fails. A red of 40 over zeros is not tinted either, so the ratio
  // alone is not enough. Means are taken over the differing pixels: in the last case red is (10 +
  // 0 + 150) / 3, not a quarter of the sum.
  const Case cases[] = {
      {"nothing differs", grey, grey, {0, {0, 0, 0}, 0}},
      {"below the step of 13", {{62, 38, 50}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}}, grey, {0, {0, 0, 0}, 0}},
      {"one channel 13 off", {{63, 50, 50}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}}, grey, {0.25, {63, 50, 50}, 0}},
      {"red over half", {{200, 20, 20}, {120, 79, 79}, {50, 50, 50}, {50, 50, 50}}, grey, {0.5, {160, 49.5, 49.5}, 1}},
      {"red, not one and a half times the rest", {{120, 80, 80}, {40, 0, 0}, {50, 50, 50}, {50, 50, 50}}, grey,
       {0.5, {80, 40, 40}, 0}},
      {"green and blue dominate too", {{10, 100, 10}, {0, 0, 200}, {150, 150, 150}, {50, 50, 50}}, grey,
       {0.75, {160.0 / 3, 250.0 / 3, 120}, 2.0 / 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureStats stats = analyse_picture(pixels(c.with), pixels(c.without));
    // Shares and means are quotients such as 2 / 3 that have no exact binary form, so they are
    // compared within a few units in the last place.
    EXPECT_DOUBLE_EQ(stats.share, c.stats.share);
    EXPECT_DOUBLE_EQ(stats.tinted, c.stats.tinted);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(stats.mean[k], c.stats.mean[k]);
  }
  // Only the pixels both pictures have count.
  const PictureStats short_one = analyse_picture(pixels({{90, 90, 90}, {90, 90, 90}}), pixels(grey));
  // Two differing pixels of the two compared give 1; dividing by the four of the longer picture
  // would give 0.5.
  EXPECT_DOUBLE_EQ(short_one.share, 1);
}

TEST(TourPictures, ProblemsNameTheViewAndWhatWasSeen) {
  struct Case {
    std::string_view name;
    Sample point;
    PictureStats stats;
    std::vector<std::string> problems;
  };
  const Vec3 at{-896, 256.5f, 0};
  // Limits are exclusive: a share of exactly 0.03 and a tint of exactly 0.1 raise nothing.
  // Brightness is the average of the three means, (230 + 240 + 250) / 3 = 240, and is judged at
  // spawn points only, which is why the same empty picture yields two problems there and one on a
  // path. The texts are rounded, 0.0249 to 2.5% and 0.876 to 88%.
  const Case cases[] = {
      {"a good view", {at, true}, {0.2, {90, 100, 110}, 0.05}, {}},
      {"nothing drawn at a spawn",
       {at, true},
       {0, {0, 0, 0}, 0},
       {"mp_x view 3-1 at [-896.0, 256.5, 0.0]: the view model covers only 0.0% of the picture",
        "mp_x view 3-1 at [-896.0, 256.5, 0.0]: mean brightness 0"}},
      {"nothing drawn on a path",
       {at, false},
       {0, {0, 0, 0}, 0},
       {"mp_x view 3-1 at [-896.0, 256.5, 0.0]: the view model covers only 0.0% of the picture"}},
      {"painted red",
       {at, true},
       {0.25, {200, 30, 30}, 0.876},
       {"mp_x view 3-1 at [-896.0, 256.5, 0.0]: 88% of the view model is one colour"}},
      {"just a tenth tinted, just 3% covered", {at, true}, {0.03, {50, 50, 50}, 0.1}, {}},
      {"small and glaring",
       {at, true},
       {0.0249, {230, 240, 250}, 0},
       {"mp_x view 3-1 at [-896.0, 256.5, 0.0]: the view model covers only 2.5% of the picture",
        "mp_x view 3-1 at [-896.0, 256.5, 0.0]: mean brightness 240"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists also fixes the order, coverage before brightness, and shows that no
    // further problem was added.
    EXPECT_EQ(view_problems("mp_x", 3, 1, c.point, c.stats), c.problems);
  }
}

// The tour on mp_tiny of the synthetic install, drawn on lavapipe.
class TourRun : public testkit::gpu::GpuTest {
 protected:
  // Runs once before the first test of the suite. The tests share this tree, so one that needs
  // other content must write its own instead of changing it.
  static void SetUpTestSuite() {
    install = new testkit::InstallTree();
    testkit::main_job_install().write(*install);
  }
  // The raw pointer owns the tree, so it is released by hand; a repeated run of the suite
  // allocates a new one.
  static void TearDownTestSuite() {
    delete install;
    install = nullptr;
  }

  // The fixture's own validated context, whatever the tour asks for.
  ContextMaker fixture_context() {
    // Hands out a copy, so the fixture keeps its own context. The lambda holds the fixture's this
    // pointer and must not outlive the test that made it.
    return [this]() -> std::expected<render::gpu::GpuContext, render::gpu::GpuInitError> { return *context; };
  }

  // Static because the suite's set-up and tear-down run without a fixture object.
  static testkit::InstallTree* install;
};
testkit::InstallTree* TourRun::install = nullptr;

TEST_F(TourRun, DrawsTheWeaponFromSpawnsAndPathsAndWritesItsPictures) {
  testkit::TempDir out;
  // A limit of 1 gives one spawn and three path points, two views each, hence the eight entries
  // below. The output folder is nested and not created here, so the run has to make it.
  const auto tour = run(install->root(), testkit::kTinyMap, 1, out / "pictures/mp_tiny", fixture_context());
  ASSERT_TRUE(tour) << tour.error();
  // Compared with an empty list rather than tested for emptiness, so that a failure prints the
  // problems.
  EXPECT_EQ(tour->problems, std::vector<std::string>{});
  const nlohmann::json& report = tour->report;
  EXPECT_EQ(report["map"], "mp_tiny");
  EXPECT_EQ(report["problems"], nlohmann::json::array());
  const nlohmann::json& samples = report["samples"];
  ASSERT_EQ(samples.size(), 8u) << report.dump();
  const std::vector<std::string> views = {"0-0", "0-1", "1-0", "1-1", "2-0", "2-1", "3-0", "3-1"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& sample = samples[i];
    EXPECT_EQ(sample["view"], views[i]);
    // Entries go sample by sample, so the first two are both views of the spawn and the rest lie
    // on its paths.
    EXPECT_EQ(sample["spawn"], i < 2);
    EXPECT_EQ(sample["origin"], samples[0]["origin"]) << "one spawn: its path points are the spawn itself";
    // The bounds on share and tint are the ones view_problems still accepts.
    EXPECT_GE(sample["share"].get<double>(), 0.03);
    EXPECT_LE(sample["tinted"].get<double>(), 0.1);
    EXPECT_EQ(sample["mean"].size(), 3u);

    // The file name follows from the entry's index: entry 5 is sample 2, view 1, in
    // mp_tiny-2-1.png.
    const std::string name = fmt::format("mp_tiny-{}-{}.png", i / 2, i % 2);
    const auto bytes = platform::read_whole_file(out / "pictures/mp_tiny" / name, 64u << 20);
    ASSERT_TRUE(bytes) << name;
    const auto picture = testkit::decode_png(*bytes);
    ASSERT_TRUE(picture) << name;
    // The loop below indexes the pixels with kWidth and kHeight, so another size must end the test
    // before it reads past the buffer.
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    // The weapon stands low and to the right: that quarter of the picture is drawn, and not in one colour.
    std::set<std::array<std::uint8_t, 3>> colours;
    std::size_t lit = 0;
    for (std::uint32_t y = kHeight / 2; y < kHeight; ++y) {
      for (std::uint32_t x = kWidth / 2; x < kWidth; ++x) {
        const std::uint8_t* p = picture->rgba.data() + (std::size_t{y} * kWidth + x) * 4;
        colours.insert({p[0], p[1], p[2]});
        // The bytes are promoted to int, so the sum cannot wrap. More than 24 means an average
        // above 8 per channel.
        if (p[0] + p[1] + p[2] > 24) ++lit;
      }
    }
    EXPECT_GT(colours.size(), 1u) << name;
    // The quarter has 640 · 360 = 230400 pixels, of which more than 23040 must be lit.
    EXPECT_GT(lit, std::size_t{kWidth / 2} * (kHeight / 2) / 10) << name;
  }
}

TEST_F(TourRun, NoLimitGivesNoSamplesAndNoFolderNoPictures) {
  testkit::TempDir out;
  const auto tour = run(install->root(), testkit::kTinyMap, 0, std::nullopt, fixture_context());
  ASSERT_TRUE(tour) << tour.error();
  // The keys stay in the report with empty arrays, so a reader need not handle their absence.
  EXPECT_EQ(tour->report, (nlohmann::json{{"map", "mp_tiny"}, {"samples", nlohmann::json::array()}, {"problems", nlohmann::json::array()}}));
  EXPECT_TRUE(tour->problems.empty());
}

// An install whose common zone is replaced by what the test puts there.
std::filesystem::path install_with_common(const testkit::InstallTree& tree,
                                          const std::function<void(testkit::ZoneBuilder&)>& fill) {
  testkit::SyntheticInstall install = testkit::main_job_install();
  // Assigning a new builder drops everything the zone held; the other zones, the map's among them,
  // stay as they were.
  testkit::ZoneBuilder& common = install.zones["common_mp"] = testkit::ZoneBuilder{};
  // Added ahead of fill, so the file is there even when fill adds nothing.
  common.raw_file("vision/default.vision", "");
  fill(common);
  install.write(tree);
  return tree.root();
}

TEST_F(TourRun, AMissingGrenadeIsOneProblemAndTheViewsStillRun) {
  testkit::InstallTree tree;
  const auto root = install_with_common(tree, [](testkit::ZoneBuilder& common) {
    testkit::add_showcase_content(common);
    testkit::add_view_model_weapon(common, testkit::tour_rifle());
  });
  // A failed animation check is a problem, not an error, so the run still returns a report. With a
  // limit of 0 no picture can add problems of its own.
  const auto tour = run(root, testkit::kTinyMap, 0, std::nullopt, fixture_context());
  ASSERT_TRUE(tour) << tour.error();
  const std::vector<std::string> problems = {"animation check: ak47_mp or frag_grenade_mp missing from the table"};
  EXPECT_EQ(tour->problems, problems);
  EXPECT_EQ(tour->report["problems"], problems);
  EXPECT_EQ(tour->report["samples"], nlohmann::json::array());
}

TEST_F(TourRun, SetUpFailuresEndTheTourWithTheirText) {
  using render::gpu::GpuInitError;
  using render::gpu::GpuInitErrorKind;
  testkit::InstallTree no_weapon_tree;
  const auto no_weapon = install_with_common(no_weapon_tree, [](testkit::ZoneBuilder&) {});
  testkit::InstallTree no_model_tree;
  // The weapon record is there but nothing it could be drawn with, so the run gets past the weapon
  // lookup and stops at the hand model.
  const auto no_model = install_with_common(no_model_tree, [](testkit::ZoneBuilder& common) {
    common.weapon(testkit::rifle("m16_gl_mp").record());
  });
  const auto failing = [](GpuInitErrorKind kind, std::string text) -> ContextMaker {
    // Captured by value, since the returned maker is called after the parameters of this function
    // are gone.
    return [=] { return std::unexpected(GpuInitError{kind, text}); };
  };
  struct Case {
    std::string_view name;
    std::filesystem::path install;
    ContextMaker make_context;
    std::string error;
  };
  const Case cases[] = {
      {"no weapon", no_weapon, fixture_context(), "weapon m16_gl_mp not loaded"},
      {"no view hands", no_model, fixture_context(), "weapon has no hand model"},
      {"no GPU adapter", install->root(), failing(GpuInitErrorKind::NoAdapter, "no Vulkan adapter"),
       "NoAdapter(\"no Vulkan adapter\")"},
      {"no GPU device", install->root(), failing(GpuInitErrorKind::NoDevice, "out of memory"), "Device(\"out of memory\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a file left by one cannot be blamed on the next.
    testkit::TempDir out;
    const auto tour = run(c.install, testkit::kTinyMap, 2, out.path(), c.make_context);
    // Must end the test when the run succeeded, because error() may not be called on an expected
    // that holds a value.
    ASSERT_FALSE(tour);
    EXPECT_EQ(tour.error(), c.error);
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "no picture without a report";
  }
}

}  // namespace
}  // namespace vmtour
