// The game rules' hot paths with 64 players: game::trace through a crowd (the world answers nothing, so
// the body pass is what is measured) beside the same shots tested against every stance box without the
// cheap box rejection, and one lag-compensation rewind of 64 clients with its restore. Both report their
// heap allocations per item, which must be 0. The rewind's relinks are left out: without a collision world
// linking does nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "server/core/cvar.h"
#include "server/game/entity.h"
#include "server/game/lagcomp.h"
#include "server/game/testing/players.h"
#include "server/core/testing/server_fixture.h"
#include "sim/pm/hit_box.h"
#include "testkit/counted_new.h"

namespace {

using namespace server;

constexpr std::uint16_t kPlayers = 64;

// 64 players on an 8 x 8 grid 100 units apart, the map started, every one in game and playing.
std::unique_ptr<server::testing::ServerFixture> crowd() {
  auto f = std::make_unique<server::testing::ServerFixture>();
  cvar::set(f->server->cvars, "sv_maxclients", "64");
  f->start_map();
  f->game->record = false;
  for (std::uint16_t n = 0; n < kPlayers; ++n) {
    game::testing::place_player(*f, n, {.origin = {100.0f * (n % 8), 100.0f * (n / 8), 0.0f}, .yaw = 10.0f * n});
  }
  return f;
}

// Shots across the grid in many directions, from outside it.
std::vector<std::pair<Vec3, Vec3>> shots() {
  std::vector<std::pair<Vec3, Vec3>> out;
  for (int i = 0; i < 64; ++i) {
    const float a = static_cast<float>(i) * 0.098f;
    out.push_back({Vec3{350.0f - 600.0f * std::cos(a), 350.0f - 600.0f * std::sin(a), 40.0f},
                   Vec3{350.0f + 600.0f * std::cos(a), 350.0f + 600.0f * std::sin(a), 30.0f}});
  }
  return out;
}

void BM_GameTrace64Bodies(benchmark::State& state) {
  const auto f = crowd();
  const auto lines = shots();
  std::size_t i = 0;
  std::uint64_t hits = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const auto& [start, end] = lines[i++ % lines.size()];
    const game::GameTrace t =
        game::trace(*f->server, game::no_hooks(), false, start, end, kNoEntity, kNoEntity, 0x2000001, false);
    hits += t.entity < kPlayers;
    benchmark::DoNotOptimize(t);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameTrace64Bodies);

// What one writes without the rejection: every in-game body's stance box, keeping the nearest.
void BM_EveryStanceBox64Bodies(benchmark::State& state) {
  const auto f = crowd();
  const auto lines = shots();
  const LevelState& level = f->server->level;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [start, end] = lines[i++ % lines.size()];
    float best = 1.0f;
    std::uint16_t hit = kNoEntity;
    for (std::uint16_t c = 0; c < kPlayers; ++c) {
      const GameEntity& body = level.entities[c];
      const sim::pm::BoxHit box =
          sim::pm::ray_hits_player_box(start, end, body.origin, level.clients[c].ps.view_angles[1], 0);
      if (box.location != sim::pm::kHitMiss && box.fraction < best) {
        best = box.fraction;
        hit = c;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EveryStanceBox64Bodies);

void BM_Rewind64Clients(benchmark::State& state) {
  const auto f = crowd();
  cvar::set(f->server->cvars, "sv_fps", "20");
  game::LagHistory history;
  for (int frame = 0; frame < 40; ++frame) {
    f->server->level.level_time = 1000 + frame * 50;
    for (std::uint16_t n = 0; n < kPlayers; ++n) f->server->level.clients[n].ps.origin[0] += 3.0f;
    lagcomp::record(*f->server, history);
  }
  std::vector<game::MovedClient> moved;
  moved.reserve(kPlayers);
  // Relinking is the collision world's cost (the world benchmark's); here the fixture's recording world
  // would be measured instead.
  f->game->world = false;
  const std::int32_t shot = f->server->level.level_time - 125;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    lagcomp::rewind(*f->server, history, shot, moved);
    lagcomp::restore(*f->server, moved);
    benchmark::DoNotOptimize(moved.data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["moved"] = static_cast<double>(moved.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rewind64Clients);

}  // namespace
