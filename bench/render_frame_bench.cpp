// render::renderer::render_frame of mp_tiny at 640 × 360 from its west half: with shadow maps (two sun
// cascades and the lamp's spot shadow), two dynamic lights, glow, film and blur, beside the bare frame with
// every option off; and the same full frame in a grid of rooms whose row of doors shows about 1,000 surfaces.
// On lavapipe; an item is one frame. Reported: the frame's own `cpu_ms`, its draws, the heap allocations per
// frame, and the GPU milliseconds of each timed pass as the timestamps give them (averaged over the frames
// whose timings came back). And 1,000 steady frames of the full frame with the sun in view, counting their
// heap allocations after warm-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "render/frame/render_frame.h"
#include "render/gpu/context.h"
#include "render/world/geometry/geometry.h"
#include "render/world/index_checks.h"
#include "render/world/world.h"
#include "testkit/bench_loop.h"
#include "testkit/gfxworld/corner_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"
#include "util/bytes.h"

namespace {

namespace gpuapi = render::gpuapi;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;

[[noreturn]] void fail(std::string_view why) {
  std::cerr << "render_frame: " << why << "\n";
  std::exit(1);
}

// Rooms in rows of 64: looking along a row through its doors shows 64 rooms of 16 surfaces.
constexpr std::size_t kGridRooms = 2048;
constexpr float kGridSide = 256;

// The grid's floors drawn: each surface a square over its quarter of a room, the four of a quarter stacked
// 8 units apart, facing up. The 44-byte world vertex: position, 1, colour, texture coordinates, normal and
// tangent packed.
void floor_vertices(testkit::GfxWorldZone& w) {
  util::ByteWriter out;
  for (std::size_t s = 0; s < w.vis.surfaces.size(); ++s) {
    const auto& surface = w.vis.surfaces[s];
    const float z = 8.0f * static_cast<float>(s % 4);
    const float x0 = surface.mins[0], y0 = surface.mins[1], x1 = surface.maxs[0], y1 = surface.maxs[1];
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
      out.f32(x).f32(y).f32(z).f32(1).u8(255).u8(255).u8(255).u8(255);
      out.f32(x / 64).f32(y / 64).f32(0).f32(0);
      out.u8(128).u8(128).u8(255).u8(255).u8(255).u8(128).u8(128).u8(255);
    }
  }
  w.vertices = std::move(out.data());
}

// The grid with mp_tiny's first material on every surface, its sun and its lights. The cascades are drawn
// but hold only the frame's models.
render::LoadedWorld grid_world(const render::LoadedWorld& tiny) {
  auto zone = testkit::cell_grid_world(kGridRooms);
  floor_vertices(zone);
  auto gfx = std::make_shared<assets::zone::GfxWorld>(*testkit::read_gfx_world(zone));
  const auto& material = tiny.gfx_world->static_vis.draw_surfaces.front().material;
  for (auto& surface : gfx->static_vis.draw_surfaces) {
    // None casts the sun's shadow: the cascades over the long row would draw most of the grid.
    surface.material = material;
    surface.flags = 0;
    surface.primary_light_index = static_cast<std::uint8_t>(tiny.gfx_world->sun_light_index);
  }
  gfx->sun = tiny.gfx_world->sun;
  gfx->sun_light_def = tiny.gfx_world->sun_light_def;
  gfx->sun_vector = tiny.gfx_world->sun_vector;
  gfx->sun_light_index = tiny.gfx_world->sun_light_index;
  gfx->light_index_lists.resize(tiny.gfx_world->light_index_lists.size());
  gfx->primary_light_count = tiny.gfx_world->primary_light_count;
  render::LoadedWorld grid = tiny;
  grid.clip_map = nullptr;
  grid.gfx_world = gfx;
  grid.index_checks = render::check_world_indices(*gfx, grid.primary_lights->size());
  return grid;
}

struct Frame {
  std::shared_ptr<const render::gpu::GpuContext> context;
  render::LoadedWorld world;
  render::LoadedWorld grid;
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
    grid = grid_world(world);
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

