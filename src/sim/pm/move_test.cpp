/*
 * Runs player movement on small rooms and pins its results. Most cases place a player through
 * MoveHarness, feed it commands and look at the final state; others build a MoveContext by hand,
 * since they check what the harness result leaves out, such as the rewritten command, the touch
 * count or the pending weapon. Hand-built contexts may be reused for a second command, which then
 * continues from the state the first one left. Where the exact split of time matters, states are
 * compared bit for bit; elsewhere bounds are used.
 */
#include "sim/pm/move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/pm/phases.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::hold;
using testkit::move_cmd;
using testkit::MoveHarness;

constexpr std::int8_t kFull = 127;

// A standing player walking forward in the box room, so that every sub-step's length shows in the bits.
struct Walker {
  // Must stay declared before start, whose initializer calls player_at on it.
  MoveHarness harness{testkit::box_room()};
  PlayerState start = harness.player_at({-256, 0, 0});

  // Leaves start untouched, so successive calls replay from one identical state and their results
  // can be compared.
  PlayerState after(const std::vector<UserCmd>& cmds) const { return harness.run(start, cmds).final_state; }
};

TEST(MoveStep, ALongCommandRunsOneSecondInSixtySixMillisecondSteps) {
  const Walker w;
  const UserCmd walk = move_cmd(0, kFull, 0);
  // One command 1,500 ms after the state: only its last second runs, as 15 × 66 ms and 10 ms.
  UserCmd late = walk;
  late.time = w.start.command_time + 1500;
  const PlayerState one = w.after({late});
  EXPECT_EQ(one.command_time, late.time);

  std::vector<UserCmd> split;
  // Commands end at 566, 632 and so on up to 1490 ms after the start, each one full sub-step long;
  // the last, at 1500, leaves the 10 ms remainder.
  for (int i = 1; i <= 15; ++i) split.push_back(move_cmd(w.start.command_time + 500 + 66 * i, kFull, 0));
  split.push_back(move_cmd(late.time, kFull, 0));
  // The long command drops its first 500 ms without simulating them. Moving the clock on by hand,
  // with position and velocity unchanged, reproduces that.
  PlayerState skipped = w.start;
  skipped.command_time += 500;
  const PlayerState stepped = w.harness.run(skipped, split).final_state;
  EXPECT_TRUE(testkit::same_bits(one, stepped));

  // Cut differently, the same second ends elsewhere: the split is what made the bits agree.
  const PlayerState tenths = w.harness.run(skipped, hold(skipped.command_time, late.time, 100, walk)).final_state;
  EXPECT_FALSE(testkit::same_bits(one, tenths));
  EXPECT_GT(one.origin[0], -256.0f + 100);
}

TEST(MoveStep, CommandTimeRules) {
  const Walker w;
  MoveContext move = new_move(w.start, w.harness.params);
  // A marker no real trace produced: it survives a command older than the state, which returns
  // before the touch list is reset, while a command at exactly the state's time clears it but
  // still moves nothing.
  move.touched_count = 5;
  move.cmd = move_cmd(w.start.command_time - 10, kFull, 0);
  EXPECT_EQ(move_step(move, w.harness.world), w.start.command_time);
  EXPECT_TRUE(testkit::same_bits(move.player_state, w.start));
  EXPECT_EQ(move.touched_count, 5u) << "an old command changes nothing at all";

  move.cmd.time = w.start.command_time;
  EXPECT_EQ(move_step(move, w.harness.world), w.start.command_time);
  EXPECT_TRUE(testkit::same_bits(move.player_state, w.start));
  EXPECT_EQ(move.touched_count, 0u);

  // One millisecond is one sub-step of 0.001 s, and the velocity it leaves is whole.
  move.cmd.time = w.start.command_time + 1;
  EXPECT_EQ(move_step(move, w.harness.world), w.start.command_time + 1);
  EXPECT_GT(move.player_state.velocity[0], 0.0f);
  for (float v : move.player_state.velocity) EXPECT_EQ(v, std::nearbyint(v));

  // The furthest apart two times can be: still one second of movement, no overflow.
  MoveContext extreme = new_move(w.start, w.harness.params);
  // The gap from the lowest to the highest int32 is 2^32 - 1 ms, which a signed 32-bit subtraction
  // cannot hold.
  extreme.player_state.command_time = std::numeric_limits<std::int32_t>::min();
  extreme.cmd = move_cmd(std::numeric_limits<std::int32_t>::max(), kFull, 0);
  EXPECT_EQ(move_step(extreme, w.harness.world), std::numeric_limits<std::int32_t>::max());
}

