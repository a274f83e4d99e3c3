/*
 * Checks the slide move and the step slide move at two levels. The Slide fixture builds the
 * context and frame of a single sub-step by hand and calls the function under test directly, so
 * exact speeds and positions can be compared. The later tests run whole command sequences through
 * the harness and judge the path by its samples, since climbing, dropping and jumping take many
 * steps.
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
constexpr float kInner = testkit::kRoomHalf;  // the room's walls stand at ±512

// One sub-step set up by hand. The context is built from the harness, so harness must stay
// declared before move: members are initialised in declaration order.
struct Slide {
  MoveHarness harness;
  MoveContext move;
  StepFrame frame;

  Slide(const testkit::ClipMapBuilder& scene, const Vec3& origin, const Vec3& velocity, float frame_time)
      : harness(scene), move(new_move(harness.player_at(origin), harness.params)) {
    for (int i = 0; i < 3; ++i) move.player_state.velocity[i] = velocity[i];
    frame.frame_time = frame_time;
  }
  // Fills in by hand what a ground check would find. The plane makes the slide clip against the
  // floor and the step move probe for ground below; the ground entity keeps the step move from
  // returning early as airborne.
  void on_flat_ground() {
    frame.walking = frame.ground_plane = true;
    frame.ground_trace.normal = {0, 0, 1};
    frame.ground_trace.fraction = 0;
    move.player_state.ground_entity = cm::kWorldEntity;
  }
  Vec3 velocity() const { return {move.player_state.velocity[0], move.player_state.velocity[1], move.player_state.velocity[2]}; }
  Vec3 origin() const { return {move.player_state.origin[0], move.player_state.origin[1], move.player_state.origin[2]}; }
};

TEST(SlideMove, AlongAWallKeepsTheSpeedAlongIt) {
  // The player's box reaches 15 units from its origin, so 2 units are free while the step wants
  // 10: the wall is hit in the first bump.
  Slide s(testkit::box_room(), {kInner - 17, 0, 50}, {100, 50, 0}, 0.1f);
  EXPECT_TRUE(slide_move(s.move, s.harness.world, s.frame, false));
  // Into the wall (−1, 0, 0): 100 is taken away and 0.1 more, the 50 along it stays.
  EXPECT_NEAR(s.velocity()[0], -0.1f, 1e-4f);
  EXPECT_EQ(s.velocity()[1], 50.0f);
  EXPECT_NEAR(s.origin()[0], kInner - 15, 0.2f);
  EXPECT_GT(s.origin()[1], 0.0f);
  // The impact speed is the part of the velocity pointing into the wall, not the whole speed of
  // about 112.
  EXPECT_NEAR(s.frame.impact_speed, 100, 1e-3f);
}

TEST(SlideMove, IntoACornerStops) {
  Slide s(testkit::box_room(), {kInner - 17, kInner - 17, 50}, {100, 100, 0}, 0.1f);
  EXPECT_TRUE(slide_move(s.move, s.harness.world, s.frame, false));
  // The only line both walls leave open is the vertical edge between them, and this velocity has
  // no vertical part. The bound leaves room for the 0.1 that clipping pushes off a plane.
  EXPECT_LT(length(s.velocity()), 0.5f);
  EXPECT_LE(s.origin()[0], kInner - 15);
  EXPECT_LE(s.origin()[1], kInner - 15);
}

TEST(SlideMove, FreeFallAveragesGravity) {
  Slide s(testkit::box_room(), {0, 0, 100}, {0, 0, 0}, 0.1f);
  EXPECT_FALSE(slide_move(s.move, s.harness.world, s.frame, true));
  // The move travels at the mean speed but ends with the full loss of the step, 800 * 0.1 = 80.
  EXPECT_FLOAT_EQ(s.velocity()[2], -80);
  EXPECT_FLOAT_EQ(s.origin()[2], 100 - 4);  // the mean speed of the step, 40, for 0.1 s
}

// The speed a step leaves: 0.2 of it after a full 18-unit step, 0.6 after half of one.
TEST(StepSlideMove, StepsUpAndPaysForIt) {
  struct Case {
    float step;
    bool prone;
    float expected_z;
    float kept;
  };
  // The kept share is (1 - rise / limit) * 0.8 + 0.2, with a limit of 18 standing and 10 prone. A
  // rise of 9 standing gives 0.5 * 0.8 + 0.2 = 0.6; a rise of 10 prone is a full step and gives
  // 0.2. Steps above the limit leave height and speed factor at 0 and 1.
  const Case cases[] = {{18, false, 18, 0.2f}, {9, false, 9, 0.6f}, {18, true, 0, 1}, {10, true, 10, 0.2f}, {22, false, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << (c.prone ? " prone" : ""));
    testkit::ClipMapBuilder scene = testkit::box_room();
    scene.box({100, -128, 0}, {200, 128, c.step}, scene.material("step", testkit::kSurfaceWood, testkit::kContentsSolid));
    // A standing player floats the trace back-off above what it stands on.
    Slide s(scene, {100 - 17, 0, 0.125f}, {190, 0, 0}, 0.05f);
    s.on_flat_ground();
    if (c.prone) {
      // The flag picks the 10-unit step limit, but the traces use the box from the context, so its
      // height has to be lowered separately.
      s.move.player_state.move_flags |= MoveFlags::PRONE;
      s.move.maxs[2] = 30;
    }
    step_slide_move(s.move, s.harness.world, s.frame, false);
    EXPECT_NEAR(s.origin()[2], c.expected_z + 0.125f, 0.01f);
    if (c.expected_z > 0) {
      EXPECT_NEAR(s.velocity()[0], 190 * c.kept, 1.5f);
      EXPECT_GT(s.origin()[0], 100 - 15);
    } else {
      // Contact is at 85, where the 15-unit half width meets the face at 100; 0.2 is allowed for
      // the trace back-off.
      EXPECT_LT(s.origin()[0], 100 - 14.8f) << "held at the face";
    }
  }
}

TEST(StepSlideMove, StairsAreWalkedStandingAndProneOnlyWhenLow) {
  const auto climb = [](float step_height, bool prone) {
    MoveHarness harness(testkit::stairs_room(step_height));
    PlayerState ps = harness.player_at({-64, 0, 0});
    std::uint32_t buttons = 0;
    if (prone) {
      // Flag, view heights and held button agree from the start, so the run begins prone instead
      // of lying down on the way.
      ps.move_flags = MoveFlags::PRONE;
      ps.view_height_target = kProneHeight;
      ps.view_height = kProneHeight;
      buttons = Buttons::PRONE;
    }
    const auto cmds = hold(1000, 9000, 50, move_cmd(0, kFull, 0, buttons));
    const testkit::MoveRun run = harness.run(ps, cmds);
    testkit::expect_deterministic(harness, ps, cmds);
    float top = 0;
    for (const auto& sample : run.samples) top = std::max(top, sample.origin[2]);
    return top;
  };
  EXPECT_NEAR(climb(testkit::kStepHeight, false), 8 * testkit::kStepHeight, 0.2f) << "all eight steps";
  EXPECT_NEAR(climb(testkit::kStepHeight, true), 0, 0.2f) << "too high when prone";
  // Two steps are enough to show that the 10-unit limit is inclusive and works repeatedly.
  EXPECT_GE(climb(10, true), 20) << "prone players climb 10-unit steps";
}

// The step move looks 9 units down from a grounded start, so the two ledges, 8 and 14, lie on
// either side of that reach.
TEST(StepSlideMove, StepsDownOntoGroundCloseBelow) {
  const auto airborne_samples = [](float ledge) {
    testkit::ClipMapBuilder scene = testkit::box_room();
    scene.box({-200, -128, 0}, {0, 128, ledge}, scene.material("ledge", testkit::kSurfaceConcrete, testkit::kContentsSolid));
    MoveHarness harness(scene);
    PlayerState ps = harness.player_at({-100, 0, ledge});
    ps.ground_entity = cm::kWorldEntity;
    const testkit::MoveRun run = harness.run(ps, hold(1000, 2500, 50, move_cmd(0, kFull, 0)));
    // The ledge ends at x = 0. Without this check a player who never left it would also count no
    // airborne samples.
    EXPECT_GT(run.final_state.origin[0], 60.0f);
    return std::count_if(run.samples.begin(), run.samples.end(),
                         [](const auto& s) { return s.ground_entity == cm::kNoEntity; });
  };
  EXPECT_EQ(airborne_samples(8), 0) << "an 8-unit drop is walked down";
  EXPECT_GT(airborne_samples(14), 0) << "a 14-unit drop is a fall";
}

TEST(StepSlideMove, NeverOntoAnotherPlayer) {
  // The same low block as an entity: numbered as a player, then as anything else.
  const auto top_after = [](std::uint16_t number) {
    testkit::ClipMapBuilder scene = testkit::box_room();
    // At 8 units the block is well under the 18-unit limit, so only the entity number can decide
    // whether it is climbed.
    const std::uint16_t block =
        scene.box({85, -64, 0}, {115, 64, 8}, scene.material("crate", testkit::kSurfaceWood, testkit::kContentsSolid));
    const std::uint16_t model = scene.brush_model({block});
    MoveHarness harness(scene);
    world::link_entity(harness.world, number,
                       {.kind = world::EntityKind::BrushModel, .model = model, .contents = testkit::kContentsSolid});
    const testkit::MoveRun run = harness.run(harness.player_at({0, 0, 0}), hold(1000, 2500, 50, move_cmd(0, kFull, 0)));
    float top = 0;
    // The peak is kept rather than the last height, because the player may already have walked off
    // the far side at x = 115.
    for (const auto& sample : run.samples) top = std::max(top, sample.origin[2]);
    return top;
  };
  EXPECT_NEAR(top_after(3), 0.125f, 0.01f) << "a player is no stair";
  EXPECT_NEAR(top_after(200), 8.125f, 0.01f) << "a crate is";
}

TEST(StepSlideMove, JumpingAgainstALedgeStopsAtTheApex) {
  MoveHarness harness(testkit::mantle_room());
  const PlayerState ps = harness.player_at({testkit::kLedgeX - 20, 0, 0});
  std::vector<UserCmd> cmds = hold(1000, 1200, 10, move_cmd(0, kFull, 0));
  testkit::then(cmds, hold(1200, 2200, 10, move_cmd(0, kFull, 0, Buttons::JUMP)));
  const testkit::MoveRun run = harness.run(ps, cmds);
  float previous = 0, top = 0;
  for (const auto& sample : run.samples) {
    // Samples are 10 ms apart, so a larger rise between two of them would mean the ledge lift had
    // thrown the player up.
    EXPECT_LE(sample.origin[2] - previous, 18.01f);
    previous = sample.origin[2];
    top = std::max(top, sample.origin[2]);
  }
  // Proves that the jump took place; the upper bound alone would also hold for a player who stayed
  // on the floor.
  EXPECT_GT(top, 30.0f);
  EXPECT_LE(top, 39.5f) << "never above the apex of the jump (its speed is rounded to a whole number)";
  EXPECT_LT(run.final_state.origin[0], testkit::kLedgeX) << "the 48-unit ledge stays out of reach";
}

}  // namespace
}  // namespace sim::pm
