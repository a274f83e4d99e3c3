// The server's snapshot pass against its 50 ms frame at 20 Hz: 64 moving players and about 400 other
// entities (script models, loop sounds, temporary events) on a map of clusters, one tenth of them changing
// each frame, each client's frame delta-coded against the one it acknowledged, sent to a transport that
// drops the bytes; with all_kinds 1 eight bodies join them and four in ten of the models are effects,
// planes bound to players and models with tag effects instead, read through the game's records. Apart:
// the gather (once per frame) and the 64 per-client filters. The counters give the pass's share of the
// frame and the allocations per pass and per candidate: the candidates and their cluster lists live in
// buffers kept between frames, so the gather and the filter allocate nothing per entity; what a pass
// allocates belongs to the frames the sessions keep (a few lists per client).
#include <benchmark/benchmark.h>

#include <chrono>

#include <fmt/format.h>

#include "net/session.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/game/link/corpse.h"
#include "server/net/netsv.h"
#include "server/net/testing/netsv_fixture.h"
#include "server/game/play/snapshot_records.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/snapshots.h"
#include "sim/cm/map.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"

namespace {

constexpr int kClients = 64;
constexpr int kModels = 300;
constexpr int kLoopSounds = 60;
constexpr int kLiveEvents = 40;
constexpr double kFrameMs = 50.0;

class NullTransport final : public net::Transport {
 public:
  net::Address local_addr() const override { return net::Address::v4({127, 0, 0, 1}, 28960); }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::optional<net::Received>{}; }
  bool owns(const net::Address&) const override { return true; }
  std::vector<net::Address> take_closed() override { return {}; }
};

float spread(int i, int span) { return static_cast<float>((i * 7919) % span - span / 2); }

// Which entities the scene holds: script models, loop sounds and events only, or also the kinds the game
// keeps records of (bodies, one-shot and looped effects, planes bound to players with their lasers on,
// models with effects played on their tags), read through the game's own records.
enum class Scene { Models, AllKinds };

struct SnapshotBench {
  explicit SnapshotBench(Scene scene = Scene::Models) {
    world.emplace(sim::cm::collision_world(testkit::brush_field(600).builder.shared()).value());
    sources.world = &*world;
    game.start_map();
    server::Server& s = *game.server;
    for (const char* model : {"body_mp", "prop_crate", "prop_barrel"}) s.ui.precache[static_cast<std::size_t>(server::PrecacheKind::Models)].append(model);
    for (int n = 0; n < kClients; ++n) {
      const auto number = static_cast<std::uint16_t>(n);
      net.connect(number, net::Address::v4({203, 0, 113, static_cast<std::uint8_t>(n)}, 28960), static_cast<std::uint16_t>(1000 + n));
      net.client(number).rate = 90000;
      net.client(number).snapshot_interval_ms = 50;
      server::GameClient& c = game.client_in_game(number, fmt::format("player{}", n));
      c.team = static_cast<std::uint8_t>(1 + n % 2);
      c.session_state = server::GameClient::kPlaying;
      c.ps.origin[0] = spread(n, 6000);
      c.ps.origin[1] = spread(n * 3, 6000);
      c.ps.origin[2] = 40;
      s.level.entities[number].model = "body_mp";
      s.level.entities[number].health = 100;
    }
    for (int i = 0; i < kModels + kLoopSounds; ++i) {
      server::GameEntity e = server::game::new_entity(server::EntityKind::General, i < kModels ? "script_model" : "script_origin");
      e.model = i % 2 == 0 ? "prop_crate" : "prop_barrel";
      e.origin = {spread(i * 11, 7000), spread(i * 13, 7000), static_cast<float>(i % 300)};
      if (i >= kModels) e.loop_sound = static_cast<std::uint16_t>(1 + i % 100);
      if (i % 37 == 0) {
        e.hidden = true;
        e.show_to_mask = 0x5555;
      }
      if (scene == Scene::AllKinds) add_kind(i, e);
      entities.push_back(server::game::spawn_entity(s.level, std::move(e)).value());
      if (scene == Scene::AllKinds && i % 10 == 4) server::game::add_entity_event(s, entities.back(), 146, 1);
    }
    if (scene == Scene::AllKinds) {
      sources.records = &records;
      for (std::uint16_t n = 0; n < server::link::kCorpseSlots; ++n) server::link::clone_player(s, server::game::no_hooks(), n, 5000, "pb_death_run_onfront");
    }
    // Only once every client is connected: the fixture's peers read the transport it made.
    net.net.transport = std::make_unique<NullTransport>();
    s.level.temp_events.slots.resize(server::kTempEventSlots);
    for (int i = 0; i < kLiveEvents; ++i) {
      server::TempEvent& event = s.level.temp_events.slots[static_cast<std::size_t>(i)];
      event.in_use = 1;
      event.state = net::snapshot::new_entity_state(static_cast<std::uint16_t>(server::kFirstTempEventEntity + i));
      event.state.type = 6;
      event.state.event = 128;
      event.state.origin[0] = spread(i * 17, 6000);
    }
    // Warm every buffer and fill every client's ring, so that each frame reuses the storage of the one
    // it drops and is coded against an acknowledged base.
    for (std::size_t i = 0; i < net::kSnapshotRingSize + 4; ++i) {
      frame();
      server::netsv::send_snapshots(net.net, s, s.level.level_time, sources);
    }
    frame();
  }

