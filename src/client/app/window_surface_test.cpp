// The frame driver on a real window: SDL2 on a private Xvfb display, lavapipe presenting through the GPU
// layer's surface, every validation message a failure.
#include <cstdlib>

#include <gtest/gtest.h>

#include "client/app/real_surface.h"
#include "client/app/sdl_start.h"
#include "client/app/testing/frame_fixture.h"
#include "devctrl/protocol.h"
#include "testkit/xvfb.h"
#include "testkit/gpu/gpu.h"

// Last: Xlib's macros would clash with the names above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success
#undef Always
#undef Status
#undef Bool

// SDL's X11 video starts D-Bus, whose library keeps a buffer for the life of the process by design; the
// leak checker of the checked tree is told so, and only of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace app {
namespace {

class TestFrameWindow final : public FrameWindow {
 public:
  explicit TestFrameWindow(SDL_Window* window) : window_(window) {}
  display::Size inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  }
  double scale_factor() const override { return 1; }
  std::optional<bool> is_minimized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
  bool is_fullscreen() const override { return false; }
  std::string fullscreen_text() const override { return "windowed"; }
  std::string monitor_name() const override { return "Xvfb"; }
  void set_visible() override { SDL_ShowWindow(window_); }
  void request_redraw() override { redraws += 1; }
  void toggle_fullscreen() override {}
  bool set_cursor_grab(CursorGrab) override { return false; }
  int redraws = 0;

 private:
  SDL_Window* window_;
};

// The overlay step clears the acquired image, and a resize reconfigures the surface, as the shell and the
// application's resize do.
class ClearingSteps final : public testing::FakeFrameSteps {
 public:
  ClearingSteps(WindowSurface& surface, const render::gpu::GpuContext& context) : surface_(surface), context_(context) {}
  void draw_overlay(App& app, const Overlay& overlay) override {
    FakeFrameSteps::draw_overlay(app, overlay);
    const gpuapi::Texture& image = surface_.image();
    ASSERT_TRUE(image);
    widths.push_back(image.width());
    auto view = image.create_view();
    ASSERT_TRUE(view) << view.error().message;
    auto encoder = context_.device.create_command_encoder("frame clear");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {
        gpuapi::RenderPassColorAttachment{.view = *view, .clear_value = {0.1, 0.2, 0.3, 1}}};
    encoder.begin_render_pass({.label = "frame clear", .color_attachments = colors}).end();
    context_.queue.submit(encoder.finish());
  }
  std::expected<void, std::string> apply_resize(App& app, display::Size size) override {
    auto config = app.running->surface.configuration;
    config.width = size.width;
    config.height = size.height;
    if (auto configured = surface_.configure(config); !configured) return configured;
    app.running->surface.configuration = config;
    return {};
  }
  void reconfigure_surface(App& app) override { (void)surface_.configure(app.running->surface.configuration); }
  std::vector<std::uint32_t> widths;

 private:
  WindowSurface& surface_;
  const render::gpu::GpuContext& context_;
};

