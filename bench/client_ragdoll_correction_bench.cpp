// The ragdoll solver's innermost step: a positional correction applied at a point of a body, 64 bodies of
// unequal moments in turn with corrections that change from call to call. Ours turns the moment through the
// quaternion formula; beside it the same step through the rotation matrix of the orientation, which is
// what the other rigid-body code of the ragdolls uses. Neither may allocate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "client/ragdoll/body_math.h"
#include "client/ragdoll/ragdoll.h"
#include "testkit/counted_new.h"

namespace {

constexpr std::size_t kBodies = 64;

std::vector<ragdoll::RagdollBody> bodies() {
  std::vector<ragdoll::RagdollBody> out(kBodies);
  for (std::size_t i = 0; i < kBodies; ++i) {
    const float angle = 0.1f * static_cast<float>(i);
    out[i].orientation = {std::sin(angle / 2), 0, 0, std::cos(angle / 2)};
    out[i].position = {static_cast<float>(i), 0, 10};
    out[i].inv_mass = 1.0f / (1 + static_cast<float>(i % 5));
    out[i].inv_inertia = {0.5f, 0.25f, 0.125f};
  }
  return out;
}

// Kept out of line as ours is, so that neither gets the loop's invariants hoisted into it.
[[gnu::noinline]] void by_matrix(ragdoll::RagdollBody& body, const ragdoll::Vec3& r, const ragdoll::Vec3& p) {
  namespace d = ragdoll::detail;
  body.position = sim::add_scaled(body.position, body.inv_mass, p);
  const ragdoll::Vec3 turn = d::world_inverse_inertia(body, sim::cross(r, p));
  body.orientation = d::quat_normalized(d::quat_multiply(d::rotation_exp(turn), body.orientation));
}

template <void (*Step)(ragdoll::RagdollBody&, const ragdoll::Vec3&, const ragdoll::Vec3&)>
void run(benchmark::State& state) {
  std::vector<ragdoll::RagdollBody> all = bodies();
  std::size_t allocations = 0;
  std::int64_t steps = 0;
  float wobble = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    wobble = wobble > 1 ? -1 : wobble + 0.001f;
    float lever = 0;
    for (ragdoll::RagdollBody& body : all) {
      lever += 0.01f;
      Step(body, {0.5f, wobble, lever}, {0.001f * wobble, 0.002f, -0.001f * lever});
    }
    allocations += testkit::allocation_count() - before;
    steps += static_cast<std::int64_t>(kBodies);
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(steps);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(steps);
}

void BM_RagdollCorrection(benchmark::State& state) { run<ragdoll::apply_correction>(state); }
BENCHMARK(BM_RagdollCorrection);

void BM_RagdollCorrectionByMatrix(benchmark::State& state) { run<by_matrix>(state); }
BENCHMARK(BM_RagdollCorrectionByMatrix);

}  // namespace
