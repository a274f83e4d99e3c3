// The loop of a benchmark that goes through prepared queries in turn (sweeps, lines of sight, lookups), one
// per iteration, so that every run and every side of a comparison sees the same mix:
//
//   testkit::run_in_turn(state, sweeps.size(), [&](std::size_t i) { return trace(sweeps[i]).fraction < 1; });
//
// It reports items per second, the share of queries that hit and the heap allocations per query. It brings
// the counting allocator of counted_new.h, so a program includes it in exactly one of its files. A benchmark
// with a loop of its own reports its allocations per iteration with count_allocations:
//
//   const std::size_t before = testkit::allocation_count();
//   for (auto _ : state) frame();
//   testkit::count_allocations(state, before);
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "testkit/counted_new.h"

namespace testkit {

// The allocations since `before`, as the "allocs" counter averaged over the iterations.
inline void count_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocation_count() - before), benchmark::Counter::kAvgIterations);
}

template <class Query>
void run_in_turn(benchmark::State& state, std::size_t count, Query&& query) {
  std::size_t i = 0, hits = 0, queries = 0;
  const std::size_t before = allocation_count();
  for (auto _ : state) {
    const bool hit = query(i);
    benchmark::DoNotOptimize(hit);
    i = (i + 1) % count;
    hits += hit;
    ++queries;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(queries));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(queries);
  state.counters["allocs_per_query"] = static_cast<double>(allocation_count() - before) / static_cast<double>(queries);
}

}  // namespace testkit
