/*
 * Runs the world start with a fake window, GPU, surface and steps over a real folder tree, and
 * checks what it calls, returns and drops. The fake steps write to one shared call log, so their
 * order can be compared as a list of strings. A test sets options and fake state on a fixture,
 * calls `run()`, then reads the log, the notes or the running state. The game files are opened
 * from the tree on disk, so their errors do not come from a fake step.
 */
#include "client/app/start.h"

#include <cmath>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/fakes.h"
#include "logging/capture.h"
#include "testkit/install_tree.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A window, a GPU context and a surface as the graphics start leaves them, over a tiny install.
struct StartFixture {
  StartFixture() {
    // One archive is enough for `main` to open; without it the start would end at the game files,
    // as the install test below shows.
    tree.archive("main/zq_00.zqd", {{"default_mp.cfg", "// test\n"}});
    options.install = tree.root();
    options.map = "mp_tiny";
    start.window = window;
    start.gpu = gpu;
    auto owned = std::make_unique<testing::FakeSurface>();
    // Ownership moves into the running state on success, so this pointer is meant for adjusting
    // the surface before `run()`.
    surface = owned.get();
    start.surface = std::move(owned);
  }
  // Good for one successful run: that run moves `start.surface` out, and a second would
  // dereference a null pointer.
  std::expected<Running, std::string> run() { return configure_surface(options, start, steps, clock); }

  testkit::InstallTree tree;
  display::ClientOptions options;
  // Declared before the GPU and the steps, which take it while they are being initialized.
  std::shared_ptr<testing::Calls> calls = std::make_shared<testing::Calls>();
  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
  std::shared_ptr<testing::FakeGpu> gpu = std::make_shared<testing::FakeGpu>(calls);
  testing::FakeSurface* surface = nullptr;
  GraphicsStart start;
  testing::FakeStartSteps steps{calls};
  platform::ManualClock clock;
};

TEST(ConfigureSurface, MenuStartRunsItsStepsInOrder) {
  StartFixture f;
  f.start.window_note = "no matching video mode; fell back to borderless";
  // With a position preset, `move_window` appears in the list; the listen test sets none and has
  // no such call.
  f.steps.dvar_table.values["vid_xpos"] = "40";
  f.steps.dvar_table.values["vid_ypos"] = "30";
  f.steps.dvar_table.values["r_aaSamples"] = "4";
  auto run = f.run();
  ASSERT_TRUE(run) << run.error();
  EXPECT_THAT(*f.calls, ElementsAre("open_loader_vfs  mp_tiny", "create_renderer bgra8unorm", "spawn_points", "create_input config",
                                    "create_shell 1280x720", "load_profile profiles", "publish_light_tweaks", "move_window 40,30",
                                    "write_renderer_settings aa4", "apply_display_dvars", "open_main_menu",
                                    "run_plus_lines shell", "new_gamma_pass bgra8unorm", "open_control_channel"));
  EXPECT_THAT(run->notes, ElementsAre("no matching video mode; fell back to borderless"));
  EXPECT_EQ(run->acquire_timeout, std::nullopt);
  EXPECT_EQ(run->demos_folder, f.tree.root() / "demos");
  EXPECT_TRUE(run->window_surface) << "the surface moves into the running state";
  EXPECT_FALSE(f.start.surface);
  // `mapname` is missing because it is written only when the start joins a server.
  EXPECT_THAT(f.steps.dvar_table.writes, ElementsAre(std::pair<std::string, std::string>{"fs_game", ""}));
}

