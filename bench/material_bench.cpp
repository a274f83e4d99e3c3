// Materials on lavapipe. `get_pipeline` hits, as every draw makes them (aim: at most 100 ns, no allocation),
// beside the plain mutex-guarded map lookup a renderer would write instead; the constant banks of 1,000
// draws of eight code constants each (aim: at most 0.2 ms), written a bank at a time beside one constant at
// a time; one material's preparation (a fresh cache, so both shaders are translated and compiled); and
// warming 400 pipelines with 1, 2 and 4 workers (aim: at least 0.6 times linear scaling) beside the same
// pipelines made straight through the GPU layer on as many threads. The threaded ones report
// `threads_busy`, the process's processor time over the wall time of the timed part.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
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
    std::string name = "m";  // appended, not concatenated: GCC 12 warns falsely on `"m" + to_string`
    name += std::to_string(i);
    return material_of(name,
                       set_of("ts", {{0, technique_of({pass_of(shader_of(kVertex), shader_of(pixel))})}}));
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The whole process's processor time (all threads), so that a timed region's processor time over its wall
// time tells how many threads really ran in it: near 1 with 4 workers means they waited on one another.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor and wall time of the timed parts of a benchmark, reported as their ratio.
struct Busy {
  double cpu = 0;
  double wall = 0;
  double cpu_start = 0;
  std::chrono::steady_clock::time_point wall_start;
  void start() {
    cpu_start = process_cpu_seconds();
    wall_start = std::chrono::steady_clock::now();
  }
  void stop() {
    cpu += process_cpu_seconds() - cpu_start;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  }
  void report(benchmark::State& state) const { state.counters["threads_busy"] = wall > 0 ? cpu / wall : 0; }
};

// Dropped GPU objects wait for a poll, which a frame loop makes every frame; without one each iteration's
// 400 pipelines would stay in the driver and every later build would run in a process holding thousands.
void drop_garbage() { scene().context.device.poll(gpuapi::PollType::Wait); }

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

// 1,000 draws, each reading a world-view-projection matrix as four rows, two rows of its inverse and two
// frame constants.
struct Banks {
  material::FrameConstants frame;
  std::vector<material::ObjectConstants> objects = std::vector<material::ObjectConstants>(1000);
  std::vector<material::CodeConstantRef> refs;
  std::vector<material::Vec4> bank = std::vector<material::Vec4>(256 * 1000);
  Banks() {
    frame.eye = {1, 2, 3};
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i].world[12] = static_cast<float>(i);
    for (std::uint32_t row = 0; row < 4; ++row) refs.push_back({row, 78, row});
    refs.push_back({4, 79, 0});
    refs.push_back({5, 79, 1});
    refs.push_back({6, 3, 0});
    refs.push_back({7, 17, 0});
  }
};

void BM_Banks1000Draws(benchmark::State& state) {
  Banks b;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t d = 0; d < b.objects.size(); ++d) {
      material::write_code_constants(b.frame, b.refs, b.objects[d], std::span(b.bank).subspan(d * 256, 256));
    }
    benchmark::DoNotOptimize(b.bank.data());
  }
  state.counters["allocations"] = static_cast<double>(testkit::allocation_count() - before);
}
BENCHMARK(BM_Banks1000Draws)->Unit(benchmark::kMillisecond);

// The same banks one constant at a time, each row making its matrix again.
void BM_Banks1000DrawsPerConstant(benchmark::State& state) {
  Banks b;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t d = 0; d < b.objects.size(); ++d) {
      for (const auto& ref : b.refs) {
        b.bank[d * 256 + ref.reg] = material::code_constant(b.frame, ref.index, ref.row, b.objects[d]);
      }
    }
    benchmark::DoNotOptimize(b.bank.data());
  }
  state.counters["allocations"] = static_cast<double>(testkit::allocation_count() - before);
}
BENCHMARK(BM_Banks1000DrawsPerConstant)->Unit(benchmark::kMillisecond);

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
  Busy busy;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = material::new_cache(scene().context);
    std::vector<render::WarmJob> jobs;
    for (int i = 0; i < 400; ++i) jobs.emplace_back(prepare_in(*cache, i), kScene);
    state.ResumeTiming();
    busy.start();
    render::run_warm_workers(jobs, static_cast<std::size_t>(state.range(0)), *cache, scene().context,
                             [](std::size_t, std::size_t) {});
    busy.stop();
    state.PauseTiming();
    jobs.clear();
    cache.reset();
    drop_garbage();
    state.ResumeTiming();
  }
  busy.report(state);
}
BENCHMARK(BM_Warm400)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The reference for the warm-up's scaling: the same 400 pipelines made straight through the GPU layer from
// descriptors written beforehand, on 1, 2 and 4 threads, so that only the device's creation is timed. When
// this scales no better than the warm-up, the device serialises the builds, not the cache.
void BM_Raw400(benchmark::State& state) {
  const auto& device = scene().context.device;
  Busy busy;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = material::new_cache(scene().context);
    std::vector<gpuapi::RenderPipelineDescriptor> descriptors;
    for (int i = 0; i < 400; ++i) {
      const auto prepared = prepare_in(*cache, i);
      auto layout = device.create_pipeline_layout(
          {.label = "raw", .bind_group_layouts = {cache->vs_constants_layout, cache->ps_constants_layout,
                                                  prepared->texture_layout}});
      if (!prepared || !layout) {
        state.SkipWithError("no descriptor");
        return;
      }
      gpuapi::RenderPipelineDescriptor& d = descriptors.emplace_back();
      d.label = "raw";
      d.layout = *layout;
      d.vertex.module = prepared->vertex_shader->module;
      d.vertex.buffers.push_back(
          {.array_stride = 44, .step_mode = gpuapi::VertexStepMode::Vertex, .attributes = prepared->attributes});
      d.primitive = {.topology = gpuapi::PrimitiveTopology::TriangleList, .front_face = gpuapi::FrontFace::Cw,
                     .cull_mode = gpuapi::CullMode::None};
      gpuapi::FragmentState fragment{.module = prepared->pixel_shader->module};
      fragment.targets.push_back(gpuapi::ColorTargetState{.format = *kScene.color});
      d.fragment = std::move(fragment);
      d.depth_stencil = gpuapi::DepthStencilState{.format = *kScene.depth, .depth_write_enabled = true,
                                                  .depth_compare = gpuapi::CompareFunction::Less};
    }
    std::vector<gpuapi::RenderPipeline> made(descriptors.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    state.ResumeTiming();
    busy.start();
    {
      std::vector<std::jthread> threads;
      for (std::int64_t t = 0; t < state.range(0); ++t) {
        threads.emplace_back([&] {
          for (std::size_t i = next.fetch_add(1); i < descriptors.size(); i = next.fetch_add(1)) {
            auto pipeline = device.create_render_pipeline(descriptors[i]);
            if (pipeline) made[i] = *std::move(pipeline);
            else failed.fetch_add(1);
          }
        });
      }
    }
    busy.stop();
    state.PauseTiming();
    if (failed.load() != 0) state.SkipWithError("a raw pipeline failed");
    made.clear();
    descriptors.clear();
    cache.reset();
    drop_garbage();
    state.ResumeTiming();
  }
  busy.report(state);
}
BENCHMARK(BM_Raw400)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
