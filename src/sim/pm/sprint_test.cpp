/*
 * Checks the sprint rules at three levels. The two time functions are called directly with
 * hand-set states, whole command sequences run through MoveHarness to show budgets draining and
 * coming back over seconds, and Phase drives the sprint update alone for single start and stop
 * conditions. Times are command times in 50 ms steps, so the expected numbers depend on which
 * command a change lands on.
 */
#include "sim/pm/sprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/pm/move.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

// Repeats the perk bit from sprint.cpp, where it sits in an unnamed namespace and cannot be
// reached; the two must stay equal.
constexpr std::uint32_t kLongerSprint = 0x400;

const PlayerState& state_after(const testkit::MoveRun& run) { return run.final_state; }

bool sprinting(const testkit::MoveSample& s) { return (s.move_flags & MoveFlags::SPRINT) != 0; }

const testkit::MoveSample& at(const testkit::MoveRun& run, std::int32_t time) {
  for (const auto& s : run.samples) {
    if (s.command_time == time) return s;
  }
  // A missing time fails the test but still returns a valid sample, so the caller's check can go
  // on. The time must match a command exactly.
  ADD_FAILURE() << "no command at " << time;
  return run.samples.back();
}

TEST(Sprint, MaxTimeScalesWithWeaponAndPerkAndStopsAtTheLongestBudget) {
  struct Case {
    float sprint_time, multiplier, fraction;
    std::uint32_t perks;
    std::int32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 4 s gives 4000 ms and a factor of 5 gives 20000, cut to 16383. The 1e30, NaN and negative
  // fractions show that the float is saturated before the clamp, so none of them reaches an
  // undefined conversion.
  for (const Case& c : {Case{4, 2, 1, 0, 4000}, Case{4, 2, 1, kLongerSprint, 8000}, Case{4, 2, 0.5f, 0, 2000},
                        Case{4, 5, 1, kLongerSprint, 16383}, Case{4, 2, 1e30f, 0, 16383}, Case{4, 2, nan, 0, 0},
                        Case{4, 2, -1, 0, 0}, Case{4, 2, 0, 0, 0}}) {
    MoveParams params;
    params.player_sprintTime = c.sprint_time;
    params.perk_sprintMultiplier = c.multiplier;
    EXPECT_EQ(sprint::max_time(params, c.fraction, c.perks), c.expected)
        << c.sprint_time << " s, x" << c.multiplier << ", fraction " << c.fraction << ", perks " << c.perks;
  }
}

TEST(Sprint, TimeLeftWhileRunningAndWhileRegaining) {
  const MoveParams params;
  PlayerState ps;
  // A start time of 0 stands for no sprint yet, so the whole limit is available.
  EXPECT_EQ(sprint::time_left(ps, params, 5000, 4000), 4000) << "never sprinted";
  ps.sprint_start = 1000;
  ps.sprint_budget = 4000;
  // An end before the start marks a sprint still running: 1000 + 4000 - 2500 = 2500 ms are left.
  ps.sprint_end = 0;
  EXPECT_EQ(sprint::time_left(ps, params, 2500, 4000), 2500) << "running";
  EXPECT_EQ(sprint::time_left(ps, params, 9000, 4000), 0) << "overrun";
  ps.sprint_end = 2000;  // stopped by choice after 1000 ms
  // The sprint used 1000 of 4000 ms, leaving 3000 at the moment it stopped. Each later millisecond
  // adds one: 3500 at 2500 and the full limit at 3000.
  EXPECT_EQ(sprint::time_left(ps, params, 2000, 4000), 3000);
  EXPECT_EQ(sprint::time_left(ps, params, 2500, 4000), 3500);
  EXPECT_EQ(sprint::time_left(ps, params, 3000, 4000), 4000);
  EXPECT_EQ(sprint::time_left(ps, params, 3000, 2000), 2000) << "a lighter limit caps it";

  MoveParams paused;
  paused.player_sprintRechargePause = 2;
  ps.sprint_end = 5000;  // ran dry
  ps.sprint_exhausted = true;
  // Nothing was left at 5000, and the 1000 ms since then minus the 2000 ms pause is negative, so
  // it clamps to 0. At 8000 it is 3000 - 2000 = 1000.
  EXPECT_EQ(sprint::time_left(ps, paused, 6000, 4000), 0) << "the pause counts as time not yet regained";
  EXPECT_EQ(sprint::time_left(ps, paused, 8000, 4000), 1000);

}

// Press and hold: the whole budget runs, the sprint ends dry, and holding on does not start a new one;
// released and held again, it starts with what came back.
TEST(Sprint, BudgetRunsOutAndTheHeldButtonMustComeUp) {
  MoveHarness harness(testkit::box_room());
  const PlayerState start = harness.player_at({-480, 0, 0});
  auto cmds = hold(1000, 6000, 50, move_cmd(0, 127, 0, Buttons::SPRINT));
  testkit::then(cmds, hold(6000, 6100, 50, move_cmd(0, 127, 0)));
  testkit::then(cmds, hold(6100, 6200, 50, move_cmd(0, 127, 0, Buttons::SPRINT)));
  const testkit::MoveRun run = harness.run(start, cmds);

  EXPECT_TRUE(sprinting(at(run, 1050)));
  // ASSERT, because front() on an empty list is undefined.
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.front(), (testkit::MoveEventRecord{1050, MoveEvent::ACTION_INTERRUPT, 0}));
  EXPECT_TRUE(sprinting(at(run, 5000)));
  EXPECT_FALSE(sprinting(at(run, 5050))) << "4000 ms after the start";
  // Running dry with the button down sets sprint_held, which blocks a new start until a command
  // without the button clears it.
  EXPECT_FALSE(sprinting(at(run, 6000))) << "held through the end";
  EXPECT_FALSE(sprinting(at(run, 6100)));
  EXPECT_TRUE(sprinting(at(run, 6150)));
  const PlayerState& ps = state_after(run);
  EXPECT_EQ(ps.sprint_start, 6150);
  EXPECT_EQ(ps.sprint_budget, 1100) << "1100 ms regained since the end at 5050";
  EXPECT_GT(at(run, 1500).velocity[0], 190.0f) << "the sprint speed scale applies";
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Sprint, RechargePauseAfterRunningDry) {
  MoveParams params;
  params.player_sprintRechargePause = 2;
  MoveHarness harness(testkit::box_room(), params);
  const PlayerState start = harness.player_at({-480, 0, 0});
  auto cmds = hold(1000, 5100, 50, move_cmd(0, 127, 0, Buttons::SPRINT));
  testkit::then(cmds, hold(5100, 5150, 50, move_cmd(0, 127, 0)));
  // After the release at 5150 the button stays down for the rest of the run. An attempt that fails
  // does not latch the button, so the phase tries again on each command and starts as soon as the
  // budget allows.
  testkit::then(cmds, hold(5150, 8200, 50, move_cmd(0, 127, 0, Buttons::SPRINT)));
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_FALSE(sprinting(at(run, 5050)));
  // The sprint ended at 5050, so the 2000 ms pause is just over, but time_left subtracts the same
  // pause and gives 0. It reaches 1000 at 8050, and a start needs strictly more than the minimum,
  // hence 1050 at 8100.
  EXPECT_FALSE(sprinting(at(run, 7050))) << "pause over, but nothing regained yet";
  EXPECT_FALSE(sprinting(at(run, 8050))) << "1000 ms regained is not above the minimum";
  EXPECT_TRUE(sprinting(at(run, 8100)));
  EXPECT_EQ(run.final_state.sprint_start, 8100);
  EXPECT_EQ(run.final_state.sprint_budget, 1050);
  testkit::expect_deterministic(harness, start, cmds);
}

