// The client's get_number on its built-in table (138 dvars) beside the server's cvar::get_float on a store
// holding the same names and values: both look a name up ignoring case and read its text as a float. The
// client trims the text first and tells a non-number apart from an empty text; neither may allocate for a
// name that short.
#include <benchmark/benchmark.h>

#include <string>

#include "client/input/cvar.h"
#include "server/core/cvar.h"
#include "testkit/bench_loop.h"

namespace {

const input::DvarTable& client_table() {
  static const input::DvarTable table = input::cvar::new_table();
  return table;
}

const server::CvarStore& server_store() {
  static server::CvarStore store;
  if (store.vars.empty()) {
    for (const auto& [name, dvar] : client_table()) {
      server::cvar::register_cvar(store, {dvar.name, dvar.value, server::CvarDomain::text(), 0});
    }
  }
  return store;
}

// Names a frame reads, in the case callers write them.
constexpr std::string_view kNames[] = {"cg_fov", "sensitivity", "m_pitch", "cl_pitchmax", "r_sunflare_max_size",
                                       "cg_heliKillCamNearBlur", "in_gamepad_deadzone", "ragdoll_explode_upbias"};

void BM_ClientGetNumber(benchmark::State& state) {
  const input::DvarTable& table = client_table();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(input::cvar::get_number(table, name, 0.0f));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ClientGetNumber);

void BM_ServerGetFloat(benchmark::State& state) {
  const server::CvarStore& store = server_store();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(server::cvar::get_float(store, name));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ServerGetFloat);

// A 63-byte name that is not in the table: the miss costs a hash of the whole name and nothing more.
void BM_ClientGetNumberLongMiss(benchmark::State& state) {
  const input::DvarTable& table = client_table();
  const std::string name(63, 'q');
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(input::cvar::get_number(table, name, 1.0f));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ClientGetNumberLongMiss);

}  // namespace
