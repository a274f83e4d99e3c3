/*
 * Checks what a finished frame sets off: the video, the screenshots, the control channel's
 * captures, the menu tour and the statistics rows. A test builds a fixture, puts a request or
 * setting into the app, runs frames by hand and then reads the fake's call list, the notes, the
 * log or the files in a temporary folder. The recording state carries over from one frame to the
 * next, so the number of frames run is part of what is tested.
 */
#include "client/app/recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/start.h"
#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/record_fake.h"
#include "devctrl/protocol.h"
#include "logging/capture.h"
#include "platform/whole_file.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using shell::ScreenshotFormat;
using shell::ScreenshotRequest;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The app keeps a pointer to `record`, a member of this object, so a fixture is built where it is
// used and not copied or moved.
struct RecordFixture : testing::FrameFixture {
  RecordFixture() {
    app.record_steps = &record;
    app.options.out = dir.path();
  }
  // One call is one frame. The time need not advance; tests that count frames pass the same second
  // over and over.
  void frame_at(float seconds) { record_and_capture(app, record, loop, seconds); }
  testkit::TempDir dir;
  testing::FakeRecordSteps record;
};

TEST(Recording, TheVideoStartsOnceTheSizeHeldAndNotesOneResize) {
  RecordFixture f;
  f.app.recording.video_pending = true;
  for (int i = 0; i < 10; ++i) f.frame_at(1);
  EXPECT_THAT(f.record.calls, IsEmpty()) << "the first frame takes the size, nine more hold it";
  // The eleventh frame is the tenth to find the size unchanged, which reaches
  // `kStableFramesBeforeRecording`.
  f.frame_at(1);
  EXPECT_THAT(f.record.calls, ElementsAre("start_video flythrough.mp4 1280x720"));
  EXPECT_TRUE(f.app.recording.recording);
  // None of these sizes is the 1280x720 the video started with. The size changes at each step, yet
  // the note is added once, while the recorder is still polled on all three frames.
  for (const display::Size size : {display::Size{800, 600}, display::Size{1024, 768}, display::Size{800, 600}}) {
    f.record.size = size;
    f.frame_at(2);
  }
  EXPECT_EQ(std::ranges::count(f.app.running->notes, std::string(kResizeNote)), 1);
  EXPECT_EQ(std::ranges::count(f.record.calls, "poll_video"), 3);

  RecordFixture failed;
  failed.record.video_error = "no encoder";
  failed.app.recording.video_pending = true;
  const auto events = logging::capture_events([&] {
    // The start is tried and fails on the eleventh frame; the twelfth shows that it is not tried
    // again.
    for (int i = 0; i < 12; ++i) failed.frame_at(1);
  });
  EXPECT_THAT(failed.app.running->notes, Contains("video: no encoder"));
  EXPECT_EQ(std::ranges::count(failed.record.calls, "start_video flythrough.mp4 1280x720"), 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "cannot start the video recording");
}

TEST(Recording, TheAutomaticScreenshotWaitsForTheView) {
  struct Case {
    bool game_state;
    std::uint64_t meshes;
    float taken_at;
  };
  // With a duration of 20 the picture is due at 10, half the run. A game state whose view has no
  // meshes holds it back until 16, four fifths of the run, when it is taken regardless. Without a
  // game state there is no view to wait for.
  const Case cases[] = {{false, 0, 10}, {true, 1, 10}, {true, 0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.game_state << " " << c.meshes);
    RecordFixture f;
    f.app.options.screenshot = f.app.options.autoplay = true;
    f.app.options.duration = 20;
    f.record.game_state = c.game_state;
    f.app.recording.view_mesh_count = c.meshes;
    float taken = 0;
    // Steps of 0.5 are exact in a float, so the times can be compared for equality. The frame at
    // 9.5 comes too early; a picture taken there would leave `taken` at 9.5 and fail.
    for (float t = 9.5f; t <= 20 && !f.app.recording.auto_screenshot_taken; t += 0.5f) {
      f.frame_at(t);
      taken = t;
    }
    EXPECT_EQ(taken, c.taken_at);
    EXPECT_TRUE(f.app.recording.auto_screenshot_ok);
    // An empty optional does not equal 0, so this also checks that the frame was noted.
    EXPECT_EQ(f.app.recording.screenshot_frame, 0u);
    EXPECT_TRUE(f.app.recording.screenshot_pose);
    EXPECT_EQ(f.app.recording.screenshot_size, f.record.size) << "the report's pose gives the picture's size";
    EXPECT_TRUE(std::filesystem::exists(f.dir / "screenshot.png"));
  }
}

