// The game thread's send to a browser peer, which it does for every snapshot of every browser client:
// the peer-table lookup, the choice of datagram or stream and the hand-over to the endpoint thread (whose
// work is measured by the QUIC library's own figures, not here). Beside it what a UDP peer costs: one
// datagram through the system to a loopback socket, read back there. The endpoint thread is woken once per
// batch of datagrams, not per datagram (the rows' peers wake nothing). Buffers go back to the peer as the endpoint
// thread gives them back, so that steady sending allocates nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "net/address.h"
#include "net/transport.h"
#include "net/wt.h"

namespace {

std::vector<std::uint8_t> message_of(std::size_t size) {
  std::vector<std::uint8_t> message(size);
  for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 13);
  return message;
}

void BM_WtSendDatagram(benchmark::State& state) {
  const auto message = message_of(static_cast<std::size_t>(state.range(0)));
  net::wt::Shared shared;
  shared.inbox = std::make_shared<net::Inbox>();
  // A table of 64 browser peers, as a full server may have.
  std::vector<net::Address> peers;
  for (std::uint16_t i = 0; i < 64; ++i) {
    net::WtPeer peer;
    peer.session = std::make_shared<net::wt::Session>(0, [] {});
    peer.session->set_max_datagram(1'400);
    peer.queue = std::make_shared<net::wt::MessageQueue>([] {});
    peer.pending = std::make_shared<std::atomic<std::size_t>>(0);
    peers.push_back(net::Address::v4({10, 0, 0, 1}, static_cast<std::uint16_t>(5000 + i)));
    shared.peers.emplace(peers.back(), peer);
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const net::Address& to = peers[n++ % peers.size()];
    net::wt::send(shared, to, message);
    if (n % peers.size() == 0) {
      for (auto& [address, peer] : shared.peers) peer.session->recycle(peer.session->take_datagrams());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_WtSendDatagram)->Arg(100)->Arg(1'200);

void BM_UdpSendLoopback(benchmark::State& state) {
  const auto message = message_of(static_cast<std::size_t>(state.range(0)));
  const auto loopback = net::Address::v4({127, 0, 0, 1}, 0);
  auto sender = net::transport::bind_socket(loopback);
  auto receiver = net::transport::bind_socket(loopback);
  if (!sender || !receiver) {
    state.SkipWithError("cannot bind loopback sockets");
    return;
  }
  const net::Address to = receiver->local_addr();
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  for (auto _ : state) {
    sender->send(to, message);
    // Read it back so that the receive buffer never fills and drops.
    benchmark::DoNotOptimize(receiver->recv(buffer, std::nullopt));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_UdpSendLoopback)->Arg(100)->Arg(1'200);

}  // namespace
