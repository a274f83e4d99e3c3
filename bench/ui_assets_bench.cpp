// ui::assets::find_material on a store of 2,000 materials beside an unordered map keyed ignoring ASCII case
// (util::IHash, util::IEqual) over the same names: the store folds the name (leading commas, lower case)
// into a temporary and probes once; the other hashes and compares case-blind. Neither may allocate for
// names short enough for the small-string buffer.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "client/ui/assets.h"
#include "client/ui/testing/ui_store.h"
#include "testkit/bench_loop.h"
#include "util/ascii.h"

namespace {

namespace zone = ::assets::zone;

constexpr std::size_t kCount = 2000;

const ui::UiAssets& store() {
  static const ui::UiAssets s = ui::testing::named_materials("ui_m", kCount);
  return s;
}

using CaseBlind = std::unordered_map<std::string, std::shared_ptr<const zone::Material>, util::IHash, util::IEqual>;

const CaseBlind& case_blind() {
  static const CaseBlind m = [] {
    CaseBlind out;
    for (const auto& [name, material] : store().materials) out.emplace(name, material);
    return out;
  }();
  return m;
}

constexpr std::string_view kNames[] = {"UI_M1", "ui_m1999", ",ui_m42", "Ui_M700", "ui_missing", "UI_M5"};

void BM_UiFindMaterial(benchmark::State& state) {
  const ui::UiAssets& s = store();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(ui::assets::find_material(s, name));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_UiFindMaterial);

void BM_CaseBlindMapFind(benchmark::State& state) {
  const CaseBlind& m = case_blind();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::string_view name : kNames) {
      name.remove_prefix(std::min(name.find_first_not_of(','), name.size()));
      benchmark::DoNotOptimize(m.find(name));
    }
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_CaseBlindMapFind);

}  // namespace