TEST(Recording, CapturesAreNumberedFilesWithTheirBytesInline) {
  RecordFixture f;
  f.app.recording.capture = CaptureRequest{.folder = std::nullopt, .inline_png = false};
  f.frame_at(1);
  // The frame that answers a request uses it up, so the second one is set anew and gets the next
  // number.
  f.app.recording.capture = CaptureRequest{.folder = std::nullopt, .inline_png = true};
  f.frame_at(1);
  const auto& reply = f.app.recording.capture_reply;
  ASSERT_TRUE(reply && reply->has_value()) << (reply && !reply->has_value() ? reply->error() : "");
  const std::filesystem::path second = f.dir / "control-2.png";
  EXPECT_TRUE(std::filesystem::exists(f.dir / "control-1.png"));
  EXPECT_EQ((**reply)["path"], second.string());
  // The size is that of the image read back, two pixels wide, not the 1280x720 the fake reports
  // for the frame.
  EXPECT_EQ((**reply)["width"], 2);
  EXPECT_EQ((**reply)["lit_fraction"], 0.5);
  const auto bytes = platform::read_whole_file(second, 1 << 20);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((**reply)["png_base64"], devctrl::protocol::base64_encode(*bytes));
  const auto decoded = testkit::decode_png(*bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, testing::small_image().rgba);

  // A gate holds the capture until a frame draws the world.
  f.app.recording.capture = CaptureRequest{};
  f.app.recording.capture_gate = true;
  f.app.world_drawn = false;
  f.frame_at(1);
  // The request has to stay pending here; a frame that dropped it would leave the control channel
  // without its capture.
  EXPECT_TRUE(f.app.recording.capture);
  f.app.world_drawn = true;
  f.frame_at(1);
  EXPECT_FALSE(f.app.recording.capture);

  // A folder that cannot be made is the reply.
  const auto blocker = f.dir.write("file", "x");
  // `blocker` is a plain file, so no folder can be made beneath it. The gate is still set, and the
  // capture goes ahead because `world_drawn` is still true.
  f.app.recording.capture = CaptureRequest{.folder = blocker / "sub", .inline_png = false};
  f.frame_at(1);
  ASSERT_TRUE(f.app.recording.capture_reply);
  ASSERT_FALSE(f.app.recording.capture_reply->has_value());
  EXPECT_THAT(f.app.recording.capture_reply->error(), ::testing::StartsWith("cannot create " + (blocker / "sub").string() + ": "));
}

TEST(Recording, ConsoleScreenshots) {
  struct Case {
    std::string_view name;
    bool config;
    bool silent;
    std::optional<std::string> write_error;
    std::optional<std::string> line;
    std::optional<std::string_view> logged;
  };
  // The console line and the log event are checked apart because a silent request keeps a failure
  // off the console but not out of the log. The console shows one fixed line for both failures,
  // while the log tells them apart.
  const Case cases[] = {
      {"written", true, false, std::nullopt, "Wrote screenshots/x.png", std::nullopt},
      {"no config folder", false, false, std::nullopt, std::string(kScreenshotFailedLine),
       "screenshot: there is no config folder to write to"},
      {"write fails", true, false, "disk full", std::string(kScreenshotFailedLine), "screenshot: cannot write the file"},
      {"silent and failing", true, true, "disk full", std::nullopt, "screenshot: cannot write the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFixture f;
    if (c.config) f.record.config = f.dir.path();
    f.record.write_error = c.write_error;
    f.app.recording.console_screenshot =
        ScreenshotRequest{.name = "x", .format = ScreenshotFormat::Tga, .silent = c.silent};
    const auto events = logging::capture_events([&] { f.frame_at(1); });
    if (c.line) {
      EXPECT_THAT(f.app.routing.console_lines, ElementsAre(*c.line));
    } else {
      EXPECT_THAT(f.app.routing.console_lines, IsEmpty());
    }
    if (c.logged) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].message, *c.logged);
    } else {
      EXPECT_THAT(events, IsEmpty());
    }
  }
}

// The numbering's place stays with the app, so the next numbered screenshot does not search from the start.
TEST(Recording, NumberedScreenshotsMoveTheAppsCounter) {
  RecordFixture f;
  f.record.config = f.dir.path();
  for (int shot = 0; shot < 2; ++shot) {
    f.app.recording.console_screenshot = ScreenshotRequest{.name = std::nullopt, .format = ScreenshotFormat::Tga};
    f.frame_at(1);
  }
  // The counter starts at 0 and ends one past the last number used: shot0 leaves it at 1, shot1 at
  // 2.
  EXPECT_EQ(f.app.recording.screenshot_counter, 2u);
  EXPECT_THAT(f.app.routing.console_lines, ElementsAre("Wrote screenshots/shot0.png", "Wrote screenshots/shot1.png"));
}

