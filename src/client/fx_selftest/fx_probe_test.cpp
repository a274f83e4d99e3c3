/*
 * Tests the probes against small inputs whose answers can be worked out by hand. The distance and
 * floor tests run tables of cases, while the frame and script tests drive a real effect state and
 * a script machine with a fake host. The ramps helper builds the collision world that the floor
 * and frame tests share.
 */
#include "client/fx_selftest/fx_probe.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "client/effects/draws.h"
#include "client/effects/testing/layer.h"
#include "client/world_query/world_query.h"
#include "gsc/testing/fake_host.h"
#include "testkit/clipmap/slopes.h"

namespace fx_probe {
namespace {

TEST(MaxMinDistance, LargestOfTheNearestDistancesWithNaNsIgnored) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<fx::Vec3> points, references;
    float expected;
  };
  // In the third case the point at 0 has its nearest reference 1 away, and the point at x = 10
  // lies 9, 5 and 15 from the three references. The nearest distances are 1 and 5, so the answer
  // is 5.
  const Case cases[] = {
      {"no points", {}, {{1, 2, 3}}, 0},
      {"no references", {{0, 0, 0}}, {}, 3.4028235e38f},
      {"each point's nearest, the largest of them", {{0, 0, 0}, {10, 0, 0}}, {{1, 0, 0}, {13, 4, 0}, {-5, 0, 0}}, 5},
      {"a NaN reference never is the nearest", {{0, 0, 0}}, {{kNaN, 0, 0}, {0, 3, 4}}, 5},
      // Every distance of a NaN point is ignored, so it is as far as a point with no references at all.
      {"a NaN point", {{kNaN, 0, 0}, {0, 0, 2}}, {{0, 0, 0}}, 3.4028235e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(max_min_distance(c.points, c.references), c.expected);
  }
}

// A world of flat ground with the given number of slopes stacked above it; value() throws if the
// world cannot be built, which fails the test.
sim::world::World ramps(int slabs) {
  return sim::world::new_world(testkit::slopes_over_ground(slabs).shared()).value();
}

TEST(FindFloor, PassesSteepHitsForTheGroundWithinEightTraces) {
  struct Case {
    const char* name;
    int slabs;
    float x;
    std::pair<bool, float> found;
  };
  // Each slope uses up one trace. Seven slopes leave the eighth trace for the ground, while eight
  // slopes use all of kFloorTraces and the ground is never reached.
  const Case cases[] = {
      {"open ground", 0, 32, {true, 0}},
      {"under one slope", 1, 32, {true, 0}},
      {"under seven slopes", 7, 32, {true, 0}},
      {"under eight slopes the traces run out", 8, 32, {false, 0}},
      {"past the edge of the ground", 0, 300, {false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::world::World world = ramps(c.slabs);
    const auto [found, height] = find_floor(world, c.x, 0, 500, -100);
    EXPECT_EQ(found, c.found.first);
    // The trace stops its eighth of a unit short of what it hits.
    if (found) {
      EXPECT_NEAR(height, c.found.second, 0.2);
    }
  }
  // Nothing at all below: the trace runs its whole way.
  EXPECT_EQ(find_floor(world_query::EmptyWorld(), 0, 0, 100, -100), std::make_pair(false, 0.0f));
}

TEST(StepFrames, RunsEachFrameOfTheRangeAtItsTime) {
  const sim::world::World world = ramps(0);
  effects::ClientEffects state =
      effects::new_effects(effects::testing::registry_with({effects::testing::trail_def("fx/trail")}), nullptr);
  // The effect keeps running, so there is something to draw in whichever frames are stepped. It
  // stands 100 units in front of the viewpoint used below.
  fx::spawn_forever(state.system, fx::find_def(*state.system.library, "fx/trail"), {{0, 0, 32}, fx::kWorldAxes});

  EXPECT_EQ(step_frames(3, 2, state, world, world, {-100, 0, 32}), std::nullopt);
  EXPECT_EQ(state.now, 0);  // no frame ran

  const auto trails = step_frames(0, 4, state, world, world, {-100, 0, 32});
  ASSERT_TRUE(trails);
  // Frame 4 runs at 1980 + 4 * 100 = 2380 ms, which shows that the last frame of the range is
  // included.
  EXPECT_EQ(state.now, 2380);
  // Collecting again without an update in between looks at the same moment, so it must give the
  // count that step_frames returned for its last frame.
  EXPECT_EQ(*trails, effects::collect_draws(state, {-100, 0, 32}, 0, 0, 0).counts.trail_batches);
}

TEST(CallScript, RunsWithTheEntityAsSelfAndGivesAFailureItsTextForm) {
  gsc::testing::FakeHost host;
  host.host_fields = {"health"};
  // A host function that always fails, so that shout ends in an error raised by the host.
  host.functions["iprintln"] = [](gsc::Vm&, std::span<const gsc::Value>) -> gsc::HostResult {
    return std::unexpected("no console here");
  };
  gsc::Vm vm = gsc::testing::load_script("heal() { self.health = 5; }\nshout() { iprintln(\"hi\"); }\n");
  EXPECT_EQ(call_script(host, vm, gsc::testing::function_id(vm, "heal"), 7), std::nullopt);
  // The key's 7 is the entity passed as self, and its 0 is the class number that call_script gives
  // to entity_object.
  const auto health = host.fields.find({7, 0, "health"});
  ASSERT_NE(health, host.fields.end());
  EXPECT_EQ(health->second.as_int(), 5);

  const auto failure = call_script(host, vm, gsc::testing::function_id(vm, "shout"), 7);
  ASSERT_TRUE(failure);
  // The text is checked in pieces, its start, message, trace and end, which leaves the trace's own
  // entries open.
  EXPECT_TRUE(failure->starts_with("VmError { kind: Script, message: \"")) << *failure;
  EXPECT_NE(failure->find("no console here"), std::string::npos) << *failure;
  EXPECT_NE(failure->find(", trace: [\""), std::string::npos) << *failure;
  EXPECT_TRUE(failure->ends_with("\"] }")) << *failure;
}

}  // namespace
}  // namespace fx_probe
