/*
 * Checks the statistics files and the run report by writing them into temporary folders and
 * reading them back. `series_of` builds a series with known values, `read_text` and `lines_of`
 * turn a file into lines, and index 0 of those lines is the header, so line k shows sample k. The
 * report tests drive `write_frame_stats` with an App filled by hand and a `FakeFinish` that stands
 * in for the renderer, the recorder, the session and the listen server. Other tests call the
 * report's helpers directly.
 */
#include "client/app/frame_stats.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/frame.h"
#include "platform/whole_file.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using devctrl::Json;

// A failed read comes back as the error text in angle brackets instead of stopping the test, so
// the comparison that follows fails and shows the reason.
std::string read_text(const std::filesystem::path& path) {
  const auto bytes = platform::read_whole_file(path, 1 << 20);
  if (!bytes) return "<" + bytes.error().message() + ">";
  return {bytes->begin(), bytes->end()};
}

// A final line feed adds no empty line: "a\nb\n" gives "a" and "b". Text after the last line feed
// still counts as a line, since `substr` cuts the oversized length to what remains.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Records the order of the finishing calls; the session and the listen server must end before the write.
class FakeFinish final : public FinishSteps {
 public:
  bool window = true;
  std::vector<GpuTiming> pending;
  std::optional<std::expected<nlohmann::ordered_json, std::string>> video;
  Json net = nullptr;
  Json server = nullptr;
  // Holds only the calls whose order is tested; `has_window` and `take_gpu_timings` leave no
  // entry.
  std::vector<std::string> calls;

  bool has_window() const override { return window; }
  // Empties the list, as the interface promises only times not yet taken.
  std::vector<GpuTiming> take_gpu_timings() override { return std::exchange(pending, {}); }
  std::optional<std::expected<nlohmann::ordered_json, std::string>> finish_video() override {
    calls.push_back("video");
    // Hands the result out once and then reports no recording, matching the rule that a recording
    // finishes only once.
    return std::exchange(video, std::nullopt);
  }
  Json take_net_stats() override {
    calls.push_back("net");
    return net;
  }
  Json stop_listen_server() override {
    calls.push_back("server");
    return server;
  }
  void gather(RunReport& report) override {
    calls.push_back("gather");
    report.gpu = Json::object({{"name", "llvmpipe"}});
    report.zone_load_ms = 12.5;
    // Unsorted and of even length on purpose: sorted it is 1, 2, 3, 4, and the upper middle, 3, is
    // what the report test expects.
    report.surfaces_drawn = {4, 1, 3, 2};
    report.render = render_report({}, nullptr);
  }
};

StatisticsSeries series_of(std::size_t frames) {
  StatisticsSeries s;
  for (std::size_t i = 0; i < frames; ++i) {
    // Integer division makes the memory reading step every 30 samples: 1000 for 0 to 29, 1007 for
    // 30 to 59, 1014 at 60. The interval has five decimals so that the four printed ones show
    // rounding, to 16.6667.
    s.raw.push_back({12.3456, 16.66666, 1000 + (i / 30) * 7});
    s.phases.push_back({});
    s.poses.push_back({});
  }
  return s;
}

// The only sample is index 0, which is never written. The nested folder does not exist beforehand,
// so this also covers making the parents.
TEST(FrameStatsFiles, OneFrameWritesHeadersOnly) {
  const testkit::TempDir dir;
  ASSERT_TRUE(write_statistics_files(dir / "run/out", series_of(1), {}));
  EXPECT_EQ(read_text(dir / "run/out/frames.raw.csv"), std::string(kRawCsvHeader) + "\n");
  EXPECT_EQ(read_text(dir / "run/out/frames.phases.csv"), std::string(kPhasesCsvHeader) + "\n");
  EXPECT_EQ(read_text(dir / "run/out/frames.pose.csv"), std::string(kPoseCsvHeader) + "\n");
}