TEST(ConfigureSurface, ListenStartRunsItsStepsInOrder) {
  StartFixture f;
  f.options.listen = true;
  f.options.autoplay = true;
  f.options.name_given = true;
  f.options.name = "tester";
  f.steps.config = f.tree.root() / "cfg";
  // The clock stands still, so each figure is 5 s minus 5 s, 0 ms; without the subtraction it
  // would be 5000.
  f.clock.set(std::chrono::seconds(5));
  auto run = f.run();
  ASSERT_TRUE(run) << run.error();
  // `queue_bot_lines` appears since no bot count is set, and `open_main_menu` is absent because
  // listening and autoplay each rule it out.
  EXPECT_THAT(*f.calls,
              ElementsAre("open_loader_vfs  mp_tiny", "create_renderer bgra8unorm", "spawn_points", "start_listen_server",
                          "load_model_library", "finish_render_load", "read_pitch_limits", "start_sound_loader device",
                          "create_game_state autojoin", "create_input config", "create_shell 1280x720", "hand_effect_materials",
                          "set_game_focus", "load_profile profiles", "publish_light_tweaks", "write_renderer_settings aa1", "queue_bot_lines", "ready_sound_and_userinfo",
                          "apply_display_dvars",
                          "run_plus_lines shell", "wait_for_gamestate", "prepare_precache", "new_gamma_pass bgra8unorm",
                          "open_control_channel"));
  EXPECT_THAT(run->notes, ElementsAre("listen server with 0 bots up in 0 ms", "gamestate in and its 12 precached models prepared in 0 ms"));
  EXPECT_EQ(run->acquire_timeout, std::chrono::seconds(10));
  EXPECT_EQ(run->demos_folder, f.tree.root() / "cfg" / "demos");
  EXPECT_EQ(f.steps.dvar_table.text("mapname"), "mp_tiny");
  EXPECT_EQ(f.steps.dvar_table.text("name"), "tester");
}

TEST(ConfigureSurface, AFailingStepKeepsNothing) {
  // Each step's failure, as the caller sees it; every component made before it is dropped again.
  struct Case {
    std::string_view step;
    std::string_view error;
  };
  // Only the first step's error gets the install prefix; the others reach the caller just as the
  // step gave them.
  const Case cases[] = {
      {"open_loader_vfs", "cannot open the install: refused"}, {"create_renderer", "refused"},
      {"start_listen_server", "refused"},                       {"load_model_library", "refused"},
      {"read_pitch_limits", "refused"},                          {"create_game_state", "refused"},
      {"create_shell", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    StartFixture f;
    f.options.listen = true;
    f.steps.fail_step = std::string(c.step);
    auto run = f.run();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.error);
    // Everything made before the failing step went again; the caller keeps its window, context and surface.
    std::size_t dropped = 0;
    for (const auto& call : *f.calls) dropped += call.starts_with("drop ") ? 1 : 0;
    std::size_t succeeded = 0;
    // Counts the parts made before the failing step by their name prefixes. For
    // `create_game_state` these are the renderer, the listen server, the model library and the
    // sound loader, so four drops are expected; steps that return no part, such as
    // `read_pitch_limits`, do not match.
    for (const auto& call : *f.calls) {
      if (call.starts_with(std::string(c.step))) break;
      if (call.starts_with("create_") || call.starts_with("start_") || call.starts_with("load_")) succeeded += 1;
    }
    EXPECT_EQ(dropped, succeeded);
    EXPECT_TRUE(f.start.surface);
    EXPECT_TRUE(f.start.window);
  }
}

