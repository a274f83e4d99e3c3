// render::renderer::render_frame of mp_tiny at 640 × 360 from its west half: with shadow maps (two sun
// cascades and the lamp's spot shadow), two dynamic lights, glow, film and blur, beside the bare frame with
// every option off. On lavapipe; an item is one frame. Reported: the frame's own `cpu_ms`, its draws, the
// heap allocations per frame, and the GPU milliseconds of each timed pass as the timestamps give them
// (averaged over the frames whose timings came back).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "render/frame/render_frame.h"
#include "render/gpu/context.h"
#include "render/world/geometry/geometry.h"
#include "render/world/world.h"
#include "testkit/bench_loop.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;

[[noreturn]] void fail(std::string_view why) {
  std::cerr << "render_frame: " << why << "\n";
  std::exit(1);
}

struct Frame {
  std::shared_ptr<const render::gpu::GpuContext> context;
  render::LoadedWorld world;
  gpuapi::Texture texture;
  gpuapi::TextureView view;

  Frame() {
    if (testkit::gpu::unavailable()) fail("no lavapipe");
    auto made = render::gpu::new_headless_context();
    if (!made) fail(made.error().text());
    context = std::make_shared<const render::gpu::GpuContext>(std::move(*made));
    testkit::TempDir dir;
    testkit::synthetic_install(dir.path());
    auto loaded = render::load_world(dir.path(), "", testkit::kTinyMap);
    if (!loaded) fail(loaded.error().text());
    world = std::move(*loaded);
    auto made_texture = context->device.create_texture(
        {.label = "bench frame",
         .size = {kWidth, kHeight, 1},
         .format = gpuapi::TextureFormat::Rgba8Unorm,
         .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::TextureBinding});
    if (!made_texture) fail(made_texture.error().message);
    texture = std::move(*made_texture);
    auto made_view = texture.create_view();
    if (!made_view) fail(made_view.error().message);
    view = std::move(*made_view);
  }

  render::renderer::Renderer renderer() {
    auto geometry = render::upload_world_geometry(*context, world);
    if (!geometry) fail(geometry.error());
    return render::renderer::create(context, std::move(*geometry), world, render::texture::new_cache(nullptr, std::nullopt));
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

void run(benchmark::State& state, bool everything) {
  auto& f = frame();
  auto renderer = f.renderer();
  auto frame_state = render::renderer::new_frame_state(renderer, f.world.code_materials);
  auto& settings = renderer.settings;
  if (everything) {
    settings.shadow_mode = 1;
    settings.blur = 2;
    renderer.dynamic_lights = {
        {.origin = {-450, 40, 80}, .color = {1, 0.5f, 0.25f}, .radius = 150},
        {.origin = {-350, -40, 60}, .color = {0.25f, 0.5f, 1}, .radius = 120},
    };
    frame_state.post.effects.glow = {.radius = 4, .bloom_cutoff = 0.5f, .bloom_intensity = 1, .enabled = true};
    frame_state.post.effects.film = {.contrast = 1.2f, .brightness = 0.05f, .enabled = true};
    frame_state.post.effects.blur = 2;
  } else {
    settings.shadow_mode = 0;
    settings.glow_allowed = 0;
    settings.dynamic_light_limit = 0;
    settings.shadow_cookies = 0;
    settings.sun = 0;
  }
  render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  // The first frame makes the targets and pipelines; it is not measured.
  auto stats = render::renderer::render_frame(renderer, frame_state, scene, f.view, gpuapi::TextureFormat::Rgba8Unorm,
                                              kWidth, kHeight);
  double cpu_ms = 0;
  std::map<std::string, std::pair<double, std::size_t>> gpu_ms;
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    scene.time += 1.0f / 85;
    stats = render::renderer::render_frame(renderer, frame_state, scene, f.view, gpuapi::TextureFormat::Rgba8Unorm,
                                           kWidth, kHeight);
    cpu_ms += stats.cpu_ms;
    if (renderer.timing) {
      for (const auto& [label, ms] : renderer.timing->last_passes) {
        gpu_ms[label].first += ms;
        ++gpu_ms[label].second;
      }
    }
    return stats.world_drawn != 0;
  });
  f.context->device.poll(gpuapi::PollType::Wait);
  state.counters["cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
  state.counters["draws"] = static_cast<double>(stats.scene_draws + stats.shadow_draws + stats.light_draws);
  for (const auto& [label, sum] : gpu_ms) state.counters["gpu_ms " + label] = sum.first / static_cast<double>(sum.second);
}

void BM_RenderFrame(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFrameBare(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_RenderFrameBare)->Unit(benchmark::kMillisecond);

}  // namespace
