// The level scripts' lookups, called from a script loop through the real host: getentarray by targetname
// over 1,022 entities in use (two match), beside the loop a script would write without the key (every
// entity of getentarray(), its targetname compared in script), and tablelookup and tablelookupistring of
// the last row of a 1,000-row, 3-column table. Times are per builtin call; the aim is under 20 µs each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gsc/vm.h"
#include "server/core/game.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"

namespace {

using namespace server;

constexpr int kCalls = 100;
constexpr std::size_t kEntities = 1022;
constexpr int kRows = 1000;

constexpr const char* kScript = R"(
bykey(n) {
  for (i = 0; i < n; i++)
    found = getentarray("foo", "targetname");
  return found.size;
}

byloop(n) {
  for (i = 0; i < n; i++) {
    found = [];
    all = getentarray();
    for (k = 0; k < all.size; k++) {
      if (isdefined(all[k].targetname) && all[k].targetname == "foo")
        found[found.size] = all[k];
    }
  }
  return found.size;
}

table(n) {
  for (i = 0; i < n; i++)
    title = tablelookup("mp/ranks.csv", 0, "r999", 2);
  return title;
}

tablei(n) {
  for (i = 0; i < n; i++)
    title = tablelookupistring("mp/ranks.csv", 0, 999, 1);
  return title;
}
)";

struct Level {
  Level() : run(kScript) {
    run.vm().watchdog_limit = std::chrono::hours(1);
    run.fixture.game->record = false;
    auto& entities = run.server().level.entities;
    entities.resize(kEntities);
    for (std::size_t n = 0; n < kEntities; ++n) {
      GameEntity entity = game::new_entity(n == 0 ? EntityKind::World : EntityKind::General, "script_origin");
      entity.targetname = (n == 500 || n == 900) ? std::string("foo") : fmt::format("node{}", n);
      entities[n] = std::move(entity);
    }
    std::vector<std::optional<std::string>> cells;
    for (int row = 0; row < kRows; ++row) {
      cells.emplace_back(fmt::format("r{}", row));
      cells.emplace_back(fmt::format("{}", row));
      cells.emplace_back(fmt::format("TITLE_{}", row));
    }
    testkit::RegistryFiller(run.registry, content::zone_tag::kCommon).string_table("mp/ranks.csv", 3, cells);
  }
  server::script::testing::ScriptRunner run;
};

void run_calls(benchmark::State& state, const char* function) {
  Level level;
  const std::vector<gsc::Value> args = {gsc::Value::make_int(kCalls)};
  const std::uint32_t id = level.run.function(function);
  for (auto _ : state) {
    auto result = gsc::vm::call_function(level.run.vm(), *level.run.host, id, std::nullopt, args);
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  // items_per_second counts builtin calls (with their share of the loop).
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_GetEntArrayByKey(benchmark::State& state) { run_calls(state, "bykey"); }
void BM_ScriptLoopOverAllEntities(benchmark::State& state) { run_calls(state, "byloop"); }
void BM_TableLookup(benchmark::State& state) { run_calls(state, "table"); }
void BM_TableLookupIString(benchmark::State& state) { run_calls(state, "tablei"); }

BENCHMARK(BM_GetEntArrayByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptLoopOverAllEntities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableLookupIString)->Unit(benchmark::kMicrosecond);

}  // namespace
