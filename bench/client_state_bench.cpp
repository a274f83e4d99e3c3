// host::build_state of the default document on a busy fake client. The neighbours' sections (menus, HUD,
// the game's players, entities and statistics) come prebuilt from the fakes, so the figure is what the
// document costs beyond them: the client, view, draw, console, cvars and binds sections, the look gate and
// the member inserts. Beside it, copying the prebuilt sections alone. A document is the output, so each
// build allocates; the counter shows how much per document.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "client/app/testing/control_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "testkit/bench_loop.h"

namespace {

using devctrl::Json;

Json menus() {
  Json items = Json::array();
  Json open = Json::array();
  for (int m = 0; m < 3; ++m) {
    open.push_back(fmt::format("menu_{}", m));
    for (int i = 0; i < 40; ++i) {
      items.push_back({{"menu", fmt::format("menu_{}", m)}, {"name", fmt::format("item_{}", i)},
                       {"text", "Some Label"}, {"visible", true}, {"decoration", false}, {"value", "1"},
                       {"choice", false}, {"owner_draw", 0}, {"rect", {10.0, 20.0 * i, 200.0, 18.0}}});
    }
  }
  return {{"open", open}, {"focused", nullptr}, {"items", items}, {"build", "orvik"}, {"server_rows", 0},
          {"list_icons", Json::array()}};
}

Json players() {
  Json rows = Json::array();
  for (int p = 0; p < 24; ++p) rows.push_back({{"client", p}, {"team", p % 2}, {"score", p * 10}, {"ping", 50}});
  return {{"rows", rows}, {"axis", 3}, {"allies", 4}, {"limit", 750}};
}

Json entities() {
  Json list = Json::array();
  for (int e = 0; e < 300; ++e) {
    list.push_back({{"number", e}, {"origin", {1.5 * e, 2.0, 3.0}}, {"angles", {0.0, 90.0, 0.0}}, {"client", e % 24},
                    {"weapon", 3}, {"model", 12}, {"team", 1}, {"dead", false}});
  }
  return {{"count", 300}, {"list", list}, {"snapshot", 1234}, {"server_time", 60000}};
}

Json statistics() {
  Json fx = Json::object();
  for (int i = 0; i < 40; ++i) fx[fmt::format("effect_{}", i)] = {{"spawned", i}, {"drawn", i * 2}, {"ms", 0.25}};
  Json view = {{"bob_max", 0.5}, {"frames", 1000}};
  return {{"fx", fx}, {"view", view}};
}

struct BusyClient {
  BusyClient() {
    for (int i = 0; i < 400; ++i) input::cvar::set(parts.state.dvars, fmt::format("dvar_{}", i), fmt::format("{}", i), false);
    for (int i = 0; i < 60; ++i) parts.state.binds[fmt::format("key{}", i)] = fmt::format("+command{}", i);
    for (int i = 0; i < 40; ++i) parts.console_view.lines.push_back(fmt::format("console line {}", i));
    parts.menus = true;
    parts.in_game = true;
    parts.menu = menus();
    parts.hud = {{"live", {{"dead", false}, {"score_rows", players()["rows"]}}}, {"open_menus", {"menu_0", "menu_1"}}};
    auto& game = parts.fake_game.sections;
    game["player"] = {{"client", 3}, {"health", 100}, {"origin", {1.0, 2.0, 3.0}}};
    game["entities"] = entities();
    game["scoreboard"] = players();
    game["fx"] = statistics()["fx"];
    game["report"] = statistics();
    game["net"] = {{"connected", true}, {"packets_in", 4000}};
    game["look"] = {{"sway", 0.1}};
    game["sound"] = {{"playing", 12}};
    game["events"] = {{"world", {{"footstep", 40}}}, {"own", {{"10", 1}}}};
    game["watch"] = nullptr;
  }
  app::testing::FrameFixture fixture;
  app::testing::FakeParts parts;
};

void BM_DefaultDocument(benchmark::State& state) {
  BusyClient b;
  const host::AppHost host{b.fixture.app, b.parts};
  benchmark::DoNotOptimize(host::build_state(host, host::kStateSections));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(host::build_state(host, host::kStateSections));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_DefaultDocument)->Unit(benchmark::kMicrosecond);

// Only the neighbours' prebuilt sections, copied as the document copies them.
void BM_NeighbourSectionsAlone(benchmark::State& state) {
  BusyClient b;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    Json out = Json::object();
    out["menu"] = b.parts.menu_section();
    out["hud"] = b.parts.hud_section();
    for (const auto& [name, value] : b.parts.fake_game.sections) out[name] = value;
    benchmark::DoNotOptimize(out);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_NeighbourSectionsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
