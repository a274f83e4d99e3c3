// The prediction of 16, 64 and 128 commands (a run and a turn on the box room, 24 players linked) beside the
// bare movement loop a caller would write instead: the same commands through the same step, nothing else.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/netplay/predict.h"
#include "net/snapshot_world.h"
#include "net/testing/snapshot.h"
#include "sim/pm/run_move.h"
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/pm/move_harness.h"

namespace {

struct Scene {
  net::SnapshotWorld world = *net::snapshot::new_entity_world(testkit::box_room().shared());
  std::shared_ptr<const sim::pm::MoveParams> params = std::make_shared<const sim::pm::MoveParams>();
  net::SnapshotFrame frame;
  sim::state::InventoryWords inventory{};
  sim::state::PlayerState start;
  std::vector<sim::state::UserCmd> commands;

  explicit Scene(std::size_t count) {
    for (std::uint16_t n = 1; n <= 24; ++n) {
      net::EntityState player = net::testing::entity(n);
      player.other_num = n;
      player.origin[0] = static_cast<float>((n % 6) * 48 - 120);
      player.origin[1] = static_cast<float>((n / 6) * 48 - 100);
      frame.entities.push_back(player);
    }
    net::snapshot::link_entities(world, frame, 0);
    start.command_time = 1000;
    start.origin[2] = 0.125f;
    for (std::size_t i = 0; i < count; ++i) {
      commands.push_back(testkit::move_cmd(static_cast<std::int32_t>(1008 + 8 * i), 127, i % 32 < 16 ? 40 : -40, 0,
                                           static_cast<float>(i) * 2.0f));
    }
  }
};

void BM_Predict(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  netplay::PredictionState prediction;
  // Every command is newer than the snapshot, so the ring stays as it is from one frame to the next.
  prediction.commands.assign(scene.commands.begin(), scene.commands.end());
  const netplay::MoveLevel level{.world = scene.world.world, .params = scene.params, .weapons = nullptr};
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    const auto r = netplay::predict(prediction, {.state = scene.start, .inventory = scene.inventory, .frame = scene.frame},
                                    level, {.now = 5000, .clock = 5000});
    return r.replayed == scene.commands.size();
  });
}

void BM_BareMoveLoop(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  net::UsercmdHistory ring(scene.commands.begin(), scene.commands.end());
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    sim::state::PlayerState ps = scene.start;
    sim::state::Inventory inventory;
    sim::state::UserCmd previous{};
    for (sim::state::UserCmd& c : ring) {
      sim::pm::run_move(ps, inventory, c, previous, ps.speed, nullptr, scene.params, scene.world.world);
      previous = c;
    }
    return ps.command_time == ring.back().time;
  });
}

BENCHMARK(BM_Predict)->Arg(16)->Arg(64)->Arg(128);
BENCHMARK(BM_BareMoveLoop)->Arg(16)->Arg(64)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
