// Water updates at 64 × 64 and 256 × 256 (advancing the spectrum, the inverse 2-D FFT, the quantisation to
// bytes; aim: at most 0.2 ms at 64²) beside FFTW's inverse 2-D transform of the same size alone, in single
// precision, in place, planned with FFTW_MEASURE. An update allocates nothing.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <memory>
#include <vector>

#include "render/texture/water.h"
#include "testkit/counted_new.h"
#include "testkit/water/water_spectrum.h"

namespace {

render::WaterState water_state(std::int32_t side) {
  // A handful of waves spread over the spectrum, each with its own speed.
  std::vector<testkit::WaterWave> waves;
  for (std::int32_t i = 1; i <= 12; ++i) {
    waves.push_back({.row_frequency = (i * 5) % side - side / 2, .column_frequency = (i * 11) % side - side / 2,
                     .amplitude = 1.0f / static_cast<float>(i), .phase = 0.3f * static_cast<float>(i),
                     .angular_frequency = 0.5f + 0.25f * static_cast<float>(i)});
  }
  const auto spectrum = testkit::water_of_waves(side, side, waves);
  auto state = render::new_water_state(std::make_shared<const assets::zone::Water>(spectrum.water()));
  if (!state) std::abort();
  return std::move(*state);
}

void BM_WaterUpdate(benchmark::State& state) {
  const auto side = static_cast<std::int32_t>(state.range(0));
  render::WaterState water = water_state(side);
  float time = 0.0f;
  std::size_t allocations = 0;
  for (auto _ : state) {
    time += 1.0f / 60.0f;
    const std::size_t before = testkit::allocation_count();
    render::sample_water(water, time);
    allocations += testkit::allocation_count() - before;
    benchmark::DoNotOptimize(water.height_bytes.data());
  }
  state.counters["allocations_per_update"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WaterUpdate)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_FftwInverse2d(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * cells));
  const fftwf_plan plan = fftwf_plan_dft_2d(side, side, data, data, FFTW_BACKWARD, FFTW_MEASURE);
  for (std::size_t k = 0; k < cells; ++k) {
    data[k][0] = static_cast<float>(k % 17) * 0.01f;
    data[k][1] = static_cast<float>(k % 5) * -0.02f;
  }
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}
BENCHMARK(BM_FftwInverse2d)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
