// The rays of one shot: the server turns every bullet into rays this way, an 8-pellet spread weapon eight
// times a shot. Rays/8 is ours: the seeded point in the disc (two draws of 41 and 40 generator steps behind
// the shuffle table) and the ray through it. StdLib/8 is what one would write instead with the standard
// library: std::minstd_rand seeded per ray and two uniform draws, the same ray arithmetic. It cannot give the
// same bits on every machine (the distributions are not specified to the bit), which is why ours exists;
// read the ratio as the price of that.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "sim/pm/spread.h"

namespace {

constexpr int kPellets = 8;

void Rays(benchmark::State& state) {
  const sim::pm::FireFrame frame = sim::pm::fire_frame({100, 200, 60}, {-5, 37, 0});
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    for (int k = 0; k < kPellets; ++k) {
      const sim::pm::BulletRay ray = sim::pm::bullet_direction(frame, 4.5f, 1000, seed + k);
      benchmark::DoNotOptimize(ray);
    }
    seed += 50;
  }
  state.SetItemsProcessed(state.iterations() * kPellets);
}
BENCHMARK(Rays)->Name("Rays/8");

void StdLib(benchmark::State& state) {
  const sim::pm::FireFrame frame = sim::pm::fire_frame({100, 200, 60}, {-5, 37, 0});
  std::uint32_t seed = 12345;
  const float w = static_cast<float>(std::tan(4.5 * 3.14159265358979323846 / 180)) * 1000;
  for (auto _ : state) {
    for (int k = 0; k < kPellets; ++k) {
      std::minstd_rand generator(seed + k);
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      const float turn = unit(generator) * 6.2831853f;
      const float r = unit(generator);
      const float u = r * std::cos(turn) * w;
      const float v = r * std::sin(turn) * w;
      sim::pm::BulletRay ray;
      ray.start = frame.origin;
      ray.end = sim::add_scaled(sim::add_scaled(sim::add_scaled(frame.origin, 1000, frame.forward), u, frame.right),
                                v, frame.up);
      ray.direction = sim::normalized(sim::sub(ray.end, ray.start));
      benchmark::DoNotOptimize(ray);
    }
    seed += 50;
  }
  state.SetItemsProcessed(state.iterations() * kPellets);
}
BENCHMARK(StdLib)->Name("StdLib/8");

}  // namespace
