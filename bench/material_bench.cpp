// Materials on lavapipe. `get_pipeline` hits, as every draw makes them (aim: at most 100 ns, no allocation),
// beside the plain mutex-guarded map lookup a renderer would write instead; the constant banks of 1,000
// draws of eight code constants each (aim: at most 0.2 ms); one material's preparation (a fresh cache, so
// both shaders are translated and compiled); and warming 400 pipelines with 1, 2 and 4 workers (aim: at
// least 0.6 times linear scaling).
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "assets/zone/material.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/constants.h"
#include "render/material/material_cache.h"
#include "render/material/pipeline.h"
#include "render/material/testing/material_records.h"
#include "render/texture/texture.h"
#include "testkit/counted_new.h"
#include "testkit/gpu/gpu.h"
#include "testkit/sm3/assembler.h"  // the records' programs

namespace {

namespace material = render::material;
namespace gpuapi = render::gpuapi;
using namespace render::material::testing;

constexpr material::Target kScene{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                  .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};

struct Scene {
  render::gpu::GpuContext context;
  render::texture::TextureCache textures = render::texture::new_cache(nullptr, std::nullopt);
  Scene() {
    if (auto problem = testkit::gpu::unavailable()) throw std::runtime_error(*problem);
    auto made = render::gpu::new_headless_context();
    if (!made) throw std::runtime_error(made.error().text());
    context = std::move(*made);
  }
  // A material whose pixel shader adds a distinct constant, so that no two share a translation.
  std::shared_ptr<const assets::zone::Material> material_for(int i) const {
    const std::string pixel = "ps_3_0\ndcl_texcoord0 v0\ndef c1, " + std::to_string(i) + ".0, 0, 0, 0\nadd oC0, v0, c1\n";
    return material_of("m" + std::to_string(i),
                       set_of("ts", {{0, technique_of({pass_of(shader_of(kVertex), shader_of(pixel))})}}));
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

std::shared_ptr<const material::PreparedMaterial> prepare_in(material::MaterialCache& cache, int i) {
  const std::array<std::size_t, 1> wanted{0};
  return material::prepare(cache, scene().context, scene().textures, scene().material_for(i), wanted,
                           material::VertexKind::World, false, false);
}

void BM_PipelineHit(benchmark::State& state) {
  auto cache = material::new_cache(scene().context);
  const auto prepared = prepare_in(*cache, 0);
  if (!prepared || !material::get_pipeline(*cache, scene().context, prepared, kScene)) {
    state.SkipWithError("no pipeline");
    return;
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(material::get_pipeline(*cache, scene().context, prepared, kScene));
  state.counters["allocations"] = static_cast<double>(testkit::allocation_count() - before);
}
BENCHMARK(BM_PipelineHit);

void BM_PipelineHitPlainMap(benchmark::State& state) {
  std::mutex lock;
  std::map<material::Target, gpuapi::RenderPipeline> pipelines{{kScene, gpuapi::RenderPipeline{}}};
  for (auto _ : state) {
    const std::scoped_lock guard(lock);
    benchmark::DoNotOptimize(pipelines.find(kScene)->second);
  }
}
BENCHMARK(BM_PipelineHitPlainMap);

void BM_Banks1000Draws(benchmark::State& state) {
  material::FrameConstants frame;
  frame.eye = {1, 2, 3};
  std::vector<material::ObjectConstants> objects(1000);
  for (std::size_t i = 0; i < objects.size(); ++i) objects[i].world[12] = static_cast<float>(i);
  // A world-view-projection matrix, its inverse's rows, and two frame constants.
  std::vector<material::CodeConstantRef> refs;
  for (std::uint32_t row = 0; row < 4; ++row) refs.push_back({row, 78, row});
  refs.push_back({4, 79, 0});
  refs.push_back({5, 79, 1});
  refs.push_back({6, 3, 0});
  refs.push_back({7, 17, 0});
  std::vector<material::Vec4> bank(256 * objects.size());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t d = 0; d < objects.size(); ++d) {
      for (const auto& ref : refs) bank[d * 256 + ref.reg] = material::code_constant(frame, ref.index, ref.row, objects[d]);
    }
    benchmark::DoNotOptimize(bank.data());
  }
  state.counters["allocations"] = static_cast<double>(testkit::allocation_count() - before);
}
BENCHMARK(BM_Banks1000Draws)->Unit(benchmark::kMillisecond);

void BM_PrepareOne(benchmark::State& state) {
  const auto record = scene().material_for(0);
  const std::array<std::size_t, 1> wanted{0};
  for (auto _ : state) {
    auto cache = material::new_cache(scene().context);
    benchmark::DoNotOptimize(material::prepare(*cache, scene().context, scene().textures, record, wanted,
                                               material::VertexKind::World, false, false));
  }
}
BENCHMARK(BM_PrepareOne)->Unit(benchmark::kMillisecond);

void BM_Warm400(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = material::new_cache(scene().context);
    std::vector<render::WarmJob> jobs;
    for (int i = 0; i < 400; ++i) jobs.emplace_back(prepare_in(*cache, i), kScene);
    state.ResumeTiming();
    render::run_warm_workers(jobs, static_cast<std::size_t>(state.range(0)), *cache, scene().context,
                             [](std::size_t, std::size_t) {});
  }
}
BENCHMARK(BM_Warm400)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
