// Player movement at the size of a full server: 64 players, each running its commands for one 50 ms
// server frame, on the stairs scene (steps up and down, falls off the top) and the box room (open floor,
// walls). The players are linked in the entity world as bodies, so every move also meets the others, and
// relinked after they move, as client think does. One iteration is one server frame.
//
// Frame/1 runs one 50 ms command per player, Frame/3 three of about 17 ms (a client at 60 frames a
// second). The counter players_per_budget says how many players' frames fit into the 50 ms a 64-client
// server has for everything (64 must, with room for the rest of the frame); allocs_per_frame must be 0.
// BoxTraces is the yardstick beside it: one bare world box trace per player per frame, so that a move can
// be read as a number of traces.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sim/pm/move.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"
#include "testkit/pm/move_harness.h"

namespace {

using sim::pm::PlayerState;
using sim::pm::UserCmd;

constexpr int kPlayers = 64;
constexpr int kFrameMs = 50;
// After this many frames every player starts over, so that the mix of walking, climbing and falling stays.
constexpr int kFramesPerRound = 200;
constexpr std::int32_t kBodyContents = 0x2000000;

enum class Scene { Stairs, BoxRoom };

testkit::ClipMapBuilder scene_of(Scene scene) {
  return scene == Scene::Stairs ? testkit::stairs_room() : testkit::box_room();
}

struct Crowd {
  testkit::MoveHarness harness;
  std::vector<PlayerState> start;
  std::vector<PlayerState> players;
  std::vector<UserCmd> previous;
  std::int32_t time = 0;
  int frame = 0;

  explicit Crowd(Scene scene) : harness(scene_of(scene)) {
    for (int i = 0; i < kPlayers; ++i) {
      // Rows across the stairs' width, walking up them or along the room, each its own way.
      const float x = -200.0f + 12.0f * static_cast<float>(i % 8);
      const float y = -112.0f + 32.0f * static_cast<float>(i / 8);
      PlayerState ps = harness.player_at({x, y, 0}, 0, 1000);
      ps.client_num = static_cast<std::uint16_t>(i);
      start.push_back(ps);
    }
    reset();
  }

  void reset() {
    players = start;
    previous.assign(kPlayers, UserCmd{});
    for (int i = 0; i < kPlayers; ++i) {
      previous[static_cast<std::size_t>(i)].time = start[static_cast<std::size_t>(i)].command_time;
      link(i);
    }
    time = 1000;
    frame = 0;
  }

  void link(int i) {
    const PlayerState& ps = players[static_cast<std::size_t>(i)];
    sim::world::link_entity(harness.world, static_cast<std::uint16_t>(i),
                            {.kind = sim::world::EntityKind::Box, .contents = kBodyContents,
                             .origin = {ps.origin[0], ps.origin[1], ps.origin[2]}, .mins = testkit::kPlayerMins,
                             .maxs = testkit::kPlayerMaxs});
  }

  // A player's input at a time: mostly forward with a slow turn, strafing now and then, a jump every few
  // seconds and a crouch in between.
  static UserCmd input(int player, std::int32_t at) {
    const int phase = (at / 250 + player * 7) % 16;
    const auto forward = static_cast<std::int8_t>(phase < 12 ? 127 : -90);
    const auto right = static_cast<std::int8_t>(phase % 5 == 0 ? 100 : 0);
    std::uint32_t buttons = 0;
    if (phase == 6) buttons |= sim::pm::Buttons::JUMP;
    if (phase == 13) buttons |= sim::pm::Buttons::CROUCH;
    const float yaw = static_cast<float>((player * 23 + at / 40) % 360) * 0.25f - 45;
    return testkit::move_cmd(at, forward, right, buttons, yaw);
  }

  void run_frame(int commands) {
    const std::int32_t end = time + kFrameMs;
    for (int i = 0; i < kPlayers; ++i) {
      auto& ps = players[static_cast<std::size_t>(i)];
      auto& last = previous[static_cast<std::size_t>(i)];
      for (int c = 1; c <= commands; ++c) {
        const UserCmd cmd = input(i, time + kFrameMs * c / commands);
        sim::pm::MoveContext move = sim::pm::new_move(ps, harness.params);
        move.cmd = cmd;
        move.old_cmd = last;
        sim::pm::move_player(move, harness.world);
        ps = move.player_state;
        last = cmd;
      }
      link(i);
    }
    time = end;
    if (++frame == kFramesPerRound) reset();
  }
};

void report(benchmark::State& state, std::size_t allocations) {
  const auto frames = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(frames * kPlayers));
  // How many players' frames fit into one 50 ms frame of the server's time.
  state.counters["players_per_budget"] = benchmark::Counter(frames * kPlayers * kFrameMs / 1000.0, benchmark::Counter::kIsRate);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
}

void BM_Frame(benchmark::State& state, Scene scene) {
  Crowd crowd(scene);
  const int commands = static_cast<int>(state.range(0));
  crowd.run_frame(commands);  // the first frame settles everyone on the ground
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    crowd.run_frame(commands);
    allocations += testkit::allocation_count() - before;
    benchmark::DoNotOptimize(crowd.players.data());
  }
  report(state, allocations);
}

void BM_BoxTraces(benchmark::State& state, Scene scene) {
  Crowd crowd(scene);
  std::size_t allocations = 0;
  float sum = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    for (int i = 0; i < kPlayers; ++i) {
      const PlayerState& ps = crowd.players[static_cast<std::size_t>(i)];
      const sim::Vec3 from{ps.origin[0], ps.origin[1], ps.origin[2] + 1};
      const sim::Vec3 to{from[0] + 9.5f, from[1], from[2]};
      sum += crowd.harness.world
                 .trace_box(from, to, testkit::kPlayerMins, testkit::kPlayerMaxs, static_cast<std::uint16_t>(i),
                            testkit::kPlayerMask)
                 .fraction;
    }
    allocations += testkit::allocation_count() - before;
    benchmark::DoNotOptimize(sum);
  }
  report(state, allocations);
}

BENCHMARK_CAPTURE(BM_Frame, Stairs, Scene::Stairs)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, BoxRoom, Scene::BoxRoom)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxTraces, Stairs, Scene::Stairs)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxTraces, BoxRoom, Scene::BoxRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
