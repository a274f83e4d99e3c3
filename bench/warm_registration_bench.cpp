// A map's worth of models (each naming a few of a shared set of materials, many of them repeated) registered
// for warm-up into a fresh renderer: ours builds one hash set of the warmed materials per call; beside it the
// loop a first version would write, which searches the warmed list for every material and so grows with the
// square of the map's materials. Both queue the same jobs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "assets/zone/material.h"
#include "client/render/warm.h"

namespace {

using renderer::MaterialHandle;
using renderer::ModelMaterials;
using renderer::WarmRegistry;

std::vector<ModelMaterials> map_models(std::size_t material_count) {
  std::vector<MaterialHandle> materials;
  for (std::size_t i = 0; i < material_count; ++i) {
    auto record = std::make_shared<assets::zone::Material>();
    record->name = std::make_shared<const std::string>("mat_" + std::to_string(i));
    materials.push_back(std::move(record));
  }
  // Each model names four materials; together they name each material about three times.
  std::vector<ModelMaterials> models(material_count * 3 / 4);
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (std::size_t k = 0; k < 4; ++k) models[m].materials.push_back(materials[(m * 7 + k * 131) % material_count]);
  }
  return models;
}

void linear_search_registration(WarmRegistry& renderer, const std::vector<ModelMaterials>& models) {
  for (const ModelMaterials& model : models) {
    for (const MaterialHandle& material : model.materials) {
      if (!material || std::ranges::find(renderer.warmed_materials, material) != renderer.warmed_materials.end()) continue;
      for (const std::uint8_t kind : renderer.pass_kinds) {
        renderer.warm_queue.push_back({material, kind, 0});
        renderer.warm_queue.push_back({material, kind, 1});
      }
      renderer.warmed_materials.push_back(material);
    }
  }
}

template <class Register>
void run(benchmark::State& state, Register&& register_models) {
  const std::vector<ModelMaterials> models = map_models(static_cast<std::size_t>(state.range(0)));
  std::size_t jobs = 0;
  for (auto _ : state) {
    WarmRegistry renderer;
    renderer.pass_kinds = {0, 1, 2};
    register_models(renderer, models);
    jobs = renderer.warm_queue.size();
    benchmark::DoNotOptimize(renderer.warm_queue.back());
  }
  state.counters["jobs"] = static_cast<double>(jobs);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_WarmModelMaterials(benchmark::State& state) {
  run(state, [](WarmRegistry& renderer, const std::vector<ModelMaterials>& models) {
    renderer::warm_model_materials(renderer, models);
  });
}
BENCHMARK(BM_WarmModelMaterials)->Arg(256)->Arg(2048);

void BM_WarmModelMaterialsLinearSearch(benchmark::State& state) {
  run(state, linear_search_registration);
}
BENCHMARK(BM_WarmModelMaterialsLinearSearch)->Arg(256)->Arg(2048);

}  // namespace
