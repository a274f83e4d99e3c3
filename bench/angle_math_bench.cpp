// Sines and cosines rounded to f32 and arc tangents in degrees run several times for every usercmd's
// weapon view and for every axis frame the server builds. Each benchmark goes over the same prepared
// arguments in turn: angles of every size a view or an idle clock gives, and directions all round.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/skel/math.h"
#include "testkit/bench_loop.h"
#include "util/sin_cos.h"
#include "util/sin_cos_wide.h"

namespace {

constexpr std::size_t kArguments = 256;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

std::vector<double> radians() {
  std::vector<double> out;
  for (std::size_t i = 0; i < kArguments; ++i) {
    out.push_back((static_cast<double>(i * 97 % 720) - 360.0 + 0.37) * kDegree);
  }
  return out;
}

void BM_SinCosToFloat(benchmark::State& state) {
  const std::vector<double> x = radians();
  testkit::run_in_turn(state, x.size(), [&](std::size_t i) { return util::sin_cos_to_float(x[i]).sin > 0; });
}

// Two per call, counted as two.
void BM_SinCosToFloatPair(benchmark::State& state) {
  const std::vector<double> x = radians();
  testkit::run_in_turn(state, x.size() / 2, [&](std::size_t i) {
    const auto both = util::sin_cos_to_float(x[2 * i], x[2 * i + 1]);
    return both[0].sin > 0 && both[1].sin > 0;
  });
  state.SetItemsProcessed(state.items_processed() * 2);
}

// Four and eight per call, in the widest lanes the machine has, counted one by one.
void BM_SinCosToFloatFour(benchmark::State& state) {
  const std::vector<double> x = radians();
  testkit::run_in_turn(state, x.size() / 4, [&](std::size_t i) {
    const double* r = &x[4 * i];
    return util::sin_cos_to_float(r[0], r[1], r[2], r[3])[3].sin > 0;
  });
  state.SetItemsProcessed(state.items_processed() * 4);
}

void BM_SinCosToFloatEight(benchmark::State& state) {
  const std::vector<double> x = radians();
  testkit::run_in_turn(state, x.size() / 8, [&](std::size_t i) {
    const double* r = &x[8 * i];
    return util::sin_cos_to_float(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7])[7].sin > 0;
  });
  state.SetItemsProcessed(state.items_processed() * 8);
}

// What a caller writes without it: the library's sine and cosine, each rounded.
void BM_LibrarySinCos(benchmark::State& state) {
  const std::vector<double> x = radians();
  testkit::run_in_turn(state, x.size(), [&](std::size_t i) {
    return static_cast<float>(std::sin(x[i])) > 0 && static_cast<float>(std::cos(x[i])) > 0;
  });
}

struct Direction {
  double y, x;
};

std::vector<Direction> directions() {
  std::vector<Direction> out;
  for (std::size_t i = 0; i < kArguments; ++i) {
    const double a = static_cast<double>(i * 97 % 360) * kDegree + 0.01;
    out.push_back({std::sin(a) * 3, std::cos(a) * 3});
  }
  return out;
}

void BM_Atan2Degrees(benchmark::State& state) {
  const std::vector<Direction> d = directions();
  testkit::run_in_turn(state, d.size(), [&](std::size_t i) { return sim::skel::atan2_degrees(d[i].y, d[i].x) > 0; });
}

void BM_Atan2DegreesPair(benchmark::State& state) {
  const std::vector<Direction> d = directions();
  testkit::run_in_turn(state, d.size() / 2, [&](std::size_t i) {
    const auto both = sim::skel::atan2_degrees(d[2 * i].y, d[2 * i].x, d[2 * i + 1].y, d[2 * i + 1].x);
    return both[0] > 0 && both[1] > 0;
  });
  state.SetItemsProcessed(state.items_processed() * 2);
}

// The same degrees from the fixed series alone, as the angles were first computed.
void BM_Atan2SeriesDegrees(benchmark::State& state) {
  const std::vector<Direction> d = directions();
  testkit::run_in_turn(state, d.size(), [&](std::size_t i) {
    return static_cast<float>(sim::skel::atan2(d[i].y, d[i].x) * (180.0 / sim::skel::kPi)) > 0;
  });
}

}  // namespace

BENCHMARK(BM_SinCosToFloat);
BENCHMARK(BM_SinCosToFloatPair);
BENCHMARK(BM_SinCosToFloatFour);
BENCHMARK(BM_SinCosToFloatEight);
BENCHMARK(BM_LibrarySinCos);
BENCHMARK(BM_Atan2Degrees);
BENCHMARK(BM_Atan2DegreesPair);
BENCHMARK(BM_Atan2SeriesDegrees);
