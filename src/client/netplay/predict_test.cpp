/*
 * Runs the client prediction in a room with stairs and checks it against the movement harness, bit
 * for bit where both move the same player through the same commands. A test queues commands, or
 * plants what the previous frame would have left behind, then calls predict and reads two places:
 * the returned result and the PredictionState that the fixture keeps between calls. The last test
 * needs no fixture, since it asks the movement code for its trace masks directly.
 */
#include "client/netplay/predict.h"

#include <gtest/gtest.h>

#include <cmath>

#include "net/snapshot_world.h"
#include "sim/pm/run_move.h"
#include "sim/weapon/inventory.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/pm/move_harness.h"

namespace netplay {
namespace {

using sim::state::PlayerState;
using sim::state::UserCmd;

// Harness and snapshot world are both built from the same stairs room; with different geometry the
// bit comparisons would fail for reasons unrelated to the replay. State outlives a predict call,
// so a test can plant values before it and inspect them afterwards.
struct Stairs {
  testkit::MoveHarness harness{testkit::stairs_room()};
  net::SnapshotWorld world = *net::snapshot::new_entity_world(testkit::stairs_room().shared());
  std::shared_ptr<const sim::pm::MoveParams> params = std::make_shared<const sim::pm::MoveParams>();
  net::SnapshotFrame frame;
  sim::state::InventoryWords inventory{};
  PredictionState state;

