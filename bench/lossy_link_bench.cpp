// A stage sends every datagram of its endpoints through an impaired link; the link's own share must vanish
// beside the socket's send. Rows: a plain UdpTransport::send of 1,200 bytes, the same through a clean link
// (three draws, no impairment), and through the loopback stage's impairment (10% loss, 2% duplicates, 5%
// reordering), where a held datagram is copied into a buffer that keeps its storage. The receiver never
// reads, so the kernel drops what overflows it; every row sends into the same full buffer.
//
// Beside them: the comparison of two equal 32-entity frames through the field tables, which a loopback
// client runs on every frame it checks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "harness/netclient/client_state.h"
#include "harness/netclient/lossy_link.h"
#include "net/snapshot.h"
#include "net/transport.h"
#include "testkit/counted_new.h"

namespace {

const net::Address kLoopback = net::Address::v4({127, 0, 0, 1}, 0);
constexpr std::size_t kDatagramBytes = 1'200;

struct Sockets {
  std::optional<net::UdpTransport> sender, receiver;
};

Sockets bind_pair(benchmark::State& state) {
  auto sender = net::transport::bind_socket(kLoopback);
  auto receiver = net::transport::bind_socket(kLoopback);
  if (!sender || !receiver) {
    state.SkipWithError("cannot bind loopback sockets");
    return {};
  }
  return {std::move(*sender), std::move(*receiver)};
}

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs_per_send"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations());
}

void BM_PlainUdpSend(benchmark::State& state) {
  auto [sender, receiver] = bind_pair(state);
  if (!sender) return;
  const net::Address to = receiver->local_addr();
  const std::vector<std::uint8_t> datagram(kDatagramBytes, 0x5A);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) sender->send(to, datagram);
  report_allocations(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDatagramBytes));
}
BENCHMARK(BM_PlainUdpSend);

void BM_LossyLinkSend(benchmark::State& state) {
  auto [sender, receiver] = bind_pair(state);
  if (!sender) return;
  const bool impaired = state.range(0) != 0;
  const harness::LinkOdds odds =
      impaired ? harness::LinkOdds{.loss = 0.10f, .duplicate = 0.02f, .reorder = 0.05f} : harness::LinkOdds{};
  harness::LossyLink link(std::move(*sender), odds, 11);
  const net::Address to = receiver->local_addr();
  const std::vector<std::uint8_t> datagram(kDatagramBytes, 0x5A);
  link.send(to, datagram);  // a first hold sizes the held buffer outside the loop
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) link.send(to, datagram);
  report_allocations(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDatagramBytes));
  state.counters["dropped_share"] = static_cast<double>(link.dropped) / static_cast<double>(link.sent);
  state.SetLabel(impaired ? "10% loss, 2% duplicates, 5% reorder" : "clean");
}
BENCHMARK(BM_LossyLinkSend)->Arg(0)->Arg(1);

net::SnapshotFrame frame_of_32() {
  net::SnapshotFrame frame = net::snapshot::new_frame();
  frame.server_time = 9'900;
  for (std::uint16_t n = 0; n < 32; ++n) {
    net::EntityState entity{};
    entity.number = n;
    entity.type = 1;
    entity.origin[0] = 50.0f * n;
    entity.angles[1] = static_cast<float>(n);
    frame.entities.push_back(entity);
  }
  return net::snapshot::quantize_frame(std::move(frame));
}

void BM_SameFrame32(benchmark::State& state) {
  const net::SnapshotFrame a = frame_of_32();
  const net::SnapshotFrame b = a;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(harness::same_frame(a, b));
  state.counters["allocs_per_compare"] =
      static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SameFrame32);

// What one would write instead: the frame's bytes compared as they lie, which treats 0 and -0 as different
// and a NaN as equal to itself.
void BM_MemcmpFrame32(benchmark::State& state) {
  const net::SnapshotFrame a = frame_of_32();
  const net::SnapshotFrame b = a;
  for (auto _ : state) {
    bool same = std::memcmp(&a.player_state, &b.player_state, sizeof a.player_state) == 0 &&
                std::memcmp(a.entities.data(), b.entities.data(), a.entities.size() * sizeof(net::EntityState)) == 0;
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_MemcmpFrame32);

}  // namespace
