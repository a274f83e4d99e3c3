// Every server frame of a console-script stage passes through its frame hook, so the hook must add little to
// the tick row it writes: the hook (borrowing its two shared cells, counting frames, the row into the 8 KiB
// buffer) beside perf::record_tick alone, both to /dev/null. The resident-size read is a stand-in here, so
// the figure is the hook's own; the real read happens on every 30th frame only.
#include <benchmark/benchmark.h>

#include <functional>

#include "harness/perf/perf.h"
#include "harness/script/server_run.h"
#include "server/core/server.h"
#include "testkit/counted_new.h"

namespace {

using namespace harness;

constexpr server::FrameTiming kFrame{.total_ms = 2.5, .world_ms = 1.25, .bot_ms = 0.5, .think_ms = 0.25, .net_ms = 0.125,
                                     .rest_ms = 0.0625};

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_TickHook(benchmark::State& state) {
  auto csv = perf::write_ticks_csv("/dev/null", script::tick_phases());
  if (!csv) return state.SkipWithError("cannot open /dev/null");
  script::TickHook hook{.log = script::SharedCell<std::optional<perf::TickCsv>>(std::move(*csv)),
                        .samples = {},
                        .read_rss = []() -> std::optional<std::uint64_t> { return 123'456'789; }};
  std::function<void(const server::FrameTiming&)> observer = std::move(hook);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) observer(kFrame);
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickHook);

void BM_RecordTickAlone(benchmark::State& state) {
  auto csv = perf::write_ticks_csv("/dev/null", script::tick_phases());
  if (!csv) return state.SkipWithError("cannot open /dev/null");
  const double phases[] = {kFrame.world_ms, kFrame.bot_ms, kFrame.think_ms, kFrame.net_ms, kFrame.rest_ms};
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    if (!perf::record_tick(*csv, kFrame.total_ms, phases, 123'456'789)) return state.SkipWithError("write failed");
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordTickAlone);

}  // namespace
