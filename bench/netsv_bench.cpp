// The server's network pass against its 50 ms frame: one intake pass of 1,024 datagrams (64 clients
// sending usercmds, status queries from 500 addresses), one of a forged flood, and one end-of-frame flush
// to 64 clients. The
// intake allocates nothing per datagram: client datagrams go through one reused packet, refused queries
// touch only fixed tables. Side by side: the session's allocating receive (a packet per datagram) and a
// flush that sends each changed config string as a command of its own.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "net/connectionless.h"
#include "net/oob.h"
#include "net/session.h"
#include "server/net/netsv.h"
#include "server/net/testing/netsv_fixture.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/counted_new.h"

namespace {

using namespace std::chrono_literals;
using server::testing::NetFixture;

constexpr int kClients = 64;
constexpr int kPacketsPerClient = 12;  // 768 client datagrams
constexpr int kQueries = 1024 - kClients * kPacketsPerClient;
constexpr int kQueryAddresses = 500;

struct IntakeBench {
  IntakeBench() {
    for (int n = 0; n < kClients; ++n) {
      f.connect(static_cast<std::uint16_t>(n), net::Address::v4({203, 0, 113, static_cast<std::uint8_t>(n)}, 28960),
                static_cast<std::uint16_t>(1000 + n));
    }
    for (int i = 0; i < kQueryAddresses; ++i) {
      askers.push_back(net::Address::v4({198, 51, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 27000));
    }
    query = net::oob::encode(net::oob::GetStatus{1});
    // Warm the tables and buffers the steady state reuses.
    for (int i = 0; i < 4; ++i) pass();
  }

  // One frame's datagrams, as they wait in the server's inbox.
  void fill(bool with_queries = true) {
    for (auto& slot : f.net.clients) slot->usercmds.clear();  // the frame ran them
    f.transport->sent.clear();
    for (int round = 0; round < kPacketsPerClient; ++round) {
      for (auto& peer : f.peers) {
        net::session::push_usercmd(peer->session, server::UserCmd{.time = ++f.usercmd_time});
        f.send_packet(*peer);
      }
    }
    if (!with_queries) return;
    for (int i = 0; i < kQueries; ++i) f.receive(askers[next_asker++ % askers.size()], query);
  }

  std::size_t pass() {
    fill();
    f.clock.advance(50ms);
    const std::size_t before = testkit::allocation_count();
    benchmark::DoNotOptimize(f.pass());
    return testkit::allocation_count() - before;
  }

  NetFixture f{kClients};
  std::vector<net::Address> askers;
  std::size_t next_asker = 0;
  std::vector<std::uint8_t> query;
};

void BM_IntakePass1024Datagrams(benchmark::State& state) {
  IntakeBench b;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    b.f.clock.advance(50ms);
    state.ResumeTiming();
    const std::size_t before = testkit::allocation_count();
    benchmark::DoNotOptimize(b.f.pass());
    allocations += testkit::allocation_count() - before;
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["allocs/pass"] = static_cast<double>(allocations) / passes;
  state.counters["answers/pass"] = static_cast<double>(b.f.transport->sent.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

// The client datagrams alone: nothing is allocated for them.
void BM_IntakePassClientDatagrams(benchmark::State& state) {
  IntakeBench b;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill(false);
    state.ResumeTiming();
    const std::size_t before = testkit::allocation_count();
    benchmark::DoNotOptimize(b.f.pass());
    allocations += testkit::allocation_count() - before;
  }
  state.counters["allocs/datagram"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kClients * kPacketsPerClient);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClients * kPacketsPerClient);
}

// What one would write instead: the session's own receive, a fresh packet per datagram.
void BM_ClientDatagramsAllocatingReceive(benchmark::State& state) {
  IntakeBench b;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill(false);
    std::vector<net::testing::Inbound> inbound(std::make_move_iterator(b.f.transport->inbound.begin()),
                                                std::make_move_iterator(b.f.transport->inbound.end()));
    b.f.transport->inbound.clear();
    state.ResumeTiming();
    const std::size_t before = testkit::allocation_count();
    for (const auto& datagram : inbound) {
      const auto slot = server::netsv::find_client_by_address(b.f.net.clients, datagram.from);
      benchmark::DoNotOptimize(net::session::receive_client_packet(b.f.net.clients[*slot]->session, datagram.bytes));
    }
    allocations += testkit::allocation_count() - before;
  }
  state.counters["allocs/datagram"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kClients * kPacketsPerClient);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClients * kPacketsPerClient);
}