// Pressed again while sprinting: the player stops and keeps the rest.
TEST(Sprint, FreshPressStopsByChoice) {
  MoveHarness harness(testkit::box_room());
  const PlayerState start = harness.player_at({-480, 0, 0});
  // A single command with the button down starts the sprint at 1050. The release that follows is
  // what makes the press at 2050 a fresh one, since the phase compares with the previous command's
  // buttons.
  auto cmds = hold(1000, 1050, 50, move_cmd(0, 127, 0, Buttons::SPRINT));
  testkit::then(cmds, hold(1050, 2000, 50, move_cmd(0, 127, 0)));
  testkit::then(cmds, hold(2000, 2050, 50, move_cmd(0, 127, 0, Buttons::SPRINT)));
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_TRUE(sprinting(at(run, 2000))) << "letting go does not stop it";
  EXPECT_FALSE(sprinting(at(run, 2050)));
  const PlayerState& ps = run.final_state;
  EXPECT_EQ(ps.sprint_end, 2050);
  EXPECT_TRUE(ps.sprint_held);
  EXPECT_FALSE(ps.sprint_exhausted);
  // 1000 of the 4000 ms were used. The stop was by choice, so regaining begins at once and the
  // budget is full 1000 ms later.
  EXPECT_EQ(sprint::time_left(ps, *harness.params, 2050, 4000), 3000);
  EXPECT_EQ(sprint::time_left(ps, *harness.params, 3050, 4000), 4000);
  testkit::expect_deterministic(harness, start, cmds);
}

// One sub-step of the phase alone, for the start and stop rules.
struct Phase {
  // Must stay declared before `context`, whose initializer uses it; members are built in
  // declaration order.
  MoveHarness harness{testkit::box_room()};
  MoveContext context = new_move(harness.player_at({0, 0, 0}), harness.params);

  void run(std::int8_t forward, std::uint32_t buttons) {
    context.player_state.command_time += 50;
    // The old command must be saved before the new one is built, or a held button could not be
    // told from a fresh press.
    context.old_cmd = context.cmd;
    context.cmd = move_cmd(context.player_state.command_time, forward, 0, buttons);
    sprint::update(context, harness.world);
  }
  bool sprinting() const { return (context.player_state.move_flags & MoveFlags::SPRINT) != 0; }
};

