/*
 * Checks mantles from the bottom up: picking the ledge row, sampling a path, turning animation
 * data into paths, then whole climbs in small built scenes. Most climb cases go through the Climb
 * fixture, which calls mantle::check and mantle::move directly on one MoveContext, so a single
 * rule can fail without the rest of the movement code taking part. The last case sends commands
 * through the harness instead, where sub-stepping, walking and the mantle work together. Expected
 * positions rest on the climb-up path of the test parameters, which ends 20 units forward and 50
 * up.
 */
#include "sim/pm/mantle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "logging/capture.h"
#include "sim/pm/move.h"
#include "sim/skel/math.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

// The up and over lengths add up when a climb goes over: with the defaults, 600 and 400 ms make
// 1000.
MoveParams with_paths(std::int32_t up_ms = 600, std::int32_t over_ms = 400) {
  return testkit::mantle_params(up_ms, over_ms);
}

// Fills by hand what sub_step otherwise derives from the view angles and the command. msec and
// frame_time must describe the same time: 50 ms gives 0.05 s.
StepFrame frame_facing(float yaw, std::int32_t msec = 50) {
  StepFrame frame;
  const skel::Axes axes = skel::angle_vectors({0, yaw, 0});
  frame.forward = axes.forward;
  frame.right = axes.right;
  frame.up = axes.up;
  frame.msec = msec;
  frame.frame_time = static_cast<float>(msec) * 0.001f;
  return frame;
}

// A standing player `gap` units in front of the ledge of the given scene, facing it at `yaw`.
struct Climb {
  // Must stay declared before the context: members are built in declaration order, and the context
  // takes its player and parameters from the harness.
  MoveHarness harness;
  MoveContext context;

  // The player's box reaches 15 units ahead of its origin, so the origin sits 15 + gap units
  // before the ledge face and `gap` is the free space between box and wall.
  Climb(const testkit::ClipMapBuilder& scene, const MoveParams& params, float gap = 4)
      : harness(scene, params), context(new_move(harness.player_at({testkit::kLedgeX - 15 - gap, 0, 0}), harness.params)) {}

  // Calls the ledge check alone, with no sub-step around it, so mantle_flags afterwards hold just
  // what the check left there. Passing 0 for the buttons looks for a ledge without asking for a
  // climb.
  void check(float yaw, std::uint32_t buttons = Buttons::JUMP) {
    context.cmd = move_cmd(context.player_state.command_time, 127, 0, buttons, yaw);
    StepFrame frame = frame_facing(yaw);
    mantle::check(context, harness.world, frame);
  }
  // Runs the climb in sub-steps of `msec`; returns how many it took.
  int finish(std::int32_t msec, int most = 100) {
    // Counts the sub-step that clears MANTLE as well. A climb that never ends gives -1 after
    // `most` steps instead of looping forever.
    for (int steps = 1; steps <= most; ++steps) {
      mantle::move(context, frame_facing(0, msec));
      if ((context.player_state.move_flags & MoveFlags::MANTLE) == 0) return steps;
    }
    return -1;
  }
  bool mantling() const { return (context.player_state.move_flags & MoveFlags::MANTLE) != 0; }
};

Vec3 origin_of(const PlayerState& ps) { return {ps.origin[0], ps.origin[1], ps.origin[2]}; }

void expect_near(const Vec3& a, const Vec3& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-3f) << what << " axis " << i;
}

TEST(Mantle, LedgeRowIsTheNearestHeightEarlierOnTies) {
  // 48 lies 3 from both 51 and 45 and takes the earlier row 1; 42 lies 3 from 45 and 39 and takes
  // row 2. Heights beyond either end, 90 and 0, fall to the end rows.
  for (const auto& [height, row] : {std::pair<float, std::size_t>{50, 1}, {48, 1}, {57, 0}, {90, 0}, {42, 2}, {21, 6}, {0, 6}}) {
    EXPECT_EQ(mantle::ledge_row(height), row) << height;
  }
}

TEST(Mantle, SamplingAPath) {
  // A path with no points must still give a usable position, the zero vector.
  MantlePath path;
  EXPECT_EQ(mantle::sample_path(path, 0.5f), (Vec3{0, 0, 0}));
  path.points = {{1, 2, 3}};
  EXPECT_EQ(mantle::sample_path(path, 0.0f), (Vec3{1, 2, 3}));
  // Three points make two segments, so f = 0.25 falls at 0.5, halfway along the first: (5, 0, 15).
  // f = 0.75 falls at 1.5, halfway along the second: (15, 0, 40).
  path.points = {{0, 0, 0}, {10, 0, 30}, {20, 0, 50}};
  EXPECT_EQ(mantle::sample_path(path, 0.25f), (Vec3{5, 0, 15}));
  EXPECT_EQ(mantle::sample_path(path, 0.75f), (Vec3{15, 0, 40}));
  // Out of range input is held to the ends: above 1 gives the last point, while NaN and negatives
  // give the first.
  EXPECT_EQ(mantle::sample_path(path, 1.5f), (Vec3{20, 0, 50}));
  EXPECT_EQ(mantle::sample_path(path, std::numeric_limits<float>::quiet_NaN()), (Vec3{0, 0, 0}));
  EXPECT_EQ(mantle::sample_path(path, -1), (Vec3{0, 0, 0}));
}