// Two players stuck together part: the mover lists the other once and passes through bodies for the rest
// of the command, and next command collides again.
TEST(MoveStep, StartingInsideABodyPassesThroughBodies) {
  MoveHarness harness(testkit::box_room());
  constexpr std::uint16_t kOther = 5;
  // Centred 10 units ahead of the mover, so the two boxes overlap from the start. The contents bit
  // 0x2000000 is part of kPlayerContentMask, which is what makes the body solid to a player.
  world::link_entity(harness.world, kOther,
                     {.kind = world::EntityKind::Box, .contents = 0x2000000, .origin = {10, 0, 0},
                      .mins = testkit::kPlayerMins, .maxs = testkit::kPlayerMaxs});
  const PlayerState start = harness.player_at({0, 0, 0});
  // A single command on purpose: the pass through bodies ends with the command, so the mover has
  // to get clear within this one.
  const testkit::MoveRun run = harness.run(start, {move_cmd(1500, kFull, 0)});
  EXPECT_EQ(run.touched, (std::vector<std::uint16_t>{kOther}));
  EXPECT_GT(run.final_state.origin[0], 40.0f) << "walked out through the other body";

  // From behind, the body blocks as a body does.
  const PlayerState behind = harness.player_at({-100, 0, 0});
  const testkit::MoveRun blocked = harness.run(behind, hold(1000, 2500, 50, move_cmd(0, kFull, 0)));
  // Two half-widths of 15 put contact at x = 10 - 30 = -20; the limit of -19 leaves one unit of
  // slack.
  EXPECT_LT(blocked.final_state.origin[0], 10.0f - 29);
}

TEST(MoveStep, PendingWeaponChanges) {
  MoveHarness harness(testkit::box_room());
  state::Inventory inventory;
  inventory.held.set(3);
  const auto run_with = [&](std::uint16_t pending, std::uint32_t in_hand) {
    inventory.pending_weapon = pending;
    PlayerState ps = harness.player_at({0, 0, 0});
    ps.weapon = in_hand;
    MoveContext move = new_move(ps, harness.params);
    // Movement writes through this pointer, so the lambda's return value shows whether the request
    // was kept or cleared.
    move.inventory = &inventory;
    // Marks the player as having weapons; without settings the pending change would not be taken
    // into the command.
    move.weapon_settings = weapon_settings_of(*harness.params);
    move.cmd = move_cmd(1050, 0, 0);
    move_player(move, harness.world);
    // The command receives the low byte even when the request is then dropped: 300 becomes 300 -
    // 256 = 44.
    EXPECT_EQ(move.cmd.weapon, static_cast<std::uint8_t>(pending));
    return inventory.pending_weapon;
  };
  EXPECT_EQ(run_with(7, 0), 0) << "a weapon the player does not hold";
  EXPECT_EQ(run_with(3, 0), 3) << "held, not in hand yet";
  EXPECT_EQ(run_with(3, 3), 0) << "the change happened";
  EXPECT_EQ(run_with(300, 0), 0);
}

TEST(MoveStep, ContextDefaults) {
  const PlayerState ps;
  const MoveContext move = new_move(ps, std::make_shared<const MoveParams>());
  // Written as a number rather than kPlayerContentMask, so a changed constant fails here.
  EXPECT_EQ(move.content_mask, 0x2810011u);
  EXPECT_EQ(move.mins, (Vec3{-15, -15, 0}));
  EXPECT_EQ(move.maxs, (Vec3{15, 15, 70}));
  EXPECT_EQ(move.weapon_move.hip_speed_scale, 1.0f);
  EXPECT_EQ(move.weapon_move.ads_speed_scale, 0.0f);
  EXPECT_TRUE(move.weapon_move.present);
  EXPECT_FALSE(move.weapon_settings.has_value());
  EXPECT_EQ(move.weapon_events.count, 0);
  EXPECT_TRUE(touch_list(move).empty());
}

