// The control channel's transports on loopback: requests in, replies out. The polled listener of the
// dedicated server beside the threaded one of the client, for a burst of requests on one connection, and
// the poll the run loop pays on every pass while connections sit idle.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "devctrl/polled.h"
#include "devctrl/transport.h"
#include "testkit/line_client.h"

namespace {

constexpr std::size_t kBurst = 64;
constexpr std::string_view kRequest = "{\"cmd\":\"ping\",\"id\":1}\n";
constexpr std::string_view kReply = "{\"id\":1,\"ok\":true,\"server\":\"orvik-server\",\"ticks\":0}";

// Sends a burst, answers every line as it is taken, reads every reply back.
void round_trips(benchmark::State& state, devctrl::transport::ListenerTransport& listener) {
  auto client = testkit::LineClient::connect(listener.address());
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::string burst;
  for (std::size_t i = 0; i < kBurst; ++i) burst += kRequest;
  for (auto _ : state) {
    client->send(burst);
    std::size_t answered = 0;
    while (answered < kBurst) {
      for (const auto& line : listener.take_lines()) {
        listener.send(line.conn, kReply);
        ++answered;
      }
    }
    for (std::size_t i = 0; i < kBurst; ++i) benchmark::DoNotOptimize(client->read_line());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBurst));
}

void BM_PolledRoundTrips(benchmark::State& state) {
  auto listener = devctrl::transport::start_polled_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  round_trips(state, **listener);
}
BENCHMARK(BM_PolledRoundTrips)->UseRealTime();

void BM_ThreadedRoundTrips(benchmark::State& state) {
  auto listener = devctrl::transport::start_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  round_trips(state, **listener);
}
BENCHMARK(BM_ThreadedRoundTrips)->UseRealTime();

// One run-loop pass's poll with this many connections open and silent.
void BM_PolledIdlePoll(benchmark::State& state) {
  auto listener = devctrl::transport::start_polled_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  std::vector<testkit::LineClient> clients;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    auto client = testkit::LineClient::connect((*listener)->address());
    if (!client) return state.SkipWithError("cannot connect");
    clients.push_back(std::move(*client));
  }
  (void)(*listener)->take_lines();
  for (auto _ : state) benchmark::DoNotOptimize((*listener)->take_lines());
}
BENCHMARK(BM_PolledIdlePoll)->Arg(0)->Arg(1)->Arg(16);

}  // namespace
