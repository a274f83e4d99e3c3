/*
 * Checks the angle wrapping, the swinging of legs, torso and pitch, the steering derived from them
 * and the bounded approach, on plain structs with no world behind them. Frame times are picked to
 * bring out one effect: a 1 ms step is so small that a big jump must come from a clamp or a direct
 * assignment, while 1000 ms is enough to arrive. Expected values follow from the step, clamp and
 * share factors in body.cpp, so changing those factors means reworking the numbers here.
 */
#include "sim/pm/body.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim::pm {
namespace {

// How far apart two angles are, ignoring whole turns.
float apart(float a, float b) { return std::fabs(angle_delta(a - b)); }

// A player standing still, looking along the yaw and pitch.
BodySwingInput idle_view(float view_yaw, float view_pitch = 0) {
  // Idle keeps swing_torso from waking the legs, so tests using this see the dead zone at work.
  BodySwingInput input;
  input.view_yaw = view_yaw;
  input.view_pitch = view_pitch;
  input.idle = true;
  return input;
}

TEST(BodyAngles, WrapHelpers) {
  struct Case {
    float in;
    float norm;
    float delta;
  };
  // Half a turn tells the two ranges apart at their ends: 180 stays 180 in [0, 360) but becomes
  // -180 in [-180, 180).
  const Case cases[] = {
      {0, 0, 0},       {360, 0, 0},       {-90, 270, -90},   {540, 180, -180},
      {180, 180, -180}, {179, 179, 179},  {-180, 180, -180}, {725, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(angle_norm360(c.in), c.norm, 1e-3f);
    EXPECT_NEAR(angle_delta(c.in), c.delta, 1e-3f);
  }
  // Just below a whole turn rounds into range rather than onto 360.
  EXPECT_LT(angle_norm360(-1e-6f), 360.0f);
  EXPECT_GE(angle_norm360(-1e-6f), 0.0f);
}

TEST(BodyAngles, LegsStayInsideTheDeadZoneWhileTheTorsoTurns) {
  BodyAngles angles{100, 100, 0, false, false, false};
  BodySwingInput input = idle_view(110);
  swing_body_angles(angles, 50, input);
  EXPECT_EQ(angles.legs_yaw, 100);
  EXPECT_FALSE(angles.legs_swinging);
  // max(10 × 0.05, 0.5) × 50 ms × 0.2 = 5 degrees.
  EXPECT_FLOAT_EQ(angles.torso_yaw, 105);
  EXPECT_TRUE(angles.torso_swinging);

  // Past 20 degrees the legs start to follow.
  input.view_yaw = 125;
  // The legs are now 25 degrees off, so they wake and step 25 × 0.05 × 50 × 0.2 = 12.5 degrees, to
  // 112.5.
  swing_body_angles(angles, 50, input);
  EXPECT_TRUE(angles.legs_swinging);
  EXPECT_GT(angles.legs_yaw, 100);
}

TEST(BodyAngles, TorsoClampHoldsFortyFiveWhenFollowingAndNinetyOtherwise) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    BodyAngles angles{0, 0, 0, false, false, false};
    BodySwingInput input = idle_view(170);
    input.torso_follow = follow;
    // In 1 ms the swing alone covers 170 × 0.05 × 0.2 = 1.7 degrees, so the clamp sets the result:
    // 125 when following, 80 otherwise.
    swing_body_angles(angles, 1, input);
    EXPECT_NEAR(apart(angles.torso_yaw, 170), follow ? 45 : 90, 1e-3f);
  }
}

TEST(BodyAngles, SwingsWrapAcrossZero) {
  BodyAngles angles{1, 359, 0, false, false, false};
  BodySwingInput input = idle_view(1);
  swing_body_angles(angles, 2, input);
  // 2 degrees off: a step of 0.5 × 2 × 0.2 = 0.2 forward, across 0 only after several steps.
  EXPECT_NEAR(angles.torso_yaw, 359.2f, 1e-3f);
  // 1.8 degrees remain at 0.2 a step, so about nine steps arrive and the others find the torso at
  // its goal.
  for (int i = 0; i < 20; ++i) swing_body_angles(angles, 2, input);
  EXPECT_FLOAT_EQ(angles.torso_yaw, 1);
  EXPECT_FALSE(angles.torso_swinging);
}