TEST(ConfigureSurface, ShowcaseVideoAndProfileCases) {
  {
    StartFixture f;
    f.options.model_count = 8;
    f.steps.loaded_map = false;
    EXPECT_EQ(f.run().error(), "no map");
  }
  {
    StartFixture f;
    f.options.model_count = 8;
    f.steps.collision = false;
    EXPECT_EQ(f.run().error(), "the map has no collision data");
  }
  {
    StartFixture f;
    f.options.model_count = 8;
    auto run = f.run();
    ASSERT_TRUE(run) << run.error();
    EXPECT_THAT(run->notes, ElementsAre("showcase: 8 players, models loaded in 0 ms"));
    EXPECT_THAT(*f.calls, ::testing::Contains("place_showcase m16_gl_mp 8"));
    EXPECT_THAT(*f.calls, ::testing::Not(::testing::Contains(HasSubstr("create_shell")))) << "no shell for the showcase";
  }
  {
    StartFixture f;
    f.options.flythrough = true;
    f.options.video = true;
    // Without the copy usage recording is off but the start succeeds. The present-mode note comes
    // first because surface notes are added before the video check.
    f.surface->caps.usages = gpuapi::TextureUsage::RenderAttachment;
    f.options.present = "mailbox";
    f.surface->caps.present_modes = {gpuapi::PresentMode::Fifo};
    auto run = f.run();
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->can_record_video);
    EXPECT_THAT(run->notes, ElementsAre("present mode mailbox unavailable; using fifo", "surface cannot be copied from; no video"));
    EXPECT_EQ(run->acquire_timeout, std::chrono::seconds(10));
  }
  {
    StartFixture f;
    f.options.flythrough = true;
    f.options.video = true;
    auto run = f.run();
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->can_record_video);
    EXPECT_TRUE(run->notes.empty());
  }
  {
    StartFixture f;
    // Seeding runs only when both the folder and the flag are set, and its failure ends the start
    // before a profile loads.
    f.options.config_dir = f.tree.root() / "harness";
    f.options.harness_profile = true;
    f.steps.fail_step = "seed_harness_profile";
    EXPECT_EQ(f.run().error(), "cannot seed the harness profile: refused");
  }
  {
    StartFixture f;
    // Only the presence of the path matters here: `configure_surface` copies the menu names and
    // does not touch the folder.
    f.options.ui_tour = f.tree.root() / "tour";
    auto run = f.run();
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->ui_tour.size(), 14u);
    EXPECT_EQ(run->ui_tour.front(), "main");
    EXPECT_EQ(run->ui_tour.back(), "endofgame");
  }
}

TEST(ConfigureSurface, FieldOfViewFromTheConfiguredSize) {
  StartFixture f;
  f.window->size = {1920, 1080};
  f.steps.dvar_table.values["cg_fov"] = "65";
  auto run = f.run();
  ASSERT_TRUE(run) << run.error();
  // The figure is 65 degrees widened from 4:3 to 16:9: tan 32.5° is 0.6371, times 4/3 is 0.8494,
  // whose arctangent is 40.35°, doubled 80.69°.
  EXPECT_NEAR(run->fov_x * 180 / std::numbers::pi_v<float>, 80.69, 0.01);

  StartFixture given;
  given.options.fov_given = true;
  given.options.fov = 90;
  auto wide = given.run();
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(given.steps.dvar_table.text("cg_fov"), "90");
  EXPECT_FLOAT_EQ(wide->fov_x, horizontal_fov(80, 1280, 720)) << "90 is used as 80";
}

TEST(ConfigureSurface, TheInstallAndItsConfigFileSystem) {
  StartFixture f;
  f.options.install = f.tree.folder("empty");
  // `main` exists but holds no archive, and the fake loader step succeeds, so the error comes from
  // opening the game files.
  f.tree.folder("empty/main");
  auto run = f.run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "cannot open the install: No ZQD files found in /main");

  // A mod folder that is missing fails the game files before the config's, which only warn.
  StartFixture mod;
  mod.options.game = "mods/absent";
  EXPECT_THAT(mod.run().error(), ::testing::StartsWith("cannot open the install: "));
}

TEST(ConfigureSurface, ALostDeviceFailsTheStartWithTheReport) {
  StartFixture f;
  // Set before the run, so configuring the surface fails first and its error passes through
  // without a prefix.
  f.gpu->lost = "removed";
  EXPECT_EQ(f.run().error(), "the window's surface could not be configured; the graphics device was lost (removed)");
  EXPECT_TRUE(f.calls->empty()) << "nothing of the world starts";
}

}  // namespace
}  // namespace app