  render::renderer::Renderer renderer(const render::LoadedWorld& of) {
    auto geometry = render::upload_world_geometry(*context, of);
    if (!geometry) fail(geometry.error());
    return render::renderer::create(context, std::move(*geometry), of, render::texture::new_cache(nullptr, std::nullopt));
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

void run(benchmark::State& state, bool everything, bool in_the_grid = false) {
  auto& f = frame();
  auto renderer = f.renderer(in_the_grid ? f.grid : f.world);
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
  } else {
    settings.shadow_mode = 0;
    settings.glow_allowed = 0;
    settings.dynamic_light_limit = 0;
    settings.shadow_cookies = 0;
    settings.sun = 0;
  }
  render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  if (in_the_grid) {
    scene.origin = {kGridSide / 2, kGridSide / 2, 64};
    for (auto& light : renderer.dynamic_lights) light.origin = {light.origin[0] + 1000, kGridSide / 2, 20};
  }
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

// Steady frames: the full frame looking at the sun (its sprite drawn), with two omni lights and a spot casting
// its shadow before the camera beside the lamp's. After warm-up frames (until the background pipeline builds
// have stopped putting draws off), 1,000 frames of the same view; "frame_allocs" counts the heap allocations
// the frames' thread made in them, which must be 0: every list the frame fills keeps its storage from frame
// to frame. "allocs" counts those of every thread, the GPU driver's own among them (lavapipe compiles on its
// threads with LLVM, which allocates through the same operator new).
void BM_RenderFrameSteady(benchmark::State& state) {
  auto& f = frame();
  auto renderer = f.renderer(f.world);
  auto frame_state = render::renderer::new_frame_state(renderer, f.world.code_materials);
  auto& settings = renderer.settings;
  settings.shadow_mode = 1;
  settings.blur = 2;
  frame_state.post.effects.glow = {.radius = 4, .bloom_cutoff = 0.5f, .bloom_intensity = 1, .enabled = true};
  frame_state.post.effects.film = {.contrast = 1.2f, .brightness = 0.05f, .enabled = true};
  const auto& sun = renderer.sun_flare.sun_direction;
  render::renderer::FrameScene scene{.origin = {-500, 0, 100},
                                     .yaw = std::atan2(sun[1], sun[0]),
                                     .pitch = std::asin(std::clamp(sun[2], -1.0f, 1.0f)),
                                     .fov_x = 1.6f,
                                     .time = 1};
  const auto at = [&](float ahead, float aside, float up) {
    const float cy = std::cos(scene.yaw), sy = std::sin(scene.yaw);
    return render::dlight::Vec3{scene.origin[0] + ahead * cy - aside * sy, scene.origin[1] + ahead * sy + aside * cy,
                                scene.origin[2] + up};
  };
  renderer.dynamic_lights = {
      {.origin = at(120, 40, -20), .color = {1, 0.5f, 0.25f}, .radius = 150},
      {.origin = at(160, -40, -30), .color = {0.25f, 0.5f, 1}, .radius = 120},
  };
  const float cy = std::cos(scene.yaw), sy = std::sin(scene.yaw);
  const auto spot = render::dlight::make_spot(at(40, 0, 40), {cy, sy, -0.5f}, 300, {1, 1, 0.8f}, {});
  if (!spot) fail("the spot light did not open");
  renderer.dynamic_lights.push_back(*spot);
  // Each frame waits for the one before to finish on the GPU, as a client's swapchain makes it: run ahead,
  // every frame would find its command buffers and staging still in flight and make new ones.
  const auto render_one = [&] {
    f.context->device.poll(gpuapi::PollType::Wait);
    scene.time += 1.0f / 85;
    return render::renderer::render_frame(renderer, frame_state, scene, f.view, gpuapi::TextureFormat::Rgba8Unorm,
                                          kWidth, kHeight);
  };
  constexpr int kMostWarmFrames = 600;
  int warm = 0;
  for (int quiet = 0; warm < kMostWarmFrames && quiet < 30; ++warm) {
    const auto stats = render_one();
    quiet = stats.skipped_draws == 0 && stats.late_pipeline_builds == 0 ? quiet + 1 : 0;
  }
  render::renderer::FrameStats stats;
  const std::size_t before = testkit::allocation_count();
  const std::size_t before_here = testkit::thread_allocation_count();
  for (auto _ : state) stats = render_one();
  const std::size_t here = testkit::thread_allocation_count() - before_here;
  const std::size_t allocations = testkit::allocation_count() - before;
  f.context->device.poll(gpuapi::PollType::Wait);
  state.counters["frame_allocs"] = static_cast<double>(here);
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["warm_frames"] = warm;
  state.counters["lights"] = static_cast<double>(stats.scissored_lights);
  state.counters["shadow_draws"] = static_cast<double>(stats.shadow_draws);
  state.counters["skipped_draws"] = static_cast<double>(stats.skipped_draws);
  state.counters["sun_dot"] = renderer.sun_probe.sun_dot;
}
BENCHMARK(BM_RenderFrameSteady)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_RenderFrame(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFrameBare(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_RenderFrameBare)->Unit(benchmark::kMillisecond);

void BM_RenderFrameCellGrid(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_RenderFrameCellGrid)->Unit(benchmark::kMillisecond);

}  // namespace
