/*
 * Checks the stance changes in two ways: whole commands go through the move harness in small test
 * rooms, and update_view_height and stance_blend are also called directly on hand-made states. The
 * timing tests step one millisecond at a time, so that samples fall exactly on the key points of
 * the curves. Expected heights and times are worked out from the keyframe tables and durations, so
 * changing a curve means changing these numbers too. Other tests cover refusals for lack of room,
 * with the events they raise, and the spectator, dead and downed types.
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

// Looks for an exact command time, so the commands must have produced a sample at it. A miss fails
// the test but hands back the last sample, which lets the remaining checks run; the run must have
// at least one sample for that.
const testkit::MoveSample& at(const testkit::MoveRun& run, std::int32_t time) {
  const auto it = std::find_if(run.samples.begin(), run.samples.end(), [&](const auto& s) { return s.command_time == time; });
  EXPECT_NE(it, run.samples.end()) << time;
  return it == run.samples.end() ? run.samples.back() : *it;
}

// Standing to prone passes through crouching: 200 ms down the crouch curve, then 400 ms down the prone
// curve, the second starting with the command after the first ended.
TEST(Stance, ProneFromStandingInSixHundredMilliseconds) {
  MoveHarness harness(testkit::box_room());
  const PlayerState start = harness.player_at({0, 0, 0});
  const auto cmds = hold(1000, 1700, 1, move_cmd(0, 0, 0, Buttons::PRONE));
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_EQ(at(run, 1001).view_height_target, kCrouchedHeight);
  // The first command only stamps the start time, so the eye has not moved yet.
  EXPECT_EQ(at(run, 1001).view_height, 60.0f);
  EXPECT_FLOAT_EQ(at(run, 1101).view_height, 51.2f) << "halfway down the crouch curve (30: 56, 80: 44)";
  EXPECT_EQ(at(run, 1201).view_height, 40.0f);
  // The crouch leg ended at 1201 and cleared the lerp time, which frees the target to move on to
  // prone one command later.
  EXPECT_EQ(at(run, 1202).view_height_target, kProneHeight);
  EXPECT_EQ(at(run, 1202).move_flags & MoveFlags::PRONE, MoveFlags::PRONE);
  EXPECT_EQ(at(run, 1202).move_flags & MoveFlags::JUMPED, MoveFlags::JUMPED) << "the slowdown of dropping prone";
  EXPECT_FLOAT_EQ(at(run, 1402).view_height, 15.0f) << "the prone curve's low point at 50 percent";
  // At 399 of 400 ms the curve is read at 99 percent: 17 - 6 * 0.9 = 11.6.
  EXPECT_GT(at(run, 1601).view_height, 11.0f);
  EXPECT_EQ(at(run, 1602).view_height, 11.0f);
  EXPECT_EQ(run.final_state.view_height_lerp_time, 0);
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Stance, DroppingProneSetsTheSlowdownTimer) {
  MoveHarness harness(testkit::box_room());
  PlayerState ps = harness.player_at({0, 0, 0});
  // Target, height and flag have to agree for a player at rest in a crouch. Then there is no
  // crouch leg to wait for, and a single command reaches the prone target.
  ps.view_height_target = kCrouchedHeight;
  ps.view_height = kCrouchedHeight;
  ps.move_flags = MoveFlags::CROUCH;
  MoveContext move = new_move(ps, harness.params);
  move.cmd = move_cmd(1010, 0, 0, Buttons::PRONE);
  move_player(move, harness.world);
  EXPECT_EQ(move.player_state.view_height_target, kProneHeight);
  EXPECT_EQ(move.stance_changed, 1);
  // 1,800 ms, less this sub-step's 10.
  EXPECT_EQ(move.player_state.move_time, 1790);
  EXPECT_EQ(move.maxs[2], 30.0f);
  EXPECT_EQ(move.player_state.player_flags & (EntityFlags::PRONE | EntityFlags::CROUCHED), EntityFlags::PRONE);
}

TEST(Stance, ReleasingProneHalfwayTurnsBackAtTheMirroredPoint) {
  PlayerState ps;
  ps.view_height_target = kCrouchedHeight;  // the player wants up again
  // This height is deliberately not on the curve: the call replaces it with the 15 that the curve
  // gives at 50 percent.
  ps.view_height = 20;
  ps.view_height_lerp_to = kProneHeight;
  ps.view_height_lerp_down = true;
  ps.view_height_lerp_time = 1000;
  update_view_height(ps, 1200, 0.05f);  // 50 percent of the prone curve
  EXPECT_EQ(ps.view_height_lerp_to, kCrouchedHeight);
  EXPECT_FALSE(ps.view_height_lerp_down);
  EXPECT_EQ(ps.view_height, 15.0f) << "where the player was";
  EXPECT_EQ(ps.view_height_lerp_time, 1200 - 200) << "50 percent into the 400 ms way up";
  // Same time, second call: the first one still read the prone curve and only switched over. Now
  // 200 of 400 ms are read from the crouch-up curve, so the eye jumps from 15 to 25.
  update_view_height(ps, 1200, 0.05f);
  EXPECT_EQ(ps.view_height, 25.0f) << "the crouch-up curve at 50 percent";
  // The full 400 ms since the shifted start of 1000 have passed, so the eye lands on 40 and the
  // lerp time is cleared.
  update_view_height(ps, 1400, 0.05f);
  EXPECT_EQ(ps.view_height, 40.0f);
  EXPECT_EQ(ps.view_height_lerp_time, 0);
}

// The same from the buttons: prone held from standing, let go halfway down the prone curve. The eye turns
// back where it is onto the crouch-up curve at its mirrored point, climbs to crouched and stands.
TEST(Stance, ReleasingProneHalfwayFromTheButtons) {
  MoveHarness harness(testkit::box_room());
  const PlayerState start = harness.player_at({0, 0, 0});
  auto cmds = hold(1000, 1402, 1, move_cmd(0, 0, 0, Buttons::PRONE));
  testkit::then(cmds, hold(1402, 2200, 1, move_cmd(0, 0, 0)));
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_FLOAT_EQ(at(run, 1402).view_height, 15.0f) << "the prone curve's low point at 50 percent";
  // Going down toward 11, a wanted 40 counts as turning back, so the target changes without
  // waiting for the prone curve to end.
  EXPECT_EQ(at(run, 1403).view_height_target, kCrouchedHeight) << "the release is taken at once";
  EXPECT_FLOAT_EQ(at(run, 1404).view_height, 25.0f) << "the crouch-up curve at its 50 percent point";
  for (const testkit::MoveSample& sample : run.samples) {
    if (sample.command_time >= 1403) {
      // The crouch-up curve dips to 10 near its beginning. Entering it at the start instead of the
      // mirrored point would break this bound.
      EXPECT_GE(sample.view_height, 15.0f) << sample.command_time;
    }
  }
  // The turn at 1403 set the start time to 1203, which puts the end at 1603. Standing up takes
  // another 200 ms from the following command, well before the run ends.
  EXPECT_EQ(at(run, 1603).view_height, 40.0f) << "the rest of the 400 ms way up";
  EXPECT_EQ(run.final_state.view_height, 60.0f);
  EXPECT_EQ(run.final_state.move_flags & (MoveFlags::PRONE | MoveFlags::CROUCH), 0u);
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Stance, StandingUpUnderALowCeiling) {
  MoveHarness harness(testkit::low_ceiling_room());
  PlayerState ps = harness.player_at({200, 0, 0});
  ps.view_height_target = kCrouchedHeight;
  ps.view_height = kCrouchedHeight;
  ps.move_flags = MoveFlags::CROUCH;
  // No button held means a wish to stand. The box of 70 does not fit here, so the player stays
  // crouched and gets the crouch event with parm 1.
  const testkit::MoveRun loud = harness.run(ps, {move_cmd(1010, 0, 0)});
  EXPECT_EQ(loud.final_state.view_height_target, kCrouchedHeight);
  ASSERT_EQ(loud.events.size(), 1u);
  EXPECT_EQ(loud.events[0].code, MoveEvent::CROUCH);
  EXPECT_EQ(loud.events[0].parm, 1);
  // The quiet button silences the event but does not change the outcome.
  const testkit::MoveRun quiet = harness.run(ps, {move_cmd(1010, 0, 0, Buttons::QUIET_STANCE)});
  EXPECT_EQ(quiet.final_state.view_height_target, kCrouchedHeight);
  EXPECT_TRUE(quiet.events.empty());
  // Out in the open the same release stands up.
  PlayerState open = ps;
  open.origin[0] = -200;
  EXPECT_EQ(harness.run(open, {move_cmd(1010, 0, 0)}).final_state.view_height_target, kStandingHeight);
}

TEST(Stance, RefusalsAndOtherTypes) {
  testkit::ClipMapBuilder scene = testkit::box_room();
  // The gap below the slab is 40 units: enough for the prone box of 30, too low for the crouched
  // box of 50.
  scene.box({100, -128, 40}, {300, 128, 56}, scene.material("slab", testkit::kSurfaceConcrete, testkit::kContentsSolid));
  MoveHarness harness(scene);
  // Under a slab 40 units up a prone player cannot even crouch: event 8 with 2, and stays prone.
  PlayerState prone = harness.player_at({200, 0, 0});
  prone.move_flags = MoveFlags::PRONE;
  // The height is a float and the target an integer; 11 passes through both unchanged.
  prone.view_height_target = prone.view_height = kProneHeight;
  testkit::MoveRun run = harness.run(prone, {move_cmd(1010, 0, 0, Buttons::CROUCH)});
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].code, MoveEvent::PRONE);
  EXPECT_EQ(run.events[0].parm, 2);
  EXPECT_EQ(run.final_state.view_height_target, kProneHeight);

  // In the air the prone button does nothing at all.
  PlayerState flying = harness.player_at({-200, 0, 100});
  // Without a ground entity the request ends before PRONE_FAILED is set, which the flag check
  // below confirms.
  flying.ground_entity = cm::kNoEntity;
  run = harness.run(flying, {move_cmd(1010, 0, 0, Buttons::PRONE)});
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.final_state.move_flags & MoveFlags::PRONE_FAILED, 0u);

  PlayerState spectator = harness.player_at({-200, 0, 100});
  spectator.move_type = static_cast<std::uint8_t>(MoveType::Spectator);
  run = harness.run(spectator, {move_cmd(1010, 0, 0, Buttons::PRONE)});
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].code, MoveEvent::STAND);
  EXPECT_EQ(run.final_state.view_height, 0.0f);

  PlayerState dead = harness.player_at({-200, 0, 0});
  dead.move_type = static_cast<std::uint8_t>(MoveType::Dead);
  run = harness.run(dead, hold(1000, 1100, 50, move_cmd(0, 0, 0)));
  EXPECT_NEAR(run.final_state.view_height, 60 - 18, 1e-3f) << "180 units a second";
  // From 60 down to 8 takes about 0.29 s at that speed, so one second is ample, and the step is
  // clamped to stop exactly at 8.
  run = harness.run(dead, hold(1000, 2000, 50, move_cmd(0, 0, 0)));
  EXPECT_EQ(run.final_state.view_height, 8.0f);

  PlayerState downed = harness.player_at({-200, 0, 0});
  downed.move_type = static_cast<std::uint8_t>(MoveType::Downed);
  // The prone button is held on purpose: a downed player ignores it, keeps the crouch flag and
  // sinks to the downed height.
  run = harness.run(downed, hold(1000, 2000, 50, move_cmd(0, 0, 0, Buttons::PRONE)));
  EXPECT_EQ(run.final_state.view_height_target, kDownedHeight);
  EXPECT_EQ(run.final_state.view_height, 22.0f);
  EXPECT_EQ(run.final_state.move_flags & MoveFlags::CROUCH, MoveFlags::CROUCH);
}

TEST(Stance, BlendOfTheRunningChange) {
  PlayerState ps;
  ps.view_height_lerp_time = 1000;
  ps.view_height_lerp_to = kCrouchedHeight;
  // Rising to crouched can only mean coming from prone, so the 400 ms length applies: 100 / 400 =
  // 0.25.
  ps.view_height_lerp_down = false;
  EXPECT_FLOAT_EQ(stance_blend(ps, 1100, kProneHeight, kCrouchedHeight), 0.25f) << "400 ms up to crouching";
  EXPECT_EQ(stance_blend(ps, 1100, kStandingHeight, kCrouchedHeight), 0.0f) << "the other way";
  // The running change ends at crouched, so asking about one that ends at standing gives 0.
  EXPECT_EQ(stance_blend(ps, 1100, kCrouchedHeight, kStandingHeight), 0.0f);
  EXPECT_FLOAT_EQ(stance_blend(ps, 1100, 0, 0), 0.25f);
  // 1000 ms is far beyond the 400 ms length, and the result is held at 1.
  EXPECT_EQ(stance_blend(ps, 2000, 0, 0), 1.0f);
  ps.view_height_lerp_down = true;
  EXPECT_FLOAT_EQ(stance_blend(ps, 1100, kStandingHeight, kCrouchedHeight), 0.5f) << "200 ms down";
  // With no start time nothing is running, and even the question about whichever change runs gives
  // 0.
  ps.view_height_lerp_time = 0;
  EXPECT_EQ(stance_blend(ps, 1100, 0, 0), 0.0f);
}

}  // namespace
}  // namespace sim::pm
