// Mover push among 64 players: a lift under 16 of them rising and falling a unit a frame while the other 48
// stand about it, and the same lift moving with nobody near it. Placements are answered by the test scene,
// which tests every entity's box; the real collision world answers from its area nodes. Allocations per
// push must be 0.
#include <benchmark/benchmark.h>

#include <memory>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/mover/push.h"
#include "server/script/testing/script_runner.h"
#include "testkit/counted_new.h"

namespace {

using namespace server;

constexpr std::uint16_t kPlayers = 64;

struct Lift {
  explicit Lift(bool crowded) : run("main() {}"), ctx(script::game_context(*run.host, run.vm())) {
    game::init_game(run.server().level, kPlayers);
    run.testing_game().record = false;
    scene.install(run.testing_game());
    scene.install_positions(run.testing_game(), run.server().level);
    GameEntity e = game::new_entity(EntityKind::ScriptBrushModel, "script_brushmodel");
    e.origin = {0, 0, 0};
    e.mins = {-80, -80, -8};
    e.maxs = {80, 80, 0};
    e.contents = 1;
    lift = *game::spawn_entity(run.server().level, std::move(e));
    game::link_entity(run.server().level, *run.fixture.game, lift);
    for (std::uint16_t n = 0; n < kPlayers; ++n) {
      const float far = crowded ? 0.0f : 4000.0f;
      const Vec3 at = n < 16 ? Vec3{40.0f * (n % 4) - 60.0f + far, 40.0f * (n / 4) - 60.0f, 0.0f}
                             : Vec3{40.0f * (n % 8) - 140.0f + far, 100.0f + 40.0f * ((n - 16) / 8), 0.0f};
      game::testing::place_player(run.fixture, n, {.origin = at});
      if (n < 16 && crowded) run.server().level.clients[n].ps.ground_entity = lift;
    }
  }
  script::testing::ScriptRunner run;
  game::GameContext ctx;
  game::testing::Scene scene;
  std::uint16_t lift = 0;
};

void run_lift(benchmark::State& state, bool crowded) {
  Lift l(crowded);
  float step = 1.0f;
  mover::push(l.ctx, l.lift, {.move = {0, 0, step}});
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    step = -step;
    benchmark::DoNotOptimize(mover::push(l.ctx, l.lift, {.move = {0, 0, step}}));
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_LiftAmong64(benchmark::State& state) { run_lift(state, true); }
BENCHMARK(BM_LiftAmong64)->Unit(benchmark::kMicrosecond);

void BM_LiftAlone(benchmark::State& state) { run_lift(state, false); }
BENCHMARK(BM_LiftAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