void run_in_window() {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("orvik app test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 90, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &wm)) << SDL_GetError();
  ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
  {
    gpuapi::Instance instance = testkit::gpu::validated_instance();
    auto native = instance.create_surface({.display = wm.info.x11.display, .window = wm.info.x11.window});
    ASSERT_TRUE(native) << native.error().message;
    auto made = render::gpu::new_context(std::move(instance), &*native);
    ASSERT_TRUE(made) << made.error().text();
    auto context = std::make_shared<render::gpu::GpuContext>(std::move(*made));
    auto gpu = std::make_shared<ContextGpu>(context);
    auto owned = std::make_unique<WindowSurface>(std::move(*native), context);
    WindowSurface& surface = *owned;
    auto frame_window = std::make_shared<TestFrameWindow>(window);

    auto setup = configure_window_surface(surface, *gpu, *frame_window, "auto");
    ASSERT_TRUE(setup) << setup.error();
    EXPECT_EQ(setup->configuration.format, gpuapi::TextureFormat::Bgra8Unorm);
    EXPECT_TRUE(setup->copy_source);
    EXPECT_EQ(setup->configuration.width, 160u);

    platform::ManualClock clock(std::chrono::seconds(1));
    ClearingSteps steps(surface, *context);
    steps.record = false;
    steps.dvar_table.values["com_maxfps"] = "0";
    testing::FakeLoop loop;
    App app;
    app.clock = &clock;
    app.steps = &steps;
    Running run;
    run.surface = *setup;
    run.window = frame_window;
    run.gpu = gpu;
    run.window_surface = std::move(owned);
    run.acquire_timeout = std::chrono::seconds(10);
    app.running = std::move(run);
    start_clock(app);

    for (int i = 0; i < 60; ++i) {
      clock.advance(std::chrono::milliseconds(16));
      auto done = frame(app, loop);
      ASSERT_TRUE(done) << done.error();
    }
    EXPECT_EQ(steps.widths.size(), 60u) << "every frame presented";

    SDL_SetWindowSize(window, 200, 120);
    XSync(wm.info.x11.display, 0);
    SDL_PumpEvents();
    app.resize_pending = frame_window->inner_size();
    for (int i = 0; i < 10; ++i) {
      clock.advance(std::chrono::milliseconds(16));
      auto done = frame(app, loop);
      ASSERT_TRUE(done) << done.error();
    }
    ASSERT_FALSE(steps.widths.empty());
    EXPECT_EQ(steps.widths.back(), 200u);
    EXPECT_GE(steps.widths.size(), 69u) << "the resize keeps presenting";
    context->device.poll(gpuapi::PollType::Wait);
    EXPECT_EQ(gpu->lost_reason(), std::nullopt);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST(AppWindow, PresentsSixtyFramesAndKeepsPresentingAfterAResize) {
  if (auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  testkit::XvfbDisplay xvfb(640, 360);
  if (!xvfb.ready()) {
    if (testkit::gpu::in_ci()) FAIL() << xvfb.problem();
    GTEST_SKIP() << xvfb.problem();
  }
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  run_in_window();
  ::unsetenv("SDL_VIDEODRIVER");
}

// The display-mode listing as `orvik --list-display-modes --json` runs it: SDL's video, a window, the GPU
// with every back end.
TEST(AppWindow, ListsTheGpuMonitorsAndPresentModesOnOneLine) {
  if (auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  testkit::XvfbDisplay xvfb(800, 600);
  if (!xvfb.ready()) {
    if (testkit::gpu::in_ci()) FAIL() << xvfb.problem();
    GTEST_SKIP() << xvfb.problem();
  }
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  std::string out;
  const auto listed = run_display_listing([&](std::string_view line) { out += line; });
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  const auto parsed = devctrl::Json::parse(out);
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed.at("gpu").at("backend"), "vulkan");
  EXPECT_TRUE(parsed.at("gpu").at("limits").contains("max_bind_groups"));
  ASSERT_EQ(parsed.at("monitors").size(), 1u);
  EXPECT_TRUE(parsed.at("monitors")[0].contains("modes"));
  ASSERT_TRUE(parsed.at("present_modes").is_array());
  EXPECT_NE(std::ranges::find(parsed.at("present_modes"), devctrl::Json("fifo")), parsed.at("present_modes").end());
  EXPECT_EQ(out, devctrl::protocol::to_text(parsed) + "\n") << "compact, members in byte order";

  // A back-end list naming nothing ends the start before any GPU is asked.
  SDL_Init(SDL_INIT_VIDEO);
  SDL_Window* window = SDL_CreateWindow("orvik backend", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  const auto source = surface_source(window);
  ASSERT_TRUE(source) << source.error();
  display::ClientOptions options;
  options.backend = "x";
  EXPECT_EQ(gpu::open_for_window(options, *source).error(), "unknown --backend x");
  options.backend = "gl";
  const auto gl = gpu::open_for_window(options, *source);
  ASSERT_FALSE(gl);
  EXPECT_TRUE(gl.error().starts_with("no suitable GPU adapter")) << gl.error();
  SDL_DestroyWindow(window);
  SDL_Quit();
  ::unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace app
