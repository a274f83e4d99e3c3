// Connectionless traffic is what strangers can send at any rate: the cost of reading a datagram, of a
// challenge, and of the dispatch from bytes to the reply's bytes. Side by side: SipHash-2-4 (the
// conservative choice for the challenge hash) and whitespace splitting with a string stream (what one
// would write instead of the argument splitter, though it knows no quotes).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/challenge.h"
#include "net/connectionless.h"
#include "net/oob.h"
#include "util/siphash.h"

namespace {

std::vector<std::uint8_t> datagram(std::string_view text) {
  const std::string bytes = "\xFF\xFF\xFF\xFF" + std::string(text);
  return {bytes.begin(), bytes.end()};
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(net::oob::decode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeGetInfo(benchmark::State& state) { decode(state, datagram("getinfo 123456")); }
void BM_DecodeConnect(benchmark::State& state) {
  decode(state, datagram("connect 3735928559 28 40000 1 \"Some Player\" \"a password\""));
}
void BM_DecodeJunk(benchmark::State& state) { decode(state, datagram("no such command word at all")); }

void BM_DecodeStatus(benchmark::State& state) {
  net::oob::StatusResponse status;
  for (int i = 0; i < 18; ++i) status.info.push_back({"key_" + std::to_string(i), "value " + std::to_string(i)});
  for (int i = 0; i < 16; ++i) status.players.push_back({i * 10, 50 + i, "Player " + std::to_string(i)});
  decode(state, net::oob::encode(status));
}

void BM_EncodeInfoResponse(benchmark::State& state) {
  net::oob::InfoResponse info;
  for (int i = 0; i < 20; ++i) info.info.push_back({"key_" + std::to_string(i), "value " + std::to_string(i)});
  const net::OobMessage message = info;
  for (auto _ : state) benchmark::DoNotOptimize(net::oob::encode(message));
}

constexpr util::SipKey kKey{0x0123456789abcdefull, 0xfedcba9876543210ull};
const net::Address kPeer = net::Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28960);

void BM_MakeChallenge(benchmark::State& state) {
  std::uint64_t second = 0;
  for (auto _ : state) benchmark::DoNotOptimize(net::oob::make_challenge(kKey, kPeer, ++second));
}

// The challenge's input: the address's 27 bytes and the 8-byte bucket.
template <std::uint64_t (*Hash)(const util::SipKey&, std::span<const std::uint8_t>)>
void BM_SipHashOfChallengeInput(benchmark::State& state) {
  std::array<std::uint8_t, net::kAddressBytes + 8> bytes{};
  for (auto _ : state) {
    ++bytes[0];
    benchmark::DoNotOptimize(Hash(kKey, bytes));
  }
}

void BM_SplitArgs(benchmark::State& state) {
  const std::string text = "3735928559 28 40000 1 Some_Player a_password extra words here";
  for (auto _ : state) benchmark::DoNotOptimize(net::oob::split_args(text));
}

void BM_SplitWithStringStream(benchmark::State& state) {
  const std::string text = "3735928559 28 40000 1 Some_Player a_password extra words here";
  for (auto _ : state) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(std::move(word));
    benchmark::DoNotOptimize(words);
  }
}

class Info final : public net::netsv::InfoSource {
 public:
  net::InfoList server_info() const override { return {{"sv_hostname", "Bench"}, {"mapname", "mp_ruins"}}; }
};

// From the bytes of a challenge request to the bytes of its answer.
void BM_DispatchChallengeRequest(benchmark::State& state) {
  const Info info;
  net::netsv::QueryLimiter limiter(kKey);
  net::netsv::ServerFacts facts{kKey, info, {}, limiter, {}};
  const std::vector<std::uint8_t> request = datagram("getchallenge");
  for (auto _ : state) {
    auto action = net::netsv::handle_datagram(facts, kPeer, std::chrono::milliseconds(5000), request);
    benchmark::DoNotOptimize(net::oob::encode(std::get<net::netsv::Reply>(action).message));
  }
}

}  // namespace

BENCHMARK(BM_DecodeGetInfo);
BENCHMARK(BM_DecodeConnect);
BENCHMARK(BM_DecodeJunk);
BENCHMARK(BM_DecodeStatus);
BENCHMARK(BM_EncodeInfoResponse);
BENCHMARK(BM_MakeChallenge);
BENCHMARK(BM_SipHashOfChallengeInput<util::siphash_1_3>)->Name("BM_SipHash13OfChallengeInput");
BENCHMARK(BM_SipHashOfChallengeInput<util::siphash_2_4>)->Name("BM_SipHash24OfChallengeInput");
BENCHMARK(BM_SplitArgs);
BENCHMARK(BM_SplitWithStringStream);
BENCHMARK(BM_DispatchChallengeRequest);