TEST(FrameStatsFiles, RawLinesLeaveMissingGpuTimesEmpty) {
  const testkit::TempDir dir;
  StatisticsSeries s = series_of(4);
  s.raw[1].memory_bytes = 123456789;
  // Entry 2 has a time; 1 never arrived; times past the last frame add nothing.
  const std::vector<std::optional<double>> gpu{0.5, std::nullopt, 2.25, 1.0, 9.0, 9.0};
  ASSERT_TRUE(write_statistics_files(dir.path(), s, gpu));
  const auto lines = lines_of(read_text(dir / "frames.raw.csv"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "12.3456,,16.6667,123456789");
  EXPECT_EQ(lines[2], "12.3456,2.2500,16.6667,1000");
  EXPECT_EQ(lines[3], "12.3456,1.0000,16.6667,1000");
}

TEST(FrameStatsFiles, MemoryChangesEveryThirtyLinesAndFilesAlign) {
  const testkit::TempDir dir;
  ASSERT_TRUE(write_statistics_files(dir.path(), series_of(61), {}));
  const auto raw = lines_of(read_text(dir / "frames.raw.csv"));
  const auto phases = lines_of(read_text(dir / "frames.phases.csv"));
  const auto poses = lines_of(read_text(dir / "frames.pose.csv"));
  // 61 samples lose index 0 and gain the header, so the line count equals the sample count.
  ASSERT_EQ(raw.size(), 61u);
  EXPECT_EQ(phases.size(), 61u);
  EXPECT_EQ(poses.size(), 61u);
  EXPECT_TRUE(raw[29].ends_with(",1000")) << "sample 0's reading covers lines 1 to 29";
  EXPECT_TRUE(raw[30].ends_with(",1007"));
  EXPECT_TRUE(raw[60].ends_with(",1014"));
  EXPECT_TRUE(poses[1].starts_with("1,"));
  EXPECT_TRUE(poses[60].starts_with("60,"));
  // One zero for each of the 21 phase columns; a column added to the row or removed from it breaks
  // this text.
  EXPECT_EQ(phases[1], "0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                       "0.000,0.000,0.000,0.000,0.000,0.000");
}

// Yaw 3π/2 is 270 degrees and must print wrapped as -90.00; pitch 0.1 rad is 5.73 degrees and
// prints with its sign turned. The field of view of 1.5707964 rad gives 90.00, while cg_fov, 65,
// is already in degrees and passes through.
TEST(FrameStatsFiles, PoseAnglesShowInDegrees) {
  const testkit::TempDir dir;
  StatisticsSeries s = series_of(2);
  s.poses[1] = {1.005f, -2.5f, 3.0f, 3 * std::numbers::pi_v<float> / 2, 0.1f, 0.0f, 65.0f, 1.5707964f};
  // Column 4 is late_pipelines, the fifth field, so four zeros must come before the 3.
  s.phases[1][4] = 3;
  ASSERT_TRUE(write_statistics_files(dir.path(), s, {}));
  EXPECT_EQ(lines_of(read_text(dir / "frames.pose.csv"))[1], "1,1.00,-2.50,3.00,-90.00,-5.73,0.00,65.00,90.00");
  EXPECT_TRUE(lines_of(read_text(dir / "frames.phases.csv"))[1].starts_with("0.000,0.000,0.000,0.000,3.000,"));
}

TEST(FrameStatsFiles, UnwritableFolderGivesTheSystemText) {
  const testkit::TempDir dir;
  // A regular file stands where a parent folder is needed, so making the folder fails before any
  // CSV file is opened.
  const auto blocker = dir.write("file", "x");
  const auto written = write_statistics_files(blocker / "out", series_of(3), {});
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_FALSE(std::filesystem::exists(blocker / "out" / kRawCsvName));
}

// For an even count the larger of the two middle values is taken, not their mean: 1, 2, 3, 4 gives
// 3. No samples give no median rather than 0.
TEST(RunReport, SurfaceMedianTakesTheUpperMiddle) {
  EXPECT_EQ(surfaces_median({1, 2, 3, 4}), 3u);
  EXPECT_EQ(surfaces_median({4, 1, 3}), 3u);
  EXPECT_EQ(surfaces_median({}), std::nullopt);
}

// Both sides know "metal", and the current renderer's text wins; "wood" survives from the kept
// side. The image names join into one sorted list with "b_img" once. Without a current renderer
// the kept failures stand alone.
TEST(RunReport, RenderFailuresMergeTheCurrentRendererOverTheKept) {
  RenderFailures kept{{{"metal", "old"}, {"wood", "no image"}}, {"b_img"}};
  RenderFailures current{{{"metal", "new"}}, {"a_img", "b_img"}};
  EXPECT_EQ(render_report(kept, &current),
            Json::parse(R"({"image_failures":["a_img","b_img"],"material_failures":{"metal":"new","wood":"no image"}})"));
  EXPECT_EQ(render_report(kept, nullptr)["material_failures"]["metal"], "old");
}

TEST(RunReport, FinishingWritesFilesThenTheReportAfterEndingTheSession) {
  const testkit::TempDir dir;
  App app;
  app.options.out = dir / "out";
  app.options.fly_at = 1.5f;
  app.current_map = "mp_tiny";
  app.reported_present_mode = "fifo";
  app.recording.statistics = series_of(3);
  app.recording.screenshot_frame = 2;
  app.recording.screenshot_pose = PoseValues{10, 20, 30, 0, 0.1f, 0, 65, 1.5707964f};
  app.recording.screenshot_size = {1280, 720};
  app.recording.auto_screenshot_ok = true;
  app.late_builds = {{1, "lit_model"}};
  FakeFinish steps;
  steps.pending = {{3, 4.5}};
  steps.net = Json::object({{"connected", false}});
  ASSERT_TRUE(write_frame_stats(app, steps));
  // The recording finishes first, the session and the server end next, and `gather` comes last.
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"video", "net", "server", "gather"}));
  EXPECT_TRUE(lines_of(read_text(dir / "out/frames.raw.csv"))[2].starts_with("12.3456,4.5000,"))
      << "the renderer's pending times are merged first";

  const std::string text = read_text(dir / "out/client.json");
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("client_report.json"), text));
  const Json report = Json::parse(text);
  EXPECT_EQ(report.begin().key(), "frames");
  EXPECT_EQ((--report.end()).key(), "zone_load_ms");
  EXPECT_EQ(report["status"], "ok");
  EXPECT_TRUE(report["video"].is_null());
  EXPECT_TRUE(report["server"].is_null());
  EXPECT_EQ(report["world"]["surfaces_drawn_p50"], 3);
  // The pose holds radians, and the command text shows the pitch of 0.1 as -5.73 degrees, as the
  // pose file does.
  EXPECT_EQ(report["pose"]["setviewpos"], "setviewpos 10.00 20.00 30.00 0.00 -5.73");
  EXPECT_EQ(report["pose"]["fly_at"], 1.5);
}

