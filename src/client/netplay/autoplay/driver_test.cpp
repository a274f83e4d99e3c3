/*
 * Runs the autoplay driver frame by frame in a closed room with a real navigation graph and checks
 * the input it returns, its state and its statistics. Frames go through Room::step, which sets
 * frame time, team and ability to act, so a test supplies only position, view and entities. The
 * room carries the driver's state from one step to the next, so the number and order of steps
 * decide the clock, and a test that needs a fresh clock makes another Room.
 */
#include "client/netplay/autoplay/driver.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "nav/graph.h"
#include "nav/search.h"
#include "platform/clock.h"
#include "testkit/nav/nav_scenes.h"

namespace netplay {
namespace {

// The frame counts below follow from this step: 0.3 s is 6 frames, 0.7 s is 14 and one second is
// 20.
constexpr float kDt = 0.05f;

// The team goes into the flags unmasked, so a caller can add further bits, as 2 | 0x4 does below.
net::EntityState player(std::uint16_t number, Vec3 origin, std::uint8_t team) {
  net::EntityState e;
  e.number = number;
  e.type = net::entity_type::kPlayer;
  e.origin[0] = origin[0];
  e.origin[1] = origin[1];
  e.origin[2] = origin[2];
  e.flags = team;
  return e;
}

// A closed room 2,000 long and 600 wide with the player's team 1; the graph is the bots' own, built on it.
struct Room {
  Room() {
    auto made = sim::world::new_world(testkit::open_room(1000, 300).shared());
    if (made) world = std::make_unique<sim::world::World>(std::move(*made));
    const std::vector<Vec3> spawns{{-850, 0, 0}, {800, 0, 0}, {0, 0, 0}};
    auto graph = nav::build(*world, spawns, clock);
    // Without a graph nav stays null, which the driver accepts, so a test that needs a path
    // asserts room.nav first.
    if (graph) {
      nav = std::make_unique<AutoplayNav>();
      nav->graph = std::move(*graph);
      // The search is made from the graph in its final place; the local one has been moved from by
      // now.
      nav->search = nav::new_search(nav->graph);
    }
  }
  GameInput step(AutoplayFrame frame) {
    // These three overwrite whatever the test put into its frame.
    frame.dt = kDt;
    frame.team = 1;
    frame.can_act = true;
    return drive_autoplay(state, nav.get(), *world, frame, stats);
  }
  platform::ManualClock clock;
  std::unique_ptr<sim::world::World> world;
  std::unique_ptr<AutoplayNav> nav;
  AutoplayState state;
  AutoplayStats stats;
};

TEST(AutoplayDriver, StuckAgainstAWallProbesTowardTheFreerSide) {
  Room room;
  // Facing +x beside the +y wall: yaw + 60 and + 120 run into it, the other side is open.
  const AutoplayFrame against_wall{.origin = {0, 280, 0}, .view_yaw = 0};
  std::vector<GameInput> inputs;
  std::vector<float> probe_ends;
  for (int i = 0; i < 40; ++i) {
    inputs.push_back(room.step(against_wall));
    probe_ends.push_back(room.state.probe_until);
  }
  // Frame 1 only stores the position; standing still from frame 2, the probe starts once 0.3 s have passed.
  std::size_t first = 0;
  while (first < inputs.size() && inputs[first].yaw_delta == 0.0f) ++first;
  ASSERT_LT(first, inputs.size());
  // Index 6 is the seventh frame. Six frames of standing still add up to 0.3 s, and float rounding
  // may delay the start by one more.
  EXPECT_GE(first, 6u);
  EXPECT_LE(first, 7u);
  EXPECT_FLOAT_EQ(inputs[first].yaw_delta, -kDt * 200.0f) << "200 degrees a second, away from the wall";
  EXPECT_FLOAT_EQ(inputs[first].forward, 0.7f);
  EXPECT_EQ(inputs[first].yaw_key_delta, inputs[first].yaw_delta);
  // The clock at index i is 0.05 * (i + 1), so a probe starting at index 6 ends at 0.35 + 0.7 =
  // 1.05.
  EXPECT_NEAR(probe_ends[first], kDt * static_cast<float>(first + 1) + 0.7f, 1e-4f);
  // The probe spans 14 frames; checking 13 keeps clear of rounding at its end.
  for (std::size_t i = first; i < first + 13; ++i) {
    EXPECT_EQ(probe_ends[i], probe_ends[first]) << "one probe lasts 0.7 s: " << i;
    EXPECT_FLOAT_EQ(inputs[i].yaw_delta, -kDt * 200.0f) << i;
  }
  EXPECT_GT(probe_ends.back(), probe_ends[first]) << "still stuck after it: another probe";

  Room mirrored;
  GameInput last;
  // Ten frames reach 0.5 s, past the start of the probe and well before its end.
  for (int i = 0; i < 10; ++i) last = mirrored.step({.origin = {0, -280, 0}, .view_yaw = 0});
  EXPECT_FLOAT_EQ(last.yaw_delta, kDt * 200.0f) << "the free side is now the positive one";
}

TEST(AutoplayDriver, FarEnemyIsWalkedToAlongThePath) {
  Room room;
  ASSERT_TRUE(room.nav);
  // The enemy is 1,650 away, just outside the 1,500 within which one can become the visible
  // target.
  const std::vector<net::EntityState> entities{player(5, {800, 0, 0}, 2)};
  const GameInput input = room.step({.origin = {-850, 0, 0}, .view_yaw = 90, .entities = entities});
  ASSERT_FALSE(room.state.track.empty());
  const AutoplaySample& sample = room.state.track.back();
  EXPECT_GT(sample[6], 1500.0f) << "the nearest enemy";
  EXPECT_EQ(sample[7], 0.0f) << "beyond 1,500 it is never the visible target";
  EXPECT_FALSE(room.nav->path.empty()) << "a path was planned";
  EXPECT_EQ(input.forward, 1.0f);
  EXPECT_LT(input.yaw_delta, 0.0f) << "turning from +y toward the path along +x";
  EXPECT_EQ(input.buttons & kAutoplayFire, 0u);
  EXPECT_EQ(room.stats.target_frames, 0u);
}

TEST(AutoplayDriver, NearEnemyIsAimedAtAndFiredAtInBursts) {
  Room room;
  // Eye and aim point level at 60 and 50 above the floor, straight ahead: both errors under 4 degrees.
  const std::vector<net::EntityState> entities{player(5, {200, 0, 10}, 2)};
  std::vector<bool> fired;
  for (int i = 0; i < 18; ++i) {
    // The aim point is 10 below the eye at a distance of 200, a pitch error of about 2.9 degrees.
    const GameInput input = room.step({.origin = {0, 0, 0}, .eye = Vec3{0, 0, 60}, .entities = entities});
    EXPECT_EQ(input.forward, 0.0f) << "at 250 or nearer the driver stands";
    EXPECT_EQ(input.yaw_delta, 0.0f);
    fired.push_back((input.buttons & kAutoplayFire) != 0);
  }
  // Clock 0.05 … 0.90: firing while clock modulo 0.45 is below 0.35, the clock summed as the driver sums it.
  float clock = 0;
  for (std::size_t i = 0; i < fired.size(); ++i) {
    clock += kDt;
    EXPECT_EQ(fired[i], std::fmod(clock, 0.45f) < 0.35f) << "clock " << clock;
  }
  // Index 5 is clock 0.30, inside the burst. Index 6 falls on the 0.35 boundary, where only the
  // identical float sum gives a dependable answer.
  EXPECT_TRUE(fired[5]);
  EXPECT_FALSE(fired[7]) << "0.40 lies in the pause";
  // Frames in the firing pause count too.
  EXPECT_EQ(room.stats.target_frames, 18u);
  EXPECT_EQ(room.stats.in_range_frames, 18u);

  Room turned;
  // The error is -90 degrees, and one frame allows 540 * 0.05 = 27 of them.
  const GameInput off = turned.step({.origin = {0, 0, 0}, .eye = Vec3{0, 0, 60}, .view_yaw = 90, .entities = entities});
  EXPECT_EQ(off.buttons & kAutoplayFire, 0u) << "never fires off target";
  EXPECT_FLOAT_EQ(off.yaw_delta, -540.0f * kDt) << "the turn is limited to 540 degrees a second";
}

TEST(AutoplayDriver, SameTeamIsNoEnemy) {
  Room room;
  // The second player is on the other team, so only bit 0x4 can rule it out.
  const std::vector<net::EntityState> entities{player(5, {200, 0, 0}, 1), player(6, {300, 0, 0}, 2 | 0x4)};
  const GameInput input = room.step({.origin = {0, 0, 0}, .entities = entities});
  const AutoplaySample& sample = room.state.track.back();
  EXPECT_EQ(sample[4], 2.0f) << "both players are seen";
  EXPECT_EQ(sample[5], 0.0f) << "a team mate and a dead player are no enemies";
  EXPECT_EQ(sample[6], -1.0f);
  EXPECT_EQ(input.forward, 1.0f);
  EXPECT_EQ(input.buttons & kAutoplayFire, 0u);
}

TEST(AutoplayDriver, OneTrackSampleASecondAndNothingDuringAnEffectDemo) {
  Room room;
  // Moving 10 units a frame keeps the driver from counting as stuck. The first frame already
  // samples, so 3 s give samples near 0.05, 1.05 and 2.05.
  for (int i = 0; i < 60; ++i) room.step({.origin = {static_cast<float>(i) * 10, 0, 0}});
  ASSERT_EQ(room.state.track.size(), 3u);
  for (std::size_t i = 1; i < room.state.track.size(); ++i) {
    const float gap = room.state.track[i][0] - room.state.track[i - 1][0];
    EXPECT_GE(gap, 1.0f);
    // A sample may come one frame late through rounding, but not two.
    EXPECT_LT(gap, 1.0f + kDt * 1.5f);
  }

  const float clock = room.state.clock;
  const GameInput idle = room.step({.origin = {0, 0, 0}, .effect_demo = true, .buttons = 0x4});
  EXPECT_EQ(idle.forward, 0.0f);
  EXPECT_EQ(idle.buttons, 0u) << "the frame driver's buttons too";
  EXPECT_EQ(room.state.clock, clock);
}

}  // namespace
}  // namespace netplay
