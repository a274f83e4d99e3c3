// zqi decode throughput on a 2048 x 2048 image, in megapixels of output per second: BC1 and BC3 levels
// expanded to RGBA, and whole wavelet-coded files (every level) decoded to RGBA. Copying the RGBA output
// once is the reference the figures are read against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "assets/zqi/bc.h"
#include "assets/zqi/zqi.h"
#include "testkit/zqi_writer.h"

namespace {

using assets::zqi::PixelLayout;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSide = 2048;
// The first factor is a double, so the product is formed in floating point: 2048 * 2048 =
// 4,194,304 pixels.
constexpr double kPixels = double{kSide} * kSide;

void report(benchmark::State& state, double pixels_per_iteration) {
  // The argument is the work of one iteration, not of the whole run: this counter flag multiplies
  // it by the iteration count and divides by the elapsed time.
  state.counters["Mpx/s"] = benchmark::Counter(pixels_per_iteration / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

Bytes random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

void BM_CopyRgba(benchmark::State& state) {
  const Bytes source = random_bytes(std::size_t{kSide} * kSide * 4, 1);
  for (auto _ : state) {
    // Allocated inside the loop, so the reference figure includes the allocation and the vector's
    // zero fill as well as the copy.
    Bytes out(source.size());
    std::memcpy(out.data(), source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
  }
  report(state, kPixels);
}
BENCHMARK(BM_CopyRgba)->Unit(benchmark::kMillisecond);

void BM_DecodeBc(benchmark::State& state, PixelLayout layout) {
  const std::size_t block_bytes = layout == PixelLayout::Bc1 ? 8 : 16;
  // A block covers 4 x 4 pixels, so the level has 512 * 512 = 262,144 blocks: 2 MiB at 8 bytes
  // each for BC1, 4 MiB at 16 for BC3.
  const Bytes blocks = random_bytes(std::size_t{kSide / 4} * (kSide / 4) * block_bytes, 2);
  for (auto _ : state) {
    auto out = assets::zqi::bc::decode(layout, kSide, kSide, blocks);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, kPixels);
}
BENCHMARK_CAPTURE(BM_DecodeBc, bc1, PixelLayout::Bc1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBc, bc3, PixelLayout::Bc3)->Unit(benchmark::kMillisecond);

// A photo-like image: smooth gradients with noise, so the details are small but rarely zero.
Bytes wavelet_file(std::uint8_t format, std::uint32_t channels, double& pixels) {
  // Three channels are laid out four bytes to a pixel. The loops below write only the first three,
  // so the fourth keeps the 255 it was filled with.
  const std::uint32_t g = channels == 3 ? 4 : channels;
  testkit::WaveletLevels image{kSide, kSide, channels, 1, {}};
  std::mt19937 rng(3);
  Bytes level0(std::size_t{kSide} * kSide * g, 255);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        // The cast keeps the low byte, so the gradients wrap: at x = 2047, y = 0, c = 0 the base
        // is 255, and noise of 3 gives 258, stored as 2.
        level0[(std::size_t{y} * kSide + x) * g + c] = static_cast<std::uint8_t>((x / 8 + y / 16 + 40 * c) + rng() % 8);
      }
    }
  }
  image.levels.push_back({std::move(level0)});
  // A full chain for this side: 2048 >> 11 = 1, so the twelfth level is a single pixel.
  const std::uint32_t levels = 12;
  testkit::fill_wavelet_chain(image, levels);
  pixels = 0;
  // Sums the pixels of all levels, 4,194,304 + 1,048,576 + ... + 1 = 5,592,405, which both figures
  // of the wavelet benchmark are based on.
  for (std::uint32_t n = 0; n < levels; ++n) pixels += double(kSide >> n) * double(kSide >> n);
  auto file = testkit::zqi_header({.format = format, .width = kSide, .height = kSide});
  const Bytes body = testkit::encode_wavelet(image);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void BM_DecodeWavelet(benchmark::State& state, std::uint8_t format, std::uint32_t channels) {
  double pixels = 0;
  const Bytes file = wavelet_file(format, channels, pixels);
  for (auto _ : state) {
    auto image = assets::zqi::decode(file, 0);
    if (!image) state.SkipWithError(image.error().text().c_str());
    benchmark::DoNotOptimize(image->surfaces.data());
  }
  // File size, header included, over the pixels of the whole chain rather than of the largest
  // level.
  state.counters["bytes/px"] = double(file.size()) / pixels;
  report(state, pixels);
}
BENCHMARK_CAPTURE(BM_DecodeWavelet, rgba, 6, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWavelet, l8, 9, 1)->Unit(benchmark::kMillisecond);

}  // namespace
