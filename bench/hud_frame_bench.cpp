// One busy client frame of the HUD: 64 named clients with score rows, 255 precached materials and 100
// script elements (texts, timers and waypoints), filled into the shell's view and drawn by the foreground
// pass, scoreboard included, into the recording batcher. Beside the steady fill, a fill into a fresh view each frame: the copy of
// every name and text that comparing first avoids. The steady fill should allocate nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "client/hud/fill.h"
#include "client/hud/frame.h"
#include "net/ui_text.h"
#include "testkit/bench_loop.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

struct BusyGame {
  net::ui::GameState state = net::ui::new_game_state();
  net::SnapshotFrame frame = net::snapshot::new_frame();

  BusyGame() {
    for (std::uint16_t c = 0; c < 64; ++c) {
      state.config_strings[net::ui::kClientInfoBase + c] =
          net::ui::write_client_info({.name = "Sergeant Ortega " + std::to_string(c), .team = 1});
      state.scores.push_back({.client = c, .score = c * 10, .ping = 50 + c, .status_icon = 1});
    }
    for (std::uint32_t n = 1; n < 256; ++n) state.config_strings[net::ui::kMaterialBase + n] = "hud_icon_" + std::to_string(n);
    for (std::uint32_t n = 1; n < 512; ++n) state.config_strings[net::ui::kLocalizedBase + n] = "MP_OBJECTIVE_" + std::to_string(n);
    for (std::uint16_t n = 0; n < 100; ++n) {
      net::HudElemState element;
      element.number = n;
      constexpr std::uint8_t kTypes[] = {net::hud_elem_type::kText, net::hud_elem_type::kTimer,
                                         net::hud_elem_type::kWaypoint};
      element.type = kTypes[n % 3];
      element.text = static_cast<std::uint16_t>(n + 1);
      element.material = 1;
      element.material2 = 2;
      element.time = 500'000;
      element.sort = static_cast<float>(n % 5);
      element.flags = 1 | 8;
      element.fontscale = 1.4f;
      frame.hud_elems.push_back(element);
    }
    frame.server_time = 100'000;
  }
};

void BM_SteadyFill(benchmark::State& state) {
  BusyGame game;
  hud::HudView view;
  hud::fill::fill_view({&game.state, &game.frame, true}, view, 100'000, {});
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    hud::fill::fill_view({&game.state, &game.frame, true}, view, 100'000, {});
    benchmark::DoNotOptimize(view.elements.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_SteadyFill);

void BM_FillIntoAFreshView(benchmark::State& state) {
  BusyGame game;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    hud::HudView view;
    hud::fill::fill_view({&game.state, &game.frame, true}, view, 100'000, {});
    benchmark::DoNotOptimize(view.elements.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_FillIntoAFreshView);

void BM_FillAndDrawFrame(benchmark::State& state) {
  BusyGame game;
  ui::UiState ui;
  ui.placement = ui::screen_placement(1920, 1080);
  testkit::add_test_fonts(ui.assets, 24);
  testkit::RecordingUi2d ctx;
  hud::HudView view;
  view.show_scores = true;
  const hud::scores::TeamDisplay teams;
  const hud::scores::ScoreboardSettings settings;
  view.view_valid = true;
  view.view_projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  hud::fill::fill_view({&game.state, &game.frame, true}, view, 100'000, {});
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    hud::fill::fill_view({&game.state, &game.frame, true}, view, 100'000, {});
    ctx.clear();
    benchmark::DoNotOptimize(hud::draw_frame(ui, ctx, view, teams, settings, 1));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_FillAndDrawFrame);

}  // namespace
