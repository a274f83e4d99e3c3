// The radar sweep over a full server's 64 tracked players (one sin and cos, nothing allocated) beside the
// same sweep with no map, which is what a client without radar pays; the voice-mute step with a change
// (only the command texts allocate) beside the unchanged frame every other frame is; and the statistics
// report of a busy state (64 players, 8 vehicles, 16 talkers), which the driver asks for rarely; and the
// frame's refresh from a full server's snapshot (63 other players, 8 vehicles, 16 talkers) with its sweep
// step, beside the refresh of a frame that is not live, which is what a client between maps pays.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/hudstate/refresh.h"
#include "client/hudstate/state.h"
#include "client/hudstate/testing/hud_builder.h"
#include "client/hudstate/testing/refresh_scene.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/testing/transport.h"
#include "platform/clock.h"
#include "testkit/bench_loop.h"
#include "testkit/weapon/weapon_records.h"  // the scene's standard weapons

namespace {

hudstate::HudState busy_state() {
  hudstate::testing::HudBuilder builder(10'000);
  builder.radar_map(4000, 30).weapon("WEAPON_MP5", 30, 90);
  for (std::uint16_t i = 0; i < 64; ++i) {
    builder.player(i, {static_cast<float>(i * 37 % 2000) - 1000, static_cast<float>(i * 53 % 2000) - 1000}, i % 2 == 0);
  }
  for (int i = 0; i < 8; ++i) builder.vehicle({static_cast<float>(i * 100), 0}, i % 2 == 1, i < 4);
  for (std::uint8_t i = 0; i < 16; ++i) builder.talker(i, "player" + std::to_string(i), i % 3 == 0);
  return builder.build();
}

void sweep(benchmark::State& state, bool with_map) {
  hudstate::HudState hud = busy_state();
  if (!with_map) hud.map.reset();
  const hudstate::RadarSweepSettings settings;
  std::int32_t now = hud.now_ms;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    now += 16;
    for (auto& [client, player] : hud.players) player.last_seen_ms = now;
    hudstate::step_radar_sweep(hud, now, settings);
    benchmark::DoNotOptimize(hud.radar_pings);
  }
  testkit::count_allocations(state, before);
}

void BM_RadarSweep64(benchmark::State& state) { sweep(state, true); }
void BM_RadarSweepNoMap(benchmark::State& state) { sweep(state, false); }

struct Accepted {
  platform::ManualClock clock;
  net::ServerConnection connection;
  Accepted() {
    const net::Address server = net::Address::v4({127, 0, 0, 1}, 28'960);
    connection = net::client::connect_to(server, std::make_unique<net::testing::RecordingTransport>(), clock, 9,
                                         "player", "");
    connection.state =
        net::connection::Connected{std::make_unique<net::ClientSession>(net::session::new_client_session(server, 9))};
  }
  net::ReliableQueue& queue() { return std::get<net::connection::Connected>(connection.state).session->reliable; }
};

void BM_SyncMutesChanged(benchmark::State& state) {
  Accepted client;
  const hudstate::MuteSet a = {3, 5, 9};
  const hudstate::MuteSet b = {3, 7};
  hudstate::MuteSet sent = a;
  bool to_b = true;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    hudstate::sync_mutes(sent, to_b ? b : a, client.connection);
    to_b = !to_b;
    state.PauseTiming();
    client.queue().texts.clear();
    state.ResumeTiming();
  }
  testkit::count_allocations(state, before);
}

void BM_SyncMutesUnchanged(benchmark::State& state) {
  Accepted client;
  hudstate::MuteSet sent = {3, 5, 9};
  const hudstate::MuteSet wanted = sent;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    hudstate::sync_mutes(sent, wanted, client.connection);
    benchmark::DoNotOptimize(sent);
  }
  testkit::count_allocations(state, before);
}

void BM_ReportStats(benchmark::State& state) {
  const hudstate::HudState hud = busy_state();
  for (auto _ : state) benchmark::DoNotOptimize(hudstate::report_stats(hud));
}

void refresh_frames(benchmark::State& state, bool live) {
  hudstate::testing::RefreshScene scene;
  scene.give("frag_grenade_mp", 2, 0);
  for (std::uint16_t i = 1; i < 64; ++i) {
    scene.client_info(i, "player" + std::to_string(i), i % 2 == 0 ? 1 : 2);
    scene.add_player(i, {static_cast<float>(i * 37 % 2000) - 1000, static_cast<float>(i * 53 % 2000) - 1000},
                     i % 2 == 0 ? 1 : 2, i % 5 == 0 ? 0x80 : 0);
  }
  for (int i = 0; i < 8; ++i) scene.add_vehicle(i % 2 == 1, {static_cast<float>(i * 100), 0}, i < 4 ? 1 : 2, 0);
  std::vector<hudstate::VoiceArrival> voice;
  for (std::uint8_t i = 1; i <= 16; ++i) voice.push_back({i, 0});
  scene.voice = voice;
  scene.connected = live;
  hudstate::HudState hud;
  hud.map = "compass_map_test";
  hud.map_extent = {4000, 4000};
  hud.radar_active = true;
  const hudstate::RadarSweepSettings settings;
  std::int32_t now = 10'000;
  hudstate::RefreshInput input = scene.input();
  for (auto _ : state) {
    now += 16;
    for (hudstate::VoiceArrival& v : voice) v.last_packet_ms = now - 100;
    input.voice = voice;
    input.server_time = now;
    hudstate::refresh(hud, now, input);
    hudstate::step_radar_sweep(hud, now, settings);
    benchmark::DoNotOptimize(hud.talkers.data());
  }
  if (live && (hud.players.size() != 63 || hud.talkers.size() != 16 || hud.vehicles.size() != 8)) {
    state.SkipWithError("the busy frame lost its players, talkers or vehicles");
  }
}

void BM_RefreshBusyFrame(benchmark::State& state) { refresh_frames(state, true); }
void BM_RefreshNotLive(benchmark::State& state) { refresh_frames(state, false); }

}  // namespace

BENCHMARK(BM_RefreshBusyFrame);
BENCHMARK(BM_RefreshNotLive);
BENCHMARK(BM_RadarSweep64);
BENCHMARK(BM_RadarSweepNoMap);
BENCHMARK(BM_SyncMutesChanged);
BENCHMARK(BM_SyncMutesUnchanged);
BENCHMARK(BM_ReportStats);