TEST(BodyAngles, SnapPutsEveryAngleOnItsGoal) {
  struct Case {
    float view_yaw;
    float yaw_offset;
    float view_pitch;
  };
  // View pitches of -10 and 350 mean the same angle, so the last two cases both end with a torso
  // pitch of 340.
  const Case cases[] = {{90, 0, 0}, {270, 45, 20}, {-30, -45, -10}, {359, 0, 350}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_yaw);
    BodyAngles angles{123, 45, 67, false, false, false};
    BodySwingInput input;
    input.view_yaw = c.view_yaw;
    input.yaw_offset = c.yaw_offset;
    input.view_pitch = c.view_pitch;
    snap_body_angles(angles, input);
    EXPECT_FLOAT_EQ(angles.torso_yaw, angle_norm360(c.view_yaw));
    EXPECT_FLOAT_EQ(angles.legs_yaw, angle_norm360(c.view_yaw + c.yaw_offset));
    EXPECT_FLOAT_EQ(angles.torso_pitch, angle_norm360(2 * angle_delta(c.view_pitch)));
    EXPECT_FALSE(angles.legs_swinging || angles.torso_swinging || angles.pitch_swinging);
  }
}

TEST(BodyAngles, TorsoPitchFollowsTwiceTheViewPitchWithinFortyFive) {
  BodyAngles angles{0, 0, 0, false, false, false};
  BodySwingInput input = idle_view(0, 20);
  swing_body_angles(angles, 1, input);
  // A goal of 40: the first step is max(40 × 0.05, 0.5) × 1 ms × 0.15.
  EXPECT_NEAR(angle_delta(angles.torso_pitch), 0.3f, 1e-5f);
  input.view_pitch = -40;  // goal -80
  // The swing moves only about 0.6 degrees toward -80; the clamp then drags the pitch to -80 + 45
  // = -35.
  swing_body_angles(angles, 1, input);
  EXPECT_NEAR(angle_delta(angles.torso_pitch), -35.0f, 1e-3f);
}

TEST(BodyAngles, StancesAndLaddersOverrideTheSwing) {
  BodySwingInput input;
  input.view_yaw = 200;
  input.yaw_offset = 30;
  input.view_pitch = 30;

  // Each body here gets a single 1 ms step, far too short to swing from 10 to its goal yaw, so
  // reaching it shows an override.
  BodyAngles prone{10, 10, 0, false, false, false};
  input.prone = true;
  swing_body_angles(prone, 1, input);
  EXPECT_FLOAT_EQ(prone.legs_yaw, 200) << "prone legs lie along the view";

  BodyAngles mounted{10, 10, 10, false, false, false};
  input.prone = false;
  input.controllers_off = true;
  swing_body_angles(mounted, 1, input);
  EXPECT_FLOAT_EQ(mounted.legs_yaw, 200);
  EXPECT_FLOAT_EQ(mounted.torso_yaw, 200);
  // From 10 the pitch falls by just 0.5 × 0.15 = 0.075 degrees, so this checks the direction, not
  // the arrival.
  EXPECT_LT(apart(mounted.torso_pitch, 0), 10) << "the pitch goal is level";

  BodyAngles ladder{10, 10, 0, false, false, false};
  input.controllers_off = false;
  input.on_ladder = true;
  swing_body_angles(ladder, 1, input);
  EXPECT_FLOAT_EQ(ladder.legs_yaw, 230);
  EXPECT_FLOAT_EQ(ladder.torso_yaw, 230);
}

TEST(BodyAngles, StrafingLegsFollowTheView) {
  BodyAngles angles{0, 0, 0, false, false, false};
  BodySwingInput input;
  input.view_yaw = 10;
  input.yaw_offset = 90;
  input.strafing = true;
  // A step of 100 degrees covers the 10 to the view, so the legs arrive; following the move would
  // put them at 100.
  swing_body_angles(angles, 1000, input);
  EXPECT_FLOAT_EQ(angles.legs_yaw, 10) << "toward the view, not the move";
}

TEST(BodyControllers, MountedGivesAllZero) {
  ControllerInput input;
  input.controllers_off = true;
  input.view_pitch = 30;
  input.lean = 1;
  // Angles, view pitch and lean are all nonzero, so the zeros can only come from the early return.
  const skel::PoseInput out = body_controller_angles(input, {10, 20, 30, true, true, true});
  for (const auto& triple : out.steering) EXPECT_EQ(triple, (skel::Angles{0, 0, 0}));
  EXPECT_EQ(out.root_angles, (skel::Angles{0, 0, 0}));
  EXPECT_EQ(out.root_position, (Vec3{0, 0, 0}));
}