assets::zone::XAnimParts anim_of(std::uint16_t frames, float rate) {
  assets::zone::XAnimParts anim;
  anim.num_frames = frames;
  anim.rate_values = {rate, 0};
  return anim;
}

// Builds translation keys of one byte per axis, decoded as mins + byte * frame_size. A z byte of 5
// therefore means -10 + 5 * 2 = 0, and 10 means 10. `size` is the index of the last key, so the
// list must not be empty.
assets::zone::AnimDeltaTrans keyed(std::vector<std::array<std::uint8_t, 3>> keys) {
  assets::zone::AnimDeltaTrans t;
  t.size = static_cast<std::uint16_t>(keys.size() - 1);
  t.small_trans = true;
  t.mins = {0, 0, -10};
  t.frame_size = {1, 1, 2};
  t.frames = std::move(keys);
  return t;
}

MantlePath path_of(std::vector<std::array<float, 3>> points) {
  MantlePath p;
  p.points = std::move(points);
  return p;
}

TEST(Mantle, AnimationRootMotionBecomesAPath) {
  // With no delta part the path still has a point for each of the frames 0 to 4, all zero. 4 / 30
  // s is 133.3 ms, kept as 133.
  const auto no_motion = mantle::anim_path(anim_of(4, 30));
  EXPECT_EQ(no_motion.duration, 133) << "4 frames at 30 a second";
  EXPECT_EQ(no_motion.points, path_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}).points);

  auto constant = anim_of(2, 30);
  // A translation without keys has just frame0, which then holds for the whole animation.
  constant.delta_part.emplace().trans.emplace().frame0 = {1, 2, 3};
  EXPECT_EQ(mantle::anim_path(constant).points, path_of({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}).points);

  // Keys at frames 0, 2 and 4: the frames between blend, the last key holds to the end.
  auto with_frames = anim_of(5, 30);
  assets::zone::AnimDeltaTrans t = keyed({{0, 0, 5}, {10, 0, 5}, {20, 4, 10}});
  // Frame 3 lies midway between the keys at 2 and 4, so (10, 0, 0) and (20, 4, 10) blend to (15,
  // 2, 5). Frame 5 comes after the last key and repeats it.
  t.indices = std::vector<std::uint8_t>{0, 2, 4};
  with_frames.delta_part.emplace().trans = t;
  EXPECT_EQ(mantle::anim_path(with_frames).points,
            path_of({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 2, 5}, {20, 4, 10}, {20, 4, 10}}).points);

  // Without a frame list each key is its own frame.
  auto by_index = anim_of(3, 30);
  // Two keys cover frames 0 and 1; frames 2 and 3 hold the second key.
  by_index.delta_part.emplace().trans = keyed({{0, 0, 5}, {2, 0, 5}});
  EXPECT_EQ(mantle::anim_path(by_index).points, path_of({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}}).points);
}

TEST(Mantle, DamagedAnimationsGiveZerosAndOneWarning) {
  auto short_keys = anim_of(3, 30);
  assets::zone::AnimDeltaTrans t = keyed({{4, 0, 5}});
  // The missing bytes read as 0 but are still decoded, which is why z comes out as -10, the
  // minimum, and not 0. Three missing keys must raise a single warning.
  t.size = 3;  // four keys claimed, one present
  short_keys.delta_part.emplace().trans = t;
  MantlePath path;
  const auto events = logging::capture_events([&] { path = mantle::anim_path(short_keys); });
  EXPECT_EQ(path.points, path_of({{4, 0, 0}, {0, 0, -10}, {0, 0, -10}, {0, 0, -10}}).points)
      << "missing keys read as quantized 0";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "mantle animation data read out of range, using 0");

  // No frames still leaves one point, so sampling has something to return. Ten frames at rate 0
  // would last forever, and the length is capped at the largest int32 instead of overflowing.
  EXPECT_EQ(mantle::anim_path(anim_of(0, 30)).duration, 0);
  EXPECT_EQ(mantle::anim_path(anim_of(0, 30)).points.size(), 1u);
  EXPECT_EQ(mantle::anim_path(anim_of(0, 0)).duration, 0) << "no frames at no rate";
  EXPECT_EQ(mantle::anim_path(anim_of(10, 0)).duration, std::numeric_limits<std::int32_t>::max());
}

