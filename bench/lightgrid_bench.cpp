// lightgrid::sample without a visibility test at 1,024 points spread over mp_tiny's room (its grid is a
// sample every cell, rows along x), alone and with its blend, beside what a renderer with a dense grid of
// colours would pay: eight lookups and a trilinear blend of three floats. Then one frame's worth of
// dynamic entries: the atlas's entries reset and 1,024 taken (sampled, blended, written into their blocks),
// and the same with the rows they fill written to the "model lighting" texture on lavapipe and submitted
// (the GPU's wait is outside the time). Each reports heap allocations per item, which must be 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "render/gpu/context.h"
#include "render/lightgrid/lightgrid.h"
#include "render/world/geometry/geometry.h"
#include "testkit/bench_loop.h"
#include "testkit/gfxworld/light_grid.h"
#include "testkit/gpu/gpu.h"

namespace {

constexpr float kHalfLength = 1024, kHalfWidth = 512, kHeight = 256;
constexpr std::uint32_t kSunLight = 1, kLampLight = 2;

const assets::zone::LightGrid& room_grid() {
  static const assets::zone::LightGrid grid =
      testkit::light_grid_of(testkit::tiny_light_grid(kSunLight, kLampLight, {-kHalfLength, -kHalfWidth, 0}, {kHalfLength, kHalfWidth, kHeight}));
  return grid;
}

// A fixed spread of points inside the room.
const std::vector<lightgrid::Vec3>& points() {
  static const std::vector<lightgrid::Vec3> out = [] {
    std::vector<lightgrid::Vec3> p;
    std::uint32_t state = 12345;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 1024; ++i) {
      p.push_back({(next() * 2 - 1) * (kHalfLength - 1), (next() * 2 - 1) * (kHalfWidth - 1), next() * (kHeight - 1)});
    }
    return p;
  }();
  return out;
}

const std::vector<lightgrid::PrimaryLight>& lights() {
  static const std::vector<lightgrid::PrimaryLight> out{
      {}, {.kind = 1}, {.kind = 2, .origin = {0, 0, kHeight - 32}, .radius = 1200}};
  return out;
}

void BM_LightGridSample(benchmark::State& state) {
  const auto& grid = room_grid();
  const auto& p = points();
  const lightgrid::SampleContext context{.lights = lights()};
  testkit::run_in_turn(state, p.size(), [&](std::size_t i) { return lightgrid::sample(grid, p[i], 0, false, context).count > 1; });
}
BENCHMARK(BM_LightGridSample);

void BM_LightGridSampleAndBlend(benchmark::State& state) {
  const auto& grid = room_grid();
  const auto& p = points();
  const lightgrid::SampleContext context{.lights = lights()};
  testkit::run_in_turn(state, p.size(), [&](std::size_t i) {
    const auto s = lightgrid::sample(grid, p[i], 0, false, context);
    return lightgrid::blend_colors(grid, s)[0] > 100;
  });
}
BENCHMARK(BM_LightGridSampleAndBlend);

// The room as a dense array of colours, one a cell corner, blended trilinearly.
void BM_DenseGridTrilinear(benchmark::State& state) {
  constexpr int nx = 65, ny = 33, nz = 5;
  std::vector<std::array<float, 3>> colours(nx * ny * nz);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {static_cast<float>(i % 7), static_cast<float>(i % 5), 1};
  const auto& p = points();
  testkit::run_in_turn(state, p.size(), [&](std::size_t i) {
    const float fx = (p[i][0] + kHalfLength) / 32, fy = (p[i][1] + kHalfWidth) / 32, fz = p[i][2] / 64;
    const int x = std::min(static_cast<int>(fx), nx - 2), y = std::min(static_cast<int>(fy), ny - 2), z = std::min(static_cast<int>(fz), nz - 2);
    const float ax = fx - x, ay = fy - y, az = fz - z;
    std::array<float, 3> sum{};
    for (int k = 0; k < 8; ++k) {
      const int cx = x + (k >> 2 & 1), cy = y + (k >> 1 & 1), cz = z + (k & 1);
      const float w = ((k & 4) ? ax : 1 - ax) * ((k & 2) ? ay : 1 - ay) * ((k & 1) ? az : 1 - az);
      const auto& c = colours[(cz * ny + cy) * nx + cx];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += w * c[ch];
    }
    return sum[0] > 3;
  });
}
BENCHMARK(BM_DenseGridTrilinear);

// One frame: reset, then 1,024 dynamic entries at the room's points; items are frames.
void BM_DynamicEntriesFrame(benchmark::State& state) {
  assets::zone::GfxWorld world;
  world.light_grid = room_grid();
  world.static_vis.static_model_count = 100;
  auto atlas = lightgrid::build_model_lighting(world, 1024, {});
  if (!atlas) {
    state.SkipWithError(atlas.error().c_str());
    return;
  }
  const auto& p = points();
  const lightgrid::SampleContext context{.lights = lights()};
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    lightgrid::reset_dynamic_entries(*atlas);
    std::uint32_t taken = 0;
    for (const auto& point : p) taken += lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, point, 0, context, false).has_value();
    return taken == p.size();
  });
}
BENCHMARK(BM_DynamicEntriesFrame)->Unit(benchmark::kMicrosecond);

// The frame as the renderer runs it: reset, 1,024 entries, their rows written to the texture, submitted.
void BM_DynamicLightingUploadFrame(benchmark::State& state) {
  if (const auto problem = testkit::gpu::unavailable()) {
    state.SkipWithError(problem->c_str());
    return;
  }
  auto context = render::gpu::new_headless_context();
  if (!context) {
    state.SkipWithError(context.error().text().c_str());
    return;
  }
  auto world = std::make_shared<assets::zone::GfxWorld>();
  world->light_grid = room_grid();
  world->static_vis.static_model_count = 100;
  render::WorldGeometry geometry;
  geometry.gfx_world = world;
  geometry.lights = lights();
  auto atlas = lightgrid::build_model_lighting(*world, 1024, geometry.sample_context());
  auto texture = context->device.create_texture(
      {.label = "model lighting",
       .size = {.width = 256, .height = atlas->rows_per_layer, .depth_or_array_layers = 4},
       .dimension = render::gpuapi::TextureDimension::D3,
       .format = render::gpuapi::TextureFormat::Bgra8Unorm,
       .usage = render::gpuapi::TextureUsage::CopyDst | render::gpuapi::TextureUsage::TextureBinding});
  if (!atlas || !texture) {
    state.SkipWithError("the atlas or its texture cannot be made");
    return;
  }
  geometry.lighting = std::move(*atlas);
  geometry.lighting_texture = std::make_shared<const render::LightingTexture>(render::LightingTexture{std::move(*texture), {}});
  const auto& p = points();
  std::size_t frames = 0, allocations = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t at = testkit::allocation_count();
    render::reset_dynamic_lighting(geometry);
    std::uint32_t taken = 0;
    for (const auto& point : p) taken += render::dynamic_lighting_entry(geometry, point, 0).has_value();
    const std::size_t sampling = testkit::allocation_count() - at;
    render::upload_dynamic_lighting(geometry, context->queue);
    context->queue.submit(context->device.create_command_encoder("lighting").finish());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(taken);
    allocations += sampling;
    ++frames;
    context->device.poll(render::gpuapi::PollType::Wait);
  }
  state.counters["sampling_allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_DynamicLightingUploadFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