TEST(BodyControllers, StandingLeanRight) {
  ControllerInput input;
  input.lean = 1;
  const skel::PoseInput out = body_controller_angles(input, {});
  // A full lean gives 50 × 0.925 = 46.25 degrees of roll, raised by 1.25 when standing; the root
  // takes 50 × 0.075 = 3.75.
  const float roll = 46.25f * 1.25f;
  EXPECT_FLOAT_EQ(out.root_angles[2], 3.75f);
  EXPECT_FLOAT_EQ(out.root_position[1], -2.5f);
  EXPECT_FLOAT_EQ(out.steering[0][2], 0.5f * roll);
  EXPECT_FLOAT_EQ(out.steering[2][2], -0.6f * roll);
  EXPECT_FLOAT_EQ(out.steering[4][2], -0.3f * roll);

  input.crouched = true;
  const skel::PoseInput crouched = body_controller_angles(input, {});
  EXPECT_FLOAT_EQ(crouched.root_position[1], -13);
  EXPECT_FLOAT_EQ(crouched.steering[0][2], 0.5f * 46.25f);
  input.lean = -1;
  // Left and right differ in size as well as sign: 12.5 against 13 when crouched.
  EXPECT_FLOAT_EQ(body_controller_angles(input, {}).root_position[1], 12.5f);
}

TEST(BodyControllers, TwistAndHeadTurn) {
  ControllerInput input;
  input.view_yaw = 50;
  input.view_pitch = 10;
  // Torso 30 off the legs, view 20 off the torso, torso pitch 4.
  const skel::PoseInput out = body_controller_angles(input, {0, 30, 4, false, false, false});
  // Neck and head share what the torso leaves: pitch 10 - 4 = 6, yaw 50 - 30 = 20.
  EXPECT_FLOAT_EQ(out.steering[0][0], 0.2f * 4);
  EXPECT_FLOAT_EQ(out.steering[0][1], 0.4f * 30);
  EXPECT_FLOAT_EQ(out.steering[2][1], 0.2f * 30);
  EXPECT_FLOAT_EQ(out.steering[3][0], 0.3f * 6);
  EXPECT_FLOAT_EQ(out.steering[4][1], 0.7f * 20);
  EXPECT_FLOAT_EQ(out.root_angles[1], -50);
}

TEST(BodyControllers, ProneBody) {
  ControllerInput input;
  input.prone = true;
  input.view_yaw = 90;
  input.prone_pitch_a = 10;
  input.prone_pitch_b = 4;
  // Legs 90 off the torso: the root slides back and aside.
  const skel::PoseInput out = body_controller_angles(input, {0, 90, 350, false, false, false});
  // At a twist of 90 the cosine is 0 and the sine 1, so the shifts are the full -24 and -12;
  // without lean nothing else adds to them.
  EXPECT_FLOAT_EQ(out.root_position[0], -24);
  EXPECT_FLOAT_EQ(out.root_position[1], -12);
  EXPECT_FLOAT_EQ(out.steering[0][0], 6);  // pd
  EXPECT_NEAR(out.steering[2][0], -10 * 0.25f, 1e-4f);  // tp, a downward pitch quartered
  EXPECT_FLOAT_EQ(out.steering[2][1], 0.8f * 90);
  EXPECT_FLOAT_EQ(out.steering[5][0], -6);  // pelvis
  EXPECT_EQ(out.root_angles, (skel::Angles{10, -90, 0}));
}

TEST(BodyControllers, ApproachIsBoundedAndLeavesAimAlone) {
  skel::PoseInput current;
  current.flags = skel::PoseInput::kSteerAim;
  current.aim = {5, 6};
  current.steering[0] = {10, -10, 1};
  current.root_angles = {0, 350, 0};
  current.root_position = {3, 4, 0};
  const skel::PoseInput goal;  // all zero, as mounted gives

  approach_angles(current, goal, 10);  // 3.6 degrees, 1 unit
  EXPECT_FLOAT_EQ(current.steering[0][0], 6.4f);
  EXPECT_FLOAT_EQ(current.steering[0][1], -6.4f);
  EXPECT_EQ(current.steering[0][2], 0);
  EXPECT_FLOAT_EQ(current.root_angles[1], 346.4f) << "not wrapped: 350 heads down to 0";
  // The offset (3, 4) has length 5, so one unit along it leaves four fifths: (2.4, 3.2).
  EXPECT_FLOAT_EQ(current.root_position[0], 2.4f);
  EXPECT_FLOAT_EQ(current.root_position[1], 3.2f);
  EXPECT_EQ(current.flags, skel::PoseInput::kSteerAim);
  EXPECT_EQ(current.aim, (std::array<float, 2>{5, 6}));

  approach_angles(current, goal, 1000);
  EXPECT_EQ(current.steering[0], (skel::Angles{0, 0, 0}));
  EXPECT_EQ(current.root_position, (Vec3{0, 0, 0}));
  // With no time and no distance the goal branch is taken, so 0 is not divided by 0.
  approach_angles(current, goal, 0);
  EXPECT_EQ(current.root_position, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace sim::pm
