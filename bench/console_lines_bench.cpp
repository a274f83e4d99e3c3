// Which console lines are new since an earlier read, as every console reply wait asks it at each poll: a
// window of 1,000 lines read again with 0, 1 and 500 new lines (the oldest as many dropped from its front),
// beside a search for the same overlap built on std::ranges::search (the first line of the new read looked
// for in the earlier one, each find then checked to the end). Both answer a view, so neither allocates.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/control/console.h"
#include "testkit/bench_loop.h"

namespace {

using Lines = std::span<const std::string>;

constexpr std::size_t kWindow = 1000;

// Console lines of the lengths a match prints: a warning, a connect notice, an echo, in turn.
std::string line_at(std::size_t n) {
  switch (n % 3) {
    case 0: return fmt::format("^3WARNING: script model not loaded seen={} model=vehicle_{}", n, n % 17);
    case 1: return fmt::format("player{}^7 connected", n);
    default: return fmt::format("] set orvik_probe_{} {}", n, n * 7);
  }
}

struct Reads {
  std::vector<std::string> earlier;
  std::vector<std::string> current;
};

// The earlier read and a later one in which `fresh` lines arrived and as many old ones left the window.
Reads reads_with(std::size_t fresh) {
  Reads reads;
  for (std::size_t n = 0; n < kWindow; ++n) reads.earlier.push_back(line_at(n));
  for (std::size_t n = fresh; n < kWindow + fresh; ++n) reads.current.push_back(line_at(n));
  return reads;
}

// The same overlap found with std::ranges::search: the longest tail of `earlier` that `current` begins with.
Lines new_lines_by_search(Lines earlier, Lines current) {
  if (current.empty()) return current;
  const Lines first = current.first(1);
  for (auto from = earlier.begin();;) {
    const auto found = std::ranges::search(std::ranges::subrange(from, earlier.end()), first);
    if (found.empty()) return current;
    const auto tail = static_cast<std::size_t>(earlier.end() - found.begin());
    if (tail <= current.size() && std::ranges::equal(std::ranges::subrange(found.begin(), earlier.end()),
                                                     current.first(tail))) {
      return current.subspan(tail);
    }
    from = found.begin() + 1;
  }
}

template <Lines (*NewLines)(Lines, Lines)>
void run(benchmark::State& state) {
  const auto fresh = static_cast<std::size_t>(state.range(0));
  const Reads reads = reads_with(fresh);
  const Lines found = NewLines(reads.earlier, reads.current);
  if (found.size() != fresh || found.data() != reads.current.data() + (kWindow - fresh)) {
    return state.SkipWithError("the new lines are not the read's tail");
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const Lines lines = NewLines(reads.earlier, reads.current);
    benchmark::DoNotOptimize(lines.data());
    benchmark::DoNotOptimize(lines.size());
  }
  testkit::count_allocations(state, before);
}

Lines new_lines_after(Lines earlier, Lines current) { return harness::client_commands::new_lines_after(earlier, current); }

void BM_NewLinesAfter(benchmark::State& state) { run<new_lines_after>(state); }
BENCHMARK(BM_NewLinesAfter)->Arg(0)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_NewLinesByRangesSearch(benchmark::State& state) { run<new_lines_by_search>(state); }
BENCHMARK(BM_NewLinesByRangesSearch)->Arg(0)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
