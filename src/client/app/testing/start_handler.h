// The window start's neighbours for tests: a window, GPUs whose lost reasons come from a queue, and Apps
// wired to the recording frame and video steps; every made window, GPU and App is noted on one call list.
// HandlerFixture holds a handler over them, an event loop and a manual clock.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/app/testing/fakes.h"
#include "client/app/window_start.h"

namespace app::testing {


// The start's neighbours: each made window, GPU and App is noted; the GPUs' lost reasons come in turn.
class FakeHandlerSteps final : public StartHandlerSteps {
 public:
  std::expected<std::pair<std::shared_ptr<FrameWindow>, std::optional<std::string>>, std::string> create_window(
      const display::ClientOptions&) override {
    calls->push_back("create_window");
    if (window_error) return std::unexpected(*window_error);
    return std::pair<std::shared_ptr<FrameWindow>, std::optional<std::string>>{window, std::nullopt};
  }
  std::expected<GraphicsStart, std::string> open_gpu(const display::ClientOptions&, const FrameWindow&) override {
    calls->push_back("open_gpu");
    if (gpu_error) return std::unexpected(*gpu_error);
    GraphicsStart start;
    auto gpu = std::make_shared<FakeGpu>(calls);
    if (!losses.empty()) {
      gpu->lost = losses.front();
      losses.pop_front();
    }
    start.gpu = gpu;
    start.surface = std::make_unique<FakeSurface>();
    return start;
  }
  std::expected<App, std::string> configure(const display::ClientOptions& options, GraphicsStart& start) override {
    calls->push_back("configure");
    if (configure_error) return std::unexpected(*configure_error);
    App app;
    app.clock = clock;
    app.options = options;
    app.steps = &frame_steps;
    app.video = &video;
    Running run;
    run.window = start.window;
    run.gpu = start.gpu;
    run.window_surface = std::move(start.surface);
    run.surface.configuration = {.width = 1280, .height = 720};
    run.losses = std::exchange(start.losses, {});
    app.running = std::move(run);
    start_clock(app);
    return app;
  }

  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::deque<std::optional<std::string>> losses;
  std::optional<std::string> window_error, gpu_error, configure_error;
  platform::ManualClock* clock = nullptr;
  FakeFrameSteps frame_steps{calls};
  FakeVideoSteps video{calls};
};

struct HandlerFixture {
  HandlerFixture() {
    steps.clock = &clock;
    handler.steps = &steps;
    handler.clock = &clock;
  }
  void start() {
    resumed(handler, loop);
    ASSERT_TRUE(handler.app) << handler.start_error.value_or("");
    steps.calls->clear();
  }
  void send(WindowEvent event) { window_event(handler, loop, std::move(event)); }
  static WindowEvent input(input::InputEvent event) { return {.kind = WindowEvent::Kind::Input, .input = {std::move(event)}}; }

  platform::ManualClock clock;
  FakeHandlerSteps steps;
  StartHandler handler;
  FakeLoop loop;
};

}  // namespace app::testing
