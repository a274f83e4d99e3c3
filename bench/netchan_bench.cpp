// The netchan carries every snapshot and client packet. Measured over loopback UDP for messages of 100,
// 1,400 and 60,000 bytes (one datagram, two fragments, fifty fragments), side by side with what one would
// use instead: the same bytes as one plain UDP datagram (no sequence, no fragments; possible on loopback
// only, whose datagrams may be 64 KiB long). The in-memory rows hand each datagram straight to the
// receiving netchan and show the netchan's own share of the cost.
//
// Message bytes are copied once on each side: into the datagram buffer on the way out (the kernel copies
// the rest), and into the reassembly buffer on the way in, which then becomes the caller's message.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/address.h"
#include "net/netchan.h"
#include "net/transport.h"

namespace {

const net::Address kLoopback = net::Address::v4({127, 0, 0, 1}, 0);

std::vector<std::uint8_t> message_of(std::size_t size) {
  std::vector<std::uint8_t> message(size);
  for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 13);
  return message;
}

struct SocketPair {
  std::optional<net::UdpTransport> sender, receiver;
};

SocketPair bind_pair(benchmark::State& state) {
  auto sender = net::transport::bind_socket(kLoopback);
  auto receiver = net::transport::bind_socket(kLoopback);
  if (!sender || !receiver) {
    state.SkipWithError("cannot bind loopback sockets");
    return {};
  }
  return {std::move(*sender), std::move(*receiver)};
}

void BM_NetchanOverLoopback(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto [sender, receiver] = bind_pair(state);
  if (!sender) return;
  const net::Address to = receiver->local_addr();
  const auto message = message_of(size);
  net::Netchan out_chan, in_chan;
  std::uint64_t bytes = 0, datagrams = 0;
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer;
  std::vector<std::uint8_t> delivered;
  std::int64_t arrived = 0;
  for (auto _ : state) {
    net::netchan::transmit(out_chan, message, {*sender, to, bytes, datagrams});
    for (;;) {
      const auto got = receiver->recv(buffer, std::chrono::milliseconds(50));
      if (!got || !*got) break;  // lost in the kernel: counted as not arrived
      if (net::netchan::process(in_chan, std::span(buffer).first((*got)->size), delivered)) {
        ++arrived;
        break;
      }
    }
  }
  state.SetItemsProcessed(arrived);
  state.SetBytesProcessed(arrived * static_cast<std::int64_t>(size));
  state.counters["datagrams_per_message"] = static_cast<double>(datagrams) / static_cast<double>(state.iterations());
  state.counters["lost"] = static_cast<double>(static_cast<std::int64_t>(state.iterations()) - arrived);
}
BENCHMARK(BM_NetchanOverLoopback)->Arg(100)->Arg(1'400)->Arg(60'000);

void BM_PlainDatagramOverLoopback(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto [sender, receiver] = bind_pair(state);
  if (!sender) return;
  const net::Address to = receiver->local_addr();
  const auto message = message_of(size);
  std::vector<std::uint8_t> buffer(65'536);
  std::int64_t arrived = 0;
  for (auto _ : state) {
    sender->send(to, message);
    if (::recv(receiver->descriptor(), buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(size)) ++arrived;
  }
  state.SetItemsProcessed(arrived);
  state.SetBytesProcessed(arrived * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_PlainDatagramOverLoopback)->Arg(100)->Arg(1'400)->Arg(60'000);

// Every datagram sent goes straight into the receiving netchan.
class Straight final : public net::Transport {
 public:
  net::Address local_addr() const override { return kLoopback; }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override {
    if (net::netchan::process(chan, bytes, delivered)) ++arrived;
  }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

  net::Netchan chan;
  std::vector<std::uint8_t> delivered;
  std::int64_t arrived = 0;
};

void BM_NetchanInMemory(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto message = message_of(size);
  Straight straight;
  net::Netchan out_chan;
  std::uint64_t bytes = 0, datagrams = 0;
  for (auto _ : state) net::netchan::transmit(out_chan, message, {straight, kLoopback, bytes, datagrams});
  state.SetItemsProcessed(straight.arrived);
  state.SetBytesProcessed(straight.arrived * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_NetchanInMemory)->Arg(100)->Arg(1'400)->Arg(60'000);

}  // namespace
