// The missile share of the entity run per frame: 100 wobbling rockets and 100 falling grenades in flight
// through an open sky, all 32 attractor slots set (half attractors, half repulsors, a quarter bound to
// entities), one frame of game::run_missile for each. The aim is under 0.5 ms a frame with no allocation;
// the report gives the time per frame and the allocations per frame, which must be 0.
#include <benchmark/benchmark.h>

#include <climits>
#include <vector>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/missile/missile.h"
#include "server/script/testing/script_runner.h"
#include "sim/weapon/table.h"
#include "testkit/counted_new.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace server;
namespace roles = assets::zone::weapon_roles;

constexpr int kRockets = 100;
constexpr int kGrenades = 100;
constexpr std::int32_t kFrameMs = 50;

sim::weapon::WeaponTable weapons() {
  testkit::WeaponRecord rocket = testkit::rocket().projectile_speed(900);
  roles::wobble_strength(rocket.numbers()) = 20.0f;
  roles::wobble_period(rocket.numbers()) = 0.2f;
  roles::owner_flag_switch(rocket.numbers()) = 1.0f;  // not stable: they wobble and feel the attractors
  roles::direct_hit_damage(rocket.numbers()) = 100;
  testkit::WeaponRecord grenade = testkit::grenade();
  grenade.numbers().timed_detonation = 1;
  roles::settle_mode(grenade.numbers()) = 2;
  return *sim::weapon::weapon_table::build_from_list(std::vector{rocket.shared(), grenade.shared()});
}

struct Sky {
  Sky() : run("main() {}"), ctx(script::game_context(*run.host, run.vm())), table(weapons()) {
    run.testing_game().record = false;
    scene.install(run.testing_game());  // nothing to hit: they fly on
    game::testing::place_player(run.fixture, 0, {.origin = {0, 0, 0}, .team = GameClient::kTeamAllies});
    LevelState& level = run.server().level;
    level.level_time = 1000;
    level.frame_duration = kFrameMs;
    for (int i = 0; i < kRockets; ++i) {
      const float a = static_cast<float>(i) * 0.0628f;
      const auto n = missile::launch_rocket(
          ctx, table, {.owner = 0, .weapon = 1, .start = {0, 0, 500}, .direction = {std::cos(a), std::sin(a), 0.1f}});
      numbers.push_back(*n);
    }
    for (int i = 0; i < kGrenades; ++i) {
      const float a = static_cast<float>(i) * 0.0628f;
      const auto n = missile::launch_grenade(
          ctx, table,
          {.client = 0, .weapon = 2, .start = {0, 0, 600}, .velocity = {300 * std::cos(a), 300 * std::sin(a), 200}, .fuse_ms = 1});
      numbers.push_back(*n);
    }
    for (const std::uint16_t n : numbers) level.entities[n].missile->explode_time = INT32_MAX;
    for (std::uint16_t s = 0; s < 32; ++s) {
      const float a = static_cast<float>(s) * 0.196f;
      level.attractors[s] = {.tag = static_cast<std::uint16_t>(s % 4 == 0 ? 1 : 0), .entity = s % 4 == 0 ? numbers[s] : kNoEntity,
                             .origin = {2000 * std::cos(a), 2000 * std::sin(a), 500}, .strength = 300,
                             .max_dist = 4000, .attracts = s % 2 == 0};
    }
  }
  void frame() {
    LevelState& level = run.server().level;
    level.level_time += kFrameMs;
    for (const std::uint16_t n : numbers) game::run_missile(ctx, n);
  }

  script::testing::ScriptRunner run;
  game::GameContext ctx;
  sim::weapon::WeaponTable table;
  game::testing::Scene scene;
  std::vector<std::uint16_t> numbers;
};

void BM_MissileFrame(benchmark::State& state) {
  Sky sky;
  for (int i = 0; i < 20; ++i) sky.frame();  // every rocket wobbling
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) sky.frame();
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  std::size_t flying = 0;
  for (const std::uint16_t n : sky.numbers) flying += sky.run.server().level.entities[n].missile ? 1 : 0;
  state.counters["in_flight"] = static_cast<double>(flying);
}
BENCHMARK(BM_MissileFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