  static void add_kind(int i, server::GameEntity& e) {
    switch (i % 10) {
      case 1:
        e.classname = "fx";
        e.fx_mode = 0;
        e.fx_id = 5;
        e.fx_trigger_count = 1;
        break;
      case 2:
        e.classname = "fx";
        e.fx_mode = 1;
        e.fx_id = 6;
        e.fx_time = 1500;
        break;
      case 3:
        e.spawn_owner = static_cast<std::uint16_t>(i % kClients);
        e.laser = 1;
        break;
      default:
        break;
    }
  }

  // The world moves on: every player, a tenth of the rest; events are raised again; every client has
  // acknowledged its last frame.
  void frame() {
    server::Server& s = *game.server;
    ++tick;
    s.level.level_time = tick * 50;
    for (int n = 0; n < kClients; ++n) {
      auto& ps = s.level.clients[static_cast<std::size_t>(n)].ps;
      ps.origin[0] += 4.0f;
      ps.velocity[0] = 80.0f;
      ps.view_angles[1] = static_cast<float>((tick * 3 + n) % 360);
    }
    for (std::size_t i = static_cast<std::size_t>(tick % 10); i < entities.size(); i += 10) {
      s.level.entities[entities[i]].origin[2] += 1.0f;
    }
    for (int i = 0; i < kLiveEvents; ++i) s.level.temp_events.slots[static_cast<std::size_t>(i)].expires_at = s.level.level_time + 300;
    for (auto& slot : net.net.clients) {
      net::ServerSession& session = slot->session;
      session.acked_snapshot = session.next_snapshot - 1;
      session.reliable.texts.clear();
      slot->next_snapshot_ms = 0;
    }
  }

  std::optional<sim::cm::CollisionWorld> world;
  server::play::PlaySnapshotRecords records;
  server::SnapshotSources sources;
  server::testing::ServerFixture game{{.startup_commands = {"set sv_maxclients 64"}}};
  server::testing::NetFixture net{kClients};
  std::vector<std::uint16_t> entities;
  int tick = 0;
};

void report(benchmark::State& state, double ms, std::size_t allocations, std::size_t candidates) {
  const double passes = static_cast<double>(state.iterations());
  state.counters["share_of_50ms_frame"] = ms / passes / kFrameMs;
  state.counters["allocs/pass"] = static_cast<double>(allocations) / passes;
  state.counters["allocs/candidate"] = static_cast<double>(allocations) / passes / static_cast<double>(candidates);
  state.counters["candidates"] = static_cast<double>(candidates);
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Each pass after the world moved on: its time as a share of the frame, and its allocations.
template <class Pass>
void measure(benchmark::State& state, SnapshotBench& b, std::size_t candidates, Pass pass) {
  std::size_t allocations = 0;
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.frame();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t before = testkit::allocation_count();
    pass();
    allocations += testkit::allocation_count() - before;
    ms += elapsed_ms(start);
  }
  report(state, ms, allocations, candidates);
}

void BM_SnapshotPass64Clients(benchmark::State& state) {
  SnapshotBench b(static_cast<Scene>(state.range(0)));
  server::Server& s = *b.game.server;
  measure(state, b, b.net.net.snapshot_scratch.candidates.list.size(),
          [&] { server::netsv::send_snapshots(b.net.net, s, s.level.level_time, b.sources); });
  std::uint64_t full = 0;
  for (const auto& slot : b.net.net.clients) full += slot->session.full_snapshots_sent;
  state.counters["full_frames"] = static_cast<double>(full);  // the first of each client only
}

void BM_GatherCandidates(benchmark::State& state) {
  SnapshotBench b(static_cast<Scene>(state.range(0)));
  server::SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  server::netsv::gather_snapshot_entities(*b.game.server, b.sources, candidates, leaves);
  measure(state, b, candidates.list.size(),
          [&] { server::netsv::gather_snapshot_entities(*b.game.server, b.sources, candidates, leaves); });
  std::size_t with_clusters = 0;
  for (const auto& c : candidates.list) with_clusters += c.has_clusters ? 1 : 0;
  state.counters["with_clusters"] = static_cast<double>(with_clusters);
}

void BM_FilterFor64Clients(benchmark::State& state) {
  SnapshotBench b;
  server::SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  server::netsv::gather_snapshot_entities(*b.game.server, b.sources, candidates, leaves);
  std::vector<net::EntityState> entities;
  std::vector<net::EntityState> compass;
  entities.reserve(1024);
  compass.reserve(64);
  std::size_t allocations = 0;
  std::size_t seen = 0;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t before = testkit::allocation_count();
    for (std::uint16_t n = 0; n < kClients; ++n) {
      entities.clear();
      compass.clear();
      const auto& ps = b.game.server->level.clients[n].ps;
      server::netsv::filter_visible(*b.game.server, b.sources, candidates, n, {ps.origin[0], ps.origin[1], ps.origin[2] + 60},
                                    std::nullopt, 0, true, entities, compass);
      seen += entities.size();
    }
    allocations += testkit::allocation_count() - before;
    ms += elapsed_ms(start);
  }
  report(state, ms, allocations, candidates.list.size());
  state.counters["seen/client"] = static_cast<double>(seen) / static_cast<double>(state.iterations()) / kClients;
}

BENCHMARK(BM_SnapshotPass64Clients)->ArgName("all_kinds")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GatherCandidates)->ArgName("all_kinds")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterFor64Clients)->Unit(benchmark::kMicrosecond);

}  // namespace
