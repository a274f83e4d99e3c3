// The view-model tour (vmtour) on the synthetic install, on lavapipe. BM_TourView: one view of mp_ruins
// from its first spawn, its two 1280 × 720 pictures (with and without the weapon) drawn and read back; an
// item is one view, the aim 300 ms. BM_MapTour: the whole tour of one map as the client-viewmodel stage runs
// it (20 spawns, pictures written), one iteration in seconds with the views it drew and the time per view;
// the aim 60 s a map, so that the stage's three maps fit its 480 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "client/models/library.h"
#include "client/viewmodel/view_model.h"
#include "client/vmtour/tour.h"
#include "content/registry.h"
#include "render/gpu/context.h"
#include "render/world/spawn_points.h"
#include "render/world/world.h"
#include "sim/state/player_state.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace {

constexpr std::string_view kMap = "mp_ruins";
constexpr std::size_t kStageSpawns = 20;

// The install, written once for every benchmark of the program.
const testkit::TempDir& install() {
  static const auto dir = [] {
    auto made = std::make_unique<testkit::TempDir>();
    testkit::synthetic_install(made->path());
    return made;
  }();
  return *dir;
}

void BM_TourView(benchmark::State& state) {
  const std::filesystem::path& dir = install().path();
  auto library = models::library_load(dir, "", kMap);
  if (!library) return state.SkipWithError(library.error().c_str());
  auto world = render::load_world(dir, "", kMap);
  if (!world) return state.SkipWithError("the map does not load");
  auto view_model = viewmodel::load_weapon(*library, content::find_weapon(library->registry, vmtour::kWeapon), std::nullopt);
  if (!view_model) return state.SkipWithError(view_model.error().c_str());
  auto context = render::gpu::new_headless_context();
  if (!context) return state.SkipWithError(render::gpu::format_init_error(context.error()).c_str());
  auto scene = vmtour::open_scene(std::make_shared<const render::gpu::GpuContext>(std::move(*context)), *world, dir);
  if (!scene) return state.SkipWithError(scene.error().c_str());
  const vmtour::Vec3 spawn = render::map_spawn_points(*world).at(0);
  std::array<models::ModelPart, 2> parts;
  const sim::state::PlayerState ps{};
  const viewmodel::ViewInput input{.ps = ps, .origin = spawn};
  viewmodel::update(*view_model, input, vmtour::kViewAdvanceSeconds, parts);
  viewmodel::update(*view_model, input, vmtour::kViewAdvanceSeconds, parts);
  int view = 0;
  for (auto _ : state) {
    auto pictures = vmtour::draw_view(*scene, parts, spawn, vmtour::view_yaw(0, view));
    if (!pictures) return state.SkipWithError(pictures.error().c_str());
    benchmark::DoNotOptimize(pictures->with.data());
    view = 1 - view;
  }
}
BENCHMARK(BM_TourView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapTour(benchmark::State& state, std::string_view map) {
  const testkit::TempDir out;
  std::size_t views = 0;
  for (auto _ : state) {
    const auto tour = vmtour::run(install().path(), map, kStageSpawns, out / map);
    if (!tour) return state.SkipWithError(tour.error().c_str());
    if (!tour->problems.empty()) return state.SkipWithError(fmt::format("problems: {}", tour->problems.front()).c_str());
    views = tour->report["samples"].size();
  }
  state.counters["views"] = static_cast<double>(views);
  state.counters["per view"] = benchmark::Counter(static_cast<double>(views), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_MapTour, mp_yard, "mp_yard")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MapTour, mp_ruins, "mp_ruins")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MapTour, mp_plaza, "mp_plaza")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