// Types that do not walk: flying ignores the walls' floors and gravity, frozen players keep still.
TEST(MoveStep, DispatchByMoveType) {
  MoveHarness harness(testkit::box_room());
  const auto after = [&](MoveType type, UserCmd cmd) {
    PlayerState ps = harness.player_at({0, 0, 50});
    ps.move_type = static_cast<std::uint8_t>(type);
    // Over the half second run below, this speed alone carries a player at most 50 units. An
    // origin still at 0 therefore means the velocity was discarded, and the spectator passing 50
    // means input drove it.
    ps.velocity[0] = 100;
    return harness.run(ps, hold(1000, 1500, 50, cmd)).final_state;
  };
  const PlayerState fly = after(MoveType::Fly, move_cmd(0, 0, 0, Buttons::MOVE_UP));
  EXPECT_GT(fly.origin[2], 100.0f) << "flies up without gravity";
  const PlayerState fast_idle = after(MoveType::FastFly, move_cmd(0, 0, 0));
  EXPECT_EQ(fast_idle.origin[0], 0.0f) << "no input stops a fast flyer at once";
  const PlayerState frozen = after(MoveType::Frozen, move_cmd(0, kFull, 0));
  EXPECT_EQ(frozen.origin[0], 0.0f);
  EXPECT_EQ(frozen.velocity[0], 0.0f);
  const PlayerState still = after(MoveType::Still, move_cmd(0, kFull, 0));
  EXPECT_EQ(still.origin[2], 50.0f);
  const PlayerState falling = after(MoveType::Normal, move_cmd(0, 0, 0));
  EXPECT_NEAR(falling.origin[2], 0.0f, 0.25f) << "a walker falls to the floor";
  const PlayerState spectator = after(MoveType::Spectator, move_cmd(0, kFull, 0));
  EXPECT_GT(spectator.origin[0], 50.0f);
  EXPECT_EQ(spectator.view_height, 0.0f);
  // The enum's underlying type is uint8_t, so 200 is a valid value although no enumerator names
  // it.
  const PlayerState beyond = after(static_cast<MoveType>(200), move_cmd(0, kFull, 0));
  EXPECT_EQ(beyond.origin[0], 0.0f) << "an unknown type is held still";
}

TEST(MoveStep, FrozenMasksButtonsAndStops) {
  MoveHarness harness(testkit::box_room());
  PlayerState ps = harness.player_at({0, 0, 0});
  ps.move_flags = MoveFlags::FROZEN;
  ps.velocity[0] = 150;
  MoveContext move = new_move(ps, harness.params);
  // With all 32 bits set, what remains is the mask itself: 0x1300 is PRONE, CROUCH and
  // QUIET_STANCE, so a frozen player can still ask for a stance.
  move.cmd = move_cmd(1050, kFull, kFull, 0xFFFFFFFF);
  move_player(move, harness.world);
  EXPECT_EQ(move.cmd.buttons, 0x1300u);
  EXPECT_EQ(move.cmd.forward_move, 0);
  EXPECT_EQ(move.player_state.origin[0], 0.0f);
  EXPECT_EQ(move.player_state.velocity[0], 0.0f);
}

TEST(MoveStep, ViewAnglesFollowTheCommandWithThePitchHeld) {
  MoveHarness harness(testkit::box_room());
  PlayerState ps = harness.player_at({0, 0, 0});
  // The view is the command's angle plus this delta: yaw 45 + 45 = 90.
  ps.delta_angles[1] = 45;
  MoveContext move = new_move(ps, harness.params);
  move.cmd = move_cmd(1010, 0, 0, 0, 45, 89);
  move_player(move, harness.world);
  EXPECT_EQ(move.player_state.view_angles[1], 90.0f);
  EXPECT_EQ(move.player_state.view_angles[0], 85.0f);
  // Pitch 89 is held at 85 and the excess goes into the delta, 85 - 89 = -4. Turning back then
  // moves the view at once, without first using up the excess.
  EXPECT_NEAR(move.player_state.delta_angles[0], -4.0f, 1e-3f);
  // The delta of -4 carries over, so the pitch is -89 - 4 = -93, held at -85 and stored as 360 -
  // 85 = 275.
  move.cmd = move_cmd(1020, 0, 0, 0, 0, -89);
  move_player(move, harness.world);
  EXPECT_NEAR(move.player_state.view_angles[0], 275.0f, 1e-3f) << "looking up 85 degrees, wrapped";
}

TEST(MoveHarnessCheck, RunsAreDeterministic) {
  MoveHarness harness(testkit::stairs_room());
  // Three stretches that join in time, with different command lengths, cover stairs, jumping with
  // a turned view, and backing away crouched.
  std::vector<UserCmd> cmds = hold(1000, 2500, 16, move_cmd(0, kFull, 40, 0, 10));
  testkit::then(cmds, hold(2500, 3500, 33, move_cmd(0, kFull, -30, Buttons::JUMP, 25)));
  testkit::then(cmds, hold(3500, 4500, 50, move_cmd(0, -60, 0, Buttons::CROUCH, 180)));
  testkit::expect_deterministic(harness, harness.player_at({-128, 16, 0}), cmds);
}

}  // namespace
}  // namespace sim::pm
