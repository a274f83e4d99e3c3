// The per-frame CPU work of the post chain and the lights at 640 × 360. post::make_plan with depth of field,
// film, glow, a screen blur and the glare tint on (about 20 passes) is set beside the plan of a frame with
// every effect off, which is what a player without post effects gets; dlight::select and scissor_rect over
// 32 lights, and cookie::select over 2,000 models, beside sorting every model by distance. Each reports its
// heap allocations per iteration, which must be 0 once the kept lists have grown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/lights/cookie.h"
#include "render/lights/dlight.h"
#include "render/post/plan.h"
#include "testkit/bench_loop.h"

namespace {

class EveryMaterial final : public render::post::MaterialLookup {
 public:
  std::shared_ptr<const assets::zone::Material> find(std::string_view) const override { return material_; }

 private:
  std::shared_ptr<const assets::zone::Material> material_ = std::make_shared<assets::zone::Material>();
};

void plan(benchmark::State& state, bool effects_on) {
  render::renderer::RenderSettings settings;
  render::post::FrameEffects effects;
  if (effects_on) {
    settings.look_dof = {.enabled = 1, .near_start = 0, .near_end = 60, .far_start = 1000, .far_end = 7000,
                         .near_blur = 6, .far_blur = 1.8f};
    effects.glow = {.radius = 300, .bloom_cutoff = 0.6f, .bloom_intensity = 1, .enabled = true};
    effects.film = {.contrast = 1.2f, .brightness = 0.05f, .enabled = true};
    settings.blur = 6;
  }
  render::post::PlanInputs in{.width = 640, .height = 360, .znear = 4, .settings = &settings, .effects = &effects};
  if (effects_on) in.tint = {.present = 1, .color = {255, 240, 200, 40}};
  const EveryMaterial materials;
  render::post::Plan kept;
  render::post::make_plan(in, materials, kept);  // grows the kept lists
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    render::post::make_plan(in, materials, kept);
    benchmark::DoNotOptimize(kept.second.data());
  }
  testkit::count_allocations(state, before);
  state.counters["passes"] = static_cast<double>(kept.first.size() + kept.second.size());
}
void BM_PostPlanAllEffects(benchmark::State& state) { plan(state, true); }
void BM_PostPlanNoEffects(benchmark::State& state) { plan(state, false); }
BENCHMARK(BM_PostPlanAllEffects);
BENCHMARK(BM_PostPlanNoEffects);

// Clip = (x, y, z, z): a 90-degree square view along +z, camera-relative.
constexpr render::Mat4 kView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};

void BM_DynamicLightChoiceAndRects(benchmark::State& state) {
  std::vector<render::dlight::DynamicLight> lights;
  for (int i = 0; i < 40; ++i) {
    const float a = 0.3f * static_cast<float>(i);
    lights.push_back({.kind = i % 3 == 0 ? render::dlight::LightKind::Spot : render::dlight::LightKind::Omni,
                      .origin = {200 * std::sin(a), 50 * std::cos(a), 300.0f + 10.0f * static_cast<float>(i)},
                      .radius = 80});
  }
  const std::vector<cull::Plane> planes{{0, 0, 1, -4}, {1, 0, 1, 0}, {-1, 0, 1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}};
  std::vector<std::size_t> picked;
  render::dlight::select(lights, {0, 0, 0}, planes, 4, picked);
  const std::size_t before = testkit::allocation_count();
  std::uint64_t area = 0;
  for (auto _ : state) {
    render::dlight::select(lights, {0, 0, 0}, planes, 4, picked);
    for (const auto i : picked)
      if (const auto rect = render::dlight::scissor_rect(kView, lights[i].origin, lights[i].radius, 640, 360))
        area += std::uint64_t{rect->width} * rect->height;
    benchmark::DoNotOptimize(area);
  }
  testkit::count_allocations(state, before);
  state.counters["picked"] = static_cast<double>(picked.size());
}
BENCHMARK(BM_DynamicLightChoiceAndRects);

std::vector<render::cookie::Volume> many_models() {
  std::vector<render::cookie::Volume> volumes;
  for (int i = 0; i < 2000; ++i)
    volumes.push_back({{static_cast<float>((i * 37) % 1000), static_cast<float>((i * 91) % 1000), 0}, 16});
  return volumes;
}

void BM_CookieChoice(benchmark::State& state) {
  const auto volumes = many_models();
  std::vector<render::cookie::ShadowCookie> cookies;
  render::cookie::select(volumes, {500, 500, 64}, {0.3f, 0.2f, -1}, 24, cookies);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    render::cookie::select(volumes, {500, 500, 64}, {0.3f, 0.2f, -1}, 24, cookies);
    benchmark::DoNotOptimize(cookies.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_CookieChoice);

// What one would write instead: every model's distance key, sorted, the first eight taken.
void BM_CookieChoiceBySortingAll(benchmark::State& state) {
  const auto volumes = many_models();
  std::vector<std::pair<float, std::size_t>> keys;
  keys.reserve(volumes.size());
  for (auto _ : state) {
    keys.clear();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      const auto& v = volumes[i];
      const float dx = v.centre[0] - 500, dy = v.centre[1] - 500, dz = v.centre[2] - 64;
      keys.push_back({std::sqrt(dx * dx + dy * dy + dz * dz) - v.radius, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(BM_CookieChoiceBySortingAll);

}  // namespace
