// netplay::frame on the predicted path: a 24-player snapshot on the stairs room, the clock moved 16 ms a frame
// so that every frame builds and records a user command, and a snapshot whose command time is ahead of every
// command so that prediction replays none (its cost is netplay_bench's). The services are the recording
// stand-ins with recording off. Beside it, the same stand-ins called alone in the frame's order: the ratio is
// what the frame itself costs. The frame's own allocations are its phase list and its draw list.
#include <benchmark/benchmark.h>

#include "client/netplay/frame.h"
#include "client/netplay/testing/frame_fakes.h"
#include "net/testing/snapshot.h"
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<netplay::testing::MadeNetplay> scene() {
  auto made = netplay::testing::make_netplay();
  made->frame_services.record = false;
  // No network: the pump has nothing to do and the frame sends nothing.
  made->netplay->connection.state = net::connection::Disconnected{"bench"};
  net::SnapshotFrame frame;
  for (std::uint16_t n = 1; n <= 24; ++n) {
    net::EntityState player = net::testing::entity(n);
    player.other_num = n;
    player.origin[0] = static_cast<float>((n % 6) * 48 - 120);
    player.origin[1] = static_cast<float>((n / 6) * 48 - 100);
    frame.entities.push_back(player);
  }
  frame.player_state.command_time = 1 << 30;
  netplay::testing::add_snapshot(*made->netplay, std::move(frame), 5000);
  return made;
}

void BM_NetplayFrame(benchmark::State& state) {
  auto made = scene();
  netplay::NetplayView view;
  const netplay::GameInput input{.forward = 1, .yaw_delta = 0.5f, .buttons = 0x1};
  for (int i = 0; i < 200; ++i) {  // past the command history's growth
    made->clock.advance(16ms);
    netplay::frame(view, *made->netplay, 0.016f, input, made->frame_services);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    made->clock.advance(16ms);
    benchmark::DoNotOptimize(netplay::frame(view, *made->netplay, 0.016f, input, made->frame_services).state);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_NetplayFrame);

void BM_ServicesAlone(benchmark::State& state) {
  auto made = scene();
  netplay::FrameServices& s = made->frame_services;
  const netplay::EyeContext eye{.server_time = 5000, .render_time = 4900, .dt = 0.016f};
  std::vector<netplay::PartInstance> draws;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    made->clock.advance(16ms);
    s.expire_talkers(made->clock.now());
    s.hear(eye);
    benchmark::DoNotOptimize(s.events_and_look(eye));
    draws.clear();
    s.apply_snapshot(eye, draws);
    s.script_models(eye, draws);
    benchmark::DoNotOptimize(s.depth_of_field(eye));
    s.effects(eye);
    s.props(draws);
    benchmark::DoNotOptimize(draws.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ServicesAlone);

}  // namespace
