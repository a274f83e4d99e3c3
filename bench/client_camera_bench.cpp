// The third-person camera once a frame. `ThirdPersonCamera`: camera::third_person_view with the game state's
// trace (a box of half-size 4 through a walled room, the camera pulled in by a wall behind the player, so
// both traces run). `TwoTraces`: the same two box traces alone, the floor of any such camera; quote the
// ratio. Neither allocates per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "assets/zone/clipmap.h"
#include "client/hud/camera.h"
#include "client/netplay/lookups.h"
#include "sim/cm/trace.h"
#include "sim/cm/vec3.h"
#include "sim/skel/math.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"

namespace {

// The player stands 40 units in front of the room's west wall, looking east: a camera 120 behind hits it.
constexpr sim::Vec3 kEye{-testkit::kRoomHalf + 40, 0, 60};
constexpr sim::skel::Angles kView{10, 0, 0};

sim::world::World room() {
  auto world = sim::world::new_world(std::make_shared<const assets::zone::Clipmap>(testkit::box_room().build()));
  if (!world) std::abort();
  return std::move(*world);
}

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(testkit::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void ThirdPersonCamera(benchmark::State& state) {
  const sim::world::World world = room();
  const camera::SegmentTrace trace = [&](const sim::Vec3& start, const sim::Vec3& end) {
    return netplay::trace_fraction(world, 4, sim::cm::kNoEntity, start, end);
  };
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const camera::CameraPose pose = camera::third_person_view(kEye, kView, std::nullopt, 120, 0, trace);
    benchmark::DoNotOptimize(pose.position);
  }
  state.SetItemsProcessed(state.iterations());
  report_allocations(state, before);
}
BENCHMARK(ThirdPersonCamera);

void TwoTraces(benchmark::State& state) {
  const sim::world::World world = room();
  const sim::Vec3 back{kEye[0] - 116, kEye[1], kEye[2] + 28};
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const float f = netplay::trace_fraction(world, 4, sim::cm::kNoEntity, kEye, back);
    const sim::Vec3 pulled = sim::add_scaled(kEye, f, sim::sub(back, kEye));
    benchmark::DoNotOptimize(netplay::trace_fraction(world, 4, sim::cm::kNoEntity, kEye, pulled));
  }
  state.SetItemsProcessed(state.iterations());
  report_allocations(state, before);
}
BENCHMARK(TwoTraces);

}  // namespace
