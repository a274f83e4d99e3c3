// A getservers answer with the list full (4,096 servers, all of the asked protocol): the 320 lowest
// addresses found, sorted and cut into eight messages. The limit is 1 ms. Each query is preceded by its
// getchallenge, and the clock moves on 4 s between queries so that the client's rate allows both.
#include <benchmark/benchmark.h>

#include <string>

#include "master/master_list.h"
#include "net/oob.h"

namespace {

using namespace std::chrono_literals;
namespace oob = net::oob;

void BM_GetServersOf4096(benchmark::State& state) {
  master::Time now = 0s;
  auto masters = master::MasterList::create(now);
  if (!masters) {
    state.SkipWithError("no random keys");
    return;
  }
  for (std::uint32_t i = 0; i < master::kMaxListed; ++i) {
    // Hosts in a scattered order, one server each; the global heartbeat rate allows one every 20 ms.
    const std::uint32_t host = (i * 40503u) & 0xFFFF;  // odd factor: distinct for every i below 2^16
    const net::Address server =
        net::Address::v4({10, 1, static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)}, 28960);
    now += 20ms;
    const auto probe = masters->handle_packet(server, oob::Heartbeat{28}, now);
    if (probe.empty()) continue;
    const auto challenge = std::get<oob::GetInfo>(probe[0].message).challenge;
    masters->handle_packet(server, oob::InfoResponse{{{"challenge", std::to_string(challenge)}, {"protocol", "28"}}}, now);
  }
  if (masters->servers().size() != master::kMaxListed) {
    state.SkipWithError("the list did not fill");
    return;
  }
  const net::Address client = net::Address::v4({198, 51, 100, 7}, 40000);
  std::size_t messages = 0;
  for (auto _ : state) {
    now += 4s;
    const auto challenge = masters->handle_packet(client, oob::GetChallenge{}, now);
    const auto answer = masters->handle_packet(
        client, oob::GetServers{std::get<oob::Challenge>(challenge.at(0).message).challenge, 28}, now);
    messages += answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["messages"] = static_cast<double>(messages) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GetServersOf4096)->Unit(benchmark::kMicrosecond);

}  // namespace
