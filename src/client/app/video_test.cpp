/*
 * Drives the surface, pointer and camera functions on a fixture whose window, surface and video
 * steps are fakes. The fakes note the calls they get in one shared list, so a test can check the
 * order of the steps as well as their effect. Restart and resize are tested apart and then in
 * sequence, with the pending size of the first handed to the second as the program's loop would.
 * Each case builds its own fixture, so no surface, flag or call carries over.
 */
#include "client/app/video.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "client/app/testing/frame_fixture.h"
#include "logging/capture.h"

namespace app {
namespace {

using gpuapi::PresentMode;

// Starts at 1280x720 with an empty call list, since the base's set-up may already have logged
// calls.
struct VideoFixture : testing::FrameFixture {
  VideoFixture() { calls->clear(); }
  gpuapi::SurfaceConfiguration& config() { return app.running->surface.configuration; }
  // Counts on the first surface. A remake drops that one, so this is not to be asked afterwards.
  int configures() const { return static_cast<int>(surface->configured.size()); }
};

float degrees(float radians) { return radians * 180 / std::numbers::pi_v<float>; }

// A remake and a changed size together must cost one configuration, on the new surface, and none
// on the old.
TEST(Resize, ConfiguresOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool recreate;
    int configures;  // on the old surface
    int made;        // new surfaces
  };
  const Case cases[] = {
      {"same size", 1280, 720, false, 0, 0},
      {"same size, re-create set", 1280, 720, true, 0, 1},
      {"new height", 1280, 600, false, 1, 0},
      {"new width", 1000, 720, false, 1, 0},
      {"new width, re-create set", 1000, 720, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture f;
    f.app.recreate_surface_pending = c.recreate;
    ASSERT_TRUE(resize_surface(f.app, c.width, c.height));
    // Stops the test on a mismatch, because the branch below indexes the list.
    ASSERT_EQ(static_cast<int>(f.video.made_surfaces.size()), c.made);
    if (c.made == 1) {
      // The old surface went; the new one is kept and configured once.
      EXPECT_EQ(f.app.running->window_surface.get(), f.video.made_surfaces[0]);
      EXPECT_EQ(f.video.made_surfaces[0]->configured.size(), 1u);
      EXPECT_EQ(*f.calls, (testing::Calls{"store_gpu_times", "create_surface", "set_menu_metrics"}));
    } else {
      EXPECT_EQ(f.configures(), c.configures);
    }
    EXPECT_FALSE(f.app.recreate_surface_pending);
    EXPECT_EQ(f.config().width, c.width);
    EXPECT_EQ(f.config().height, c.height);
  }
}

// The dvar is the angle for a 4:3 picture, and a wider one shows more at the sides. At 65 on 16:9
// the half angle's tangent, 0.637, grows by 4/3 to 0.849, which is 40.35 degrees, or 80.69 in
// full. A forced 4:3 takes the place of the window's own shape and brings 65 back.
TEST(Resize, FieldOfViewAndMenuMetrics) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    const char* cg_fov;
    std::optional<float> forced;
    float fov_degrees;
  };
  const Case cases[] = {
      {"4:3 at 65", 1024, 768, "65", {}, 65},
      {"90 held to 80", 1024, 768, "90", {}, 80},
      {"missing held to 65", 1024, 768, nullptr, {}, 65},
      {"16:9 at 65 widens", 1600, 900, "65", {}, 80.69f},
      {"forced 4:3 on a wide window", 1600, 900, "65", 4.0f / 3, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture f;
    // A null leaves the dvar out of the table, so the reader's fallback of 0 is what gets raised
    // to 65.
    if (c.cg_fov) f.video.dvar_table.values["cg_fov"] = c.cg_fov;
    f.app.forced_aspect = c.forced;
    ASSERT_TRUE(resize_surface(f.app, c.width, c.height));
    EXPECT_NEAR(degrees(f.app.running->fov_x), c.fov_degrees, 0.02);
  }

  VideoFixture f;
  ASSERT_TRUE(resize_surface(f.app, 1600, 900));
  ASSERT_TRUE(f.video.metrics);
  EXPECT_EQ(*f.video.metrics, ui::screen_placement(1600, 900));
  EXPECT_EQ(f.app.menu_metrics, ui::screen_placement(1600, 900));
  // Height 0 is measured as 1.
  ASSERT_TRUE(resize_surface(f.app, 800, 0));
  EXPECT_EQ(f.video.metrics->real_height, 1);
  EXPECT_EQ(f.video.metrics->real_width, 800);

  VideoFixture no_menus;
  // The metrics are optional in the fake, so an empty one shows that set_menu_metrics was not
  // called.
  no_menus.video.menus = false;
  ASSERT_TRUE(resize_surface(no_menus.app, 800, 600));
  EXPECT_FALSE(no_menus.video.metrics);
}

TEST(Resize, ARemakeThatFailsIsTheResult) {
  VideoFixture f;
  f.app.recreate_surface_pending = true;
  f.video.surface_error = "no window";
  // At 640x480 this would give 80 degrees, so a field of view worked out in spite of the failure
  // can be told from the old one.
  f.video.dvar_table.values["cg_fov"] = "80";
  const float fov_before = f.app.running->fov_x;
  const auto events = logging::capture_events([&] {
    // The returned text joins the prefix and the cause, while the log keeps the cause in a field
    // of its own.
    EXPECT_EQ(resize_surface(f.app, 640, 480).error(), "cannot make the window's surface again: no window");
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].message, "cannot make the window's surface again");
  EXPECT_EQ(events[0].field("error"), "no window");
  // The old surface was dropped before the attempt and nothing took its place.
  EXPECT_EQ(f.app.running->window_surface, nullptr);
  EXPECT_EQ(f.app.running->fov_x, fov_before) << "nothing else happens";
  EXPECT_EQ(*f.calls, (testing::Calls{"store_gpu_times", "create_surface"}));
}

// Each case starts from the mode already configured and names the one expected. A difference must
// set the re-create flag, and a changed aspect must ask for a resize without it.
TEST(VidRestart, PresentModeAspectAndRenderer) {
  struct Case {
    const char* name;
    std::string present;
    std::vector<std::pair<std::string, std::string>> dvars;
    PresentMode configured;
    PresentMode expected;
    bool resurface;
  };
  const Case cases[] = {
      {"auto with vsync keeps fifo", "auto", {{"r_vsync", "1"}}, PresentMode::Fifo, PresentMode::Fifo, false},
      {"auto without vsync is uncapped", "auto", {{"r_vsync", "0"}}, PresentMode::Fifo, PresentMode::Immediate, true},
      {"missing mode falls back silently", "mailbox", {}, PresentMode::Immediate, PresentMode::Fifo, true},
      {"only the aspect changes", "fifo", {{"r_aspectRatio", "16:9"}}, PresentMode::Fifo, PresentMode::Fifo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture f;
    f.app.options.present = c.present;
    for (const auto& [name, value] : c.dvars) f.video.dvar_table.values[name] = value;
    f.config().present_mode = c.configured;
    const auto events = logging::capture_events([&] { vid_restart(f.app.options, f.app); });
    EXPECT_EQ(f.config().present_mode, c.expected);
    EXPECT_EQ(f.app.recreate_surface_pending, c.configured != c.expected);
    EXPECT_EQ(f.app.reported_present_mode, present_mode_name(c.expected));
    EXPECT_EQ(f.app.resize_pending.has_value(), c.resurface);
    if (c.resurface) {
      // The size asked for is the one already in use, as a restart does not resize the surface
      // itself.
      EXPECT_EQ(*f.app.resize_pending, (display::Size{1280, 720}));
    }
    // Found by its message, since a restart may log other events too.
    const auto applied = std::ranges::find_if(events, [](const auto& e) { return e.message == "vid_restart applied"; });
    ASSERT_NE(applied, events.end());
    EXPECT_EQ(applied->field("present_mode"), present_mode_name(c.expected));
    EXPECT_EQ(applied->field("resurface"), c.resurface ? "true" : "false");
    // A warning in any case fails, which is how the silent fallback is checked.
    for (const auto& e : events) EXPECT_NE(e.level, logging::Level::Warn) << e.message;
  }
}

// Follows the pending size through resize_surface, to show that a new aspect reaches the field of
// view while the surface is neither made nor configured again.
TEST(VidRestart, OnlyTheAspectChangesTheFieldOfViewNotTheSurface) {
  VideoFixture f;
  f.app.options.present = "fifo";
  f.video.dvar_table.values["cg_fov"] = "65";
  f.video.dvar_table.values["r_aspectRatio"] = "4:3";
  vid_restart(f.app.options, f.app);
  ASSERT_EQ(f.app.forced_aspect, 4.0f / 3);
  ASSERT_TRUE(f.app.resize_pending);
  ASSERT_TRUE(resize_surface(f.app, f.app.resize_pending->width, f.app.resize_pending->height));
  EXPECT_NEAR(degrees(f.app.running->fov_x), 65, 0.01) << "the forced 4:3 on a 16:9 window";
  EXPECT_TRUE(f.video.made_surfaces.empty());
  EXPECT_EQ(f.configures(), 0) << "same size, no re-create";

  // Turning the setting off again is a change too.
  f.video.dvar_table.values.erase("r_aspectRatio");
  // A restart sets the pending size but does not clear it, so the one left from above would
  // satisfy the last check by itself.
  f.app.resize_pending.reset();
  vid_restart(f.app.options, f.app);
  EXPECT_EQ(f.app.forced_aspect, std::nullopt);
  EXPECT_TRUE(f.app.resize_pending);
}

TEST(VidRestart, WindowSettingsNotesListsAndRendererPipelines) {
  VideoFixture f;
  f.app.options.present = "fifo";
  f.app.options.fullscreen = display::FullscreenKind::Windowed;
  f.video.dvar_table.values = {{"r_fullscreen", "1"}, {"r_mode", "1024x768"}, {"r_monitor", "2"}};
  f.video.window_note = "no matching video mode; fell back to borderless";
  // A count that goes from 1 to 4 when the settings are rewritten is what calls for warming the
  // pipelines.
  f.video.renderer_samples = 1;
  f.video.samples_after = 4;
  vid_restart(f.app.options, f.app);
  ASSERT_TRUE(f.video.last_request);
  EXPECT_EQ(f.video.last_request->fullscreen, display::FullscreenKind::Exclusive) << "the command line asked for a window";
  EXPECT_EQ(f.video.last_request->size, (display::Size{1024, 768}));
  EXPECT_EQ(f.video.last_request->monitor, 2u);
  EXPECT_EQ(f.app.running->notes, std::vector<std::string>{"no matching video mode; fell back to borderless"});
  // The order matters: the window is settled before the menus get their lists, and the pipelines
  // are warmed after the settings they are built from.
  EXPECT_EQ(*f.calls, (testing::Calls{"apply_window_settings", "set_menu_mode_lists", "rewrite_renderer_settings", "warm_all_pipelines"}));

  // The count did not change, or a map load is running: no rebuild.
  for (const bool loading : {false, true}) {
    VideoFixture g;
    g.video.renderer_samples = 4;
    // Not loading keeps the count at 4, while loading raises it to 8, so each round has just one
    // reason not to warm. The menus are off as well, so their lists are missing from the calls.
    g.video.samples_after = loading ? 8 : 4;
    g.video.map_loading = loading;
    g.video.menus = false;
    vid_restart(g.app.options, g.app);
    EXPECT_EQ(*g.calls, (testing::Calls{"apply_window_settings", "rewrite_renderer_settings"})) << loading;
  }

  // r_fullscreen off is a window whatever the command line asked.
  display::ClientOptions borderless;
  borderless.fullscreen = display::FullscreenKind::Borderless;
  EXPECT_EQ(window_request(borderless, display::DisplaySettings{}).fullscreen, display::FullscreenKind::Windowed);
  display::DisplaySettings on;
  on.fullscreen = true;
  // Only a request for a window is turned into Exclusive; a fullscreen kind the command line names
  // is kept.
  EXPECT_EQ(window_request(borderless, on).fullscreen, display::FullscreenKind::Borderless);
}

// The window is asked for Locked first and for Confined only after a refusal. The input state is
// told the outcome, not the wish, so two refusals report the lock as off.
TEST(PointerGrab, LockedElseConfinedAndReleasedOnce) {
  struct Case {
    bool can_lock, can_confine;
    std::vector<FrameWindow::CursorGrab> asked;
    bool grabbed;
  };
  using Grab = FrameWindow::CursorGrab;
  const Case cases[] = {
      {true, true, {Grab::Locked}, true},
      {false, true, {Grab::Locked, Grab::Confined}, true},
      {false, false, {Grab::Locked, Grab::Confined}, false},
  };
  for (const Case& c : cases) {
    VideoFixture f;
    f.window->can_lock = c.can_lock;
    f.window->can_confine = c.can_confine;
    // Moves the clock off its start, so a grab time that was not stamped would show.
    f.clock.advance(std::chrono::seconds(3));
    grab_pointer(f.app);
    EXPECT_EQ(f.window->grabs, c.asked);
    EXPECT_EQ(f.app.pointer_grabbed, c.grabbed);
    EXPECT_EQ(f.app.last_grab, f.clock.now());
    EXPECT_EQ(*f.calls, (testing::Calls{"update_cursor", c.grabbed ? "set_pointer_lock on" : "set_pointer_lock off"}));
  }

  VideoFixture f;
  grab_pointer(f.app);
  // Drops what the grab logged, so the checks below see the release alone.
  f.window->grabs.clear();
  f.calls->clear();
  release_pointer(f.app);
  EXPECT_EQ(f.window->grabs, std::vector<Grab>{Grab::None});
  EXPECT_FALSE(f.app.pointer_grabbed);
  // Not captured: the window is left alone, the cursor and the input state are still brought up to date.
  release_pointer(f.app);
  EXPECT_EQ(f.window->grabs.size(), 1u);
  EXPECT_EQ(*f.calls, (testing::Calls{"update_cursor", "set_pointer_lock off", "update_cursor", "set_pointer_lock off"}));
}

// With a step of 0.1 s the speeds of 450 and 1800 give 45 and 180 units, and -0.5 on the up axis
// gives -22.5.
TEST(FreeFly, MovesAlongTheAnglesBeforeTheStep) {
  struct Case {
    const char* name;
    FreeFlyCommand command;
    float dx, dy, dz;
  };
  const Case cases[] = {
      {"forward", {.forward = 1}, 45, 0, 0},
      {"forward fast", {.forward = 1, .flags = kFlyFast}, 180, 0, 0},
      {"other flag bits are not fast", {.forward = 1, .flags = 0x1 | 0x4}, 45, 0, 0},
      {"right strafes to -y", {.right = 1}, 0, -45, 0},
      {"up", {.up = -0.5f}, 0, 0, -22.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeFlyCamera camera{.x = 10, .y = 20, .z = 30};
    fly_camera_step(camera, c.command, 0.1f);
    EXPECT_NEAR(camera.x, 10 + c.dx, 1e-3);
    EXPECT_NEAR(camera.y, 20 + c.dy, 1e-3);
    EXPECT_NEAR(camera.z, 30 + c.dz, 1e-3);
  }

  // A turn moves the next frame, not its own.
  FreeFlyCamera camera;
  // The whole second is still walked along +x although the command also turns by 90 degrees; the
  // next step then goes along +y.
  fly_camera_step(camera, {.forward = 1, .yaw_change = 90}, 1);
  EXPECT_NEAR(camera.x, 450, 1e-3);
  EXPECT_NEAR(camera.y, 0, 1e-3);
  EXPECT_NEAR(camera.yaw, std::numbers::pi / 2, 1e-6);
  fly_camera_step(camera, {.forward = 1}, 1);
  // Looser than above, because the cosine of a quarter turn held in a float is not exactly 0.
  EXPECT_NEAR(camera.x, 450, 1e-2);
  EXPECT_NEAR(camera.y, 450, 1e-2);

  // Pitch: up is a negative change, held at exactly ±1.5; yaw is not wrapped.
  FreeFlyCamera pitched;
  // A frame time of 0 moves nothing but still turns. -100 degrees would be 1.75 radians and is
  // held to 1.5; the 200 after it would reach -1.99 and is held to -1.5.
  fly_camera_step(pitched, {.pitch_change = -100}, 0);
  EXPECT_EQ(pitched.pitch, 1.5f);
  fly_camera_step(pitched, {.pitch_change = 200}, 0);
  EXPECT_EQ(pitched.pitch, -1.5f);
  // Five half turns add up to 900 degrees, more than two full turns, and the yaw keeps the whole
  // sum.
  for (int i = 0; i < 5; ++i) fly_camera_step(pitched, {.yaw_change = 180}, 0);
  EXPECT_NEAR(pitched.yaw, 5 * std::numbers::pi, 1e-5);
}

}  // namespace
}  // namespace app
