// The in-process network carries every datagram of the driver's network stages. A delivery (table lookup,
// copy into the receiver's inbox, wake-up) and its receive, beside the same bytes pushed into an inbox and
// popped (the floor: what any queue of datagrams costs) and beside a loopback UDP socket sending to itself
// (what one would use instead). Then 1 and 4 pairs of endpoints, each thread sending to its own receiver
// on one network, beside 1 and 4 threads each with a bare inbox of its own: the table lock must not
// serialise them, so four pairs should scale as far as four bare inboxes do. Each run goes in batches of 64
// datagrams, so the inbox stays small; "allocs" counts allocations per datagram (the inbox's copy of the
// bytes, the same in all of them). With threads, items_per_second is each thread's: the aggregate is that
// times the threads.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "harness/localnet/localnet.h"
#include "net/address.h"
#include "net/transport.h"
#include "testkit/counted_new.h"

namespace {

constexpr std::size_t kBatch = 64;
const std::vector<std::uint8_t> kDatagram(1'400, 0x5A);

template <class Send, class Receive>
void run_batches(benchmark::State& state, Send send, Receive receive) {
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    for (std::size_t i = 0; i < kBatch; ++i) send();
    for (std::size_t i = 0; i < kBatch; ++i) receive();
    allocations += testkit::allocation_count() - before;
  }
  const auto items = static_cast<double>(state.iterations() * kBatch);
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["allocs"] = static_cast<double>(allocations) / items;
}

void BM_InboxPushAndPop(benchmark::State& state) {
  net::Inbox inbox(std::numeric_limits<std::size_t>::max());
  const net::Address from = net::Address::v4({127, 0, 0, 1}, 2);
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  run_batches(state, [&] { net::transport::inbox_push(inbox, from, kDatagram); },
              [&] { benchmark::DoNotOptimize(net::transport::inbox_pop(inbox, buffer, std::nullopt)); });
}
BENCHMARK(BM_InboxPushAndPop);

void BM_LocalDeliverAndReceive(benchmark::State& state) {
  const auto network = harness::LocalNetwork::create();
  // Other endpoints in the table, as a stage with a server and a few clients has.
  std::vector<std::unique_ptr<harness::LocalEndpoint>> others;
  for (std::uint16_t port = 100; port < 116; ++port) {
    others.push_back(harness::register_address(network, net::Address::v4({127, 0, 0, 1}, port)));
  }
  const net::Address to = net::Address::v4({127, 0, 0, 1}, 1);
  auto receiver = harness::register_address(network, to);
  auto sender = harness::register_address(network, net::Address::v4({127, 0, 0, 1}, 2));
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  run_batches(state, [&] { sender->send(to, kDatagram); },
              [&] { benchmark::DoNotOptimize(receiver->recv(buffer, std::nullopt)); });
}
BENCHMARK(BM_LocalDeliverAndReceive);

void BM_LoopbackUdpSendAndReceive(benchmark::State& state) {
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) {
    state.SkipWithError("no loopback socket");
    return;
  }
  const net::Address to = socket->local_addr();
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  run_batches(state, [&] { socket->send(to, kDatagram); },
              [&] { benchmark::DoNotOptimize(socket->recv(buffer, std::chrono::milliseconds(100))); });
}
BENCHMARK(BM_LoopbackUdpSendAndReceive);

// Each thread a pair of endpoints of its own on one network.
void BM_LocalPairsInParallel(benchmark::State& state) {
  static std::shared_ptr<harness::LocalNetwork> network = harness::LocalNetwork::create();
  const auto pair = static_cast<std::uint16_t>(state.thread_index());
  const net::Address to = net::Address::v4({127, 0, 1, 1}, static_cast<std::uint16_t>(1000 + pair));
  auto receiver = harness::register_address(network, to);
  auto sender = harness::register_address(network, net::Address::v4({127, 0, 2, 1}, static_cast<std::uint16_t>(1000 + pair)));
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) sender->send(to, kDatagram);
    for (std::size_t i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(receiver->recv(buffer, std::nullopt));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_LocalPairsInParallel)->Threads(1)->Threads(4)->UseRealTime();

// The same with a bare inbox per thread: how far the machine lets four threads scale at all.
void BM_InboxPairsInParallel(benchmark::State& state) {
  net::Inbox inbox(std::numeric_limits<std::size_t>::max());
  const net::Address from = net::Address::v4({127, 0, 2, 1}, static_cast<std::uint16_t>(1000 + state.thread_index()));
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) net::transport::inbox_push(inbox, from, kDatagram);
    for (std::size_t i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(net::transport::inbox_pop(inbox, buffer, std::nullopt));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_InboxPairsInParallel)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
