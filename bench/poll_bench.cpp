// The network poll against its 50 ms frame. A pass of 1,024 client datagrams (64 clients, 16 packets
// each with a usercmd) runs the intake and then the core's steps (voice, commands, drops, begins); a pass
// of 1,024 wrong-password connects from as many addresses refuses each with a logged, deduplicated
// Error. Beside each: the intake alone on the same datagrams. The state document, which a pending wait
// rebuilds every pass, with 64 clients and 1,000 entities, beside its clients section alone.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "net/oob.h"
#include "server/core/control.h"
#include "server/net/testing/poll_fixture.h"
#include "testkit/counted_new.h"

namespace {

using namespace std::chrono_literals;
using server::testing::PollFixture;

// Also has to agree with the 64 written in the startup command strings below; together with the 16
// packets it gives the 64 * 16 = 1,024 datagrams of a pass.
constexpr int kClients = 64;
constexpr int kPacketsPerClient = 16;

// A running map with 64 connected peers, built once per benchmark run. Call fill() before each
// pass: it queues one pass worth of datagrams and clears what the last pass left behind.
struct ClientsBench {
  ClientsBench() : p({"set sv_maxclients 64"}, kClients) {
    p.f.start_map();
    server::cvar::set(p.server().cvars, "sv_floodProtect", "0");
    for (int n = 0; n < kClients; ++n) {
      const auto from = net::Address::v4({203, 0, 113, static_cast<std::uint8_t>(n)}, 28960);
      // The number 1000 + n goes both to the connect and to the peer made after it, and has to be
      // the same in the two for the peer to stand for that connection.
      p.connect(from, "", static_cast<std::uint16_t>(1000 + n));
      peers.push_back(p.peer(from, static_cast<std::uint16_t>(1000 + n)));
    }
    // Polled once here, so that work left from connecting does not fall into the first measured
    // pass.
    p.poll();
    p.f.game->record = false;
  }
  void fill() {
    // Dereferences every slot without a test, so all of them must hold a client by the time fill()
    // runs. Emptying the commands keeps the lists from growing with the number of iterations.
    for (auto& slot : p.net().clients) slot->usercmds.clear();
    p.transport->sent.clear();
    // Rounds are the outer loop, so the clients' packets arrive interleaved: one from each of the
    // 64, then the second from each, rather than 16 in a row from one client.
    for (int round = 0; round < kPacketsPerClient; ++round) {
      for (auto& peer : peers) {
        // One counter serves all peers and is not reset between passes, so a peer's command times
        // keep rising: the first peer sends 1, 65, 129 and so on, and starts the second pass at
        // 1,025.
        net::session::push_usercmd(peer.session, server::UserCmd{.time = ++time});
        p.send_packet(peer);
      }
    }
    p.f.clock.advance(50ms);
  }
  PollFixture p;
  std::vector<PollFixture::Peer> peers;
  std::int32_t time = 0;
};

void BM_Poll1024DatagramsFrom64Clients(benchmark::State& state) {
  ClientsBench b;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    // Read after fill() has finished, so that the allocations made in building the datagrams are
    // left out of the count.
    const std::size_t before = testkit::allocation_count();
    b.p.poll();
    allocations += testkit::allocation_count() - before;
  }
  state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Poll1024DatagramsFrom64Clients)->Unit(benchmark::kMicrosecond);

void BM_IntakeOnly1024DatagramsFrom64Clients(benchmark::State& state) {
  ClientsBench b;
  server::testing::FixedInfo info;
  server::testing::FixedStatus status;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    benchmark::DoNotOptimize(server::netsv::process_packets(b.p.net(), 0ms, info, status));
    // Only the intake runs here, not the steps that follow it in a full poll, so both queues are
    // emptied by hand or they would grow with each iteration. The clearing happens while the timer
    // runs and is part of the reported time.
    b.p.net().client_commands.clear();
    b.p.net().voice_queue.clear();
  }
}
BENCHMARK(BM_IntakeOnly1024DatagramsFrom64Clients)->Unit(benchmark::kMicrosecond);

struct ConnectsBench {
  ConnectsBench() {
    p.f.start_map();
    server::cvar::set(p.server().cvars, "g_password", "secret");
    for (int i = 0; i < 1024; ++i) {
      // The index is split over the last two octets, which makes all 1,024 addresses distinct: 300
      // gives 1 and 44, since 300 = 1 * 256 + 44.
      addresses.push_back(net::Address::v4({198, 51, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 27000));
    }
  }
  void fill() {
    p.transport->sent.clear();
    for (const auto& from : addresses) {
      // The challenge is asked for anew for each address on every fill, so the connect carries one
      // that belongs to its sender and the password is what does not match.
      p.receive(from, net::oob::Connect{p.challenge_for(from), net::oob::kProtocol, 1, 1, "player", "wrong"});
    }
  }
  PollFixture p;
  std::vector<net::Address> addresses;
};

void BM_Poll1024WrongPasswordConnects(benchmark::State& state) {
  ConnectsBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    b.p.poll();
  }
}
BENCHMARK(BM_Poll1024WrongPasswordConnects)->Unit(benchmark::kMicrosecond);

void BM_IntakeOnly1024Connects(benchmark::State& state) {
  ConnectsBench b;
  server::testing::FixedInfo info;
  server::testing::FixedStatus status;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    benchmark::DoNotOptimize(server::netsv::process_packets(b.p.net(), 0ms, info, status));
  }
}
BENCHMARK(BM_IntakeOnly1024Connects)->Unit(benchmark::kMicrosecond);

// A server whose first 64 entity indexes are left to the players and whose indexes 64 to 999 hold
// script models, 936 of them if the entity list is long enough; the loop stops at the list's end
// if it is shorter.
struct DocumentBench {
  DocumentBench() : f(server::testing::ServerFixtureOptions{.startup_commands = {"set sv_maxclients 64"}}) {
    f.start_map();
    for (std::uint16_t n = 0; n < kClients; ++n) f.client_in_game(n, fmt::format("player{}", n));
    for (std::size_t n = kClients; n < 1000 && n < f.server->level.entities.size(); ++n) {
      f.server->level.entities[n] = server::game::new_entity(server::EntityKind::General, "script_model");
    }
  }
  server::testing::ServerFixture f;
};

void BM_StateDocument64Clients1000Entities(benchmark::State& state) {
  DocumentBench b;
  for (auto _ : state) benchmark::DoNotOptimize(server::state_document(*b.f.server));
}
BENCHMARK(BM_StateDocument64Clients1000Entities)->Unit(benchmark::kMicrosecond);

// What a pending wait on the map and the scores rebuilds each pass.
void BM_StateDocumentOfAWait(benchmark::State& state) {
  DocumentBench b;
  // Parsed once ahead of the loop, so the time covers building the document and not reading the
  // expectation. Its keys reach into two sections, map and clients.
  const auto expectation = devctrl::Json::parse(R"({"map.running":true,"clients.allies_score":{"ge":1}})");
  for (auto _ : state) benchmark::DoNotOptimize(server::state_document_for(*b.f.server, expectation));
}
BENCHMARK(BM_StateDocumentOfAWait)->Unit(benchmark::kMicrosecond);

void BM_ClientsSection64Clients(benchmark::State& state) {
  DocumentBench b;
  for (auto _ : state) benchmark::DoNotOptimize(server::state_section(*b.f.server, "clients"));
}
BENCHMARK(BM_ClientsSection64Clients)->Unit(benchmark::kMicrosecond);

}  // namespace


