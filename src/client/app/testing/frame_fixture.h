// A running application on fakes, ready for `app::frame`: a 1280 × 720 window with a Bgra8Unorm fifo surface,
// a renderer and a shell, the manual clock at a day up (so that float times since the start are coarse),
// and one call list shared by every fake.
#pragma once

#include <memory>

#include "client/app/testing/fakes.h"

namespace app::testing {

struct FrameFixture {
  FrameFixture() {
    clock.set(std::chrono::hours(24));
    steps.clock = &clock;
    app.clock = &clock;
    app.steps = &steps;
    app.start_steps = &start_steps;
    app.recovery = &recovery;
    app.video = &video;
    Running run;
    run.window = window;
    run.gpu = gpu;
    auto owned = std::make_unique<FakeSurface>();
    surface = owned.get();
    surface->clock = &clock;
    run.window_surface = std::move(owned);
    run.surface.configuration = {.usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc,
                                 .format = gpuapi::TextureFormat::Bgra8Unorm,
                                 .width = 1280,
                                 .height = 720,
                                 .present_mode = gpuapi::PresentMode::Fifo,
                                 .desired_maximum_frame_latency = 2,
                                 .alpha_mode = gpuapi::CompositeAlphaMode::Opaque};
    run.renderer = std::make_unique<FakePart>("renderer", calls);
    run.shell = std::make_unique<FakePart>("shell", calls);
    app.running = std::move(run);
    start_clock(app);
  }

  void set_present_mode(gpuapi::PresentMode mode) { app.running->surface.configuration.present_mode = mode; }
  std::expected<void, std::string> frame() { return app::frame(app, loop); }
  // Runs a frame after `gap` on the clock.
  std::expected<void, std::string> frame_after(std::chrono::nanoseconds gap) {
    clock.advance(gap);
    return frame();
  }

  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  platform::ManualClock clock;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>(calls);
  FakeSurface* surface = nullptr;
  FakeFrameSteps steps{calls};
  FakeStartSteps start_steps{calls};
  FakeRecoverySteps recovery{calls};
  FakeVideoSteps video{calls};
  FakeLoop loop;
  App app;
};

}  // namespace app::testing
