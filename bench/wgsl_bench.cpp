// WGSL modules to SPIR-V over the shader translator's corpus (programs of 20 to 200 instructions, both
// stages): our front end (parse, check, uniformity, lowering to GLSL) against shaderc compiling the lowered
// GLSL, unoptimised (the default) and optimised. Each benchmark times every module on its own and reports
// the median and the worst per module; BM_Shaderc also gives the front end's median and worst as shares of
// its own (the aim is at most 0.2 against the unoptimised compile). glslang's one-off set-up is timed apart, first, in BM_SetUp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "render/wgsl/wgsl.h"
#include "sm3/translate.h"
#include "testkit/sm3/corpus.h"

namespace {

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> modules = [] {
    std::vector<std::string> out;
    for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(64, 20, 200, 11)) {
      if (auto shader = sm3::translate(sample.bytes, {})) out.push_back(std::move(shader->wgsl));
    }
    return out;
  }();
  return modules;
}

const std::vector<render::wgsl::EntryPoint>& lowered() {
  static const std::vector<render::wgsl::EntryPoint> entries = [] {
    std::vector<render::wgsl::EntryPoint> out;
    for (const std::string& text : corpus()) {
      auto module = render::wgsl::lower(text);
      if (module) out.insert(out.end(), module->entry_points.begin(), module->entry_points.end());
    }
    return out;
  }();
  return entries;
}

struct Spread {
  double median_us = 0, worst_us = 0;
};

// Times `run(i)` for each of `count` items, round after round for as long as the benchmark runs.
template <class Run>
Spread time_each(benchmark::State& state, std::size_t count, Run&& run) {
  std::vector<double> times;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run(i);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    i = (i + 1) % count;
  }
  std::sort(times.begin(), times.end());
  Spread s;
  if (!times.empty()) {
    s.median_us = times[times.size() / 2];
    s.worst_us = times.back();
  }
  state.counters["median_us"] = s.median_us;
  state.counters["worst_us"] = s.worst_us;
  return s;
}

Spread front_end;

void BM_SetUp(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    render::wgsl::set_up();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_SetUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FrontEnd(benchmark::State& state) {
  const auto& modules = corpus();
  front_end = time_each(state, modules.size(), [&](std::size_t i) { benchmark::DoNotOptimize(render::wgsl::lower(modules[i])); });
}
BENCHMARK(BM_FrontEnd)->Unit(benchmark::kMicrosecond);

void BM_Shaderc(benchmark::State& state) {
  const auto& entries = lowered();
  const render::wgsl::CompileOptions options{.optimize = state.range(0) != 0};
  // Per module: a module has one entry point, so an entry point's compile is a module's.
  const Spread s = time_each(state, entries.size(), [&](std::size_t i) {
    benchmark::DoNotOptimize(render::wgsl::compile_glsl(entries[i].glsl, entries[i].stage, options));
  });
  // The front end's times (measured just before) as shares of shaderc's.
  if (front_end.median_us > 0 && s.median_us > 0) {
    state.counters["front_end_median_share"] = front_end.median_us / s.median_us;
    state.counters["front_end_worst_share"] = front_end.worst_us / s.worst_us;
  }
}
BENCHMARK(BM_Shaderc)->Arg(0)->Arg(1)->ArgName("optimize")->Unit(benchmark::kMicrosecond);

}  // namespace