  MoveLevel level() const { return {.world = world.world, .params = params, .weapons = nullptr}; }
  // The same value goes in as now and as clock, which makes their difference zero: command times
  // already lie on the server's time line and compare directly with the player state's time.
  PredictionResult predict(const PlayerState& ps, std::int32_t now = 5000) {
    return netplay::predict(state, {.state = ps, .inventory = inventory, .frame = frame}, level(),
                            {.now = now, .clock = now});
  }
  void push(const std::vector<UserCmd>& cmds) {
    for (const UserCmd& c : cmds) net::view::push_usercmd(state.commands, c);
  }
};

TEST(NetplayPredict, ReplaysAsTheServerMovesOnTheStairs) {
  Stairs s;
  const PlayerState start = s.harness.player_at({-64, 0, 0});
  const auto cmds = testkit::hold(1020, 2000, 20, testkit::move_cmd(0, 127, 0));
  s.push(cmds);
  const UserCmd zero{};
  const testkit::MoveRun run = s.harness.run(start, cmds, &zero);
  const PredictionResult r = s.predict(start);
  EXPECT_EQ(r.replayed, cmds.size());
  EXPECT_TRUE(testkit::same_bits(r.state, run.final_state));
  EXPECT_GT(r.state.origin[2], start.origin[2]) << "the walk climbed the stairs";
  // The climb took several 18-unit steps in one frame: the view's step smoothing holds at its 16-unit clamp.
  EXPECT_GE(s.state.last_step_height, 36);
  EXPECT_EQ(s.state.smoothed_steps, 1u);
  EXPECT_EQ(std::abs(s.state.step_smoothing.step_offset), 16);
}

TEST(NetplayPredict, CommandsTheServerAnsweredAreNotReplayed) {
  Stairs s;
  // The player state already stands at time 2000, the time of the last queued command, so nothing
  // is left to replay. The queue is cut down to that last command rather than emptied.
  const PlayerState start = s.harness.player_at({-64, 0, 0}, 0, 2000);
  s.push(testkit::hold(1020, 2000, 20, testkit::move_cmd(0, 127, 0)));
  const PredictionResult r = s.predict(start);
  EXPECT_EQ(r.replayed, 0u);
  ASSERT_EQ(s.state.commands.size(), 1u);
  EXPECT_EQ(s.state.commands.front().time, 2000);
  EXPECT_TRUE(testkit::same_bits(r.state, start));

  // A queue that never held a command must also give a plain result with nothing replayed.
  Stairs empty;
  EXPECT_EQ(empty.predict(start).replayed, 0u);
}

TEST(NetplayPredict, ErrorAgainstThePreviousPrediction) {
  struct Case {
    const char* what;
    float offset;       // how far the previous prediction ended from this one
    bool flip;          // the teleport flag changed in between
    std::uint32_t corrections;
    float error;
  };
  // The cases lie on both sides of kCorrectionDistance, 0.1: an offset of 0.05 is dropped, 1.0 is
  // kept as an error. The 50-unit case would be a large error if the changed flag did not suppress
  // it.
  const Case cases[] = {
      {"under a tenth of a unit", 0.05f, false, 0, 0},
      {"one unit", 1.0f, false, 1, 1.0f},
      {"a teleport, however far", 50.0f, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stairs s;
    PlayerState ps = s.harness.player_at({-64, 0, 0}, 0, 2000);
    // Plants a previous prediction for the same command time, 2000. With no commands queued the
    // new prediction stays at the given origin, so the planted offset is the whole difference.
    s.state.started = true;
    s.state.last_valid = true;
    s.state.last_command_time = 2000;
    s.state.last_origin = {ps.origin[0] + c.offset, ps.origin[1], ps.origin[2]};
    // A stair offset of 8 units begun 10 ms before the frame gives the teleport case something to
    // clear.
    s.state.step_smoothing = {.step_offset = 8, .step_time = 4990};
    if (c.flip) ps.player_flags |= kTeleportFlag;
    s.predict(ps, 5000);
    EXPECT_EQ(s.state.corrections, c.corrections);
    EXPECT_FLOAT_EQ(s.state.error[0], c.error);
    EXPECT_EQ(s.state.last_flag_bit, c.flip);
    if (c.flip) {
      EXPECT_EQ(s.state.step_smoothing.step_offset, 0);
    }
    if (c.corrections != 0) {
      EXPECT_EQ(s.state.error_time, 5000);
      // The error fades linearly over 100 ms: after 50 ms the one unit is down to 0.5, after 100
      // ms it is exactly 0.
      EXPECT_FLOAT_EQ(net::view::decay_prediction_error(s.state.error, s.state.error_time, 5050)[0], 0.5f);
      EXPECT_EQ(net::view::decay_prediction_error(s.state.error, s.state.error_time, 5100)[0], 0);
    }
  }
}

TEST(NetplayPredict, NoSelectedWeaponReplaysTheHeldCurrentOne) {
  Stairs s;
  sim::state::Inventory inventory;
  inventory.held.set(3);
  // Zero selects no weapon, so the replay has to fall back on weapon 3, which is both held and
  // current.
  inventory.pending_weapon = 0;
  s.inventory = sim::weapon::inventory::pack(inventory);
  PlayerState start = s.harness.player_at({-64, 0, 0});
  start.weapon = 3;
  s.push(testkit::hold(1020, 1100, 20, testkit::move_cmd(0, 0, 0)));
  const PredictionResult r = s.predict(start);
  EXPECT_EQ(r.replayed, s.state.commands.size());
  // Without this lower bound the comparison above, and the loop below, would pass on an empty
  // queue.
  EXPECT_GE(r.replayed, 4u);
  for (const UserCmd& c : s.state.commands) EXPECT_EQ(c.weapon, 3);
  EXPECT_EQ(r.inventory.spawn_weapon, 3);
}

// On a turret (either mounted bit, 0x100 or 0x200) the view turns only within the turret's arcs: the shared
// movement holds it, so the replay matches the server's move bit for bit; off the turret the same commands
// turn freely.
TEST(NetplayPredict, OnATurretTheViewStaysInItsArcs) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    float yaw;
  };
  // The commands ask for a yaw of 90. With the centre at 0 and an arc of 30, either flag stops the
  // view at 30; with neither flag it reaches 90.
  const Case cases[] = {{"turret bit", 0x100, 30}, {"mounted bit", 0x200, 30}, {"neither", 0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stairs s;
    PlayerState start = s.harness.player_at({-64, 0, 0});
    start.player_flags = c.flags;
    start.turret_centre_yaw = 0;
    start.turret_yaw_arc = 30;
    const auto cmds = testkit::hold(1020, 1100, 20, testkit::move_cmd(0, 0, 0, 0, 90));
    s.push(cmds);
    const UserCmd zero{};
    const testkit::MoveRun run = s.harness.run(start, cmds, &zero);
    const PredictionResult r = s.predict(start);
    EXPECT_TRUE(testkit::same_bits(r.state, run.final_state));
    EXPECT_NEAR(r.state.view_angles[1], c.yaw, 0.01f);
  }
}

// Types 0 and 6 share a mask, and so do 7 and 8, whose mask lacks the 0x2000000 bit of the first
// pair. Type 4 has a mask of its own.
TEST(NetplayPredict, MaskFollowsTheMoveType) {
  EXPECT_EQ(sim::pm::move_mask(4), 0x800811u);
  EXPECT_EQ(sim::pm::move_mask(0), 0x2810011u);
  EXPECT_EQ(sim::pm::move_mask(6), 0x2810011u);
  EXPECT_EQ(sim::pm::move_mask(7), 0x810011u);
  EXPECT_EQ(sim::pm::move_mask(8), 0x810011u);
}

}  // namespace
}  // namespace netplay
