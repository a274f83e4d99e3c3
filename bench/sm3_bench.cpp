// Shader translation, bytecode to WGSL text, over programs of 20 to 200 instructions of both stages: with
// one Translator and one output reused (as the material code translates a map's shaders), against a fresh
// sm3::translate per program (what a caller would write without the reuse), and the parse alone. The
// figures are the time per program and per instruction and the heap allocations per instruction, which
// must be 0 once the buffers have grown.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sm3/parse.h"
#include "sm3/translate.h"
#include "testkit/counted_new.h"
#include "testkit/sm3/corpus.h"

namespace {

// Programs of about `length` instructions (or 20 to 200 for length 0), vertex and pixel in turn.
std::vector<testkit::Sm3Sample> programs(std::size_t length) {
  if (length == 0) return testkit::sm3_corpus(64, 20, 200, 11);
  return testkit::sm3_corpus(16, length, length, 11);
}

template <class Run>
void translate_in_turn(benchmark::State& state, const std::vector<testkit::Sm3Sample>& corpus, Run&& run) {
  std::size_t i = 0, instructions = 0, programs_done = 0;
  for (std::size_t warm = 0; warm < corpus.size(); ++warm) run(corpus[warm]);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const testkit::Sm3Sample& sample = corpus[i];
    run(sample);
    instructions += sample.instruction_count;
    ++programs_done;
    i = (i + 1) % corpus.size();
  }
  const double allocations = static_cast<double>(testkit::allocation_count() - before);
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions));
  state.counters["instructions_per_program"] = static_cast<double>(instructions) / static_cast<double>(programs_done);
  state.counters["us_per_program"] =
      benchmark::Counter(static_cast<double>(programs_done) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_instruction"] = allocations / static_cast<double>(instructions);
}

void BM_TranslateReused(benchmark::State& state) {
  const auto corpus = programs(static_cast<std::size_t>(state.range(0)));
  sm3::Translator translator;
  sm3::TranslatedShader out;
  const sm3::TranslateOptions options;
  translate_in_turn(state, corpus, [&](const testkit::Sm3Sample& sample) {
    const auto result = translator.translate(sample.bytes, options, out);
    if (!result) state.SkipWithError("a corpus program did not translate");
    benchmark::DoNotOptimize(out.wgsl.data());
  });
}
BENCHMARK(BM_TranslateReused)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Arg(0);

void BM_TranslateFresh(benchmark::State& state) {
  const auto corpus = programs(static_cast<std::size_t>(state.range(0)));
  const sm3::TranslateOptions options;
  translate_in_turn(state, corpus, [&](const testkit::Sm3Sample& sample) {
    const auto result = sm3::translate(sample.bytes, options);
    if (!result) state.SkipWithError("a corpus program did not translate");
    benchmark::DoNotOptimize(result->wgsl.data());
  });
}
BENCHMARK(BM_TranslateFresh)->Arg(200)->Arg(0);

void BM_ParseReused(benchmark::State& state) {
  const auto corpus = programs(static_cast<std::size_t>(state.range(0)));
  sm3::ShaderProgram program;
  translate_in_turn(state, corpus, [&](const testkit::Sm3Sample& sample) {
    const auto result = sm3::parse::parse_shader(sample.bytes, program);
    if (!result) state.SkipWithError("a corpus program did not parse");
    benchmark::DoNotOptimize(program.instructions.data());
  });
}
BENCHMARK(BM_ParseReused)->Arg(200);

}  // namespace
