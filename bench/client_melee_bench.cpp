// automelee::collect_targets, run every client frame, at 1, 20, 21 and 200 candidates (20 and 21 lie on
// either side of the sort's switch from insertion to merge), beside automelee::project_entity alone over the
// same candidates so that the sort's share shows. The list may allocate its result and one scratch buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/netplay/melee.h"
#include "testkit/counted_new.h"

namespace {

using automelee::MeleeCandidate;
using automelee::MeleeView;

// Looking along +x from the eye; the candidates stand in front of it, every one on screen (so 20 and 21
// candidates give 20 and 21 records), their boxes spread over it in an order unlike their centre offsets,
// so the sort has work to do.
const MeleeView kView{.projection_scales = {0.75f, 0.6f}, .eye = {0, 0, 60}, .player_origin = {0, 0, 0},
                      .angles = {0, 0, 0}};

std::vector<MeleeCandidate> candidates(std::size_t count) {
  std::vector<MeleeCandidate> out;
  for (std::size_t i = 0; i < count; ++i) {
    const float k = static_cast<float>((i * 37) % 101);
    const float x = 40 + 3 * k;
    const float y = (k - 50) * 0.4f;
    out.push_back({.origin = {x, y, 0}, .mins = {-16, -16, 0}, .maxs = {16, 16, 72}, .aim_point = {x, y, 60},
                   .entity = static_cast<std::uint16_t>(i)});
  }
  return out;
}

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_CollectTargets(benchmark::State& state) {
  const std::vector<MeleeCandidate> offered = candidates(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    auto targets = automelee::collect_targets(kView, offered);
    benchmark::DoNotOptimize(targets.data());
  }
  report_allocations(state, before);
  state.counters["targets"] = static_cast<double>(automelee::collect_targets(kView, offered).size());
}
BENCHMARK(BM_CollectTargets)->Arg(1)->Arg(20)->Arg(21)->Arg(200);

void BM_ProjectOnly(benchmark::State& state) {
  const std::vector<MeleeCandidate> offered = candidates(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    // As the list computes them: the view's axes once, then every candidate projected through them.
    const sim::skel::Axes axes = automelee::view_axes(kView);
    for (const MeleeCandidate& candidate : offered) {
      auto target = automelee::project_entity(kView, axes, candidate);
      benchmark::DoNotOptimize(target);
    }
  }
  report_allocations(state, before);
}
BENCHMARK(BM_ProjectOnly)->Arg(1)->Arg(20)->Arg(21)->Arg(200);

}  // namespace
