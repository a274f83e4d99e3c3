// The script HUD's hot paths from a script loop through the real host (binding, handler, argument
// readers, the pending-call check after every handler), each beside the VM's own store of a plain struct
// field, the cheapest thing a script can do to an object: four HUD field writes per round; settext of one
// repeated text while 511 localized strings are registered; iprintln of four pieces, as a function (with
// its console line) and as a player method. Counts heap allocations per builtin call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gsc/vm.h"
#include "server/game/testing/players.h"
#include "server/script/testing/script_runner.h"
#include "server/core/ui.h"
#include "testkit/counted_new.h"

namespace {

constexpr int kRounds = 10000;

constexpr const char* kScript = R"(
fields(n) {
  e = newhudelem();
  for (i = 0; i < n; i++) { e.x = i; e.alpha = 0.5; e.color = (1, 0, 0); e.sort = 2; }
  e destroy();
}
structs(n) {
  s = spawnstruct();
  for (i = 0; i < n; i++) { s.x = i; s.alpha = 0.5; s.color = (1, 0, 0); s.sort = 2; }
}
texts(n) {
  e = newhudelem();
  for (i = 0; i < n; i++) e settext("MP_MATCH_STARTING_IN");
  e destroy();
}
prints(n, player) {
  for (i = 0; i < n; i++) iprintln("a", 5, &"MP_REF", player);
}
player_prints(n) {
  for (i = 0; i < n; i++) self iprintln("a", 5, &"MP_REF", self);
}
)";

struct Setup {
  Setup() : run(kScript) {
    run.vm().watchdog_limit = std::chrono::hours(1);
    server::game::testing::place_player(run.fixture, 0, {});
    run.server().level.clients[0].name = "Bob";
    // The repeated text is the last of a full table: the longest search.
    auto& table = run.server().ui.precache[static_cast<std::size_t>(server::PrecacheKind::LocalizedStrings)];
    for (int i = 0; i < 510; ++i) table.append("MP_FILLER_TEXT_" + std::to_string(i));
    table.append("MP_MATCH_STARTING_IN");
  }
  server::script::testing::ScriptRunner run;
};

void run_loop(benchmark::State& state, const char* name, int calls_per_round, bool with_player, bool as_self = false) {
  Setup setup;
  auto& run = setup.run;
  std::vector<gsc::Value> args = {gsc::Value::make_int(kRounds)};
  const gsc::Value player = server::game::entity_value(run.vm(), 0);
  if (with_player) args.push_back(player);
  std::optional<gsc::ObjectHandle> self;
  if (as_self) self = player.object_handle();
  const std::uint32_t id = run.function(name);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    auto result = gsc::vm::call_function(run.vm(), *run.host, id, self, args);
    allocations += testkit::allocation_count() - before;
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    // What the frame's end would send goes, so the queue does not grow across iterations.
    state.PauseTiming();
    run.server().ui.command_queue.clear();
    run.server().console_output.clear();
    state.ResumeTiming();
  }
  const double calls = static_cast<double>(state.iterations()) * kRounds * calls_per_round;
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) / calls);
}

void BM_Hud_FieldWrites(benchmark::State& state) { run_loop(state, "fields", 4, false); }
void BM_Struct_FieldWrites(benchmark::State& state) { run_loop(state, "structs", 4, false); }
void BM_Hud_SetTextOf511(benchmark::State& state) { run_loop(state, "texts", 1, false); }
void BM_Print_FourPieces(benchmark::State& state) { run_loop(state, "prints", 1, true); }
void BM_Print_FourPiecesToSelf(benchmark::State& state) { run_loop(state, "player_prints", 1, false, true); }

BENCHMARK(BM_Hud_FieldWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Struct_FieldWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hud_SetTextOf511)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_FourPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_FourPiecesToSelf)->Unit(benchmark::kMillisecond);

}  // namespace