TEST(RunReport, TheScreenshotPoseNamesTheMapShown) {
  struct Case {
    std::string_view label;
    std::string entered;
    std::string_view map;
  };
  // A flythrough's world viewer loads the command line's map and enters no level.
  const Case cases[] = {{"a flythrough", "", "mp_ruins"}, {"a session's level", "mp_marsh", "mp_marsh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testkit::TempDir dir;
    App app;
    app.options.out = dir / "out";
    app.options.map = "mp_ruins";
    // Left empty in the first case, which makes `shown_map` fall back to the map in the options;
    // in the second the entered level must win over that map.
    app.current_map = c.entered;
    app.recording.statistics = series_of(2);
    app.recording.screenshot_frame = 1;
    app.recording.screenshot_pose = PoseValues{10, 20, 30, 0, 0, 0, 65, 1.5707964f};
    app.recording.screenshot_size = {1280, 720};
    FakeFinish steps;
    ASSERT_TRUE(write_frame_stats(app, steps));
    EXPECT_EQ(Json::parse(read_text(dir / "out/client.json"))["pose"]["map"], c.map);
  }
}

// Three stops at different depths: no window, before the folder is even made; a recording that
// cannot finish, after the CSV files; and an output path that is a regular file, where the CSV
// files themselves cannot be written.
TEST(RunReport, FailuresStopBeforeTheReport) {
  const testkit::TempDir dir;
  App app;
  app.options.out = dir / "out";
  app.recording.statistics = series_of(2);
  FakeFinish windowless;
  windowless.window = false;
  EXPECT_EQ(write_frame_stats(app, windowless), std::unexpected(std::string("no window")));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  FakeFinish failing;
  failing.video = std::unexpected(std::string("encoder refused the last frame"));
  EXPECT_EQ(write_frame_stats(app, failing), std::unexpected(std::string("encoder refused the last frame")));
  // The pose file is the last of the three, so finding it shows that the statistics step had
  // completed before the recording failed.
  EXPECT_TRUE(std::filesystem::exists(dir / "out/frames.pose.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/client.json"));

  const auto blocker = dir.write("blocker", "x");
  app.options.out = blocker;
  FakeFinish plain;
  const auto written = write_frame_stats(app, plain);
  ASSERT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(blocker / "client.json"));
}

// 0.1f widened to double is not 0.1, and the longer text is the shortest that reads back as that
// exact double. JSON has no NaN, so the value turns into null, as do the fields left unset here.
TEST(RunReport, FloatsPrintShortestExactAndNonFiniteAsNull) {
  RunReport report;
  report.zone_load_ms = static_cast<double>(0.1f);
  report.precache_ms = std::nan("");
  const Json json = run_report_json(std::move(report));
  EXPECT_EQ(json["zone_load_ms"].dump(), "0.10000000149011612");
  EXPECT_TRUE(json["precache"]["in_game_ms"].is_null());
  EXPECT_TRUE(json["net"].is_null());
  EXPECT_TRUE(json["world"]["surfaces_drawn_p50"].is_null());
}

}  // namespace
}  // namespace app
