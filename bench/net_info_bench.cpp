// The client reads a few keys of the server's info text every frame (sv_cheats, g_gametype, sv_voice).
// info_value finds each in the text itself and must allocate nothing; the alternative a caller would pick
// is parse_info, which copies every pair, and then find_info.
#include <benchmark/benchmark.h>

#include <string>

#include "net/info.h"
#include "testkit/bench_loop.h"

namespace {

// A server info text as a listen server publishes it: 24 pairs, the keys read late in it.
std::string server_info() {
  net::InfoList info;
  for (int i = 0; i < 20; ++i) info.push_back({"sv_key" + std::to_string(i), "value number " + std::to_string(i)});
  info.push_back({"g_gametype", "war"});
  info.push_back({"sv_voice", "1"});
  info.push_back({"mapname", "mp_ruins"});
  info.push_back({"sv_cheats", "0"});
  return net::oob::format_info(info);
}

constexpr std::string_view kKeys[] = {"sv_cheats", "g_gametype", "SV_VOICE"};

void BM_InfoValue(benchmark::State& state) {
  const std::string text = server_info();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view key : kKeys) benchmark::DoNotOptimize(net::oob::info_value(text, key));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_InfoValue);

void BM_ParseInfoThenFind(benchmark::State& state) {
  const std::string text = server_info();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const net::InfoList info = net::oob::parse_info(text);
    for (const std::string_view key : kKeys) benchmark::DoNotOptimize(net::oob::find_info(info, key));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ParseInfoThenFind);

}  // namespace
