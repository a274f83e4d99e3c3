// The client-models stage: the showcase section, the clip sequences, the changed share of the upper picture
// and the stage's flow over a stand-in client.
#include "harness/stages/client_match/client_models.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_models {
namespace {

using Json = nlohmann::json;
using testkit::PngColour;

// check_clips compares whole sequences, so a repeated last clip fails just as a missing one does.
// A list that is absent or is no array is read as an empty one and reported as "played []", and
// the failure text shows the played list before the wanted one.
TEST(ShowcaseClips, OnlyTheExactSequencesPass) {
  const Json jump = {"pb_combatrun_forward_loop", "pb_runjump_takeoff", "pb_runjump_land", "pb_combatrun_forward_loop"};
  const Json stance = {"pb_prone_crawl", "pb_prone2crouchrun", "pb_crouch_run_forward"};
  // Wraps the two lists under showcase.clips, the place in the client report where check_clips
  // looks for them.
  const auto report = [](Json clips) { return Json{{"showcase", {{"clips", std::move(clips)}}}}; };
  Json longer_jump = jump;
  longer_jump.push_back("pb_combatrun_forward_loop");
  Json stance_with_number = stance;
  // The number lands between the first and second clip. The case still passes, so entries that are
  // no strings are dropped before the comparison and do not break the order of those around them.
  stance_with_number.insert(stance_with_number.begin() + 1, 7);
  struct Case {
    std::string_view label;
    Json report;
    // nullopt stands for a pass; otherwise the whole text must match, not just a part of it.
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"both match", report({{"jump", jump}, {"stance change", stance}}), std::nullopt},
      {"entries that are no text are passed over", report({{"jump", jump}, {"stance change", stance_with_number}}),
       std::nullopt},
      {"one jump too many", report({{"jump", longer_jump}, {"stance change", stance}}),
       "the jump player played [\"pb_combatrun_forward_loop\", \"pb_runjump_takeoff\", \"pb_runjump_land\", "
       "\"pb_combatrun_forward_loop\", \"pb_combatrun_forward_loop\"], not [\"pb_combatrun_forward_loop\", "
       "\"pb_runjump_takeoff\", \"pb_runjump_land\", \"pb_combatrun_forward_loop\"]"},
      {"no stance change list", report({{"jump", jump}}),
       "the stance change player played [], not [\"pb_prone_crawl\", \"pb_prone2crouchrun\", \"pb_crouch_run_forward\"]"},
      {"a list that is no array", report({{"jump", "pb_runjump_takeoff"}, {"stance change", stance}}),
       "the jump player played [], not [\"pb_combatrun_forward_loop\", \"pb_runjump_takeoff\", \"pb_runjump_land\", "
       "\"pb_combatrun_forward_loop\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_clips(c.report), c.failure);
  }
}

// A picture of one grey: three bytes per pixel, all set to `value`. The width is widened to size_t
// first, so the product is not computed in 32 bits.
Screenshot flat(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return {.width = width, .height = height,
          .pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 3, value)};
}

