/*
 * Checks how a prone body fits behind the player, how its pitches follow the ground, and how the
 * view angles are limited while prone, mantling, dead or on a turret. The fit tests call
 * prone_fits directly on a box room with a block or ledge added, so geometry alone decides them.
 * One test plays commands through whole moves, while the update tests fill a MoveContext and
 * StepFrame by hand. The view tests run the angle update alone on a fixture whose player state,
 * delta angles included, carries from one run to the next, so the order of runs matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/pm/detail/step.h"
#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

// The wall at the low x end. A player at kWallX + 20 with yaw 0 has it 20 units behind, well
// inside the body's reach of 50.
constexpr float kWallX = -testkit::kRoomHalf;

// Brings an angle into -180 up to but not including 180, so that a difference taken across 0 keeps
// its sign: 270 gives -90, and 180 gives -180.
float wrap(float a) { return a - std::floor(a / 360.0f + 0.5f) * 360.0f; }
Vec3 origin_of(const PlayerState& ps) { return {ps.origin[0], ps.origin[1], ps.origin[2]}; }

// The box room with one more block across the room behind a player at x = 0 looking along +x.
testkit::ClipMapBuilder room_with_block(float near_x, float bottom, float top) {
  testkit::ClipMapBuilder b = testkit::box_room();
  // The block spans the full width of the room, so a body cannot pass beside it. With near_x at
  // 300 it also covers the player and serves as a ceiling whose underside is at bottom.
  b.box({-300, -testkit::kRoomHalf, bottom}, {near_x, testkit::kRoomHalf, top},
        b.material("block", testkit::kSurfaceConcrete, testkit::kContentsSolid));
  return b;
}

// Yaw 0 lays the body toward -x. Half width 15, length 30 and reach 50 keep their defaults, and
// the distances in the cases below depend on them.
ProneFitRequest body(bool adjust, bool quick = false) {
  ProneFitRequest request;
  request.body_yaw = 0;
  request.adjust = adjust;
  request.on_ground = true;
  request.quick = quick;
  return request;
}

bool fits_at(const MoveHarness& harness, const Vec3& origin, const ProneFitRequest& request,
             ProneFitCache* cache = nullptr) {
  return prone_fits(harness.world, 0, origin, request, cache);
}

TEST(ProneFit, FlatGroundFitsAndLeavesLevelPitches) {
  MoveHarness harness(testkit::box_room());
  ProneFitCache cache{1, 1};
  EXPECT_TRUE(fits_at(harness, {0, 0, 0}, body(true), &cache));
  EXPECT_NEAR(cache.body_pitch, 0, 1);
  EXPECT_NEAR(cache.ground_pitch, 0, 1);
  EXPECT_TRUE(fits_at(harness, {0, 0, 0}, body(false)));
  ProneFitRequest airborne = body(true);
  airborne.on_ground = false;
  EXPECT_FALSE(fits_at(harness, {0, 0, 0}, airborne)) << "a body that must find ground needs the player on it";
}

// What lies behind the body: a wall stops it, a step it can climb over does not.
TEST(ProneFit, WallsAndStepsBehindTheBody) {
  struct Case {
    const char* what;
    float near_x, top;
    bool adjusted, plain;
  };
  // The shoulder probe is a box of half size 6 swept at height 24, so a face at x = -20 stops its
  // centre near -14. That gives a length of about 20, short of the 34.8 needed, and the sweep is
  // tried again with its end raised by 22. At x = -14 this second path has risen to 31 with the
  // box's bottom at 25: it clears the 22-unit step but hits the 40-unit block. The level sweep
  // ends with the box at x = -50, so a wall at -60 is not met.
  for (const Case& c : {Case{"wall 20 behind", -20, 256, false, false}, Case{"22-unit step 20 behind", -20, 22, true, false},
                        Case{"10-unit step 20 behind", -20, 10, true, true},
                        Case{"40-unit block 20 behind", -20, 40, false, false},
                        Case{"wall 60 behind, out of reach", -60, 256, true, true}}) {
    MoveHarness harness(room_with_block(c.near_x, 0, c.top));
    EXPECT_EQ(fits_at(harness, {0, 0, 0}, body(true)), c.adjusted) << c.what;
    // A plain body gets the level sweep only. The box covers heights 18 to 30, so a 10-unit step
    // passes beneath it and a 22-unit step stops it.
    EXPECT_EQ(fits_at(harness, {0, 0, 0}, body(false)), c.plain) << c.what << ", without bending";
  }
  MoveHarness room(testkit::box_room());
  EXPECT_FALSE(fits_at(room, {kWallX + 20, 0, 0}, body(true))) << "the room's own wall";
  ProneFitRequest turned = body(true);
  turned.body_yaw = 180;
  EXPECT_TRUE(fits_at(room, {kWallX + 20, 0, 0}, turned)) << "facing the wall, the body lies in the room";
}

TEST(ProneFit, LowCeilingRefuses) {
  // The underside at 25 cuts into the clearance box, which reaches 30 above the origin. A quick
  // fit skips that box, but its shoulder probe covers 18 to 30 and so starts inside the block.
  MoveHarness harness(room_with_block(300, 25, 41));
  EXPECT_FALSE(fits_at(harness, {0, 0, 0}, body(true)));
  EXPECT_FALSE(fits_at(harness, {0, 0, 0}, body(false)));
  EXPECT_FALSE(fits_at(harness, {0, 0, 0}, body(false, true))) << "skipping the room above, the body still meets it";
  MoveHarness open(room_with_block(300, 45, 61));
  EXPECT_TRUE(fits_at(open, {0, 0, 0}, body(true))) << "a crouch-high ceiling leaves room to lie";
}

TEST(ProneFit, NoGroundBehindTheBody) {
  // Standing on a ledge whose edge is just behind: the ground probe finds nothing within its depth.
  testkit::ClipMapBuilder b = testkit::box_room();
  // The edge is 4 units behind the origin, while the ground probe drops 18 units behind it with
  // its box from x = -24 to -12. It falls past the ledge for its whole depth of 55.5 without a
  // hit.
  b.box({-4, -64, 0}, {200, 64, 200}, b.material("tower", testkit::kSurfaceConcrete, testkit::kContentsSolid));
  MoveHarness harness(b);
  EXPECT_FALSE(fits_at(harness, {0, 0, 200}, body(true)));
  // Starting from 1 shows that the fit writes zeros itself and does not merely leave the cache
  // alone.
  ProneFitCache cache{1, 1};
  EXPECT_TRUE(fits_at(harness, {0, 0, 200}, body(false), &cache));
  EXPECT_EQ(cache.body_pitch, 0.0f) << "a body not laid on ground leaves no pitches";
}

TEST(Prone, GoingProneWithTheBackToAWallIsRefused) {
  MoveHarness harness(testkit::box_room());
  // Both runs start at the same spot and differ in yaw only: at 0 the body would lie into the
  // wall, at 180 it lies into the room.
  for (const auto& [yaw, prone] : {std::pair{0.0f, false}, {180.0f, true}}) {
    const PlayerState start = harness.player_at({kWallX + 20, 0, 0}, yaw);
    const auto cmds = hold(1000, 1400, 50, move_cmd(0, 0, 0, Buttons::PRONE, yaw));
    const testkit::MoveRun run = harness.run(start, cmds);
    EXPECT_EQ((run.final_state.move_flags & MoveFlags::PRONE) != 0, prone) << yaw;
    EXPECT_EQ((run.final_state.move_flags & MoveFlags::PRONE_FAILED) != 0, !prone) << yaw;
    testkit::expect_deterministic(harness, start, cmds);
  }
}

TEST(ProneUpdate, AirborneBodyInAWallFailsAndPitchesFollowTheGround) {
  MoveHarness harness(testkit::box_room());
  {
    MoveContext context = new_move(harness.player_at({kWallX + 20, 0, 10}), harness.params);
    PlayerState& ps = context.player_state;
    ps.move_flags = MoveFlags::PRONE;
    // Without a ground entity the update tests the fit again, as a plain body. The wall 20 units
    // behind stops it, which raises the event and sets the flag.
    ps.ground_entity = cm::kNoEntity;
    StepFrame frame;
    detail::prone_update(context, harness.world, frame);
    EXPECT_NE(ps.move_flags & MoveFlags::PRONE_FAILED, 0u);
    EXPECT_EQ(ps.events[0], MoveEvent::CROUCH);
  }
  {
    MoveContext context = new_move(harness.player_at({0, 0, 0}), harness.params);
    PlayerState& ps = context.player_state;
    ps.move_flags = MoveFlags::PRONE;
    ps.prone_ground_pitch = 30;
    ps.prone_pitch_limit = -5;
    StepFrame frame;
    // A tenth of a second allows 7 degrees of change. The body pitch goes from 30 to 23, while the
    // view limit is only 5 away from level and stops at 0 without overshooting.
    frame.frame_time = 0.1f;
    frame.ground_plane = frame.walking = true;
    frame.ground_trace.normal = {0, 0, 1};
    detail::prone_update(context, harness.world, frame);
    EXPECT_FLOAT_EQ(ps.prone_ground_pitch, 23) << "70 degrees a second toward the level ground";
    EXPECT_FLOAT_EQ(ps.prone_pitch_limit, 0);
    EXPECT_EQ(ps.event_sequence, 0);
  }
}

// One sub-step's view update alone.
struct View {
  // The harness must stay declared before the context, whose initialiser uses it.
  MoveHarness harness{testkit::box_room()};
  MoveContext context = new_move(harness.player_at({0, 0, 0}), harness.params);

  void run(float yaw, float pitch = 0, std::int32_t msec = 50, std::int8_t forward = 0) {
    context.cmd = move_cmd(context.player_state.command_time + msec, forward, 0, 0, yaw, pitch);
    // Moved on by hand because only the view update runs here; the next run builds its command
    // time from this value.
    context.player_state.command_time = context.cmd.time;
    update_view_angles(context, harness.world, msec);
  }
  const PlayerState& ps() const { return context.player_state; }
};

TEST(ViewAngles, PitchIsHeldAtTheLimitsByTheDelta) {
  View view;
  view.run(0, 89);
  EXPECT_FLOAT_EQ(view.ps().view_angles[0], 85);
  EXPECT_NEAR(view.ps().delta_angles[0], -4, 0.01f);
  // The delta of -4 is still in force, so the command asks for -93 and is held at -85, stored as
  // 275.
  view.run(0, -89);
  EXPECT_FLOAT_EQ(view.ps().view_angles[0], 360 - 85);
}

TEST(ViewAngles, TurretArcsHoldTheView) {
  struct Case {
    const char* name;
    float yaw_arc, pitch_arc;
    float yaw, pitch;
    float held_yaw, held_pitch;
  };
  // The centre is yaw 90 and pitch 10. A yaw arc of 60 allows 30 to 150, so 200 is held at 150,
  // and 350, which is 100 below the centre the short way round, at 30. A pitch arc of 20 allows up
  // to 30. An arc of 180 holds nothing back.
  const Case cases[] = {
      {"past the yaw arc", 60, 180, 200, 0, 150, 0},
      {"past the other edge, through 0", 60, 180, 350, 0, 30, 0},
      {"inside the arcs", 60, 20, 100, 10, 100, 10},
      {"pitch past its arc", 180, 20, 90, 40, 90, 30},
      {"free all round", 180, 180, 270, 0, 270, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view;
    PlayerState& ps = view.context.player_state;
    ps.player_flags = EntityFlags::TURRET;
    ps.turret_centre_yaw = 90;
    ps.turret_centre_pitch = 10;
    ps.turret_yaw_arc = c.yaw_arc;
    ps.turret_pitch_arc = c.pitch_arc;
    view.run(c.yaw, c.pitch);
    EXPECT_NEAR(ps.view_angles[1], c.held_yaw, 0.01f);
    EXPECT_NEAR(ps.view_angles[0], c.held_pitch, 0.01f);
    // The delta takes the difference, so the same command lands on the edge again.
    view.run(c.yaw, c.pitch);
    EXPECT_NEAR(ps.view_angles[1], c.held_yaw, 0.01f);
  }
}

TEST(ViewAngles, DeathYawTakenOnceAndTheViewKept) {
  View view;
  PlayerState& ps = view.context.player_state;
  ps.move_type = static_cast<std::uint8_t>(MoveType::Dead);
  ps.delta_angles[1] = 20.7f;
  ps.view_angles[1] = 5;
  view.run(100);
  EXPECT_EQ(ps.death_yaw, 120) << "the yaw with its delta, truncated";
  EXPECT_EQ(ps.view_angles[1], 5);
  // A second yaw while still dead must not replace the one already taken.
  view.run(200);
  EXPECT_EQ(ps.death_yaw, 120);
  // A damaged delta gives a number, not undefined behaviour.
  View broken;
  broken.context.player_state.move_type = static_cast<std::uint8_t>(MoveType::Dead);
  broken.context.player_state.delta_angles[1] = std::numeric_limits<float>::quiet_NaN();
  broken.run(100);
  EXPECT_EQ(broken.ps().death_yaw, 0);
}

TEST(ViewAngles, MantleKeepsTheYawNearTheClimb) {
  View view;
  view.context.player_state.move_flags = MoveFlags::MANTLE;
  view.context.player_state.mantle_yaw = 10;
  // The yaw may stray 60 degrees from the climb's 10, so 100 is held at 70 and the delta becomes
  // -30. The next command of -80 then asks for -110 and is held at -50.
  view.run(100);
  EXPECT_FLOAT_EQ(view.ps().view_angles[1], 70);
  EXPECT_NEAR(view.ps().delta_angles[1], -30, 0.01f);
  view.run(-80);
  EXPECT_FLOAT_EQ(view.ps().view_angles[1], 360 - 50) << "the delta carries over, then the other edge holds";
}

TEST(ViewAngles, ProneBodyFollowsTheViewWithinTheCap) {
  View view;
  PlayerState& ps = view.context.player_state;
  ps.move_flags = MoveFlags::PRONE;
  ps.prone_yaw = 0;
  view.run(100);
  EXPECT_FLOAT_EQ(ps.prone_yaw, 2.75f) << "55 degrees a second";
  EXPECT_FLOAT_EQ(ps.view_angles[1], 2.75f + 85) << "held at the cap from the body";
  EXPECT_EQ(ps.move_flags & MoveFlags::PRONE_FAILED, 0u);
  // The delta now turns the command's 100 into 87.75. The body goes on by 2.75 a run to 5.5 and
  // then 8.25, where the view is 79.5 away, less than 80, and it stops.
  for (int i = 0; i < 10; ++i) view.run(100);
  EXPECT_FLOAT_EQ(ps.view_angles[1], 87.75f);
  EXPECT_FLOAT_EQ(ps.prone_yaw, 8.25f) << "the body rests once within five degrees less than the cap";
  view.run(100, 0, 50, 127);
  EXPECT_FLOAT_EQ(ps.prone_yaw, 11.0f) << "moving, it keeps turning";
}

// The body lies along a wall 25 units behind the origin; the view swings to point the body at it.
TEST(ViewAngles, ProneBodyAgainstAWallHoldsTheView) {
  View view;
  PlayerState& ps = view.context.player_state;
  ps.origin[0] = kWallX + 25;
  ps.move_flags = MoveFlags::PRONE;
  ps.prone_yaw = 90;
  // The first run has view and body agree at 90, so the swing starts with nothing to correct.
  view.run(90);
  ASSERT_FLOAT_EQ(ps.view_angles[1], 90);
  // Sixty runs of 50 ms allow 165 degrees of turning, more than the 150 asked for, so a body that
  // has not moved was held by the wall and not by lack of time.
  for (int i = 0; i < 60; ++i) view.run(-60);
  EXPECT_NE(ps.move_flags & MoveFlags::PRONE_FAILED, 0u);
  EXPECT_FLOAT_EQ(ps.prone_yaw, 90) << "turned toward the view the body would lie in the wall";
  const float off = wrap(ps.view_angles[1] - ps.prone_yaw);
  EXPECT_GT(off, -85.0f) << "the view is held back before the cap";
  EXPECT_LT(off, -30.0f) << "but turns as far as the body allows";
  ProneFitRequest at_body = body(true);
  at_body.body_yaw = ps.prone_yaw;
  EXPECT_TRUE(fits_at(view.harness, origin_of(ps), at_body));
}

TEST(ViewAngles, PronePitchStaysNearTheGroundLimit) {
  View view;
  view.context.player_state.move_flags = MoveFlags::PRONE;
  view.context.player_state.prone_pitch_limit = 0;
  view.run(0, 60);
  EXPECT_FLOAT_EQ(view.ps().view_angles[0], 45);
}

}  // namespace
}  // namespace sim::pm
