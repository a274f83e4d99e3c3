// One frame of the model showcase (showcase::frame): nine player models, each in its own animation state,
// stepped, posed and cut into parts with the held weapon composed onto its tag, then the view model in its
// weapon cycle, all into the one list of draw records the stage keeps from frame to frame. Beside it the same
// work with the library's value forms (a fresh record list per model and frame), what a caller without the
// stage would write. The content is the test kit's showcase content in memory, on flat open ground. Quote
// frames per second as ratios; allocations per frame of the stage must be 0. Then the frame's parts as the
// renderer's model list, kept from frame to frame (what the client does, 0 allocations) beside a fresh list
// of converted records per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/app/live_showcase.h"
#include "client/loader/gpu_steps.h"
#include "client/models/player_model.h"
#include "client/showcase/stage.h"
#include "content/registry.h"
#include "testkit/bench_loop.h"
#include "testkit/install/showcase_content.h"

namespace {

constexpr std::size_t kModels = 9;
constexpr float kFrameSeconds = 1.0f / 60.0f;

struct Stage {
  models::ModelLibrary library;
  showcase::ShowcaseStage stage;
};

Stage& prepared() {
  static Stage s = [] {
    Stage out;
    out.library.registry = content::new_registry();
    testkit::fill_showcase_content(out.library.registry);
    const flythrough::FlyPath path = flythrough::build_path(
        std::vector<flythrough::Vec3>{{0, 0, 0}, {500, 0, 0}, {1'000, 0, 0}}, {-100, -100, 0, 1'100, 100, 100});
    auto stage = showcase::place_models(
        out.library, [](const showcase::Vec3& a, const showcase::Vec3& b) { return std::min(a[2], b[2]) <= 0; },
        path, showcase::kWeaponName, kModels, [](const showcase::Vec3&) { return true; });
    if (!stage) std::abort();
    out.stage = *std::move(stage);
    return out;
  }();
  return s;
}

void BM_ShowcaseFrame(benchmark::State& state) {
  Stage& s = prepared();
  std::vector<models::ModelPart> parts;
  // A few seconds first, so that every clip, the weapon's phases and the record list's room have been seen.
  for (int i = 0; i < 300; ++i) showcase::frame(s.stage, kFrameSeconds, parts);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    showcase::frame(s.stage, kFrameSeconds, parts);
    benchmark::DoNotOptimize(parts.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ShowcaseFrame);

void BM_ShowcaseFrameFreshLists(benchmark::State& state) {
  Stage& s = prepared();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::vector<models::ModelPart> all;
    for (showcase::ShowcaseModel& model : s.stage.models) {
      models::animate_player(model.player, kFrameSeconds, model.state.input);
      for (models::ModelPart& part : models::place_held_models(model.player, model.position, model.yaw_degrees,
                                                               sim::skel::rig::pose_slice(model.player.pose))) {
        all.push_back(std::move(part));
      }
    }
    benchmark::DoNotOptimize(all.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ShowcaseFrameFreshLists);

void BM_ShowcaseSceneModels(benchmark::State& state) {
  Stage& s = prepared();
  std::vector<models::ModelPart> parts;
  for (int i = 0; i < 300; ++i) showcase::frame(s.stage, kFrameSeconds, parts);
  std::vector<render::renderer::ModelDraw> models;
  app::put_model_draws(parts, models);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    app::put_model_draws(parts, models);
    benchmark::DoNotOptimize(models.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ShowcaseSceneModels);

void BM_ShowcaseSceneModelsFreshList(benchmark::State& state) {
  Stage& s = prepared();
  std::vector<models::ModelPart> parts;
  for (int i = 0; i < 300; ++i) showcase::frame(s.stage, kFrameSeconds, parts);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::vector<render::renderer::ModelDraw> models;
    for (const models::ModelPart& part : parts) models.push_back(loader::model_draw(part));
    benchmark::DoNotOptimize(models.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ShowcaseSceneModelsFreshList);

}  // namespace
