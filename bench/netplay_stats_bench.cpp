// netplay::write_stats on a busy netplay beside copying the report it makes. A report is the output, so
// each build allocates; the counter shows how much per report.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "client/netplay/stats.h"
#include "client/netplay/testing/frame_fakes.h"
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using devctrl::Json;

struct Busy {
  Busy() {
    made = netplay::testing::make_netplay();
    netplay::Netplay& n = *made->netplay;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 10'000; ++i) n.play.command_stats.lead_samples.add(static_cast<std::int32_t>(next() % 200) - 50);
    for (int i = 0; i < 5'000; ++i) n.play.view_stats.eye_speeds.add(static_cast<float>(next() % 400));
    Json played = Json::object();
    for (int i = 0; i < 50; ++i) played[fmt::format("impacts/fx_{}", i)] = i;
    Json impacts = Json::array();
    for (int i = 0; i < 200; ++i) {
      impacts.push_back(Json::object({{"source", "network"}, {"entity", i}, {"time_ms", 1000 + i}, {"weapon", i % 7},
                                      {"shooter", i % 12}, {"surface", i % 29}, {"exit", false}, {"head", i % 5 == 0},
                                      {"blood_enabled", true}, {"origin", Json::array({i * 1.5, -i * 0.5, 40.0})}}));
    }
    sources.fx = Json::object({{"played", played}, {"impacts", impacts}});
    for (int i = 0; i < 12; ++i) n.event_counts[fmt::format("event_{}", i)] = i;
  }
  std::unique_ptr<netplay::testing::MadeNetplay> made;
  netplay::StatsSources sources;
};

void BM_WriteStats(benchmark::State& state) {
  Busy busy;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(netplay::write_stats(*busy.made->netplay, busy.sources));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_WriteStats)->Unit(benchmark::kMicrosecond);

// Ten command samples arrive (each put in its place in the ascending list), then the report: the order is
// paid for as samples come, never by the report. The list grows by ten an iteration.
void BM_WriteStatsAfterTenSamples(benchmark::State& state) {
  Busy busy;
  auto& samples = busy.made->netplay->play.command_stats.lead_samples;
  benchmark::DoNotOptimize(netplay::write_stats(*busy.made->netplay, busy.sources));
  std::int32_t value = -60;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) samples.add(value++ % 250);
    benchmark::DoNotOptimize(netplay::write_stats(*busy.made->netplay, busy.sources));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_WriteStatsAfterTenSamples)->Unit(benchmark::kMicrosecond);

void BM_CopyReport(benchmark::State& state) {
  Busy busy;
  const Json report = netplay::write_stats(*busy.made->netplay, busy.sources);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    Json copy = report;
    benchmark::DoNotOptimize(copy);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_CopyReport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
