// After every stage the watchdog reads all its log lines against the allow-list, and while a stage runs every
// log event also goes to the trace layer. Both are per line or per event. The log check is shown beside what
// one would write first (std::getline, a std::istringstream per line for the two leading words, a
// std::string per event); the trace layer beside the line the log writer formats for the same event.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/logcheck/logcheck.h"
#include "harness/trace/trace.h"
#include "logging/consumer.h"
#include "platform/clock.h"
#include "testkit/counted_new.h"
#include "testkit/temp_dir.h"

namespace {

using namespace harness;

constexpr int kLines = 20'000;

// Mostly info lines, some allowed warnings, a few unexpected ones, as a stage's server log looks.
struct StageLogs {
  testkit::TempDir dir;
  StageLogs() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      if (i % 50 == 0) text += "2026-12-27T10:00:00.000001Z  WARN net::client: snapshot late by ms=" + std::to_string(i) + "\n";
      else if (i % 10 == 0) text += "2026-12-27T10:00:00.000001Z  WARN server::netsv: packet from an address with no client from=\"127.0.0.1:28960\"\n";
      else text += "2026-12-27T10:00:00.000001Z  INFO server_frame{n=" + std::to_string(i) + "}: server::server: frame done clients=18 ms=0.42\n";
    }
    dir.write("logs/server.log", text);
  }
};

void report_per_line(benchmark::State& state, std::size_t allocations_before) {
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["allocs_per_line"] = benchmark::Counter(
      static_cast<double>(testkit::allocation_count() - allocations_before) / kLines, benchmark::Counter::kAvgIterations);
}

void BM_LogCheckScan(benchmark::State& state) {
  const StageLogs logs;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const logcheck::LogScan scan = logcheck::scan_log(logs.dir.path(), "net-match", logcheck::general_rows(), false);
    benchmark::DoNotOptimize(scan.unexpected.size());
  }
  report_per_line(state, before);
}
BENCHMARK(BM_LogCheckScan)->Unit(benchmark::kMillisecond);

void BM_GetlineStreamScan(benchmark::State& state) {
  const StageLogs logs;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::ifstream in(logs.dir / "logs/server.log");
    std::string line;
    std::size_t unexpected = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string stamp, level;
      words >> stamp >> level;
      if (level != "WARN" && level != "ERROR") continue;
      const std::string text = line.substr(line.find(level) + level.size());
      bool allowed = false;
      for (const logcheck::AllowEntry& row : logcheck::general_rows()) {
        bool all = true;
        for (const std::string_view pattern : row.patterns) {
          if (!pattern.empty() && text.find(pattern) == std::string::npos) all = false;
        }
        if (all && row.stages[0].empty()) {
          allowed = true;
          break;
        }
      }
      unexpected += allowed ? 0 : 1;
    }
    benchmark::DoNotOptimize(unexpected);
  }
  report_per_line(state, before);
}
BENCHMARK(BM_GetlineStreamScan)->Unit(benchmark::kMillisecond);

void BM_TraceEvent(benchmark::State& state) {
  const platform::ManualClock clock;
  auto recorder = TraceRecorder::make(kTraceWindow, kTraceCap, clock);
  const auto capture = trace::make_capture(recorder);
  const logging::Field fields[] = {{"map", "mp_ruins"}, {"clients", 18}};
  const logging::Event event(logging::Level::Info, "server::server", "frame done", fields, std::chrono::system_clock::now());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) capture->on_event(event);
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                          benchmark::Counter::kAvgIterations);
}
// As many events as a stage may keep, so that every one is recorded.
BENCHMARK(BM_TraceEvent)->Iterations(kTraceCap);

void BM_FormatLogLine(benchmark::State& state) {
  const logging::Field fields[] = {{"map", "mp_ruins"}, {"clients", 18}};
  std::string buffer;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const logging::Event event(logging::Level::Info, "server::server", "frame done", fields, std::chrono::system_clock::now(),
                               {}, &buffer);
    benchmark::DoNotOptimize(event.line().size());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                          benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FormatLogLine);

}  // namespace
