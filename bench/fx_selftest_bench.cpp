// The effects self-test's checks (fx_selftest::run_checks) on mp_ruins of the synthetic install, with the
// bolted effects over the real server game as the client runs them: one iteration, the whole run's time,
// and each step's share of it (the set-up, then every check) as a counter "share <step>", listed by name.
// The aim: the whole run within 30 s, a tenth of what the driver's client-fx stage allows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/fx_selftest/run.h"
#include "client/listen/bolted/bolted_game.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_FxSelftestRun(benchmark::State& state) {
  const testkit::TempDir install;
  testkit::synthetic_install(install.path());
  const std::filesystem::path& dir = install.path();
  std::vector<std::pair<std::string, Clock::time_point>> marks;
  for (auto _ : state) {
    marks.clear();
    const auto report = fx_selftest::run_checks(dir, std::string(testkit::kFxSelftestMap), listen::bolted_game_maker(),
                                                [&](std::string_view step) { marks.emplace_back(step, Clock::now()); });
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    if (!report->failures.empty()) {
      state.SkipWithError(fmt::format("the run failed: {}", fmt::join(report->failures, "; ")).c_str());
      return;
    }
  }
  if (marks.size() < 2) return;
  const double whole = std::chrono::duration<double>(marks.back().second - marks.front().second).count();
  for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
    const double took = std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count();
    state.counters["share " + marks[i].first] = took / whole;
  }
}
BENCHMARK(BM_FxSelftestRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
