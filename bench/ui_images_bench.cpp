// netplay::ui_image on names already cached (one fold into a kept buffer and one hash probe, no allocation)
// beside ui::assets::find_material over a store of the same 2,000 names, which folds into a fresh text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/netplay/images/images.h"
#include "client/netplay/images/testing/counting_loader.h"
#include "client/ui/assets.h"
#include "client/ui/testing/ui_store.h"
#include "testkit/bench_loop.h"

namespace {

constexpr std::size_t kCount = 2000;

const ui::UiAssets& store() {
  static const ui::UiAssets s = ui::testing::named_materials("hud_icon_", kCount);
  return s;
}

constexpr std::string_view kNames[] = {"HUD_ICON_1", "hud_icon_1999", ",,hud_icon_42", "Hud_Icon_700",
                                       "hud_icon_5", ",rank_badge_prestige_10"};

void BM_UiImageCached(benchmark::State& state) {
  // A fresh image per load: the cache is what is measured.
  netplay::testing::CountingLoader loader;
  netplay::UiImages images(loader);
  for (const std::string_view name : kNames) netplay::ui_image(images, store(), name);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(netplay::ui_image(images, store(), name));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_UiImageCached);

void BM_UiFindMaterial(benchmark::State& state) {
  const ui::UiAssets& s = store();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(ui::assets::find_material(s, name));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_UiFindMaterial);

}  // namespace
