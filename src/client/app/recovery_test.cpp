/*
 * Checks how graphics device losses are counted and how the app is rebuilt after one. The first
 * test feeds losses to the counter under a hand-moved clock; the others run the whole recovery on
 * a fixture whose fakes hand out new devices and note each call in one shared list. That list is
 * what proves the order of the steps, and the error texts show which step gave up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/frame.h"
#include "client/app/testing/frame_fixture.h"
#include "logging/capture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FrameFixture;

TEST(DeviceLoss, ThreeInARunRecoverTheFourthEnds) {
  platform::ManualClock clock;
  DeviceLossRecord record;
  testing::FakeGpu gpu;
  gpu.lost = "reset";
  gpu.errors = {"device lost error"};
  const auto events = logging::capture_events([&] {
    // Each loss is followed by a 300 s wait, so the fourth one below also comes exactly 300 s
    // after the third and still belongs to the run.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(note_device_loss(record, gpu, "while running", clock)) << i;
      clock.advance(300s);  // exactly 300 s still continues the run
    }
  });
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, "recovering from the lost graphics device");
  EXPECT_EQ(events[0].field("why"), "reset");
  EXPECT_TRUE(gpu.errors.empty()) << "taken and discarded";
  EXPECT_TRUE(record.errors.empty());
  EXPECT_EQ(note_device_loss(record, gpu, "while recovering", clock).error(),
            "the graphics device was lost 4 times in a row: while running: reset; while running: reset; while running: reset; "
            "while recovering: reset");

  // A loss more than 300 s after the previous one starts a new run; the history keeps every line.
  clock.advance(301s);
  // Without a reason from the device the line ends after the colon, as the check on the last line
  // shows.
  gpu.lost.reset();
  ASSERT_TRUE(note_device_loss(record, gpu, "while running", clock));
  EXPECT_EQ(record.count, 1u);
  EXPECT_EQ(record.losses.back(), "while running: ");
  // These are the second and third losses of the new run, so the next one is its fourth and is
  // refused.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(note_device_loss(record, gpu, "while running", clock));
  const auto final = note_device_loss(record, gpu, "while running", clock);
  ASSERT_FALSE(final);
  // The count of 4 is for the new run alone, but the text begins with the first run's lines
  // because the history is never cut. Four old lines and four new ones make the eight below.
  EXPECT_THAT(final.error(), ::testing::StartsWith("the graphics device was lost 4 times in a row: while running: reset; "));
  EXPECT_EQ(record.losses.size(), 8u);
}

TEST(DeviceLoss, RecoveryRebuildsOnTheNewDevice) {
  FrameFixture f;
  f.gpu->lost = "removed";
  f.app.has_video_recorder = true;
  // This is not a valid folder name, so the game from the options is opened instead.
  f.start_steps.dvar_table.values["fs_game"] = "../elsewhere";
  f.app.options.game = "mods/orvikmod";
  // Drops the calls made while the fixture was set up, so the list below holds the recovery's own.
  f.calls->clear();
  ASSERT_TRUE(recover_device(f.app));
  // The old renderer goes only after new graphics have started, and the loader's files are opened
  // before the new renderer is created.
  EXPECT_THAT(*f.calls, ElementsAre("start_graphics", "drop renderer", "new_gamma_pass bgra8unorm", "forget_video_frames",
                                    "rebuild_shell", "open_loader_vfs mods/orvikmod mp_ruins", "create_renderer bgra8unorm"));
  ASSERT_EQ(f.recovery.surfaces.size(), 1u);
  ASSERT_EQ(f.recovery.surfaces[0]->configured.size(), 1u);
  // Format, width and present mode must be those of the old surface, not values picked anew from
  // what the new one offers.
  const auto& config = f.recovery.surfaces[0]->configured[0];
  EXPECT_EQ(config.format, gpuapi::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(config.width, 1280u);
  EXPECT_EQ(config.present_mode, gpuapi::PresentMode::Fifo);
  EXPECT_EQ(f.app.running->gpu, f.recovery.gpus[0]);
  EXPECT_EQ(f.window->redraws, 1);

  // With a game state the map loader rebuilds the renderer.
  FrameFixture playing;
  playing.gpu->lost = "removed";
  playing.app.running->game_state = std::make_unique<testing::FakePart>("game_state", playing.calls);
  playing.start_steps.dvar_table.values["g_gametype"] = "war";
  // Both values differ from their defaults, so the checks below can see that the presentation
  // state was reset.
  playing.app.presentation.remade_once = true;
  playing.app.presentation.consecutive_failures = 7;
  ASSERT_TRUE(recover_device(playing.app));
  // Being the last call, it also shows that no renderer is created directly after it.
  EXPECT_EQ(playing.calls->back(), "begin_map_load war");
  EXPECT_FALSE(playing.app.presentation.remade_once);
  EXPECT_EQ(playing.app.presentation.consecutive_failures, 0u);
}

TEST(DeviceLoss, RecoveryFailures) {
  {
    // The device is not marked lost in this block. Recovery does not ask whether it is; it counts
    // a loss whenever it is called.
    FrameFixture f;  // the new adapter cannot present as the old surface did
    // These are sRGB formats, one of them the sibling of the old surface's Bgra8Unorm, and neither
    // is accepted in its place.
    f.recovery.new_caps.formats = {gpuapi::TextureFormat::Bgra8UnormSrgb, gpuapi::TextureFormat::Rgba8UnormSrgb};
    EXPECT_EQ(recover_device(f.app).error(), "the new graphics device cannot present the way the old one did");
  }
  {
    FrameFixture f;
    // The formats are left as they were, so the present mode alone causes the refusal.
    f.recovery.new_caps.present_modes = {gpuapi::PresentMode::Mailbox};
    EXPECT_EQ(recover_device(f.app).error(), "the new graphics device cannot present the way the old one did");
  }
  {
    FrameFixture f;
    f.gpu->lost = "hang";
    f.app.running->showcase = std::make_unique<testing::FakePart>("showcase", f.calls);
    EXPECT_EQ(recover_device(f.app).error(),
              "the graphics device was lost, which --show-models cannot recover from; the graphics device was lost (hang)");
  }
  {
    FrameFixture f;
    f.recovery.graphics_error = "no suitable GPU adapter: none";
    EXPECT_EQ(recover_device(f.app).error(), "no suitable GPU adapter: none");
  }
  {
    FrameFixture f;
    // The shell is rebuilt after the new device is already in place, so this failure comes later
    // than the ones above, and its text is passed on unchanged.
    f.recovery.shell_error = "cannot open the install: gone";
    EXPECT_EQ(recover_device(f.app).error(), "cannot open the install: gone");
  }
  {
    FrameFixture f;
    f.app.running.reset();
    EXPECT_EQ(recover_device(f.app).error(), "no window");
  }
}

TEST(DeviceLoss, NewDevicesLostDuringRecoveryCountInTheSameRun) {
  FrameFixture f;
  f.gpu->lost = "first";
  // One entry for each device started: the first new one is lost during recovery, the second
  // holds. That makes two devices and two lines in the tally.
  f.recovery.new_device_losses = {"second", std::nullopt};
  ASSERT_TRUE(recover_device(f.app));
  EXPECT_EQ(f.app.running->losses.losses, (std::vector<std::string>{"while running: first", "while recovering: second"}));
  EXPECT_EQ(f.recovery.gpus.size(), 2u);

  FrameFixture doomed;
  doomed.gpu->lost = "first";
  // The original loss is the first of the run, so the third new device to fail brings the count to
  // 4 and ends the recovery.
  doomed.recovery.new_device_losses = {"again", "again", "again"};
  EXPECT_EQ(recover_device(doomed.app).error(),
            "the graphics device was lost 4 times in a row: while running: first; while recovering: again; while recovering: again; "
            "while recovering: again");
}

}  // namespace
}  // namespace app
