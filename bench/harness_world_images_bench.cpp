// The garage, helicopter and foliage stages each compare two full client captures: the changed share of a
// region (the car's, the tyre's) or of the whole picture, and the canopy's near-black shares and luma. Each
// is one pass over the decoded pixels with no allocation, shown beside the screenshot reader decoding the
// same two 1920 x 1080 files, which every such measure pays first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "harness/stages/client_match/client_models.h"
#include "harness/stages/client_world/client_foliage.h"
#include "harness/stages/client_world/client_garage.h"
#include "testkit/counted_new.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace {

using harness::client_models::Screenshot;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// Two captures of one view as a client takes them: gradients with grain and hard-edged shapes; the second
// with a block of its middle and a band of its top changed, as a hidden car or canopy changes them.
struct CapturePair {
  testkit::TempDir dir;
  std::filesystem::path first, second;
  CapturePair() {
    for (int which = 0; which < 2; ++which) {
      testkit::RawPng png{.width = kWidth, .height = kHeight, .colour = testkit::PngColour::Rgb, .samples = {}, .palette = {}};
      png.samples.reserve(std::size_t{kWidth} * kHeight * 3);
      std::uint32_t noise = 12345;
      for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const std::uint32_t grain = (noise >> 24) & 7;
          const bool moved = which == 1 && ((x / 240 == 3 && y / 270 == 2) || y < 120);
          const std::uint32_t base = (y < kHeight / 2 ? 90 + y / 8 : 40 + (x + y) / 32) + (moved ? 60 : 0);
          png.samples.push_back(static_cast<std::uint8_t>(base + grain));
          png.samples.push_back(static_cast<std::uint8_t>(base / 2 + 20 + grain));
          png.samples.push_back(static_cast<std::uint8_t>(200 - base / 2 + grain));
        }
      }
      (which == 0 ? first : second) = dir.write(which == 0 ? "a.png" : "b.png", testkit::encode_png_as(png));
    }
  }
};

struct DecodedPair {
  Screenshot first, second;
  explicit DecodedPair(const CapturePair& files)
      : first(*harness::client_models::read_screenshot(files.first)),
        second(*harness::client_models::read_screenshot(files.second)) {}
};

void per_pair(benchmark::State& state, std::size_t allocations_before) {
  state.counters["allocs_per_pair"] = benchmark::Counter(
      static_cast<double>(testkit::allocation_count() - allocations_before), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_ReadScreenshotPair(benchmark::State& state) {
  const CapturePair files;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const auto a = harness::client_models::read_screenshot(files.first);
    const auto b = harness::client_models::read_screenshot(files.second);
    if (!a || !b) {
      state.SkipWithError("the captures do not decode");
      return;
    }
    benchmark::DoNotOptimize(a->pixels.data());
    benchmark::DoNotOptimize(b->pixels.data());
  }
  per_pair(state, before);
}
BENCHMARK(BM_ReadScreenshotPair)->Unit(benchmark::kMillisecond);

// state.range(0): 0 the car's region, 1 the tyre's, 2 the whole picture.
void BM_ChangedPixelShare(benchmark::State& state) {
  const CapturePair files;
  const DecodedPair pair(files);
  const harness::client_garage::Region regions[] = {harness::client_garage::kCarRegion,
                                                    harness::client_garage::kTyreRegion,
                                                    harness::client_garage::kWholePicture};
  const auto& region = regions[state.range(0)];
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const auto share = harness::client_garage::changed_pixel_share(pair.first, pair.second, region,
                                                                   harness::client_garage::kCapturesDifferInSize);
    benchmark::DoNotOptimize(share);
  }
  per_pair(state, before);
}
BENCHMARK(BM_ChangedPixelShare)->ArgName("region")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MeasureCanopy(benchmark::State& state) {
  const CapturePair files;
  const DecodedPair pair(files);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const auto measures = harness::client_foliage::measure_canopy(pair.first, pair.second);
    benchmark::DoNotOptimize(measures);
  }
  per_pair(state, before);
}
BENCHMARK(BM_MeasureCanopy)->Unit(benchmark::kMillisecond);

}  // namespace
