/*
 * Checks the step points, the event codes and their surfaces, the cycle's rest and the foliage
 * pace. The first tests set a state by hand and call footstep_events or footstep_phase directly,
 * through a Steps object made anew for each case so that events do not add up between cases. The
 * later ones play held commands through a MoveHarness and look at the events and final state of
 * the whole run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

constexpr std::uint8_t kConcrete = 5;
constexpr std::uint8_t kMetal = 13;
constexpr std::uint8_t kRustle = 1;

// The harness has to stay the first member: members are initialized in the order they are
// declared, and the context is built from it.
struct Steps {
  MoveHarness harness{testkit::box_room()};
  MoveContext context = new_move(harness.player_at({0, 0, 0}), harness.params);
  StepFrame frame;

  std::uint8_t events() const { return context.player_state.event_sequence; }
  // The events lie in a ring of four and the sequence counts those added, so the latest is one
  // behind it: sequence 1 reads slot 0, and so does 5.
  std::uint8_t last_event() const { return context.player_state.events[(events() - 1) & 3]; }
  std::uint8_t last_parm() const { return context.player_state.event_parms[(events() - 1) & 3]; }
  void step(std::uint32_t surface, std::uint8_t from, std::uint8_t to, bool allowed = true) {
    footstep_events(context, harness.world, frame, surface, from, to, allowed);
  }
};

TEST(Footsteps, StepPointsAtSixtyFourAndOneNinetyTwo) {
  struct Case {
    std::uint8_t from, to;
    bool step;
  };
  // 70 to 60 shows that running backward steps as well. 0 to 255 passes both points and gives
  // nothing, because only the two ends are compared: shifted they are 64 and 63, with bit 7 clear
  // in both.
  for (const Case& c : {Case{60, 70, true}, Case{70, 60, true}, Case{250, 10, false}, Case{180, 200, true},
                        Case{100, 150, false}, Case{0, 255, false}}) {
    Steps steps;
    steps.step(testkit::kSurfaceConcrete, c.from, c.to);
    EXPECT_EQ(steps.events(), c.step ? 1 : 0) << int{c.from} << " to " << int{c.to};
    if (c.step) {
      EXPECT_EQ(steps.last_event(), MoveEvent::STEP_RUN);
      EXPECT_EQ(steps.last_parm(), kConcrete);
    }
  }
}

TEST(Footsteps, TheStepsEventByGaitAndSurface) {
  struct Case {
    const char* what;
    std::uint32_t surface, move_flags;
    float lean;
    std::int32_t sprint_start, sprint_end;
    bool allowed;
    int code;  // -1: none
  };
  for (const Case& c : {Case{"sprinting", testkit::kSurfaceConcrete, 0, 0, 2000, 1000, true, 72},
                        Case{"sprinting, leaning", testkit::kSurfaceConcrete, 0, 0.25f, 2000, 1000, true, 74},
                        Case{"sprint over", testkit::kSurfaceConcrete, 0, 0, 1000, 2000, true, 73},
                        Case{"aiming slowly", testkit::kSurfaceConcrete, MoveFlags::SLOW_ADS, 0, 0, 0, true, 74},
                        Case{"prone", testkit::kSurfaceConcrete, MoveFlags::PRONE, 0, 0, 0, true, 75},
                        Case{"no surface type", 0, 0, 0, 0, 0, true, -1},
                        Case{"a silent surface", testkit::kSurfaceConcrete | 0x2000, 0, 0, 0, 0, true, -1},
                        Case{"not allowed", testkit::kSurfaceConcrete, 0, 0, 0, 0, false, -1}}) {
    Steps steps;
    PlayerState& ps = steps.context.player_state;
    ps.move_flags = c.move_flags;
    ps.lean = c.lean;
    ps.sprint_start = c.sprint_start;
    ps.sprint_end = c.sprint_end;
    // 60 to 70 passes the step point at 64, so a missing event comes from the surface or the flag
    // and not from the cycle.
    steps.step(c.surface, 60, 70, c.allowed);
    if (c.code < 0) {
      EXPECT_EQ(steps.events(), 0) << c.what;
    } else {
      ASSERT_EQ(steps.events(), 1) << c.what;
      EXPECT_EQ(steps.last_event(), c.code) << c.what;
      EXPECT_EQ(steps.last_parm(), kConcrete) << c.what;
    }
  }
}

TEST(Footsteps, LadderRungsTakeTheLaddersSurface) {
  // The origin stands 17 or 115 units short of kLadderX. The trace of 31 units meets the metal
  // from the first and nothing from the second, which gives the fallback 21.
  for (const auto& [gap, parm] : {std::pair{2.0f, kMetal}, {100.0f, std::uint8_t{21}}}) {
    Steps steps;
    steps.harness = MoveHarness(testkit::ladder_room());
    PlayerState& ps = steps.context.player_state;
    ps.origin[0] = testkit::kLadderX - 15 - gap;
    ps.origin[2] = 40;
    ps.ground_entity = cm::kNoEntity;
    ps.move_flags = MoveFlags::LADDER;
    ps.ladder_normal[0] = -1;
    // The surface given is 0, which would silence a step on the ground; on a ladder it is not
    // used. 70 to 60 is the cycle of a climb down.
    steps.step(0, 70, 60);
    ASSERT_EQ(steps.events(), 1) << gap;
    EXPECT_EQ(steps.last_event(), MoveEvent::STEP_RUN);
    EXPECT_EQ(steps.last_parm(), parm) << gap;
  }
}

TEST(Footsteps, CycleRestsWhenStillAndHoldsBelowTheThreshold) {
  // 0.5 is under 1 and resets the cycle; 9.5 is under the move threshold but not under 1, so 77
  // stays.
  for (const auto& [speed, cycle] : {std::pair{0.5f, std::uint8_t{0}}, {9.5f, std::uint8_t{77}}}) {
    Steps steps;
    PlayerState& ps = steps.context.player_state;
    ps.bob_cycle = 77;
    ps.velocity[0] = speed;
    // With movement asked for, the cycle that holds at 9.5 is due to the speed and not to an empty
    // command.
    steps.context.cmd = move_cmd(ps.command_time, 127, 0);
    steps.frame.msec = 50;
    footstep_phase(steps.context, steps.harness.world, steps.frame);
    EXPECT_EQ(ps.bob_cycle, cycle) << speed;
  }
}

std::size_t count_events(const testkit::MoveRun& run, std::uint8_t code) {
  return static_cast<std::size_t>(
      std::count_if(run.events.begin(), run.events.end(), [&](const auto& e) { return e.code == code; }));
}

TEST(Footsteps, WalkingStepsAndProneCrawlsQuietly) {
  MoveHarness harness(testkit::box_room());
  const PlayerState start = harness.player_at({-400, 0, 0});
  const auto walk = hold(1000, 3000, 50, move_cmd(0, 127, 0));
  const testkit::MoveRun run = harness.run(start, walk);
  const std::size_t steps = count_events(run, MoveEvent::STEP_RUN);
  // At full pace a 50 ms step adds 16.75, cut to 16, so 2 seconds make about two and a half cycles
  // and five step points. Four leaves room for getting up to speed.
  EXPECT_GE(steps, 4u) << "two a cycle";
  for (const auto& e : run.events) {
    if (e.code == MoveEvent::STEP_RUN) {
      EXPECT_EQ(e.parm, kConcrete);
    }
  }
  testkit::expect_deterministic(harness, start, walk);

  PlayerState prone = start;
  prone.move_flags = MoveFlags::PRONE;
  // Target and current height are both set, so the run starts lying down instead of on the way
  // there.
  prone.view_height_target = kProneHeight;
  prone.view_height = kProneHeight;
  prone.prone_yaw = 0;
  const auto crawl = hold(1000, 3000, 50, move_cmd(0, 127, 0, Buttons::PRONE));
  const testkit::MoveRun crawled = harness.run(prone, crawl);
  // Shows that the player really moved, without which the silence checked below would prove
  // nothing.
  EXPECT_GT(crawled.final_state.origin[0], -390.0f) << "crawled";
  EXPECT_NE(crawled.final_state.bob_cycle, 0) << "the cycle runs";
  EXPECT_EQ(count_events(crawled, 75) + count_events(crawled, MoveEvent::STEP_RUN), 0u) << "but no steps sound";
}

TEST(Footsteps, FoliageRustlesAtItsPaceAndClears) {
  MoveHarness harness(testkit::foliage_room());
  const PlayerState start = harness.player_at({100, 0, 0}, 90);
  // Run back and forth inside the foliage, then stand in it.
  auto cmds = hold(1000, 1600, 50, move_cmd(0, 127, 0, 0, 90));
  // Yaw 270 is the opposite of 90, so the same forward command runs back the way it came.
  testkit::then(cmds, hold(1600, 2200, 50, move_cmd(0, 127, 0, 0, 270)));
  // Standing for 1800 ms gives the reset interval time to run out after the last rustle, which the
  // final check on foliage_time needs.
  testkit::then(cmds, hold(2200, 4000, 50, move_cmd(0, 0, 0, 0, 270)));
  const testkit::MoveRun run = harness.run(start, cmds);
  std::vector<std::int32_t> rustles;
  for (const auto& e : run.events) {
    if (e.code == kRustle) rustles.push_back(e.command_time);
  }
  ASSERT_GE(rustles.size(), 2u);
  // The comparison is strict because foliage_phase still waits at the exact millisecond the
  // interval ends.
  for (std::size_t i = 1; i < rustles.size(); ++i) EXPECT_GT(rustles[i] - rustles[i - 1], 500) << i;
  // Input stops at 2200; the 200 ms beyond that allow for the player still sliding to a halt.
  EXPECT_LT(rustles.back(), 2400) << "standing still rustles no more";
  EXPECT_EQ(run.final_state.foliage_time, 0) << "cleared after the reset interval";
  testkit::expect_deterministic(harness, start, cmds);
}

}  // namespace
}  // namespace sim::pm