// The heights used in these tests fit a region of 55 percent of the rows, rounded down: 10 gives
// 5, 182 gives 100 and 720 gives 396. A pixel counts once a channel differs by more than 32 in
// either direction, and the share is taken over the compared pixels, not over the whole picture.
TEST(ShowcasePicture, ChangedShareCountsTheUpperRowsAboveThirtyTwo) {
  // 10 x 10: the top 5 rows, 50 pixels, are compared.
  const Screenshot empty = flat(10, 10, 100);
  struct Case {
    std::string_view label;
    // Counted row by row from the top left: in a picture 10 wide, 49 is the last pixel of the
    // fifth row and 50 the first of the sixth.
    std::size_t pixel;
    std::size_t channel;
    std::uint8_t value;
    double share;
  };
  const Case cases[] = {
      {"a difference of exactly 32 is no change", 0, 0, 132, 0},
      {"33 is a change", 0, 1, 133, 1.0 / 50},
      {"a darker pixel counts the same", 49, 2, 67, 1.0 / 50},
      {"the first row below the region is not compared", 50, 0, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Screenshot players = empty;
    // Pixel 49, channel 2 is byte 149, the very last one inside the region; pixel 50, channel 0 is
    // byte 150, the first one outside. The two cases together pin the lower edge, and the three
    // channels are each touched once inside it.
    players.pixels[c.pixel * 3 + c.channel] = c.value;
    EXPECT_DOUBLE_EQ(changed_share(players, empty), c.share);
  }
  // A 1280 x 720 screenshot compares its top 396 rows: 506,880 pixels.
  Screenshot players = flat(1280, 720, 100);
  // Only the compared rows turn black, 1,520,640 bytes in all. The rows below stay equal, so a
  // share of 1.0 shows that they are left out of the divisor too.
  std::fill(players.pixels.begin(), players.pixels.begin() + 1280 * 396 * 3, 0);
  EXPECT_DOUBLE_EQ(changed_share(players, flat(1280, 720, 100)), 1.0);
}

// A stand-in client: writes what each run is told to leave in its --out folder and ends as told.
struct FakeRun {
  // nullopt is a run that was killed at its time limit; the default is a run that ended normally.
  std::optional<platform::ExitStatus> end = platform::ExitStatus{};
  bool screenshot = true;
  Screenshot picture;
  // When unset, no client.json is written at all, which differs from writing an empty one.
  std::optional<Json> client_json;
};

// Serves both runs of the stage and records what each was asked for. The runner keeps a pointer to
// this object, so the object has to stay in place for as long as the runner is used.
struct FakeClient {
  FakeRun players;
  FakeRun empty;
  std::vector<std::uint32_t> model_counts;
  std::vector<std::chrono::milliseconds> limits;

  stages::LoggedRunner runner() {
    return [this](const std::filesystem::path&, const std::vector<std::string>& args, const std::filesystem::path& log,
                  std::chrono::milliseconds limit) -> util::Result<std::optional<platform::ExitStatus>> {
      // The word must be among the arguments with a value behind it, since the step to the next
      // element is not checked.
      const auto word_after = [&](std::string_view word) {
        return *(std::find(args.begin(), args.end(), word) + 1);
      };
      const std::filesystem::path out = word_after("--out");
      const auto count = static_cast<std::uint32_t>(std::stoul(word_after("--model-count")));
      // Recorded before anything is written, so a run that is told to fail is counted as well.
      model_counts.push_back(count);
      limits.push_back(limit);
      testkit::write_file(log, std::vector<std::uint8_t>{});
      // The model count alone tells the runs apart: zero is the empty scene, and other counts get
      // the players' results.
      const FakeRun& run = count == 0 ? empty : players;
      if (run.screenshot) {
        std::vector<std::uint8_t> samples = run.picture.pixels;
        testkit::write_file(out / "screenshot.png",
                            testkit::encode_png_as({.width = run.picture.width, .height = run.picture.height,
                                                    .colour = PngColour::Rgb, .samples = std::move(samples),
                                                    .palette = {}}));
      }
      if (run.client_json) {
        const std::string text = run.client_json->dump();
        testkit::write_file(out / "client.json", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      }
      // The end is independent of the files: a run can leave its screenshot and report and still
      // exit with an error.
      return run.end;
    };
  }
};

// Builds a client report with the wanted clips and free attachment counts. In the nested braces,
// lists of pairs that start with a string become JSON objects, while the clip lists, whose entries
// are plain strings, become arrays.
Json showcase(std::int64_t checked, std::int64_t resolved, std::int64_t held) {
  return {{"showcase",
           {{"heads_checked", checked},
            {"heads_resolved", resolved},
            {"held_before_tick", held},
            {"clips",
             {{"jump",
               {"pb_combatrun_forward_loop", "pb_runjump_takeoff", "pb_runjump_land", "pb_combatrun_forward_loop"}},
              {"stance change", {"pb_prone_crawl", "pb_prone2crouchrun", "pb_crouch_run_forward"}}}}}}};
}

// 100 x 182 compares 100 rows, 10,000 pixels: `changed` of them differ between the two runs.
FakeClient passing_client(std::size_t changed) {
  FakeClient client;
  client.players.picture = flat(100, 182, 50);
  // The changed pixels are filled from the top left, three bytes each, from 50 to 200, well over
  // the threshold of 32. For `changed` to be the counted number it must not exceed the 10,000
  // compared pixels.
  std::fill(client.players.picture.pixels.begin(), client.players.picture.pixels.begin() + changed * 3, 200);
  client.players.client_json = showcase(9, 9, 9);
  // The empty run gets no client report, and the stage passes all the same: only the players' run
  // is asked for one.
  client.empty.picture = flat(100, 182, 50);
  return client;
}

// 100 of 10,000 pixels is exactly 0.01, so this also shows that the limit itself passes. The
// recorded counts fix the order of the runs, nine players first and then none, both under the same
// time limit.
TEST(ModelShowcaseStage, PassesWhenThePlayersChangeOnePercent) {
  testkit::TempDir dir;
  FakeClient client = passing_client(100);
  const StageReport report = run_showcases(client.runner(), "orvik", "/install", dir.path());
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(client.model_counts, (std::vector<std::uint32_t>{9, 0}));
  EXPECT_EQ(client.limits, (std::vector<std::chrono::milliseconds>{kRunLimit, kRunLimit}));
  EXPECT_EQ(report.metrics.at("attachments.heads_resolved"), 9);
  EXPECT_EQ(report.metrics.at("attachments.held_before_tick"), 9);
  EXPECT_DOUBLE_EQ(report.metrics.at("players.changed_pixel_share"), 0.01);
  EXPECT_EQ(report.notes, (std::vector<std::string>{"9 players change 1.0% of the upper picture"}));
  EXPECT_EQ(report.files, (std::vector<std::string>{"players/screenshot.png", "empty/screenshot.png"}));
}

// Each case breaks one thing in a passing client. The metrics left in the report show the order of
// the checks: the attachment counts are stored once they have passed, ahead of the clips, the
// picture sizes and the changed share.
TEST(ModelShowcaseStage, FailuresKeepWhatWasRecordedBefore) {
  struct Case {
    std::string_view label;
    FakeClient client;
    std::string reason;
    bool has_attachment_metrics;
  };
  std::vector<Case> cases;
  {
    // 99 of 10,000 pixels is 0.99%, one pixel short of the limit.
    FakeClient client = passing_client(99);
    cases.push_back({"a share of 0.0099", client,
                     "the players changed only 0.99% of the upper picture (need 1%): are they drawn?", true});
  }
  {
    FakeClient client = passing_client(500);
    client.players.client_json = showcase(9, 9, 8);
    cases.push_back({"one weapon drawn late", client,
                     "attachment regression: 9/9 heads resolved, 8/9 weapons drawn before the first animation tick",
                     false});
  }
  {
    FakeClient client = passing_client(500);
    // Zero of zero heads would satisfy a plain comparison of resolved with checked, so this case
    // requires that heads were looked at in the first place.
    client.players.client_json = showcase(0, 0, 9);
    cases.push_back({"no head checked", client,
                     "attachment regression: 0/0 heads resolved, 9/9 weapons drawn before the first animation tick",
                     false});
  }
  {
    FakeClient client = passing_client(500);
    Json report = showcase(9, 9, 9);
    report["showcase"]["clips"].erase("stance change");
    client.players.client_json = report;
    cases.push_back({"a clip set missing", client,
                     "the stance change player played [], not [\"pb_prone_crawl\", \"pb_prone2crouchrun\", "
                     "\"pb_crouch_run_forward\"]",
                     true});
  }
  {
    FakeClient client = passing_client(500);
    client.empty.picture = flat(100, 100, 50);
    cases.push_back({"pictures of two sizes", client, "the two screenshots differ in size", true});
  }
  {
    FakeClient client = passing_client(500);
    client.players.client_json.reset();
    cases.push_back({"no client report", client, "", false});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    const StageReport report = run_showcases(c.client.runner(), "orvik", "/install", dir.path());
    EXPECT_EQ(report.status, Status::Failed);
    // An empty reason marks the case whose text is compared by its start only, because the rest of
    // the message is not fixed here.
    if (c.reason.empty()) {
      EXPECT_TRUE(report.reason->starts_with("no client report: ")) << *report.reason;
    } else {
      EXPECT_EQ(report.reason, c.reason);
    }
    EXPECT_EQ(report.metrics.contains("attachments.heads_resolved"), c.has_attachment_metrics);
  }
}

// `runs` tells how far the stage got: a failed players' run means the empty run is never started.
// In the last case the client report is missing too, yet the reason names the screenshot, so both
// runs must be over before that report is read.
TEST(ModelShowcaseStage, AFailedRunEndsTheStageBeforeAnyPictureIsRead) {
  struct Case {
    std::string_view label;
    FakeRun players;
    FakeRun empty;
    std::string reason;
    std::size_t runs;
  };
  const Screenshot picture = flat(4, 4, 0);
  const Case cases[] = {
      {"the players run exits with 3",
       {.end = platform::ExitStatus{.code = 3, .signal = {}}, .screenshot = true, .picture = picture, .client_json = {}},
       {},
       "client exited with 3 (see client.log)",
       1},
      {"the players run hangs", {.end = std::nullopt, .screenshot = false, .picture = picture, .client_json = {}}, {},
       "client hung (killed after 180 s)", 1},
      {"the empty run writes no screenshot", {.end = platform::ExitStatus{}, .screenshot = true, .picture = picture,
                                              .client_json = {}},
       {.end = platform::ExitStatus{}, .screenshot = false, .picture = picture, .client_json = {}},
       "client wrote no screenshot", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    FakeClient client{.players = c.players, .empty = c.empty, .model_counts = {}, .limits = {}};
    const StageReport report = run_showcases(client.runner(), "orvik", "/install", dir.path());
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(client.model_counts.size(), c.runs);
    EXPECT_TRUE(report.metrics.empty());
  }
}

// The config folder is derived from the run's own output folder, so the players' run and the empty
// run do not share one.
TEST(ModelShowcaseStage, TheClientIsToldTheShowcaseRun) {
  EXPECT_EQ(showcase_args("/inst", "/stage/players", 9),
            (std::vector<std::string>{"--install", "/inst", "--config-dir", "/stage/players/config", "--harness-profile",
                                      "--map", "mp_ruins", "--show-models", "--model-count", "9", "--flythrough",
                                      "--duration", "3", "--screenshot", "--shadows", "off", "--size", "1280x720",
                                      "--out", "/stage/players"}));
}

}  // namespace
}  // namespace harness::client_models

namespace harness {
namespace {

// Both ends are included, negative numbers keep their sign, and a first number above the last
// gives an empty list. The INT64_MAX case must yield one label and stop, since counting one past
// it would overflow a signed 64-bit integer.
TEST(ListHelpers, SeriesLabelsOverAnInclusiveRange) {
  EXPECT_EQ(client_models::series_labels(1, 3), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(client_models::series_labels(-1, 0), (std::vector<std::string>{"s-1", "s0"}));
  EXPECT_EQ(client_models::series_labels(5, 5), std::vector<std::string>{"s5"});
  EXPECT_TRUE(client_models::series_labels(4, 3).empty());
  EXPECT_EQ(client_models::series_labels(100, 100).front(), "s100");
  EXPECT_EQ(client_models::series_labels(INT64_MAX, INT64_MAX).size(), 1u);
}

}  // namespace
}  // namespace harness
