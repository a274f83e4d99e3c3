// ui::dispatch_cursor over three open menus of 60 items each, as every mouse move pays it, and
// ui::menu_shown for each menu, as every drawn frame does. Every item has hover and focus scripts; the cursor
// moves inside one item (the hover stays, no script runs) or over empty space (every menu is walked to its
// end, both passes over every item). The only allocation allowed is the dispatcher's copy of the open
// stack. Beside it, the floor: placing the same 180 rectangles and testing the point against each, once.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "client/ui/geometry.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/grid_menus.h"
#include "client/ui/testing/recording_env.h"
#include "testkit/bench_loop.h"

namespace {

constexpr std::size_t kMenus = 3;
constexpr std::size_t kItems = 60;

struct Scene {
  ui::UiState ui = ui::build(ui::testing::grid_store(kMenus, kItems), 1920, 1080);
  ui::testing::RecordingEnv env;
  Scene() {
    env.dvars["ui_tab"] = "2";
    for (std::size_t m = 0; m < kMenus; ++m) ui::menu_open(ui, env, fmt::format("menu{}", m));
  }
};

// Window pixels of two points: inside item 7 of the top menu (a button), and between the items.
constexpr float kOnItem[2][2] = {{500, 200}, {510, 205}};
constexpr float kEmpty[2][2] = {{7, 3}, {9, 4}};

void run_dispatch(benchmark::State& state, const float (&points)[2][2]) {
  Scene scene;
  ui::dispatch_cursor(scene.ui, scene.env, points[0][0], points[0][1]);  // settle the hover first
  const std::size_t sounds = scene.env.sounds.size();
  const std::size_t before = testkit::allocation_count();
  std::size_t at = 0;
  for (auto _ : state) {
    ui::dispatch_cursor(scene.ui, scene.env, points[at][0], points[at][1]);
    at ^= 1;
  }
  testkit::count_allocations(state, before);
  if (scene.env.sounds.size() != sounds) state.SkipWithError("a script ran while the hover stayed");
}

void BM_DispatchCursorOnItem(benchmark::State& state) { run_dispatch(state, kOnItem); }
BENCHMARK(BM_DispatchCursorOnItem);

void BM_DispatchCursorOverEmptySpace(benchmark::State& state) { run_dispatch(state, kEmpty); }
BENCHMARK(BM_DispatchCursorOverEmptySpace);

void BM_MenuShownEachMenu(benchmark::State& state) {
  Scene scene;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t m = 0; m < kMenus; ++m) benchmark::DoNotOptimize(ui::menu_shown(scene.ui, scene.env, m));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_MenuShownEachMenu);

// The floor: one placed-rectangle test per item of the three menus.
void BM_PlainHitTestOfEveryItem(benchmark::State& state) {
  Scene scene;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t m = 0; m < kMenus; ++m) {
      for (std::size_t i = 0; i < kItems; ++i) hits += ui::item_hit(scene.ui, m, i, kEmpty[0][0], kEmpty[0][1]);
    }
    benchmark::DoNotOptimize(hits);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_PlainHitTestOfEveryItem);

}  // namespace
