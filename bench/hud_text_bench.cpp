// The HUD expands almost every server text it draws: a key with two literal arguments (an obituary) and a
// 150-byte chat line clipped to its limit. Beside each, the plain pass a reader would write instead: one
// std::string copy of the localized text and a find/replace per argument, or a copy and a resize. Each side
// should make one allocation, its result.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/hud/text.h"
#include "testkit/bench_loop.h"

namespace {

const ui::UiAssets& store() {
  static const ui::UiAssets assets = [] {
    ui::UiAssets s;
    s.localized["MP_KILLED_BY_WITH_WEAPON"] = std::make_shared<const std::string>("&&1 was killed by &&2");
    s.localized["MP_HELLO"] = std::make_shared<const std::string>("Hello");
    return s;
  }();
  return assets;
}

constexpr std::string_view kObituary = "MP_KILLED_BY_WITH_WEAPON\x15" "Private Ryan\x15" "Sergeant Ortega";

const std::string& chat() {
  static const std::string text = "\x15" "Ortega: " + std::string(142, 'x');
  return text;
}

void BM_LocalizeTwoArguments(benchmark::State& state) {
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(hud::localize_message(store(), kObituary));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_LocalizeTwoArguments);

void BM_PlainReplaceTwoArguments(benchmark::State& state) {
  const std::string_view localized = *ui::find_localized(store(), "MP_KILLED_BY_WITH_WEAPON");
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::string out;
    out.reserve(localized.size() + 27);
    out.assign(localized);
    out.replace(out.find("&&1"), 3, "Private Ryan");
    out.replace(out.find("&&2"), 3, "Sergeant Ortega");
    benchmark::DoNotOptimize(out);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_PlainReplaceTwoArguments);

void BM_LocalizeClippedChat(benchmark::State& state) {
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(hud::localize_message_clipped(store(), chat()));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_LocalizeClippedChat);

void BM_PlainClippedChat(benchmark::State& state) {
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::string out(chat(), 1);
    if (out.find("&&1") != std::string::npos) out.replace(out.find("&&1"), 3, "");
    out.resize(std::min<std::size_t>(out.size(), hud::kClippedMessageBytes));
    benchmark::DoNotOptimize(out);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_PlainClippedChat);

}  // namespace
