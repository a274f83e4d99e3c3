// The worlds the props tests and benchmarks run in: the box room's entity world with the client's body
// traces over it, and a trace world that answers every trace the same way and records what it was asked.
//
//   props::testing::Room room;
//   props::step_bodies(props, 0.1f, room.fx, room.world);
#pragma once

#include <cstdlib>
#include <vector>

#include "fx/world.h"
#include "sim/cm/trace_world.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace props::testing {

inline sim::world::World box_room_world() {
  auto world = sim::world::new_world(testkit::box_room().shared());
  if (!world) std::abort();
  return std::move(*world);
}

struct Room {
  sim::world::World world = box_room_world();
  fx::ClientFxWorld fx{world};
};

class FixedTraces final : public sim::cm::TraceWorld {
 public:
  struct Call {
    sim::Vec3 start, end, mins, maxs;
    std::uint16_t pass;
    std::int32_t mask;
  };
  sim::cm::Trace answer;
  mutable std::vector<Call> calls;

  sim::cm::Trace trace_box(const sim::Vec3& start, const sim::Vec3& end, const sim::Vec3& mins,
                           const sim::Vec3& maxs, std::uint16_t pass_entity, std::int32_t mask) const override {
    calls.push_back({start, end, mins, maxs, pass_entity, mask});
    return answer;
  }
  std::int32_t point_contents(const sim::Vec3&, std::uint16_t, std::int32_t) const override { return 0; }
};

}  // namespace props::testing
