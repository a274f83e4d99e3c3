/*
 * Checks update_lean directly for its rates, limits, exclusions and wall cut, then once more
 * through full moves. The Lean fixture holds a player in a box room and passes the elapsed time
 * straight in, so each expected lean follows from the 350 ms out and 280 ms back rates. The wall
 * tests place the player so that the eye probe is blocked about halfway.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

// These repeat constants private to lean.cpp and must change with them.
constexpr std::uint32_t kLeanLeft = 0x40;
constexpr std::uint32_t kLeanRight = 0x80;

struct Lean {
  MoveHarness harness{testkit::box_room()};
  MoveContext context = new_move(harness.player_at({0, 0, 0}), harness.params);

  // The command carries the player's present time, so msec alone decides how far the lean moves.
  int run(std::uint32_t buttons, float msec) {
    context.cmd = move_cmd(context.player_state.command_time, 0, 0, buttons);
    return update_lean(context, harness.world, msec);
  }
  float lean() const { return context.player_state.lean; }
};

TEST(Lean, ButtonsRatesAndLimits) {
  struct Case {
    const char* what;
    std::uint32_t buttons;
    float msec;
    float start;
    int direction;
    float lean;
  };
  // 400 ms is past the 350 needed and stops at the limit; 175 / 350 * 0.5 and 140 / 280 * 0.5 both
  // come to 0.25.
  for (const Case& c : {Case{"right, held long", kLeanRight, 400, 0, 1, 0.5f},
                        Case{"left for half the time out", kLeanLeft, 175, 0, -1, -0.25f},
                        Case{"both: back toward 0", kLeanLeft | kLeanRight, 140, 0.5f, 0, 0.25f},
                        Case{"released: back toward 0", 0, 140, -0.5f, 0, -0.25f},
                        Case{"released: never past 0", 0, 1000, 0.5f, 0, 0}}) {
    Lean lean;
    lean.context.player_state.lean = c.start;
    EXPECT_EQ(lean.run(c.buttons, c.msec), c.direction) << c.what;
    EXPECT_FLOAT_EQ(lean.lean(), c.lean) << c.what;
  }
}

TEST(Lean, WhoCannotLean) {
  {
    Lean prone;
    // The target height halves the limit, while the current height places the eye for the probe.
    prone.context.player_state.view_height_target = kProneHeight;
    prone.context.player_state.view_height = kProneHeight;
    prone.run(kLeanRight, 1000);
    EXPECT_FLOAT_EQ(prone.lean(), 0.25f) << "prone leans half as far";
  }
  {
    Lean airborne;
    airborne.context.player_state.ground_entity = cm::kNoEntity;
    airborne.context.player_state.lean = 0.5f;
    // The button is held, yet the direction is 0, so the lean goes back at the 280 ms rate.
    EXPECT_EQ(airborne.run(kLeanRight, 140), 0);
    EXPECT_FLOAT_EQ(airborne.lean(), 0.25f) << "in the air the lean comes back";
  }
  {
    Lean frozen;
    frozen.context.player_state.ground_entity = cm::kNoEntity;
    frozen.context.player_state.move_type = static_cast<std::uint8_t>(MoveType::Frozen);
    EXPECT_EQ(frozen.run(kLeanRight, 1000), 1) << "frozen in the air still leans";
  }
  {
    Lean ladder;
    ladder.context.player_state.move_flags = MoveFlags::LADDER;
    EXPECT_EQ(ladder.run(kLeanRight, 1000), 0);
    EXPECT_EQ(ladder.lean(), 0.0f);
  }
}

// Leaning right (toward -y at yaw 0) beside the room's wall: the eye probe stops about halfway and the lean
// is cut to 1 - sqrt(1 - 0.5), about 0.293.
TEST(Lean, WallCutsTheLean) {
  // The probe box's side clears the wall after half the probe's horizontal reach.
  const float y = -testkit::kRoomHalf + 8 + 10 * std::cos(16 * 3.14159265f / 180);
  Lean lean;
  PlayerState& ps = lean.context.player_state;
  // The probe goes 20 * cos(16°), about 19.2 units, sideways. Half of that plus the probe box's 8
  // puts the eye about 17.6 from the wall.
  ps.origin[1] = y;
  lean.run(kLeanRight, 400);

  const Vec3 eye{0, y, ps.view_height};
  const Vec3 right = skel::angle_vectors({0, 0, 16}).right;
  // Repeats update_lean's probe to get the fraction it saw. The content mask is a different one,
  // so the comparison relies on the wall stopping both alike.
  const cm::Trace probe =
      lean.harness.world.trace_box(eye, add_scaled(eye, 20, right), {-8, -8, -8}, {8, 8, 8}, 0, kPlayerContentMask);
  ASSERT_NEAR(probe.fraction, 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(lean.lean(), 1 - std::sqrt(1 - probe.fraction));
  EXPECT_NEAR(lean.lean(), 0.293f, 0.005f);
  Lean left = Lean();
  left.context.player_state.origin[1] = y;
  left.run(kLeanLeft, 400);
  EXPECT_FLOAT_EQ(left.lean(), -0.5f) << "away from the wall the probe runs free";
}

TEST(Lean, LeaningAtTheWallThroughTheStep) {
  MoveHarness harness(testkit::box_room());
  const float y = -testkit::kRoomHalf + 8 + 10 * std::cos(16 * 3.14159265f / 180);
  const PlayerState start = harness.player_at({0, y, 0});
  auto cmds = hold(1000, 1600, 50, move_cmd(0, 0, 0, kLeanRight));
  testkit::then(cmds, hold(1600, 2000, 50, move_cmd(0, 0, 0)));
  const testkit::MoveRun run = harness.run(start, cmds);
  EXPECT_EQ(run.final_state.lean, 0.0f) << "released, it comes back";
  // 600 ms of holding is 12 commands of 50 ms, so this run ends just before the release.
  const testkit::MoveRun leaning = harness.run(start, std::span(cmds).first(12));
  EXPECT_NEAR(leaning.final_state.lean, 0.293f, 0.005f);
  testkit::expect_deterministic(harness, start, cmds);
}

}  // namespace
}  // namespace sim::pm
