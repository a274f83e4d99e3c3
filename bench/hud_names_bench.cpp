// hud::names::update on 24 players (half teammates in sight, a crosshair enemy, talkers and script icons)
// once its lists have grown, beside the same frame with names disabled. Neither may allocate per frame.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "client/hud/names/names.h"
#include "testkit/counted_new.h"

namespace {

namespace names = hud::names;

constexpr std::size_t kPlayers = 24;

// The lists run in parallel: the constructor gives entry i of each one to client i, so a change to
// one must keep the same length and order in the others.
struct Scene {
  std::vector<std::string> names;
  std::vector<std::uint8_t> teams;
  std::vector<std::array<std::uint8_t, 2>> ranks;
  std::vector<names::NamePlayer> players;

  Scene() {
    for (std::size_t i = 0; i < kPlayers; ++i) {
      const auto client = static_cast<std::uint16_t>(i);
      names.push_back(fmt::format("Player{}", i));
      // Even clients land on team 1, which frame() passes as the local team, so 12 of the 24 are
      // teammates.
      teams.push_back(static_cast<std::uint8_t>(1 + i % 2));
      ranks.push_back({static_cast<std::uint8_t>(i), 0});
      // The periods 5, 3 and 4 mix the cases: player 0 has an icon and talks out of sight, player
      // 20 does both in sight. Multiples of 4 are even, so all six talkers are teammates.
      players.push_back({.position = {100.0f * static_cast<float>(i), 50, 0},
                         .has_script_icon = static_cast<std::uint16_t>(i % 5 == 0),
                         .script_icon = 3,
                         .team = teams.back(),
                         .client = client,
                         .state = 1,
                         .in_sight = i % 3 != 0,
                         .talking = i % 4 == 0});
    }
  }

  names::NameFrame frame(std::int32_t now, bool enabled) const {
    return {.players = players, .names = names, .teams = teams, .ranks = ranks, .local_team = 1, .now = now,
            .enabled = enabled, .crosshair = names::CrosshairTarget{2, names::kEnemyTarget}};
  }
};

constexpr names::TeamColours kColours{{{0, 1, 0}, {1, 0, 0}}};

void run(benchmark::State& state, bool enabled) {
  const Scene scene;
  const names::NameSettings settings;
  names::NameState names_state;
  std::int32_t now = 100000;
  // This update must come before the baseline count is read, or the first growth of the lists
  // would be charged to the loop.
  names::update(names_state, scene.frame(now, enabled), settings, kColours);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    now += 16;
    names::update(names_state, scene.frame(now, enabled), settings, kColours);
    benchmark::DoNotOptimize(names_state.names.data());
  }
  // kAvgIterations divides the total by the iterations, so 3 allocations over 1,000 frames show as
  // 0.003.
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_NamesUpdate(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_NamesUpdate);

void BM_NamesDisabled(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_NamesDisabled);

}  // namespace