TEST(Mantle, PositionTurnsByTheYawAndAddsTheClimbOver) {
  const MoveParams params = with_paths(600, 400);
  const mantle::Paths& paths = *params.mantle_paths;
  // 300 of 600 ms is f = 0.5, the point (10, 0, 30); a yaw of 90 turns its x into y.
  expect_near(mantle::position(paths, 1, 0, 90, 300), {0, 10, 30}, "halfway up, turned a quarter");
  expect_near(mantle::position(paths, 1, 0, 0, 900), {20, 0, 50}, "past the end without climbing over");
  // At 800 ms the climb up is complete at (20, 0, 50) and the path over is 200 of 400 ms in,
  // adding (10, 0, 30).
  expect_near(mantle::position(paths, 1, mantle::Flags::OVER, 0, 800), {30, 0, 80}, "halfway over");
  EXPECT_EQ(mantle::duration(paths, 1, mantle::Flags::OVER), 1000);
}

// The ledge scene's 48-unit ledge: row 1, and a 600 ms climb in 66 ms sub-steps ends on the end point in the
// tenth.
TEST(Mantle, ClimbsTheLedgeAndEndsOnTheEndPoint) {
  Climb climb(testkit::mantle_room(), with_paths());
  climb.check(0);
  ASSERT_TRUE(climb.mantling());
  const PlayerState& ps = climb.context.player_state;
  EXPECT_EQ(ps.mantle_anim, 1);
  EXPECT_FLOAT_EQ(ps.mantle_yaw, 0);
  EXPECT_EQ(ps.mantle_flags & mantle::Flags::OVER, 0u) << "the block is deep, and not marked for climbing over";
  EXPECT_NE(ps.mantle_flags & mantle::Flags::STAND_AT_END, 0u);
  EXPECT_NE(ps.player_flags & mantle::kMantlingEntityFlag, 0u);
  // A copy of the end point, while ps is a reference and so shows the moved player after finish().
  const Vec3 end = climb.context.mantle_ledge;
  EXPECT_NEAR(end[2], testkit::kLedgeHeight, 0.2f);
  EXPECT_GT(end[0] + 15, testkit::kLedgeX) << "16 units on, the box stands on the top";
  expect_near(origin_of(ps), sub(end, {20, 0, 50}), "started one whole path short");
  EXPECT_EQ(climb.finish(66), 10);
  expect_near(origin_of(ps), end, "ended");
  EXPECT_NE(ps.mantle_flags & mantle::Flags::FINISHED, 0u);
  EXPECT_EQ(ps.player_flags & mantle::kMantlingEntityFlag, 0u);
  // The events form a ring of four and the sequence counts those written, so the newest sits at
  // sequence - 1, wrapped by & 3.
  EXPECT_EQ(ps.events[(ps.event_sequence - 1) & 3], MoveEvent::STAND);
}

TEST(Mantle, WhatFindsNoLedgeOrStartsNoClimb) {
  {
    Climb climb(testkit::mantle_room(), with_paths());
    climb.check(0, 0);
    EXPECT_FALSE(climb.mantling()) << "without jump";
    // Compares the whole flag word: finding a ledge without jump must set this bit and nothing
    // else.
    EXPECT_EQ(climb.context.player_state.mantle_flags, mantle::Flags::LEDGE_FOUND);
  }
  // Facing may be 50 degrees off the wall and still find the ledge, but not 70. Jump is not held,
  // so the flag alone tells the two apart.
  for (const auto& [yaw, found] : {std::pair{50.0f, true}, {70.0f, false}}) {
    Climb climb(testkit::mantle_room(), with_paths());
    climb.check(yaw, 0);
    EXPECT_EQ(climb.context.player_state.mantle_flags == mantle::Flags::LEDGE_FOUND, found) << yaw << " degrees off";
  }
  {
    testkit::ClipMapBuilder unmarked = testkit::box_room();
    // The contents carry the mantle bit but the surface has no mantle mark. The contents alone do
    // not make a ledge, so even LEDGE_FOUND stays clear.
    unmarked.box({testkit::kLedgeX, -128, 0}, {testkit::kLedgeX + 128, 128, testkit::kLedgeHeight},
                 unmarked.material("crate", testkit::kSurfaceConcrete, testkit::kContentsSolid | testkit::kContentsMantle));
    Climb climb(unmarked, with_paths());
    climb.check(0);
    EXPECT_FALSE(climb.mantling()) << "a wall not marked for mantling";
    EXPECT_EQ(climb.context.player_state.mantle_flags, 0u);
  }
  {
    Climb climb(testkit::mantle_room(), MoveParams{});
    climb.check(0);
    EXPECT_FALSE(climb.mantling()) << "no paths yet";
    // The search does not need the paths; only the start of the climb does.
    EXPECT_NE(climb.context.player_state.mantle_flags & mantle::Flags::LEDGE_FOUND, 0u);
  }
  {
    Climb climb(testkit::mantle_room(), with_paths());
    climb.context.player_state.player_flags |= EntityFlags::CROUCHED;
    climb.check(0);
    EXPECT_FALSE(climb.mantling()) << "crouched";
  }
}

