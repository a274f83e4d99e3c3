// Bot think with 32 bots on the arena, over 30 simulated seconds (600 frames at sv_fps 20) of a whole match
// in which client think moves them and their weapons fire: the mean cost of one bot's think in one frame,
// the costliest frame of all 32 thinks, and the heap allocations, split into those of thinks that made a
// goal check (path re-plans) and all others, which must be 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "server/bot/testing/bot_match.h"
#include "testkit/counted_new.h"

namespace {

using server::BotState;
using server::bot::testing::BotMatch;

constexpr std::uint16_t kBots = 32;
constexpr int kFrames = 600;

void BM_BotThink32(benchmark::State& state) {
  double total_ns = 0.0;
  double worst_frame_ns = 0.0;
  std::size_t thinks = 0;
  std::size_t plan_allocations = 0;
  std::size_t other_allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BotMatch match({.bots = kBots});
    double frame_ns = 0.0;
    std::int32_t frame_time = -1;
    match.wrap_think([&](BotState& bot, std::uint16_t client, std::int32_t time) {
      if (time != frame_time) {
        worst_frame_ns = std::max(worst_frame_ns, frame_ns);
        frame_ns = 0.0;
        frame_time = time;
      }
      const std::int32_t check = bot.next_goal_check;
      const std::size_t allocations = testkit::allocation_count();
      const auto start = std::chrono::steady_clock::now();
      const server::UserCmd command = match.think(bot, client, time);
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      const std::size_t made = testkit::allocation_count() - allocations;
      (bot.next_goal_check != check ? plan_allocations : other_allocations) += made;
      frame_ns += ns;
      total_ns += ns;
      ++thinks;
      return command;
    });
    state.ResumeTiming();
    match.run(kFrames);
    worst_frame_ns = std::max(worst_frame_ns, frame_ns);
  }
  state.counters["mean_us_per_bot_frame"] = total_ns / 1000.0 / static_cast<double>(std::max<std::size_t>(thinks, 1));
  state.counters["worst_frame_ms"] = worst_frame_ns / 1e6;
  state.counters["allocs_in_replans"] = static_cast<double>(plan_allocations) / static_cast<double>(state.iterations());
  state.counters["allocs_elsewhere"] = static_cast<double>(other_allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BotThink32)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
