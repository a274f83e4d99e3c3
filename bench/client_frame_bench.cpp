// app::frame on do-nothing steps, a fake surface that always gives an image and a clock moved 16 ms a frame:
// what the driver itself costs (clock, slow-gap check, phase times, acquire bookkeeping, view angles, gamma
// and blur reads, overlay choice, pacing). Beside it, the same steps called in the same order without the
// driver, so the ratio is the driver's share. Neither may allocate in steady state: the late-build list of
// the render output stays empty and the statistics rows are the steps' own.
#include <benchmark/benchmark.h>

#include "client/app/testing/frame_fixture.h"
#include "testkit/bench_loop.h"

namespace {

using namespace std::chrono_literals;

void quiet(app::testing::FrameFixture& f) {
  f.steps.record = false;
  f.set_present_mode(app::gpuapi::PresentMode::Immediate);
  f.steps.dvar_table.values["com_maxfps"] = "0";
  f.steps.dvar_table.values["cg_fov"] = "65";
}

void BM_Frame(benchmark::State& state) {
  app::testing::FrameFixture f;
  quiet(f);
  for (int i = 0; i < 8; ++i) (void)f.frame_after(16ms);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    f.clock.advance(16ms);
    auto done = app::frame(f.app, f.loop);
    benchmark::DoNotOptimize(done);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_Frame);

void BM_StepsAlone(benchmark::State& state) {
  app::testing::FrameFixture f;
  quiet(f);
  app::FrameTimes times;
  const app::SceneRequest request;
  const app::Overlay overlay;
  app::App& a = f.app;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    f.clock.advance(16ms);
    f.steps.poll_control(a);
    benchmark::DoNotOptimize(f.steps.route_input(a));
    benchmark::DoNotOptimize(f.steps.follow_loads(a, times));
    benchmark::DoNotOptimize(f.steps.step_game(a, times, f.loop));
    benchmark::DoNotOptimize(f.steps.after_step(a));
    benchmark::DoNotOptimize(f.surface->acquire());
    auto output = f.steps.render_scene(a, request);
    benchmark::DoNotOptimize(output);
    f.steps.draw_overlay(a, overlay);
    f.steps.record_and_capture(a, f.loop);
    f.surface->present();
    f.steps.update_app_sounds(a, 0.016);
    benchmark::DoNotOptimize(f.steps.finish_commands(a, f.loop));
    f.steps.record_statistics(a, times);
    f.loop.poll();
    f.window->request_redraw();
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_StepsAlone);

}  // namespace