// A wall marked for climbing over: thin with a drop behind it, or deep.
TEST(Mantle, ClimbOverNeedsRoomAndADropBehind) {
  // Both walls carry the climb-over mark and differ only in depth, so the depth decides: 8 units
  // leave a drop behind, 128 leave a top to stand on.
  for (const auto& [depth, over] : {std::pair{8.0f, true}, {128.0f, false}}) {
    testkit::ClipMapBuilder b = testkit::box_room();
    b.box({testkit::kLedgeX, -128, 0}, {testkit::kLedgeX + depth, 128, 40},
          b.material("fence", testkit::kSurfaceMantleOver | testkit::kSurfaceConcrete,
                     testkit::kContentsSolid | testkit::kContentsMantle));
    Climb climb(b, with_paths());
    climb.check(0);
    ASSERT_TRUE(climb.mantling()) << depth;
    const PlayerState& ps = climb.context.player_state;
    EXPECT_EQ((ps.mantle_flags & mantle::Flags::OVER) != 0, over) << depth;
    EXPECT_EQ(ps.mantle_anim, 3) << "40 units: row 3";
    climb.finish(50);
    expect_near(origin_of(ps), climb.context.mantle_ledge, "ended");
    if (over) {
      EXPECT_LT(ps.origin[2], 40 - 17) << "came down on the far side";
    }
  }
}

TEST(Mantle, ZeroLengthClimbEndsAtOnce) {
  MoveParams params = with_paths(0, 0);
  // One point and no length: the start and the end of the climb are the same position, so the
  // player is put on the end point as the mantle starts. The first move must then finish it
  // without dividing by the zero length.
  for (auto& path : *params.mantle_paths) path.points = {{4, 0, 8}};
  Climb climb(testkit::mantle_room(), params);
  climb.check(0);
  ASSERT_TRUE(climb.mantling());
  const PlayerState& ps = climb.context.player_state;
  expect_near(origin_of(ps), climb.context.mantle_ledge, "on the end point at once");
  EXPECT_EQ(climb.finish(50), 1);
  expect_near(origin_of(ps), climb.context.mantle_ledge, "still there");
  for (const float v : ps.velocity) EXPECT_EQ(v, 0.0f);
}

TEST(Mantle, RunningClimbWithoutPathsStandsStill) {
  Climb climb(testkit::mantle_room(), MoveParams{});
  PlayerState& ps = climb.context.player_state;
  // Sets the flag by hand, because check() starts no climb without paths. With no length to reach,
  // the mantle must neither end nor move the player.
  ps.move_flags |= MoveFlags::MANTLE;
  const Vec3 before = origin_of(ps);
  EXPECT_EQ(climb.finish(50, 20), -1);
  EXPECT_EQ(origin_of(ps), before);
}

TEST(Mantle, RunAtTheLedgeWithJumpThroughTheStep) {
  MoveHarness harness(testkit::mantle_room(), with_paths());
  const PlayerState start = harness.player_at({testkit::kLedgeX - 60, 0, 0});
  // A quarter second of running, then jump held to the end, so the ledge comes within reach while
  // the button is already down.
  auto cmds = hold(1000, 1250, 50, move_cmd(0, 127, 0));
  testkit::then(cmds, hold(1250, 2500, 50, move_cmd(0, 127, 0, Buttons::JUMP)));
  const testkit::MoveRun run = harness.run(start, cmds);
  bool climbed = false;
  // Searches every sample, since the climb is over again before the run ends and the final state
  // no longer shows it.
  for (const auto& s : run.samples) climbed = climbed || (s.move_flags & MoveFlags::MANTLE) != 0;
  EXPECT_TRUE(climbed);
  EXPECT_EQ(run.final_state.mantle_anim, 1);
  EXPECT_NEAR(run.final_state.origin[2], testkit::kLedgeHeight, 0.5f) << "on top of the ledge";
  EXPECT_GT(run.final_state.origin[0], testkit::kLedgeX);
  testkit::expect_deterministic(harness, start, cmds);
}

}  // namespace
}  // namespace sim::pm
