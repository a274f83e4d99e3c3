// The client-match stage end to end against the fake client: how the run ended, the report it left, and
// what the stage makes of them.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/common/testing/stage_child.h"
#include "platform/clock.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/match_report.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// The stage from its display probe on, in a child process that finds the fake's answers; `clock_step`
// other than zero moves the clock that much at every reading, so a hanging client meets its deadline.
StageReport play(const testkit::TempDir& dir, const testkit::ChildEnv& env, std::chrono::nanoseconds clock_step = {}) {
  const auto stage = [&](const StageCtx& ctx) {
    // The stepping clock is a local of the lambda so that `clock` can refer to it until play_match
    // has returned.
    const platform::SteppingClock stepping(clock_step);
    const platform::Clock& clock = clock_step.count() != 0 ? stepping : platform::system_clock();
    return play_match(ORVIK_FAKE_CLIENT, *ctx.install, ctx.stage_dir, clock);
  };
  return stage_testing::run_stage_in_child(stage, env, StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
}

// The height follows from the byte count: 16 bytes at width 2 are 4 pixels, so 2 rows. Pass whole
// rows of four-byte pixels and a width above zero, since the division drops a remainder. The size
// is read before rgba is moved from, because a braced list is evaluated left to right.
std::string png_of(std::vector<std::uint8_t> rgba, std::uint32_t width) {
  const auto bytes = testkit::encode_png({.width = width, .height = static_cast<std::uint32_t>(rgba.size() / 4 / width),
                                          .rgba = std::move(rgba)});
  return std::string(bytes.begin(), bytes.end());
}

// What a run that ended by itself lists, in this order. The names stand whether or not the client
// wrote the files: the exit-3 case gives the fake none and still expects all three, while the
// hanging case expects an empty list.
const Texts kFiles = {"match/client.log", "match/client.json", "match/screenshot.png"};

TEST(ClientMatchStage, HowTheClientEnded) {
  struct Case {
    std::string label;
    testkit::FakeAutoplay fake;
    std::chrono::nanoseconds clock_step;
    std::string reason;
    Texts files;
  };
  // The hang needs no real wait: the limit in the reason is 300 s and the clock moves 301 s per
  // reading, so the next reading after the start is already past the deadline.
  const Case cases[] = {
      {"exits at once with 3", {.files = {}, .exit_code = 3}, {}, "client exited with exit code: 3 (see match/client.log)",
       kFiles},
      {"no report", {}, {}, "no client report: No such file or directory", kFiles},
      {"hangs", {.files = {}, .exit_code = 0, .hangs = true}, std::chrono::seconds(301), "client hung (killed after 300 s)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testkit::TempDir dir;
    const StageReport report = play(dir, testkit::fake_orvik_autoplay_env(dir, ORVIK_FAKE_CLIENT, c.fake), c.clock_step);
    EXPECT_EQ(report.name, "client-match");
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.files, c.files);
    // A run that ended badly or left no report is not measured, so no metric may appear, not even
    // a NaN.
    EXPECT_TRUE(report.metrics.empty());
  }

  // An empty report is refused with the JSON reader's own words.
  const testkit::TempDir dir;
  const StageReport empty =
      play(dir, testkit::fake_orvik_autoplay_env(dir, ORVIK_FAKE_CLIENT, {.files = {{"client.json", ""}}}));
  ASSERT_TRUE(empty.reason.has_value());
  EXPECT_TRUE(empty.reason->starts_with("no client report: ")) << *empty.reason;
  // The prefix alone would satisfy the check above, so this one demands that some text follows it.
  EXPECT_GT(empty.reason->size(), std::string_view("no client report: ").size());
}

TEST(ClientMatchStage, TheClientIsStartedAsTheMatchNeedsItAndLogsIntoTheRunFolder) {
  const testkit::TempDir dir;
  play(dir, testkit::fake_orvik_autoplay_env(dir, ORVIK_FAKE_CLIENT, {.files = {}, .exit_code = 3}));
  const std::string match = (dir / "stage" / "match").string();
  // The arguments are compared as one text, one to a line, so a changed order or an extra flag
  // fails too. The config folder lies inside the folder given to --out.
  EXPECT_EQ(testkit::read_text(testkit::fake_orvik_dir(dir) / "args.txt"),
            "--install\n" + (dir / "install").string() + "\n--config-dir\n" + match +
                "/config\n--harness-profile\n--map\nmp_ruins\n--listen\n--bots\n9\n--autoplay\n--duration\n90\n"
                "--screenshot\n--size\n1280x720\n--out\n" + match + "\n");
  EXPECT_EQ(testkit::read_text(dir / "stage" / "match" / "client.log"), "fake-orvik out\nfake-orvik err\n");
}

TEST(ClientMatchStage, APlayedMatchIsJudgedAndMeasured) {
  const std::vector<std::uint8_t> grey = {90, 90, 90, 255, 90, 90, 90, 255, 90, 90, 90, 255, 90, 90, 90, 255};
  std::vector<std::uint8_t> magenta = grey;
  // One pixel of four turns magenta, which gives the 25.00% in the expected reason.
  magenta[0] = 200, magenta[1] = 10, magenta[2] = 200;
  Json no_snapshots = testkit::passing_match_report();
  // The two edits have different effects: the erased counter fails the run by name, while zero
  // damage events only adds a note.
  no_snapshots["net"].erase("snapshots");
  no_snapshots["net"]["damage_events"] = 0;
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    Status status;
    // Without a value the stage must give no reason. A text ending in a colon and a blank is only
    // the start of the reason, and the loop then compares just that start.
    std::optional<std::string> reason;
    Texts notes;
    Texts files_listed;
  };
  // The rates use units of 1000 bytes: the metric client.bytes_in_per_s of 30000 shows as 30.0
  // KB/s.
  const std::string summary =
      "9 bots, 90 s: 30.0 KB/s down, 10.0 KB/s up, server tick p50 1.25 ms p99 3.50 ms, 120 shots 10 hits";
  // The phase table joins the listed files in the case that supplies it; frames.raw.csv feeds the
  // metrics and is not listed.
  const std::string phases = "input_ms,late_passes\n1,0\n1,0\n";
  const Case cases[] = {
      {"a clean match",
       {{"client.json", testkit::passing_match_report().dump()}, {"screenshot.png", png_of(grey, 2)},
        {"frames.raw.csv", "cpu_ms,gpu_ms,present_interval_ms\n5,1,16\n7,1,17\n"}, {"frames.phases.csv", phases}},
       Status::Passed, std::nullopt, {summary}, {kFiles[0], kFiles[1], kFiles[2], "match/frames.phases.csv"}},
      {"a missing counter, a magenta frame, no frame tables",
       {{"client.json", no_snapshots.dump()}, {"screenshot.png", png_of(magenta, 2)}},
       Status::Failed,
       "the client report lacks the counter(s) net.snapshots; 25.00% of the last frame is magenta (a missing texture "
       "or lighting)",
       {summary, "damage feedback on screen untested: no bot hit the player"}, kFiles},
      {"no screenshot, no render record",
       {{"client.json", [] {
          Json r = testkit::passing_match_report();
          r.erase("render");
          return r.dump();
        }()}},
       Status::Failed,
       "the run reported no render record, so material and image failures were not checked; no screenshot to check "
       "for magenta: ",
       {summary}, kFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testkit::TempDir dir;
    const StageReport report = play(dir, testkit::fake_orvik_autoplay_env(dir, ORVIK_FAKE_CLIENT, {.files = c.files}));
    EXPECT_EQ(report.status, c.status);
    if (c.reason && c.reason->ends_with(": ")) {
      ASSERT_TRUE(report.reason.has_value());
      EXPECT_TRUE(report.reason->starts_with(*c.reason)) << *report.reason;
    } else {
      EXPECT_EQ(report.reason, c.reason);
    }
    EXPECT_EQ(report.notes, c.notes);
    EXPECT_EQ(report.files, c.files_listed);
    // Failed cases keep their metrics as well, so these values hold for all three. A missing name
    // makes at() throw, which fails the test.
    EXPECT_EQ(report.metrics.at("match.shots"), 120);
    EXPECT_EQ(report.metrics.at("client.bytes_in_per_s"), 30000);
    EXPECT_EQ(report.metrics.at("sound.impacts_heard"), 12);
    EXPECT_EQ(report.metrics.at("client.player_attachment_models"), 1);
    EXPECT_EQ(report.metrics.contains("client.magenta_pixel_share"), c.files.contains("screenshot.png"));
    EXPECT_EQ(report.metrics.contains("client.cpu_ms_p50"), c.files.contains("frames.raw.csv"));
  }

  const testkit::TempDir dir;
  const StageReport clean = play(
      dir, testkit::fake_orvik_autoplay_env(dir, ORVIK_FAKE_CLIENT, {.files = {{"client.json", no_snapshots.dump()},
                                                                              {"screenshot.png", png_of(grey, 2)},
                                                                              {"frames.raw.csv", "c,g,p\n5,1,16\n7,1,x\n"}}}));
  // A counter the report lacks becomes NaN under its metric name, not 0 and not an absent key.
  EXPECT_TRUE(std::isnan(clean.metrics.at("client.snapshots_per_s")));
  EXPECT_EQ(clean.metrics.at("client.magenta_pixel_share"), 0);
  // The rows give 5 and 7 ms: the median of the two is the lower, the p99 the higher. The x in the
  // last row costs that row only its interval, so 16 is the single interval left.
  EXPECT_EQ(clean.metrics.at("client.cpu_ms_p50"), 5);
  EXPECT_EQ(clean.metrics.at("client.cpu_ms_p99"), 7);
  EXPECT_EQ(clean.metrics.at("client.frame_interval_ms_max"), 16);
}

TEST(ClientMatchStage, ExitStatusText) {
  EXPECT_EQ(control::exit_status_text({.code = 3, .signal = std::nullopt}), "exit code: 3");
  // Once a signal is set it decides the text, and the code 0 beside it does not show.
  EXPECT_EQ(control::exit_status_text({.code = 0, .signal = 11}), "exit code: 0xc0000005");
}

TEST(ClientMatchStage, NoDisplayEndsTheStageWithTheProbesReport) {
  const testkit::TempDir dir;
  const StageReport report = play(dir, testkit::fake_orvik_autoplay_env(
                                           dir, ORVIK_FAKE_CLIENT,
                                           {.files = {}, .exit_code = 0, .hangs = false,
                                            .display_modes_out = "no display: DISPLAY is unset\n", .display_modes_exit = 1}));
  // The failed probe ends in a skip, with its output as the reason less the line end. The match
  // folder must not exist afterwards, so the probe has to come before that folder is made.
  EXPECT_EQ(report.status, Status::Skipped);
  EXPECT_EQ(report.reason, "no display: DISPLAY is unset");
  EXPECT_FALSE(std::filesystem::exists(dir / "stage" / "match"));
}

}  // namespace
}  // namespace harness::client_match
