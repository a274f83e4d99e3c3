// The triggers' per-frame work for a full server: 64 players on an 8 x 8 grid in the trigger room among 300
// triggers (touch, use and damage kinds) and 100 weapon items. One iteration is one frame: every player's
// touch pass, the queue's delivery passes, and every player's use-target search and published hint; it
// reports its heap allocations per frame, which must be 0 once the lists have grown. Beside it, the touch
// test one writes without the area tree: every trigger tested against every player.
#include <benchmark/benchmark.h>

#include <memory>

#include "server/game/play/world.h"
#include "server/script/testing/script_runner.h"
#include "server/game/trigger/trigger.h"
#include "server/game/trigger/testing/trigger_scene.h"
#include "server/game/trigger/use.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace server;

constexpr std::uint16_t kPlayers = 64;
constexpr int kTriggers = 300;
constexpr int kItems = 100;

// A deterministic scatter over the room's floor, kept off the walls.
Vec3 spot(int i, float z) {
  const std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
  const float x = static_cast<float>(h % 900u) - 450.0f;
  const float y = static_cast<float>((h >> 10) % 900u) - 450.0f;
  return {x, y, z};
}

std::unique_ptr<trigger::testing::TriggerScene> crowd() {
  auto s = std::make_unique<trigger::testing::TriggerScene>();
  game::init_game(s->level(), kPlayers);
  game::testing::use_weapons(s->run.fixture, {testkit::rifle(), testkit::pistol()});
  s->run.testing_game().record = false;
  for (int i = 0; i < kTriggers; ++i) {
    const std::string_view kinds[] = {"trigger_multiple", "trigger_use", "trigger_radius", "trigger_use_touch",
                                      "trigger_damage"};
    s->trigger({.classname = kinds[i % 5], .origin = spot(i, 0.0f), .mins = {-24, -24, 0}, .maxs = {24, 24, 72}});
  }
  for (int i = 0; i < kItems; ++i) s->item("rifle_mp", spot(kTriggers + i, 1.0f));
  for (std::uint16_t n = 0; n < kPlayers; ++n) {
    s->player(n, {.origin = {-400.0f + 110.0f * (n % 8), -400.0f + 110.0f * (n / 8), 0.0f},
                  .yaw = 45.0f * (n % 8),
                  .stance = game::testing::Stance::Stand,
                  .weapons = {"pistol_mp"}});
  }
  return s;
}

void run_frame(trigger::testing::TriggerScene& s, trigger::TriggerReach& use_reach) {
  s.level().level_time += 50;
  s.touch_pass();
  for (std::uint16_t n = 0; n < kPlayers; ++n) trigger::find_use_hint(s.server(), use_reach, n);
}

void BM_TriggerFrame64Players(benchmark::State& state) {
  const auto s = crowd();
  trigger::TriggerReach use_reach;
  use_reach.world = &s->world;
  for (int warm = 0; warm < 4; ++warm) run_frame(*s, use_reach);
  // The frame keeps both lists between frames, as the server's scratch list and the level's queue do.
  std::vector<TouchPair> taken;
  taken.reserve(trigger::kQueuedEventLimit);
  s->level().touch_pairs.reserve(trigger::kQueuedEventLimit);
  std::uint64_t events = 0;
  std::uint64_t hints = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    s->level().level_time += 50;
    auto ctx = s->ctx();
    for (std::uint16_t n = 0; n < kPlayers; ++n) trigger::run_touch_triggers(ctx, s->reach, n);
    events += s->level().touch_pairs.size();
    taken.swap(s->level().touch_pairs);
    while (trigger::deliver_trigger_events(ctx, taken)) {
    }
    for (std::uint16_t n = 0; n < kPlayers; ++n) {
      trigger::find_use_hint(s->server(), use_reach, n);
      hints += s->client(n).cursor_hint_entity != kNoEntity;
    }
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.counters["hints"] = benchmark::Counter(static_cast<double>(hints), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriggerFrame64Players)->Unit(benchmark::kMicrosecond);

// What one writes without the area tree: every player's box against every trigger's own shape.
void BM_EveryTriggerEveryPlayer(benchmark::State& state) {
  const auto s = crowd();
  std::uint64_t touching = 0;
  for (auto _ : state) {
    for (std::uint16_t n = 0; n < kPlayers; ++n) {
      const GameEntity& p = s->entity(n);
      const Vec3 mn = {p.origin[0] + p.mins[0], p.origin[1] + p.mins[1], p.origin[2] + p.mins[2]};
      const Vec3 mx = {p.origin[0] + p.maxs[0], p.origin[1] + p.maxs[1], p.origin[2] + p.maxs[2]};
      for (std::size_t t = kFirstSpawnedEntity; t < s->level().entities.size(); ++t) {
        if (!s->level().entities[t].in_use()) continue;
        touching += trigger::touches_box(s->server(), s->reach, mn, mx, static_cast<std::uint16_t>(t));
      }
    }
  }
  state.counters["touching"] = benchmark::Counter(static_cast<double>(touching), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EveryTriggerEveryPlayer)->Unit(benchmark::kMicrosecond);

}  // namespace
