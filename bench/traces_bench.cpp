// A script's bullettrace costs the line trace through the map plus the call and the result array; scripts
// fire them for every bullet, sight check and placement test. Both sides trace the same lines through the
// benchmarks' brush field.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <vector>

#include "gsc/vm.h"
#include "server/game/play/world.h"
#include "server/script/testing/script_runner.h"
#include "sim/world.h"
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace {

constexpr std::size_t kLines = 256;
constexpr std::uint32_t kBulletMask = 0x2806831;

// Each pass overwrites t, so only the last trace's fraction is returned; n must be at least 1,
// because t is set nowhere but in the loop.
constexpr const char* kScript = R"(
traces(starts, ends, n) {
  for (i = 0; i < n; i++)
    t = bullettrace(starts[i], ends[i], 1);
  return t["fraction"];
}
)";

struct Line {
  server::Vec3 start;
  server::Vec3 end;
};

struct Field {
  sim::world::World world;
  std::vector<Line> lines;
};

// Built on the first call and then shared by both benchmarks. The object is deliberately never
// deleted, so references to it stay valid until the process ends. Without a world there is nothing
// to trace, hence the abort.
const Field& field() {
  static const Field* f = [] {
    testkit::BrushField bricks = testkit::brush_field();
    auto world = sim::world::new_world(bricks.builder.shared());
    if (!world) std::abort();
    auto* made = new Field{std::move(*world), {}};
    // The fixed seed gives the same lines on every run with the same standard library; adding or
    // reordering draws below changes all the lines after that point.
    std::mt19937 random(52);
    std::uniform_real_distribution<float> place(-testkit::kBrushFieldHalf, testkit::kBrushFieldHalf),
        height(0, testkit::kBrushFieldHeight), angle(0, 6.2831853f), reach(256, 4096);
    while (made->lines.size() < kLines) {
      const server::Vec3 start{place(random), place(random), height(random)};
      const float a = angle(random), r = reach(random);
      // The end lies r units away horizontally at angle a, with a height drawn on its own: from x
      // = 100, a = 0 and r = 256 give x = 356. It isn't clamped to the field, so a line may leave
      // it.
      made->lines.push_back({start, {start[0] + r * std::cos(a), start[1] + r * std::sin(a), height(random)}});
    }
    return made;
  }();
  return *f;
}

void BM_SimLineTrace(benchmark::State& state) {
  const Field& f = field();
  testkit::run_in_turn(state, kLines, [&](std::size_t i) {
    return sim::world::trace_line(f.world, f.lines[i].start, f.lines[i].end, sim::world::kNoEntity, kBulletMask)
               .fraction < 1;
  });
}

void BM_ScriptBulletTrace(benchmark::State& state) {
  const Field& f = field();
  server::script::testing::ScriptRunner run(kScript);
  // Sends the script's traces into the same world as the direct benchmark; pass and mask come from
  // the caller here, not from kNoEntity and kBulletMask.
  run.testing_game().line_trace = [&f](const server::Vec3& a, const server::Vec3& b, std::uint16_t pass,
                                       std::uint32_t mask) {
    return server::play::world_trace(sim::world::trace_line(f.world, a, b, pass, static_cast<std::int32_t>(mask)));
  };
  run.vm().watchdog_limit = std::chrono::hours(1);
  gsc::Value starts = gsc::value::new_array();
  gsc::Value ends = gsc::value::new_array();
  // Keys run from 0 to 255, matching the script's i.
  for (std::size_t i = 0; i < kLines; ++i) {
    const auto key = gsc::ArrayKey::from_int(static_cast<std::int32_t>(i));
    const Line& l = f.lines[i];
    gsc::value::array_set(gsc::value::make_unique_array(starts), key,
                          gsc::Value::make_vector(l.start[0], l.start[1], l.start[2]));
    gsc::value::array_set(gsc::value::make_unique_array(ends), key, gsc::Value::make_vector(l.end[0], l.end[1], l.end[2]));
  }
  const std::vector<gsc::Value> args = {starts, ends, gsc::Value::make_int(static_cast<std::int32_t>(kLines))};
  const std::uint32_t id = run.function("traces");
  // Taken after the arrays and arguments are built, so their allocations stay out of the count.
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    auto result = gsc::vm::call_function(run.vm(), *run.host, id, std::nullopt, args);
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  // One iteration is a whole script call of 256 traces, so a single allocation per call shows as
  // 1/256, about 0.004.
  const auto traces = static_cast<double>(state.iterations()) * kLines;
  state.SetItemsProcessed(static_cast<std::int64_t>(traces));
  state.counters["allocs_per_query"] = static_cast<double>(testkit::allocation_count() - before) / traces;
}

BENCHMARK(BM_SimLineTrace);
// The reported time covers all 256 traces: 256 µs means 1 µs a trace.
BENCHMARK(BM_ScriptBulletTrace)->Unit(benchmark::kMicrosecond);

}  // namespace
