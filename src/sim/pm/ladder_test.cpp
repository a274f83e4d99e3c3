/*
 * Exercises ladders at three depths: single check_ladder or ladder_move calls on a hand-made
 * frame, update_view_angles for the yaw cap, and a whole run of commands through MoveHarness. The
 * Ladder fixture keeps one MoveContext between calls, so the flags one check leaves behind are
 * what the next one starts from, and several tests depend on that order.
 */
#include <gtest/gtest.h>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

constexpr float kFace = testkit::kLadderX;

bool on_ladder(std::uint32_t move_flags) { return (move_flags & MoveFlags::LADDER) != 0; }

// Stands in for a sub-step's setup. The 50 ms step is given twice, as msec and as seconds, and the
// two must be changed together.
StepFrame frame_looking(float pitch, float yaw, bool walking) {
  StepFrame frame;
  const skel::Axes axes = skel::angle_vectors({pitch, yaw, 0});
  frame.forward = axes.forward;
  frame.right = axes.right;
  frame.up = axes.up;
  frame.msec = 50;
  frame.frame_time = 0.05f;
  frame.walking = frame.ground_plane = walking;
  return frame;
}

// A player `gap` units short of the ladder's face, looking into it.
struct Ladder {
  // Declared before context, whose initialiser already uses it.
  MoveHarness harness{testkit::ladder_room()};
  MoveContext context;

  explicit Ladder(float gap, float z = 0) : context(new_move(harness.player_at({kFace - 15 - gap, 0, z}), harness.params)) {}

  // Uses the player's present command time, so repeated checks let no time pass and the jump delay
  // does not move between them.
  void check(bool walking, std::int8_t forward = 0) {
    context.cmd = move_cmd(context.player_state.command_time, forward, 0);
    StepFrame frame = frame_looking(0, 0, walking);
    check_ladder(context, harness.world, frame);
  }
  bool caught() const { return on_ladder(context.player_state.move_flags); }
};

TEST(Ladder, CatchingNeedsInputOnFootButNotInTheAir) {
  {
    Ladder near(2);
    near.check(true);
    EXPECT_FALSE(near.caught()) << "walking into it without moving forward";
    near.check(true, 127);
    EXPECT_TRUE(near.caught());
    // The stored normal points out of the face, back at a player who looks along +x.
    EXPECT_FLOAT_EQ(near.context.player_state.ladder_normal[0], -1);
  }
  {
    Ladder airborne(20, 40);
    airborne.context.player_state.ground_entity = cm::kNoEntity;
    airborne.check(false);
    EXPECT_TRUE(airborne.caught()) << "the airborne probe reaches 30 units";
    Ladder walking(20);
    walking.check(true, 127);
    EXPECT_FALSE(walking.caught()) << "the walking probe reaches 8";
  }
}

TEST(Ladder, WhoCannotCatchIt) {
  struct Case {
    const char* what;
    std::int32_t since_jump;
    std::int32_t view_height_target;
    std::uint32_t move_flags;
    std::uint8_t move_type;
  };
  // Each case is close enough, airborne and pushing forward, so one thing alone stops the catch.
  // The jump case is 1 ms short of the 300 ms delay; the others use 1000 ms to keep that delay out
  // of play.
  for (const Case& c : {Case{"jumped 299 ms ago", 299, kStandingHeight, 0, 0},
                        Case{"prone", 1000, kProneHeight, MoveFlags::PRONE, 0},
                        Case{"left and not yet walked", 1000, kStandingHeight, MoveFlags::LADDER_LEFT, 0},
                        Case{"dead", 1000, kStandingHeight, 0, static_cast<std::uint8_t>(MoveType::Dead)}}) {
    Ladder ladder(2, 40);
    PlayerState& ps = ladder.context.player_state;
    ps.ground_entity = cm::kNoEntity;
    ps.jump_time = ps.command_time - c.since_jump;
    ps.view_height_target = c.view_height_target;
    ps.move_flags = c.move_flags;
    ps.move_type = c.move_type;
    ladder.check(false, 127);
    EXPECT_FALSE(ladder.caught()) << c.what;
  }
  Ladder held(2, 40);  // a dead player on a ladder comes off it
  held.context.player_state.move_flags = MoveFlags::LADDER;
  // A move type past Downed skips the probe and goes straight to leave_ladder, however near the
  // ladder is.
  held.context.player_state.move_type = static_cast<std::uint8_t>(MoveType::Dead);
  held.check(false);
  EXPECT_FALSE(held.caught());
  EXPECT_NE(held.context.player_state.move_flags & MoveFlags::LADDER_LEFT, 0u);
}