TEST(Recording, TheMenuTourWritesItsReportAndExits) {
  RecordFixture f;
  f.app.options.ui_tour = f.dir / "tour";
  MenuTour tour;
  for (const std::string_view menu : ui_tour_menus()) tour.menus.emplace_back(menu);
  ASSERT_EQ(tour.menus.size(), 14u);
  f.app.recording.tour = std::move(tour);
  int frames = 0;
  // The cap of 200 lies well above the 84 frames expected and ends the loop if the tour never asks
  // to exit.
  while (!f.loop.exited && frames < 200) {
    f.frame_at(1);
    frames += 1;
  }
  EXPECT_EQ(frames, 14 * 6);
  const auto text = platform::read_whole_file(f.dir / "tour" / "ui.json", 1 << 20);
  ASSERT_TRUE(text);
  const auto report = nlohmann::ordered_json::parse(text->begin(), text->end());
  EXPECT_EQ(report["status"], "ok");
  ASSERT_EQ(report["menus"].size(), 14u);
  EXPECT_EQ(report["missing_images"], nlohmann::json::array({"ui/missing_icon"}));
  for (const auto& record : report["menus"]) {
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(record["open"], true);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "tour" / record["screenshot"].get<std::string>()));
    // The item colours must be in the record of this one menu and absent from the other thirteen.
    EXPECT_EQ(record.contains("setitemcolor"), record["menu"] == "pc_join_unranked");
  }
  EXPECT_THAT(f.record.calls, Contains("set_scoreboard_rows 12"));

  RecordFixture dark;
  dark.app.options.ui_tour = dark.dir / "tour";
  dark.record.read_error = "the device was lost";
  dark.app.recording.tour = MenuTour{.menus = {"main"}, .index = 0, .frames = 0, .records = {}};
  // Six frames see one menu through. A failed read does not stop the tour: the report is still
  // written, with the error in the menu's record. Comparing the dump as text also fixes the order
  // of the keys, which ordered_json keeps as inserted.
  for (int i = 0; i < 6; ++i) dark.frame_at(1);
  EXPECT_TRUE(dark.loop.exited);
  const auto dark_text = platform::read_whole_file(dark.dir / "tour" / "ui.json", 1 << 20);
  ASSERT_TRUE(dark_text);
  EXPECT_EQ(nlohmann::ordered_json::parse(dark_text->begin(), dark_text->end())["menus"][0].dump(),
            R"({"menu":"main","error":"the device was lost"})");
}

TEST(Recording, StatisticsRowsSampleMemoryEveryThirtiethFrame) {
  RecordFixture f;
  // These are running marks, and the row holds the step from each to the next. The third mark lies
  // below the second to show that a backward step counts as 0.
  f.app.render_statistics.stages = {1, 3, 2, 6, 10, 11, 11, 15, 16, 20};
  f.app.phases = {.net = 1, .render = 2, .acquire = 3, .present = 4, .input = 5, .warm = 6, .ui = 7};
  const FrameTimes times{.now = f.clock.now(), .frame_time = 1, .delta = 0.016f, .game_delta = 0.016f, .gap_ms = 16};
  for (int i = 0; i < 61; ++i) {
    const FrameMarks marks{.start = f.clock.now() - std::chrono::milliseconds(9), .acquire_start = f.clock.now() - std::chrono::milliseconds(5),
                           .render_start = f.clock.now() - std::chrono::milliseconds(3)};
    record_statistics(f.app, f.record, times, marks);
  }
  const StatisticsSeries& s = f.app.recording.statistics;
  ASSERT_EQ(s.raw.size(), 61u);
  // The 7 ms are the 9 since the frame's start less the 2 between `acquire_start` and
  // `render_start`.
  EXPECT_EQ(s.raw[0], (RawRow{.cpu_ms = 7, .gap_ms = 16, .memory_bytes = 1000}));
  EXPECT_EQ(s.raw[29].memory_bytes, 1000u);
  // The fake's figure grows by 1000 with each sample. Row 29 still repeats the first sample, and
  // rows 30 and 60 take new ones, which is why the loop runs 61 frames.
  EXPECT_EQ(s.raw[30].memory_bytes, 2000u);
  EXPECT_EQ(s.raw[60].memory_bytes, 3000u);
  // The row opens with net, acquire, render and present (1, 3, 2, 4) and closes with input, warm
  // and ui (5, 6, 7). Columns 8 to 17 are the stage steps: 1, 2, 0 for the fall from 3 to 2, then
  // 4, counted from 2 up to 6, and so on.
  EXPECT_EQ(s.phases[0], (std::array<float, kPhaseColumns>{1, 3, 2, 4, 0, 0, 0, 0, 1, 2, 0, 4, 4, 1, 0, 4, 1, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace app
