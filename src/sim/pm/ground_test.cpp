/*
 * Checks the ground phases at two levels. The landing, trace, friction, acceleration and take-off
 * cases call one phase directly on a sub-step filled in by hand, so each expected number can be
 * derived from a single formula. The stairs, walking, ramp and repeated jump cases instead run
 * whole command sequences through the harness and look at the final state, the samples or the
 * events. Phases called alone get no preparation from earlier ones, which is why some cases set
 * walking or the surface flags themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

constexpr std::int8_t kFull = 127;

// One phase run alone on a hand-made sub-step.
struct Phase {
  // Has to stay declared before move: members are built in this order, and move is made from
  // harness.params.
  MoveHarness harness;
  MoveContext move;
  StepFrame frame;

  Phase(const testkit::ClipMapBuilder& scene, const PlayerState& ps, float frame_time = 0.05f)
      : harness(scene), move(new_move(ps, harness.params)) {
    frame.frame_time = frame_time;
    frame.msec = static_cast<std::int32_t>(frame_time * 1000);
    frame.previous_origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
    // land takes its fall speed from here and not from the player state, so the two must agree for
    // the landing cases.
    frame.previous_velocity = {ps.velocity[0], ps.velocity[1], ps.velocity[2]};
  }
  PlayerState& ps() { return move.player_state; }
};

PlayerState falling_at(const Vec3& origin, float down_speed) {
  PlayerState ps;
  ps.command_time = 1000;
  for (int i = 0; i < 3; ++i) ps.origin[i] = origin[i];
  // Sideways speed gives the landing factors something to scale besides the fall itself.
  ps.velocity[0] = 100;
  ps.velocity[2] = -down_speed;
  // Starting off the ground is what makes ground_trace treat the contact as a landing.
  ps.ground_entity = cm::kNoEntity;
  return ps;
}

// The inverse of the height formula in land for gravity 800: a height of 100 gives 400. The
// landing cases place the player at the floor with this speed, so no distance is fallen within the
// step.
float speed_for_fall(float height) { return std::sqrt(2 * 800 * height); }

TEST(Landing, FallHeightsDamageAndEvents) {
  constexpr std::uint32_t kConcrete = testkit::kSurfaceConcrete;
  // Stands for a landing that must raise no event.
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    float height;
    std::uint32_t floor;
    int code;
    int parm;
    float factor;
    std::int32_t move_time;
  };
  // Codes 106 and 77 are bases to which the surface type is added, 5 for concrete, while 73 and 74
  // are fixed and carry the type as the parameter. For 150 units the damage is 12, so the timer is
  // 12 * 35 + 500 = 920 and the factor 0.5 - 0.126 = 0.374. The heights 306.25, 16, 6.25 and 4
  // give whole speeds of 700, 160, 100 and 80, so the last one sits exactly on the limit below
  // which landings are silent.
  const Case cases[] = {
      {"300 units", 300, kConcrete, 106 + 5, 100, 0.67f, 0},
      {"200 units", 200, kConcrete, 106 + 5, 41, 0.2f, 1935},
      {"150 units", 150, kConcrete, 106 + 5, 12, 0.5f - 0.3f * 420 / 1000, 920},
      {"no fall damage surface", 306.25f, kConcrete | testkit::kSurfaceNoFallDamage, 77 + 5, 24, 0.67f, 0},
      {"slick", 200, testkit::kSurfaceSlick | testkit::kSurfaceIce, 106 + 12, 41, 0.67f, 0},
      {"no events surface", 306.25f, kConcrete | 0x2000, kNone, 0, 0.67f, 0},
      {"16 units", 16, kConcrete, 77 + 5, 4, 0.67f, 0},
      {"10 units", 10, kConcrete, 73, 5, 1, 0},
      {"10 units, no surface type", 10, 0, kNone, 0, 1, 0},
      {"6 units", 6.25f, kConcrete, 74, 5, 1, 0},
      {"4 units", 4, kConcrete, kNone, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Phase phase(testkit::box_room(c.floor), falling_at({0, 0, 0}, speed_for_fall(c.height)));
    const Vec3 before = phase.frame.previous_velocity;
    ground_trace(phase.move, phase.harness.world, phase.frame);
    EXPECT_TRUE(phase.frame.walking);
    EXPECT_EQ(phase.ps().ground_entity, cm::kWorldEntity);
    EXPECT_EQ(phase.ps().event_sequence, c.code == kNone ? 0 : 1);
    if (c.code != kNone) {
      EXPECT_EQ(phase.ps().events[0], c.code);
      EXPECT_EQ(phase.ps().event_parms[0], c.parm);
    }
    // The factor applies to all three axes, including the downward speed, which land itself does
    // not remove.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(phase.ps().velocity[i], before[i] * c.factor) << i;
    EXPECT_EQ(phase.ps().move_time, c.move_time);
    // In these cases the flag and the timer are set together or not at all.
    EXPECT_EQ((phase.ps().move_flags & MoveFlags::LAND_SLOW) != 0, c.move_time != 0);
  }
}

// A real drop, walked off the top of the stairs onto the concrete floor.
TEST(Landing, WalkingOffTheStairsTopHurts) {
  MoveHarness harness(testkit::stairs_room());
  PlayerState ps = harness.player_at({240, 0, 144});
  ps.ground_entity = cm::kWorldEntity;
  const testkit::MoveRun run = harness.run(ps, hold(1000, 2500, 20, move_cmd(0, kFull, 0)));
  const auto hurt = std::find_if(run.events.begin(), run.events.end(), [](const auto& e) { return e.code == 106 + 5; });
  // Must stop the test here, as the lines below dereference the iterator.
  ASSERT_NE(hurt, run.events.end());
  EXPECT_GE(hurt->parm, 8);
  EXPECT_LE(hurt->parm, 10);
  testkit::expect_deterministic(harness, ps, hold(1000, 2500, 20, move_cmd(0, kFull, 0)));
}

TEST(GroundTrace, SteepSlopeIsGroundButNotWalkable) {
  testkit::ClipMapBuilder scene = testkit::box_room();
  const std::uint16_t rock = scene.material("rock", testkit::kSurfaceConcrete, testkit::kContentsSolid);
  // Rising along +x at 70 degrees from x = 0.
  const float s = std::sin(70 * 3.14159265f / 180), c = std::cos(70 * 3.14159265f / 180);
  // The extra plane passes through the origin with the normal (-sin 70, 0, cos 70) and cuts the
  // block into a wedge.
  scene.brush({0, -128, 0}, {128, 128, 128}, rock, {{{-s, 0, c}, 0, rock}});
  // Where the slope holds a player up, found by dropping one onto it.
  const MoveHarness probe(scene);
  // The probe falls 110 units from z = 100, so a fraction of 0.5 would mean a contact height of
  // 45.
  const float contact = 100 - 110 * probe.world.trace_box({0, 0, 100}, {0, 0, -10}, testkit::kPlayerMins,
                                                          testkit::kPlayerMaxs, 0, testkit::kPlayerMask).fraction;
  // A tenth of a unit above the contact is within the quarter unit that the ground trace reaches
  // down. Moving downwards keeps the check for leaving the ground out of play.
  Phase phase(scene, falling_at({0, 0, contact + 0.1f}, 10));
  ground_trace(phase.move, phase.harness.world, phase.frame);
  EXPECT_TRUE(phase.frame.ground_plane);
  EXPECT_FALSE(phase.frame.walking);
  EXPECT_TRUE(phase.frame.near_ground);
  EXPECT_EQ(phase.ps().ground_entity, cm::kNoEntity);
}

TEST(GroundTrace, StuckPlayersTakeTheFirstFreeOffset) {
  struct Case {
    Vec3 wall_min;  // a block that overlaps the player's box by half a unit on one side
    Vec3 wall_max;
    Vec3 expected_shift;
  };
  const Case cases[] = {
      // Overlapping on +x: every offset without dx = −1 stays stuck; (−1, 0, 1) is the first such.
      {{14.5f, -64, 0}, {64, 64, 100}, {-1, 0, 1}},
      // Overlapping on +y: (0, −1, 1) comes before any other with dy = −1.
      {{-64, 14.5f, 0}, {64, 64, 100}, {0, -1, 1}},
      // Overlapping on −x: (1, 0, 1) is the first with dx = 1.
      {{-64, -64, 0}, {-14.5f, 64, 100}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    testkit::ClipMapBuilder scene = testkit::box_room();
    const std::uint16_t m = scene.material("block", 0, testkit::kContentsSolid);
    scene.box(c.wall_min, c.wall_max, m);
    // At ten units up, neither the offsets nor the drop of 1.25 can reach the floor, so only the
    // block decides the outcome.
    PlayerState ps = falling_at({0, 0, 10}, 0);
    ps.velocity[0] = 0;
    Phase phase(scene, ps);
    ground_trace(phase.move, phase.harness.world, phase.frame);
    EXPECT_EQ(phase.ps().origin[0], c.expected_shift[0]);
    EXPECT_EQ(phase.ps().origin[1], c.expected_shift[1]);
    // The free offset is one unit up and the trace below it hits nothing: 10 + 1 - 1.25 = 9.75.
    EXPECT_NEAR(phase.ps().origin[2], 10 + c.expected_shift[2] - 1.25f, 1e-4f) << "then dropped along the trace";
  }
}

TEST(Friction, WalkingSlickAndLanding) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint32_t floor;
    float expected;
  };
  // 200 units per second for 0.05 s: drop = max(200, 100) × 5.5 × 0.05 = 55.
  const Case cases[] = {
      {"plain", 0, testkit::kSurfaceConcrete, 145},
      {"landing slowly", MoveFlags::LAND_SLOW, testkit::kSurfaceConcrete, 200 - 55 * 0.3f},
      {"no friction", MoveFlags::NO_FRICTION, testkit::kSurfaceConcrete, 200},
      {"slick", 0, testkit::kSurfaceSlick, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerState ps = falling_at({0, 0, 0}, 0);
    ps.velocity[0] = 200;
    ps.move_flags = c.flags;
    Phase phase(testkit::box_room(c.floor), ps);
    // No ground trace has run, so the walking state and the surface have to be supplied by hand.
    phase.frame.walking = true;
    phase.frame.ground_trace.surface_flags = c.floor;
    friction(phase.move, phase.frame);
    EXPECT_FLOAT_EQ(phase.ps().velocity[0], c.expected);
  }
  PlayerState slow = falling_at({0, 0, 0}, 0);
  slow.velocity[0] = 0.5f;
  // The vertical speed is far above the limit, which shows that on the ground only the horizontal
  // part is compared with it.
  slow.velocity[2] = 30;
  Phase crawl(testkit::box_room(), slow);
  crawl.frame.walking = true;
  friction(crawl.move, crawl.frame);
  EXPECT_EQ(crawl.ps().velocity[2], 0.0f) << "below 1 unit per second the whole velocity stops";
  // Here walking stays false, so this goes through the airborne branch and its own early return.
  Phase still(testkit::box_room(), falling_at({0, 0, 0}, 0));
  still.ps().velocity[0] = 0;
  friction(still.move, still.frame);
  EXPECT_EQ(still.ps().velocity[0], 0.0f) << "no division by a zero speed";
}

TEST(Accelerate, InertiaCapsTurningBack) {
  struct Case {
    float smoothed_x;
    float inertia_angle;
    float expected;
  };
  // Wanted 190, allowed 9 × 0.066 × 190 = 112.86 in one step, capped at 50 when turning against the run.
  const Case cases[] = {{-100, 0, 50}, {100, 0, 112.86f}, {0, 0, 112.86f}, {100, 1, 112.86f}, {-100, -1, 112.86f}};
  for (const Case& c : cases) {
    PlayerState ps;
    ps.smoothed_velocity[0] = c.smoothed_x;
    MoveParams params;
    params.inertiaAngle = c.inertia_angle;
    StepFrame frame;
    frame.frame_time = 0.066f;
    accelerate(ps, params, frame, {1, 0, 0}, 190, 9);
    EXPECT_NEAR(ps.velocity[0], c.expected, 1e-3f) << c.smoothed_x << " " << c.inertia_angle;
  }
}

TEST(WalkMove, TopSpeedsAndDirections) {
  struct Case {
    std::int8_t forward;
    std::int8_t right;
    float yaw;
    std::uint32_t buttons;
    float speed;
    int move_dir;
  };
  // The speeds are 190 times the scale of the larger input: 0.7 backwards, 0.8 sideways and 0.65
  // crouched. A forward diagonal stays at 190, and a backward one takes the larger sideways scale,
  // 152. The direction is relative to the view, so yaw 90 still gives 0.
  const Case cases[] = {
      {kFull, 0, 0, 0, 190, 0},
      {-kFull, 0, 0, 0, 133, 0},
      {0, kFull, 0, 0, 152, -90},
      {kFull, kFull, 0, 0, 190, -45},
      {-kFull, kFull, 0, 0, 152, 45},
      {kFull, 0, 90, 0, 190, 0},
      {kFull, 0, 0, Buttons::CROUCH, 123.5f, 0},
  };
  MoveHarness harness(testkit::box_room());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.forward} << " " << int{c.right} << " " << c.yaw);
    const PlayerState end =
        harness.run(harness.player_at({0, 0, 0}, c.yaw), hold(1000, 2500, 50, move_cmd(0, c.forward, c.right, c.buttons, c.yaw)))
            .final_state;
    // Holding the input for 1500 ms leaves enough time to settle at the top speed.
    EXPECT_NEAR(std::hypot(end.velocity[0], end.velocity[1]), c.speed, 1.5f);
    EXPECT_EQ(end.move_dir, c.move_dir);
    EXPECT_EQ(end.ground_entity, cm::kWorldEntity);
  }
}

// A walkable ramp is walked up without leaving it, along its surface at the full walking speed.
TEST(WalkMove, UpARampAlongItsSurface) {
  testkit::ClipMapBuilder scene = testkit::box_room();
  const std::uint16_t rock = scene.material("ramp", testkit::kSurfaceConcrete, testkit::kContentsSolid);
  const float s = std::sin(25 * 3.14159265f / 180), c = std::cos(25 * 3.14159265f / 180);
  scene.brush({0, -128, 0}, {384, 128, 192}, rock, {{{-s, 0, c}, 0, rock}});
  MoveHarness harness(scene);
  const PlayerState start = harness.player_at({-64, 0, 0});
  const auto cmds = hold(1000, 2600, 50, move_cmd(0, kFull, 0));
  const testkit::MoveRun run = harness.run(start, cmds);
  float previous_z = 0;
  for (const auto& sample : run.samples) {
    // The climb is judged from here on, when the box is clear of the flat floor.
    if (sample.origin[0] < 40) continue;  // onto the ramp first
    EXPECT_NE(sample.ground_entity, cm::kNoEntity) << sample.command_time;
    EXPECT_GE(sample.origin[2], previous_z);
    previous_z = sample.origin[2];
  }
  const PlayerState& end = run.final_state;
  EXPECT_GT(end.origin[2], 60.0f);
  // The box rests on its leading lower edge, 15 units ahead of the origin, which lifts the origin
  // by about 15 * 0.466 = 7 units. The ratio therefore comes out a little above the slope's own,
  // and the tolerance allows for that.
  EXPECT_NEAR(end.origin[2] / end.origin[0], s / c, 0.15f) << "on the ramp, not above it";
  const float speed = std::hypot(end.velocity[0], end.velocity[1], end.velocity[2]);
  // Includes the vertical part: the speed along the slope, not its horizontal share, has to match
  // the flat walking speed.
  EXPECT_NEAR(speed, 190, 3);
  EXPECT_GT(end.velocity[2], 0.0f);
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Jump, OncePerPressNotTwiceWithinHalfASecond) {
  MoveParams low;
  // The short flight matters: at the second press the player is standing again, so the refusal
  // comes from the 500 ms limit and not from being in the air.
  low.jump_height = 4;  // back on the ground after about 200 ms
  MoveHarness harness(testkit::box_room(), low);
  const PlayerState start = harness.player_at({0, 0, 0});
  const auto jumps = [](const testkit::MoveRun& run) {
    return std::count_if(run.events.begin(), run.events.end(), [](const auto& e) { return e.code == MoveEvent::JUMP; });
  };
  std::vector<UserCmd> cmds = hold(1000, 1100, 10, move_cmd(0, 0, 0, Buttons::JUMP));
  testkit::then(cmds, hold(1100, 1300, 10, move_cmd(0, 0, 0)));
  testkit::then(cmds, hold(1300, 1400, 10, move_cmd(0, 0, 0, Buttons::JUMP)));  // 300 ms after: refused
  testkit::then(cmds, hold(1400, 1600, 10, move_cmd(0, 0, 0)));
  testkit::then(cmds, hold(1600, 1700, 10, move_cmd(0, 0, 0, Buttons::JUMP)));  // 600 ms after: a jump
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_EQ(jumps(run), 2);
  EXPECT_EQ(run.events.front().parm, 5) << "the concrete floor's surface type";
  // The last press begins after 1600, and the first command that carries it ends at 1610.
  EXPECT_EQ(run.final_state.jump_time, 1610);

  MoveHarness high(testkit::box_room());
  // With the default height a jump lasts about 0.62 s, so the player is back on the floor long
  // before the 3 s are over and could jump again if holding were enough.
  const testkit::MoveRun held = high.run(start, hold(1000, 4000, 20, move_cmd(0, 0, 0, Buttons::JUMP)));
  EXPECT_EQ(jumps(held), 1) << "holding the button jumps once";
  testkit::expect_deterministic(harness, start, cmds);
}

TEST(Jump, TakesOffWithTheJumpSpeed) {
  Phase phase(testkit::box_room(), falling_at({0, 0, 0}, 0));
  phase.ps().velocity[0] = 0;
  phase.move.cmd.buttons = Buttons::JUMP;
  phase.ps().aim_spread = 250;
  EXPECT_TRUE(check_jump(phase.move, phase.frame));
  EXPECT_FLOAT_EQ(phase.ps().velocity[2], std::sqrt(2.0f * 800 * 39));
  EXPECT_EQ(phase.ps().jump_time, 1000);
  EXPECT_NE(phase.ps().move_flags & MoveFlags::JUMPED, 0u);
  EXPECT_EQ(phase.ps().ground_entity, cm::kNoEntity);
  // Shows the cap, since the spread starts at 250 and the jump adds to it.
  EXPECT_EQ(phase.ps().aim_spread, 255.0f);
  phase.ps().view_height_target = kCrouchedHeight;
  // Clearing the last jump time and the old buttons removes the other reasons to refuse, leaving
  // the stance as the one being checked.
  phase.ps().jump_time = 0;
  phase.move.old_cmd.buttons = 0;
  EXPECT_FALSE(check_jump(phase.move, phase.frame)) << "no jumping while crouched";
}

}  // namespace
}  // namespace sim::pm