// On the ladder in the air with full forward move: the look's pitch sets the rate of climb.
TEST(Ladder, ClimbRateFollowsThePitch) {
  struct Case {
    float pitch, climb;
  };
  // 95 is the full rate: half the speed of 190.
  for (const Case& c : {Case{-20, 95}, Case{0, 59.375f}, Case{60, -95}}) {
    Ladder ladder(1, 100);
    PlayerState& ps = ladder.context.player_state;
    ps.ground_entity = cm::kNoEntity;
    ps.move_flags = MoveFlags::LADDER;
    ps.ladder_normal[0] = -1;
    ladder.context.cmd = move_cmd(ps.command_time, 127, 0);
    for (int i = 0; i < 10; ++i) {
      // Built anew for each step because ladder_move flattens the frame's forward vector; reused,
      // it would read as a level look from the second step on.
      StepFrame frame = frame_looking(c.pitch, 0, false);
      ladder_move(ladder.context, ladder.harness.world, frame);
    }
    EXPECT_NEAR(ps.velocity[2], c.climb, 0.01f) << c.pitch;
    EXPECT_EQ(ps.move_dir, 0) << "facing the ladder";
  }
}

TEST(Ladder, StepsOffBackwardsAndIsMarkedUntilWalkingAgain) {
  Ladder ladder(2);
  PlayerState& ps = ladder.context.player_state;
  ps.move_flags = MoveFlags::LADDER;
  ps.ladder_normal[0] = -1;
  // On foot the catch needs forward input, so backing away fails it although the ladder is still
  // within reach.
  ladder.check(true, -127);
  EXPECT_FALSE(ladder.caught());
  EXPECT_NE(ps.move_flags & MoveFlags::LADDER_LEFT, 0u);
  ps.ground_entity = cm::kNoEntity;
  ladder.check(false, 127);
  EXPECT_FALSE(ladder.caught()) << "not caught again in the air";
  // Walking with no forward input clears the mark without catching, which shows the two effects
  // apart.
  ladder.check(true);
  EXPECT_EQ(ps.move_flags & MoveFlags::LADDER_LEFT, 0u) << "walking clears the mark";
  ladder.check(true, 127);
  EXPECT_TRUE(ladder.caught());
}

TEST(Ladder, CaughtClimbedAndLeft) {
  MoveHarness harness(testkit::ladder_room());
  const PlayerState start = harness.player_at({kFace - 80, 0, 0});
  auto cmds = hold(1000, 2500, 50, move_cmd(0, 127, 0, 0, 0, -20));
  testkit::then(cmds, hold(2500, 2550, 50, move_cmd(0, 0, 0, Buttons::JUMP)));
  testkit::then(cmds, hold(2550, 4000, 50, move_cmd(0, 0, 0)));
  const testkit::MoveRun run = harness.run(start, cmds);

  std::int32_t caught_at = 0;
  float highest = 0;
  for (const auto& s : run.samples) {
    if (caught_at == 0 && on_ladder(s.move_flags)) caught_at = s.command_time;
    highest = std::max(highest, s.origin[2]);
  }
  ASSERT_NE(caught_at, 0) << "walked into the ladder";
  EXPECT_GT(highest, 80.0f) << "and climbed it";
  // With a sample every 50 ms and the first at 1050, 1550 / 50 - 1 = 30 picks the one at 2550,
  // where the jump command ends.
  const auto& after_jump = run.samples[std::size_t((2550 - 1000) / 50 - 1)];
  EXPECT_FALSE(on_ladder(after_jump.move_flags)) << "the jump pushes off";
  EXPECT_LT(after_jump.origin[0], kFace - 15);
  EXPECT_FALSE(on_ladder(run.final_state.move_flags));
  EXPECT_EQ(run.final_state.ground_entity, cm::kWorldEntity);
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Ladder, YawCapTurnsTheViewBack) {
  MoveHarness harness(testkit::ladder_room());
  PlayerState ps = harness.player_at({kFace - 15, 0, 100});
  ps.ground_entity = cm::kNoEntity;
  ps.move_flags = MoveFlags::LADDER;
  ps.ladder_normal[0] = -1;
  MoveContext context = new_move(ps, harness.params);
  // The ladder lies at yaw 0 and the cap here is 100, so 130 is 30 too far: the view goes back to
  // 100 and delta_angles takes the -30.
  context.cmd = move_cmd(ps.command_time + 50, 0, 0, 0, 130);
  update_view_angles(context, harness.world, 50);
  EXPECT_NEAR(context.player_state.view_angles[1], 100, 0.01f);
  EXPECT_NEAR(context.player_state.delta_angles[1], -30, 0.01f);
  context.cmd = move_cmd(ps.command_time + 100, 0, 0, 0, -130);
  update_view_angles(context, harness.world, 50);
  // 260 is -100 wrapped into 0 to 360.
  EXPECT_NEAR(context.player_state.view_angles[1], 260, 0.01f) << "and from the other side";
}

}  // namespace
}  // namespace sim::pm
