// The browser's frame once a refresh's answers are in: 300 info replies drained from the socket, merged
// into 256 local rows (the cap, so 44 are turned away), the rows filtered as the menus' feeder does and the
// list re-sorted, which it already is. Beside it the sort alone, ours and std::stable_sort, on a sorted list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "client/serverlist/browser_socket.h"
#include "client/serverlist/server_list.h"
#include "client/serverlist/sort.h"
#include "net/oob.h"
#include "platform/clock.h"
#include "testkit/counted_new.h"

namespace {

using namespace client::serverlist;

constexpr std::size_t kReplies = 300;

// Hands out the same prepared datagrams on every pass, allocating nothing.
class ReplayPort final : public DatagramPort {
 public:
  std::vector<std::pair<net::Address, std::vector<std::uint8_t>>> datagrams;
  std::size_t next = 0;

  std::expected<void, net::IoError> send(const net::Address&, std::span<const std::uint8_t>) override { return {}; }
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout) override {
    if (next == datagrams.size()) return std::nullopt;
    const auto& [from, bytes] = datagrams[next++];
    std::ranges::copy(bytes, buffer.begin());
    return net::Received{bytes.size(), from};
  }
};

net::Address server(std::size_t n) {
  return net::Address::v4({10, 20, static_cast<std::uint8_t>(n / 250), static_cast<std::uint8_t>(n % 250)}, 28960);
}

std::vector<std::uint8_t> reply(std::uint32_t challenge, std::size_t n) {
  net::oob::InfoResponse info;
  info.info = {{"challenge", std::to_string(challenge)},
               {"protocol", "28"},
               {"hostname", "^3Bench server number " + std::to_string(n)},
               {"mapname", "mp_tiny"},
               {"clients", std::to_string(n % 18)},
               {"sv_maxclients", "18"},
               {"gametype", "war"},
               {"pure", "1"},
               {"minPing", "0"},
               {"maxPing", "0"},
               {"hw", "2"},
               {"mod", "0"},
               {"voice", "1"},
               {"kc", "1"},
               {"ff", "0"}};
  return net::oob::encode(info);
}

struct Frame {
  platform::ManualClock clock{std::chrono::seconds(100)};
  ServerList list;
  ReplayPort* port = nullptr;

  Frame() {
    auto owned = std::make_unique<ReplayPort>();
    port = owned.get();
    auto socket = BrowserSocket::over(std::move(owned), clock);
    for (std::size_t n = 0; n < kReplies; ++n) port->datagrams.emplace_back(server(n), reply(socket->challenge, n));
    list.seams.clock = &clock;
    list.socket = std::move(*socket);
    list.sort_key = 4;
    list.sort_direction = SortDirection::Ascending;
    clock.advance(std::chrono::milliseconds(30));
    poll(list);  // the rows are in, sorted
    port->next = 0;
  }
};

void BM_PollAfter300Replies(benchmark::State& state) {
  Frame frame;
  const BrowserFilter filter;
  std::size_t shown = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    frame.port->next = 0;
    poll(frame.list);
    for (const ServerEntry& row : frame.list.local_rows) shown += filter.accepts(row);
  }
  benchmark::DoNotOptimize(shown);
  state.counters["rows"] = static_cast<double>(frame.list.local_rows.size());
  state.counters["allocs_per_reply"] = static_cast<double>(testkit::allocation_count() - before) /
                                       static_cast<double>(state.iterations() * kReplies);
}

// The sort alone on the sorted rows: what every frame costs while a column is chosen.
void BM_SortSortedRows(benchmark::State& state) {
  Frame frame;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) sort(frame.list);
  state.counters["allocs_per_sort"] = static_cast<double>(testkit::allocation_count() - before) /
                                      static_cast<double>(state.iterations());
}

void BM_StdStableSortSortedRows(benchmark::State& state) {
  Frame frame;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::ranges::stable_sort(frame.list.local_rows, [](const ServerEntry& a, const ServerEntry& b) {
      return compare_rows(4, false, a, b) < 0;
    });
  }
  state.counters["allocs_per_sort"] = static_cast<double>(testkit::allocation_count() - before) /
                                      static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_PollAfter300Replies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortSortedRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStableSortSortedRows)->Unit(benchmark::kMicrosecond);