// A flood of forged senders: 1,024 datagrams a pass from 4,096 addresses, half of them client packets
// from nobody, half challenge requests. Every answer draws on its address's bytes and on all strangers'.
void BM_IntakePassForgedFlood(benchmark::State& state) {
  NetFixture f{kClients};
  const std::vector<std::uint8_t> stray(40, 0x5A);
  const std::vector<std::uint8_t> challenge = net::oob::encode(net::oob::GetChallenge{});
  std::uint32_t next = 0;
  std::size_t allocations = 0;
  std::size_t answered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.transport->sent.clear();
    for (int i = 0; i < 1024; ++i, ++next) {
      const auto from = net::Address::v4({198, 18, static_cast<std::uint8_t>((next >> 8) & 0x0F), static_cast<std::uint8_t>(next)},
                                         static_cast<std::uint16_t>(1000 + next % 64));
      f.receive(from, next % 2 ? stray : challenge);
    }
    f.clock.advance(50ms);
    state.ResumeTiming();
    const std::size_t before = testkit::allocation_count();
    benchmark::DoNotOptimize(f.pass());
    allocations += testkit::allocation_count() - before;
    answered += f.transport->sent.size();
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["allocs/pass"] = static_cast<double>(allocations) / passes;
  state.counters["answers/pass"] = static_cast<double>(answered) / passes;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

// The answer-byte check per forged datagram: the fixed table of keyed-hash slots the intake uses, beside
// a per-address map of buckets bounded as the query budget's is (pruned when full, skipped when still
// full), over a flood from 65,536 addresses.
constexpr std::uint32_t kFloodAddresses = 65'536;

net::Address flood_address(std::uint32_t n) {
  return net::Address::v4({198, 18, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}, 0);
}

void BM_AnswerBytesFixedTable(benchmark::State& state) {
  net::netsv::QueryLimiter limiter({1, 2});
  std::uint32_t n = 0;
  std::int64_t ms = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(limiter.allow(flood_address(n++ % kFloodAddresses), std::chrono::milliseconds(ms++ / 64),
                                           server::netsv::kAnswerBytesPerAddress, 32));
  }
  state.counters["allocs/item"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations());
}

void BM_AnswerBytesHashMap(benchmark::State& state) {
  server::AddressMap<server::RateBucket> buckets(0, server::AddressHash{{1, 2}});
  const server::BucketRule rule{500.0f, 4096.0f};
  std::uint32_t n = 0;
  std::int64_t ms = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const std::chrono::nanoseconds now = std::chrono::milliseconds(ms++ / 64);
    if (buckets.size() >= server::kMaxQueryBuckets) {
      std::erase_if(buckets, [&](const auto& entry) { return now - entry.second.refilled_at >= 10s; });
    }
    if (buckets.size() < server::kMaxQueryBuckets) {
      auto [it, added] = buckets.try_emplace(flood_address(n % kFloodAddresses), server::RateBucket{rule.capacity, now});
      benchmark::DoNotOptimize(server::netsv::spend_token(it->second, now, rule));
    }
    ++n;
  }
  state.counters["allocs/item"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations());
}

struct FlushBench {
  FlushBench() {
    game.start_map();
    for (int n = 0; n < kClients; ++n) {
      net.connect(static_cast<std::uint16_t>(n), net::Address::v4({203, 0, 113, static_cast<std::uint8_t>(n)}, 28960));
      server::GameClient& c = game.client_in_game(static_cast<std::uint16_t>(n), fmt::format("player{}", n));
      c.team = static_cast<std::uint8_t>(1 + n % 2);
    }
    server::netsv::flush_commands(net.net, *game.server);
  }

  // A busy frame: scores move, a few strings change, the rules queue commands and a sound plays.
  void frame() {
    for (auto& slot : net.net.clients) slot->session.reliable.texts.clear();  // acknowledged
    server::Server& s = *game.server;
    ++tick;
    s.level.clients[tick % kClients].score += 1;
    s.level.team_scores[1 + tick % 2] += 1;
    for (int i = 0; i < 4; ++i) server::netsv::set_config_string(s, static_cast<std::uint16_t>(277 + i), fmt::format("hint {} {}", i, tick));
    server::netsv::send_command(s, server::kToEveryone, 0, 0, net::ui::command::Print{net::ui::PrintKind::Normal, "MP_SCORE"});
    server::netsv::send_command(s, server::kToTeam, 1, 0, net::ui::command::Announce{"MP_OBJECTIVE_TAKEN"});
    server::netsv::send_command(s, server::kToClient, 0, static_cast<std::uint16_t>(tick % kClients),
                                net::ui::command::Obituary{1, 2, "rifle", "MOD_RIFLE_BULLET", false});
    s.ui.game_messages.push_back({server::kToEveryone, 0, 0, "sound \"mp_last_stand\""});
  }

  server::testing::ServerFixture game{{.startup_commands = {"set sv_maxclients 64"}}};
  NetFixture net{kClients};
  int tick = 0;
};

void BM_FlushTo64Clients(benchmark::State& state) {
  FlushBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.frame();
    state.ResumeTiming();
    server::netsv::flush_commands(b.net.net, *b.game.server);
    server::netsv::deliver_game_messages(b.net.net, *b.game.server);
  }
  state.counters["texts/client"] = static_cast<double>(b.net.client(0).session.reliable.texts.size());
}

// The same changed strings, each as a command of its own.
void BM_FlushTo64ClientsOneCommandPerString(benchmark::State& state) {
  FlushBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.frame();
    state.ResumeTiming();
    server::Server& s = *b.game.server;
    server::netsv::publish_scores_and_client_info(s);
    for (const std::uint16_t index : server::netsv::take_changed_config_strings(s)) {
      const std::string text = net::ui::encode_server_command(
          net::ui::command::ConfigStrings{{{index, std::string(server::netsv::config_string(s, index))}}});
      for (auto& slot : b.net.net.clients) server::netsv::send_reliable(*slot, text);
    }
    server::netsv::flush_commands(b.net.net, s);
    server::netsv::deliver_game_messages(b.net.net, s);
  }
  state.counters["texts/client"] = static_cast<double>(b.net.client(0).session.reliable.texts.size());
}

BENCHMARK(BM_IntakePass1024Datagrams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntakePassClientDatagrams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDatagramsAllocatingReceive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntakePassForgedFlood)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerBytesFixedTable);
BENCHMARK(BM_AnswerBytesHashMap);
BENCHMARK(BM_FlushTo64Clients)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushTo64ClientsOneCommandPerString)->Unit(benchmark::kMicrosecond);

}  // namespace