TEST(Sprint, ForwardMoveMustPassTheMinimum) {
  // The comparison is strict: with the default minimum, 105 does not start a sprint and 106 does.
  for (const auto& [forward, starts] : {std::pair<std::int8_t, bool>{105, false}, {106, true}, {-127, false}}) {
    Phase phase;
    phase.run(forward, Buttons::SPRINT);
    EXPECT_EQ(phase.sprinting(), starts) << int{forward};
  }
}

TEST(Sprint, WhatKeepsASprintFromStarting) {
  struct Case {
    const char* what;
    std::uint32_t buttons, move_flags;
    std::uint8_t weapon_state;
    float lean;
  };
  // A row departs from a startable state in one respect, so the refusal has one cause. States 13
  // and 26 both fall among the busy weapon states.
  for (const Case& c : {Case{"fire", Buttons::FIRE, 0, 0, 0}, Case{"jump", Buttons::JUMP, 0, 0, 0},
                        Case{"ladder", 0, MoveFlags::LADDER, 0, 0}, Case{"mantle", 0, MoveFlags::MANTLE, 0, 0},
                        Case{"reloading", 0, 0, 13, 0}, Case{"grenade pin", 0, 0, 26, 0},
                        Case{"leaning", 0, 0, 0, 0.5f}}) {
    Phase phase;
    phase.context.player_state.move_flags = c.move_flags;
    phase.context.player_state.weapon_state = c.weapon_state;
    phase.context.player_state.lean = c.lean;
    phase.run(127, Buttons::SPRINT | c.buttons);
    EXPECT_FALSE(phase.sprinting()) << c.what;
  }
  Phase jumping;  // a jump's air time lets a busy weapon sprint
  // The exception needs move_time at 0 as well as the jump flag, and this context is still at 0.
  jumping.context.player_state.move_flags = MoveFlags::JUMPED;
  jumping.context.player_state.weapon_state = 13;
  jumping.run(127, Buttons::SPRINT);
  EXPECT_TRUE(jumping.sprinting());
}

TEST(Sprint, WhatEndsARunningSprint) {
  struct Case {
    const char* what;
    std::int8_t forward;
    std::uint32_t buttons, move_flags;
    std::uint8_t weapon_state;
  };
  for (const Case& c : {Case{"crouch", 127, Buttons::CROUCH, 0, 0}, Case{"prone", 127, Buttons::PRONE, 0, 0},
                        Case{"fire", 127, Buttons::FIRE, 0, 0}, Case{"slowed", 127, 0, MoveFlags::ADS, 0},
                        Case{"walking", 100, 0, 0, 0}, Case{"reload", 127, 0, 0, 15}}) {
    Phase phase;
    phase.run(127, Buttons::SPRINT);
    ASSERT_TRUE(phase.sprinting());
    // Set after the start, because starting a sprint clears the ADS flag and would wipe out the
    // cause under test.
    phase.context.player_state.move_flags |= c.move_flags;
    phase.context.player_state.weapon_state = c.weapon_state;
    // The button stays down from the previous command, so this is no fresh press and the stop must
    // come from the row's own cause.
    phase.run(c.forward, Buttons::SPRINT | c.buttons);
    const PlayerState& ps = phase.context.player_state;
    EXPECT_FALSE(phase.sprinting()) << c.what;
    EXPECT_EQ(ps.sprint_end, ps.command_time) << c.what;
    EXPECT_FALSE(ps.sprint_exhausted) << c.what;
    EXPECT_TRUE(ps.sprint_held) << c.what << ": the button is still down";
  }
  Phase flying;  // leaving the walking move types ends it too
  flying.run(127, Buttons::SPRINT);
  flying.context.player_state.move_type = static_cast<std::uint8_t>(MoveType::Fly);
  // The button is released here, so sprint_held ends false, unlike in the rows above.
  flying.run(127, 0);
  EXPECT_FALSE(flying.sprinting());
  EXPECT_FALSE(flying.context.player_state.sprint_held);
}

TEST(Sprint, RoomToStandUnderTheLowCeiling) {
  MoveHarness harness(testkit::low_ceiling_room());
  // At x = 200 the standing box, 70 units high, does not fit, while at 0 it does. The last row has
  // neither crouch nor prone set and returns true before tracing, even under the low ceiling.
  for (const auto& [x, flags, fits] :
       {std::tuple<float, std::uint32_t, bool>{200, MoveFlags::CROUCH, false}, {200, MoveFlags::PRONE, false},
        {0, MoveFlags::CROUCH, true}, {200, 0, true}}) {
    MoveContext context = new_move(harness.player_at({x, 0, 0}), harness.params);
    context.player_state.move_flags = flags;
    EXPECT_EQ(sprint::room_to_stand(context, harness.world), fits) << x << " flags " << flags;
  }
}

}  // namespace
}  // namespace sim::pm
