// Weapon fire's hot path with 64 players in the box room: one frame in which every player fires a rifle
// shot 100 ms old with penetration on, so that each shot rewinds the other 63 players, traces, applies its
// hits and restores them; the same frame with lag compensation off beside it; and one 8-pellet shot. Each
// reports its heap allocations per iteration, which must be 0 once warm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "server/core/cvar.h"
#include "server/game/fire/fire.h"
#include "server/game/lagcomp.h"
#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"
#include "sim/weapon/table.h"
#include "testkit/counted_new.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace server;

constexpr std::uint16_t kPlayers = 64;

struct Range {
  Range()
      : run("main() {}"),
        ctx(script::game_context(*run.host, run.vm())),
        weapons(*sim::weapon::weapon_table::build_from_list(std::vector{
            testkit::rifle().rifle_bullets().penetrate(2).shared(), testkit::pellets().shared()})),
        fire{ctx, weapons, params, fire::no_fire_hooks()} {
    // Room for 64 clients in the running map's state (the runner's map started with the default 32).
    game::init_game(run.server().level, kPlayers);
    run.testing_game().record = false;
    scene.install(run.testing_game());
    scene.boxes.push_back(game::testing::wall_x(-400, 8, game::testing::kWood));
    table.depth[2][game::testing::kWood] = 40.0f;
    table.depth[2][game::testing::kConcrete] = 10.0f;
    run.state.game.bullet_penetration = std::make_shared<const sim::pm::PenetrationTable>(table);
    // An 8 x 8 grid 100 units apart, alternate teams, each facing the grid's middle.
    for (std::uint16_t n = 0; n < kPlayers; ++n) {
      const Vec3 at = {100.0f * (n % 8) - 350.0f, 100.0f * (n / 8) - 350.0f, 0.0f};
      const float yaw = std::atan2(-at[1], -at[0]) * 57.29578f + 3.0f;
      game::testing::place_player(run.fixture, n, {.origin = at, .team = static_cast<std::uint8_t>(1 + n % 2), .yaw = yaw});
      run.server().level.entities[n].health = 1 << 30;
    }
    // 150 ms of history, one sample a frame.
    for (std::int32_t t = 850; t <= 1000; t += 33) {
      run.server().level.level_time = t;
      lagcomp::record(run.server(), run.state.game.lag);
    }
    run.server().level.level_time = 1000;
    for (std::uint16_t n = 0; n < kPlayers; ++n) {
      const auto& ps = run.server().level.clients[n].ps;
      frames.push_back(sim::pm::fire_frame({ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height},
                                           {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]}));
    }
  }
  void frame(std::int32_t shot_time) {
    for (std::uint16_t n = 0; n < kPlayers; ++n) fire::fire_bullets(fire, n, 1, frames[n], 0.5f, shot_time);
  }

  script::testing::ScriptRunner run;
  game::GameContext ctx;
  sim::weapon::WeaponTable weapons;
  sim::pm::MoveParams params;
  fire::FireContext fire;
  game::testing::Scene scene = game::testing::box_room();
  sim::pm::PenetrationTable table;
  std::vector<sim::pm::FireFrame> frames;
};

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

// The share of shots that struck an enemy, so that a change that makes the shots miss shows.
void report_hits(benchmark::State& state, const Range& range, std::uint64_t shots) {
  state.counters["enemy_hits_per_shot"] =
      static_cast<double>(range.run.fixture.server->level.counters.hits) / static_cast<double>(shots);
}

void BM_RifleFrame64Rewound(benchmark::State& state) {
  Range range;
  range.frame(900);  // warm: the scratch lists and the ring
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) range.frame(900);
  report_allocations(state, before);
  report_hits(state, range, (state.iterations() + 1) * kPlayers);
  state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(BM_RifleFrame64Rewound)->Unit(benchmark::kMicrosecond);

void BM_RifleFrame64Current(benchmark::State& state) {
  Range range;
  range.frame(1000);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) range.frame(1000);
  report_allocations(state, before);
  report_hits(state, range, (state.iterations() + 1) * kPlayers);
  state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(BM_RifleFrame64Current)->Unit(benchmark::kMicrosecond);

void BM_PelletShot(benchmark::State& state) {
  Range range;
  fire::fire_bullets(range.fire, 0, 2, range.frames[0], 0.5f, 900);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) fire::fire_bullets(range.fire, 0, 2, range.frames[0], 0.5f, 900);
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PelletShot)->Unit(benchmark::kMicrosecond);

}  // namespace
