// A stage records one CSV row per server tick or client frame for the whole capture, so a row must cost
// little and allocate nothing: ours (fmt into a kept row, one 8 KiB buffer) beside fprintf into a FILE*
// with an 8 KiB buffer, both to /dev/null. Reading result.json is not per item, but the strict reader is
// shown beside the JSON library's tree parse, which cannot see a repeated key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/perf/perf.h"
#include "harness/report/stage_report.h"
#include "harness/report/testing/report_builder.h"
#include "testkit/counted_new.h"

namespace {

using namespace harness;

// Takes the count read just before the timed loop, so set-up allocations are left out. The
// difference is divided by the iterations: 3 allocations over 1,000 rows show as 0.003, so a rare
// buffer growth stays visible but small, while one allocation per row shows as 1.
void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_RecordFrame(benchmark::State& state) {
  auto csv = perf::write_frames_csv("/dev/null");
  if (!csv) return state.SkipWithError("cannot open /dev/null");
  double t = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    // The changing value gives every row different digits to format. The first row has a cpu time
    // of 16.9167 and a gpu time of 0.25.
    t += 0.25;
    const perf::FrameSample sample{.cpu_ms = 16.6667 + t, .gpu_ms = t, .present_interval_ms = 16.6667, .mem_bytes = 123456789};
    if (!perf::record_frame(*csv, sample)) return state.SkipWithError("write failed");
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame);

void BM_FprintfFrame(benchmark::State& state) {
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) return state.SkipWithError("cannot open /dev/null");
  // setvbuf must come before any other operation on the stream. It uses the same buffer size
  // constant as the perf code, so both sides are compared with equal buffering.
  std::setvbuf(out, nullptr, _IOFBF, perf::kCsvBufferBytes);
  // Nothing is reserved, so the growth of these vectors is counted in allocs. Growth is geometric,
  // which makes the average per row fall as the iterations rise.
  std::vector<double> cpu, gpu, present, mem;
  double t = 0;
  std::uint64_t frame = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    t += 0.25;
    // The cast matches %llu on platforms where std::uint64_t is unsigned long. The first row reads
    // 0,16.9167,0.2500,16.6667,123456789.
    std::fprintf(out, "%llu,%.4f,%.4f,%.4f,%llu\n", static_cast<unsigned long long>(frame++), 16.6667 + t, t, 16.6667,
                 123456789ull);
    cpu.push_back(16.6667 + t);
    gpu.push_back(t);
    present.push_back(16.6667);
    mem.push_back(123456789.0);
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
  // Closed after the loop, so flushing the last partly filled buffer is not timed.
  std::fclose(out);
}
BENCHMARK(BM_FprintfFrame);

void BM_RecordTick8(benchmark::State& state) {
  const std::vector<std::string> columns = {"net", "script", "think", "bots", "physics", "snapshots", "send", "log"};
  auto csv = perf::write_ticks_csv("/dev/null", columns);
  if (!csv) return state.SkipWithError("cannot open /dev/null");
  // Sized from the columns so that each has one value. Only the first changes between rows: it is
  // 0.625 in the first row, while the other seven stay at 0.125.
  std::vector<double> times(columns.size(), 0.125);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    times[0] += 0.5;
    if (!perf::record_tick(*csv, 16.5, times, 987654321)) return state.SkipWithError("write failed");
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordTick8);

void BM_FprintfTick8(benchmark::State& state) {
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) return state.SkipWithError("cannot open /dev/null");
  std::setvbuf(out, nullptr, _IOFBF, perf::kCsvBufferBytes);
  std::vector<double> times(8, 0.125);
  // Slots 0 to 7 hold the phase times and slot 8 the tick total, so the count must stay one above
  // the size of times.
  std::vector<std::vector<double>> samples(9);
  std::uint64_t tick = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    times[0] += 0.5;
    // A row is built from ten fprintf calls: one for the tick number and total, one for each of
    // the eight phases, and one for the memory figure with the line end.
    std::fprintf(out, "%llu,%.4f", static_cast<unsigned long long>(tick++), 16.5);
    samples[8].push_back(16.5);
    for (std::size_t i = 0; i < times.size(); ++i) {
      std::fprintf(out, ",%.4f", times[i]);
      samples[i].push_back(times[i]);
    }
    std::fprintf(out, ",%llu\n", 987654321ull);
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
  std::fclose(out);
}
BENCHMARK(BM_FprintfTick8);

void BM_ReadReportStrict(benchmark::State& state) {
  const std::string text = harness::testing::every_field_report().to_pretty_json();
  // The text is built once outside the loop. The parsed report is a temporary, so destroying it is
  // part of each measured iteration.
  for (auto _ : state) benchmark::DoNotOptimize(StageReport::from_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadReportStrict);

void BM_ReadReportLibraryTree(benchmark::State& state) {
  // Uses the same text as BM_ReadReportStrict, so the bytes per second of the two can be compared
  // directly. Here too the time includes freeing the parsed tree.
  const std::string text = harness::testing::every_field_report().to_pretty_json();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadReportLibraryTree);

}  // namespace
