// The rows of the server-browser list feeder, which the menus ask for at every cell they draw: the shell
// reads the net source, the join game type and the ten filter dvars by name and filters a full local list
// (256 rows, a third of them hidden), beside the plain loop a caller holding a filter already made would
// write. Neither may allocate once the output list has grown.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/serverlist/sort.h"
#include "client/shell/browser.h"
#include "testkit/bench_loop.h"

namespace {

namespace serverlist = client::serverlist;

struct Browser {
  shell::Shell shell;
  input::InputState input;

  Browser() {
    shell.tables.game_types = {{"war", "Team Deathmatch", "", ""}, {"dm", "Free-for-all", "", ""}};
    for (std::size_t i = 0; i < serverlist::kMaxLocalRows; ++i) {
      serverlist::ServerEntry row;
      row.hostname = "server " + std::to_string(i);
      row.mapname = "mp_ruins";
      row.gametype = i % 2 ? "dm" : "war";
      row.clients = i % 3 ? 4 : 0;  // a third are empty
      row.max_clients = 18;
      row.ping = 40;
      row.address = net::Address::v4({10, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 28960);
      shell.server_list.local_rows.push_back(std::move(row));
    }
    for (const auto& [name, value] : {std::pair{"ui_netSource", "0"}, {"ui_browserShowEmpty", "0"},
                                      {"ui_browserShowFull", "1"}, {"ui_browserShowPassword", "-1"},
                                      {"ui_joinGameType", "0"}}) {
      input::cvar::set(input.dvars, name, value, false);
    }
  }
};

void BM_ShellBrowserRows(benchmark::State& state) {
  Browser b;
  std::vector<const serverlist::ServerEntry*> rows;
  shell::read_browser_filters(b.shell, b.input.dvars, rows);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    shell::read_browser_filters(b.shell, b.input.dvars, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  testkit::count_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.shell.server_list.local_rows.size()));
}
BENCHMARK(BM_ShellBrowserRows);

void BM_PlainFilterLoop(benchmark::State& state) {
  Browser b;
  const serverlist::BrowserFilter filter = serverlist::BrowserFilter::from_dvars(
      [&b](std::string_view name) { return input::cvar::get(b.input.dvars, name); });
  std::vector<const serverlist::ServerEntry*> rows;
  rows.reserve(b.shell.server_list.local_rows.size());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    rows.clear();
    for (const serverlist::ServerEntry& row : b.shell.server_list.local_rows) {
      if (filter.accepts(row)) rows.push_back(&row);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  testkit::count_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.shell.server_list.local_rows.size()));
}
BENCHMARK(BM_PlainFilterLoop);

}  // namespace
