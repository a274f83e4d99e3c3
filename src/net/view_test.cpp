/*
 * Pins down, with exact numbers, how the client side turns received snapshots into a server clock,
 * interpolated entities, event playback and smoothed prediction. A frame pushed with its local
 * arrival time feeds both the stored frames and the clock's offset samples; the entity tests then
 * read between stored frames at a chosen server time. The tests build their input with the small
 * helpers below and work on plain state structs, so the order of calls within one test matters:
 * later expectations rest on what earlier pushes left behind. The last test links a snapshot's
 * entities into a collision world.
 */
#include "net/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/testing/snapshot.h"
#include "net/snapshot_world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace net {
namespace {

using testing::entity;

// The clock looks at the server time, so most clock tests leave the number at 0; the teleport and
// watch tests pass one because they check numbers.
SnapshotFrame frame_at(std::int32_t time, std::uint32_t number = 0) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.server_time = time;
  frame.number = number;
  return frame;
}

SnapshotFrame frame_with(std::int32_t time, std::vector<EntityState> entities) {
  SnapshotFrame frame = frame_at(time);
  frame.entities = std::move(entities);
  return frame;
}

// Sets x and yaw and leaves the other fields as entity() made them, so a test can compare a single
// coordinate after interpolation.
EntityState at(std::uint16_t number, float x, float yaw = 0, std::uint8_t type = 1) {
  EntityState state = entity(number, type);
  state.origin[0] = x;
  state.angles[1] = yaw;
  return state;
}

TEST(ViewClock, TheFirstFrameSetsTheOffsetAndLateFramesAreDropped) {
  ViewFrames view;
  EXPECT_FALSE(view::server_time(view, 0));
  // The offset is server time minus local time, 5,000 - 1,000 = 4,000. The first synchronisation
  // counts as a jump forward, so later tests start from jumps_forward == 1.
  view::push_frame(view, 1'000, frame_at(5'000));
  EXPECT_TRUE(view.synced);
  EXPECT_EQ(view.offset, 4'000);
  EXPECT_EQ(view.jumps_forward, 1u);
  view::push_frame(view, 1'050, frame_at(5'000));  // same server time
  view::push_frame(view, 1'060, frame_at(4'900));
  EXPECT_EQ(view.frames.size(), 1u);
  EXPECT_EQ(view.offset, 4'000);
  EXPECT_EQ(view.samples.size(), 1u);
}

TEST(ViewClock, FollowsSmallDriftAndJumpsOnLargeOnes) {
  ViewFrames view;
  view::push_frame(view, 1'000, frame_at(5'000));  // offset 4,000
  view::push_frame(view, 1'100, frame_at(5'180));  // window maximum 4,080: +80 moves it by 4
  EXPECT_DOUBLE_EQ(view.offset, 4'004);
  EXPECT_EQ(view.jumps_forward, 1u);

  view::push_frame(view, 1'200, frame_at(5'354));  // a sample 150 above: the estimate jumps to it
  EXPECT_DOUBLE_EQ(view.offset, 4'154);
  EXPECT_EQ(view.jumps_forward, 2u);
  EXPECT_EQ(view.samples.size(), 1u);

  // 900 below, once the window has forgotten the higher samples: it moves back by 45.
  view::push_frame(view, 2'200, frame_at(2'200 + 3'254));
  // The estimate moves by a twentieth of the difference: 80 above gave 4, and 3,254 against 4,154
  // is 900 below and gives 45.
  EXPECT_DOUBLE_EQ(view.offset, 4'154 - 45);
  EXPECT_EQ(view.jumps_back, 0u);
  // The new sample is 2,500, which is 1,609 below the estimate of 4,109, and the offset lands on
  // the sample itself. The server time still rises from 5,454 to 5,500; a frame that did not would
  // be dropped before it reached the clock.
  view::push_frame(view, 3'000, frame_at(3'000 + 2'500));  // far below: a jump back
  EXPECT_EQ(view.jumps_back, 1u);
  EXPECT_DOUBLE_EQ(view.offset, 2'500);
}

TEST(ViewClock, HandedOutServerTimeNeverDecreasesUntilAJump) {
  ViewFrames view;
  view::push_frame(view, 1'000, frame_at(5'000));
  EXPECT_EQ(view::server_time(view, 1'010), 5'010);
  view::push_frame(view, 1'100, frame_at(5'050));  // the estimate stays: the window maximum is the first sample
  // 1,005 + 4,000 would be 5,005, less than the 5,010 already handed out, so the earlier answer is
  // repeated.
  EXPECT_EQ(view::server_time(view, 1'005), 5'010) << "an earlier local time still gets the last time";
  // The sample is 5,100 - 3,000 = 2,100, or 1,900 below the estimate. After the jump the time is
  // 3,000 + 2,100 = 5,100, not the 7,000 the old offset would give.
  view::push_frame(view, 3'000, frame_at(5'100));  // a jump back
  EXPECT_EQ(view::server_time(view, 3'000), 5'100);
}

TEST(ViewClock, ClearingKeepsTheClock) {
  ViewFrames view;
  view::push_frame(view, 0, frame_at(100, 1));
  SnapshotFrame teleported = frame_at(150, 2);
  // This flag value is what makes the second frame count as a teleport; teleport_from and
  // teleport_to then hold the two frames' numbers, not their times.
  teleported.player_state.player_flags = 2;
  view::push_frame(view, 50, teleported);
  EXPECT_EQ(view.teleported, 1u);
  EXPECT_EQ(view.teleport_from, 1u);
  EXPECT_EQ(view.teleport_to, 2u);
  view::clear_frames(view);
  EXPECT_TRUE(view.frames.empty());
  EXPECT_TRUE(view.samples.empty());
  EXPECT_EQ(view.teleported, 0u);
  EXPECT_TRUE(view.synced);
  EXPECT_EQ(view.offset, 100);
  // Forty frames run from 1,000 to 1,039 and 32 are kept, so the first eight fall out and 1,008
  // becomes the oldest.
  for (std::int32_t i = 0; i < 40; ++i) view::push_frame(view, 100 + i, frame_at(1'000 + i));
  EXPECT_EQ(view.frames.size(), 32u);
  EXPECT_EQ(view.frames.front().frame.server_time, 1'008);
}

TEST(ViewClock, FramesReadTogetherKeepEveryFrameButFeedTheClockOnce) {
  ViewFrames view;
  view::replay_frames_since(view, SnapshotWatch{}, std::nullopt);
  view::push_frame(view, 1'000, frame_at(5'000, 1));  // offset 4,000
  // A 2 s client frame: 40 snapshots waited and are read at one local time, the newest right on the clock.
  std::vector<SnapshotFrame> burst;
  burst.push_back(frame_at(4'900, 2));  // not after the newest kept frame: dropped as one alone would be
  // Server times run from 5,050 to 7,000. Sampled one by one at local time 3,000, the first would
  // give an offset of 2,050 and a jump back; the newest gives 7,000 - 3,000 = 4,000, exactly the
  // present estimate.
  for (std::uint32_t i = 1; i <= 40; ++i) burst.push_back(frame_at(static_cast<std::int32_t>(5'000 + 50 * i), 2 + i));
  view::push_frames(view, 3'000, burst);
  EXPECT_EQ(view.jumps_forward, 1u) << "only the first synchronisation";
  EXPECT_EQ(view.jumps_back, 0u);
  EXPECT_DOUBLE_EQ(view.offset, 4'000);
  EXPECT_EQ(view.samples.size(), 1u);
  ASSERT_EQ(view.frames.size(), 32u);
  EXPECT_EQ(view.frames.back().frame.server_time, 7'000);
  EXPECT_EQ(view.frames.back().received_ms, 3'000u);
  EXPECT_EQ(view.watch->frames, 41u) << "the watch sees every kept frame";

  // The burst's newest frame is what the clock takes, jumps and all.
  std::vector<SnapshotFrame> next;
  next.push_back(frame_at(7'300, 43));
  next.push_back(frame_at(7'400, 44));
  // 7,400 - 3,050 = 4,350 is 350 above the estimate, hence the jump; the older frame of the pair
  // would have given 4,250.
  view::push_frames(view, 3'050, next);
  EXPECT_EQ(view.jumps_forward, 2u);
  EXPECT_DOUBLE_EQ(view.offset, 4'350);
  // An empty batch has no newest frame, so it must leave the clock and its samples alone.
  view::push_frames(view, 3'100, {});
  EXPECT_EQ(view.jumps_forward, 2u);
  EXPECT_EQ(view.samples.size(), 1u);
}

TEST(ViewEntities, OutsideTheStoredFramesTheNearestFrameIsReturnedUnchanged) {
  ViewFrames view;
  EXPECT_TRUE(view::entity_lerped(view, 0, false, 0).empty());
  view::push_frame(view, 0, frame_with(100, {at(3, 0)}));
  view::push_frame(view, 50, frame_with(200, {at(3, 100)}));
  // 50 lies before the first frame and 900 after the last. Neither extrapolates: they give the x
  // of the first and the last frame, just as the exact frame times do.
  for (const auto& [t, x] : {std::pair{50, 0.0f}, std::pair{100, 0.0f}, std::pair{200, 100.0f}, std::pair{900, 100.0f}}) {
    const auto states = view::entity_lerped(view, t, false, 0);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].origin[0], x) << t;
  }
  const auto middle = view::entity_lerped(view, 125, false, 0);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_FLOAT_EQ(middle[0].origin[0], 25);
}

TEST(ViewEntities, NeverInterpolatesAcrossAJumpOrATeleport) {
  // Each pair tries one reason to interpolate or not: 257 units apart is too far, 256 is still
  // blended, flag bit 8 in the later state forbids blending, and so does a changed type.
  EntityState far_before = at(1, 0);
  EntityState far_after = at(1, 257);
  EntityState near_before = at(2, 0);
  EntityState near_after = at(2, 256);
  EntityState jumped_before = at(3, 0);
  EntityState jumped_after = at(3, 10);
  jumped_after.flags = 1u << 8;
  EntityState retyped_before = at(4, 0, 0, 2);
  EntityState retyped_after = at(4, 10);
  ViewFrames view;
  view::push_frame(view, 0, frame_with(100, {far_before, near_before, jumped_before, retyped_before}));
  view::push_frame(view, 50, frame_with(200, {far_after, near_after, jumped_after, retyped_after}));
  // Time 150 is halfway. A plain blend would give 128.5, 128, 5 and 5; the three that must not
  // blend show the later state's x instead.
  const auto states = view::entity_lerped(view, 150, false, 0);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].origin[0], 257);
  EXPECT_FLOAT_EQ(states[1].origin[0], 128);
  EXPECT_EQ(states[2].origin[0], 10);
  EXPECT_EQ(states[3].origin[0], 10);
}

TEST(ViewEntities, AnglesGoTheShorterWayRound) {
  EntityState a = at(1, 0, 350);
  EntityState b = at(1, 0, 10);
  a.angles2[0] = 10;
  b.angles2[0] = 350;
  // From 350 to 10 the short way is +20, so half is 360, which is not wrapped back to 0. From 10
  // to 350 it is -20, so half is 0.
  const EntityState half = view::lerp_entity(a, b, 0.5f);
  EXPECT_FLOAT_EQ(half.angles[1], 360);
  EXPECT_FLOAT_EQ(half.angles2[0], 0);
}

TEST(ViewEntities, SkipsTheOwnPlayerAndReadsTheSecondListOnRequest) {
  EntityState own = at(5, 0);
  own.other_num = 5;
  EntityState other = at(6, 0);
  other.other_num = 6;
  SnapshotFrame first = frame_with(100, {own, other});
  first.compass_entities = {at(9, 0)};
  SnapshotFrame second = frame_with(200, {own, other});
  second.compass_entities = {at(9, 100)};
  ViewFrames view;
  view::push_frame(view, 0, first);
  view::push_frame(view, 50, second);
  const auto plain = view::entity_lerped(view, 150, true, 5);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].number, 6);
  // The second list follows the first in the result: index 0 is entity 6 and index 1 is entity 9,
  // halfway between 0 and 100.
  const auto ext = view::entity_lerped_ext(view, 150, true, 5);
  ASSERT_EQ(ext.size(), 2u);
  EXPECT_FLOAT_EQ(ext[1].origin[0], 50);
  EXPECT_EQ(view::entity_lerped(view, 500, true, 5).size(), 1u) << "past the newest frame too";
}

TEST(ViewWatch, CountsGapsAbsencesAndModelChanges) {
  SnapshotWatch watch{.entity = 4, .check_model = true, .expected_model = 2};
  for (std::uint32_t n : {10u, 11u, 12u}) {
    SnapshotFrame frame = frame_with(0, {entity(4)});
    frame.entities[0].model = 2;
    frame.number = n;
    view::track_frame(watch, frame);
  }
  EXPECT_EQ(watch.gap_count, 0u);
  EXPECT_TRUE(watch.absent.empty());
  EXPECT_EQ(watch.model_ok, 3u);

  // Going from 12 to 15 loses 13 and 14: one gap, stored as the numbers on both sides of it, and
  // two lost frames. Frame 15 lacks entity 4, so it also counts as absent.
  SnapshotFrame missing = frame_at(0, 15);
  view::track_frame(watch, missing);
  SnapshotFrame other_model = frame_with(0, {entity(4)});
  other_model.entities[0].model = 9;
  other_model.number = 16;
  view::track_frame(watch, other_model);
  EXPECT_EQ(watch.first, 10u);
  EXPECT_EQ(watch.last, 16u);
  EXPECT_EQ(watch.frames, 5u);
  EXPECT_EQ(watch.present, 4u);
  EXPECT_EQ(watch.gap_count, 1u);
  EXPECT_EQ(watch.lost, 2u);
  EXPECT_EQ(watch.gaps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{12, 15}}));
  EXPECT_EQ(watch.absent, std::vector<std::uint32_t>{15});
  EXPECT_EQ(watch.model_changes, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{16, 9}}));

  ViewFrames view;
  for (std::uint32_t n = 1; n <= 5; ++n) view::push_frame(view, n, frame_at(static_cast<std::int32_t>(n * 100), n));
  // The replay includes the frame it starts from, so 3, 4 and 5 are counted. The watch then stays
  // in the view and sees frames pushed later.
  view::replay_frames_since(view, SnapshotWatch{.entity = 1}, 3);
  ASSERT_TRUE(view.watch);
  EXPECT_EQ(view.watch->frames, 3u);
  view::push_frame(view, 10, frame_at(600, 6));
  EXPECT_EQ(view.watch->frames, 4u);
}

UserCmd timed(std::int32_t time) {
  UserCmd command{};
  command.time = time;
  return command;
}

TEST(ViewUsercmds, KeepsTheNewest128InTimeOrder) {
  UsercmdHistory history;
  for (std::int32_t t = 1; t <= 129; ++t) view::push_usercmd(history, timed(t));
  ASSERT_EQ(history.size(), 128u);
  EXPECT_EQ(history.front().time, 2);
  view::push_usercmd(history, timed(129));
  EXPECT_EQ(history.size(), 128u);
  EXPECT_EQ(history.back().time, 129);
}

TEST(Prediction, SmoothsStairSteps) {
  view::StepSmoothing s;
  // A step_time this far back leaves no rest of an earlier step to add. The step of 0.5 is ignored
  // altogether, while the step of 20 is cut to 16.
  s.step_time = -1'000;
  view::smooth_step(s, 0, 0.5f, 0, true);
  EXPECT_EQ(s.step_offset, 0);
  EXPECT_EQ(s.step_time, -1'000);
  EXPECT_EQ(view::smooth_step(s, 0, 20, 0, true), -1'000);
  EXPECT_EQ(s.step_offset, 16);

  s = {10, 1'000};
  // The old offset fades over 100 ms: 40 ms after the step 10 * 60 / 100 = 6 remains, and the new
  // step of 4 is added to it.
  view::smooth_step(s, 1'040, 4, 1'040, true);
  EXPECT_FLOAT_EQ(s.step_offset, 10) << "4 + 6 of the first step";
  EXPECT_EQ(s.step_time, 1'040);

  s = {10, 1'000};
  // With no new step the stored offset is left as it is up to 100 ms after step_time and cleared
  // at 101 ms.
  view::smooth_step(s, 1'100, 0, 1'000, true);
  EXPECT_EQ(s.step_offset, 10);
  view::smooth_step(s, 1'101, 0, 1'000, true);
  EXPECT_EQ(s.step_offset, 0);

  s = {0, 0};
  // Unlike the ignored step of 0.5 above, this call still moves step_time.
  view::smooth_step(s, 10, std::numeric_limits<float>::quiet_NaN(), 10, true);
  EXPECT_EQ(s.step_offset, 0) << "a step that is not a number moves nothing";
  EXPECT_EQ(s.step_time, 10);
}

TEST(Prediction, ErrorsDecayAndMoversCarry) {
  // The error shrinks linearly over 100 ms: half is left after 50 ms and nothing after 100.
  EXPECT_EQ(view::decay_prediction_error({10, -4, 2}, 1'000, 1'050), (Vec3{5, -2, 1}));
  EXPECT_EQ(view::decay_prediction_error({10, -4, 2}, 1'000, 1'100), (Vec3{0, 0, 0}));

  EntityState mover = entity(40, 11);
  mover.velocity[2] = 200;
  mover.move_word = 100;
  // 200 units a second for the 100 ms in move_word is 20 units, although 5,000 ms were asked for.
  // A negative time carries nothing.
  EXPECT_EQ(view::mover_offset(mover, 5'000), (Vec3{0, 0, 20}));
  EXPECT_EQ(view::mover_offset(mover, -5), (Vec3{0, 0, 0}));
  mover.move_word = 10'000;
  EXPECT_EQ(view::mover_offset(mover, 5'000), (Vec3{0, 0, 50})) << "at most 250 ms";

  SnapshotFrame frame = frame_with(1'000, {entity(3, 1), mover});
  PlayerState player;
  player.ground_entity = 40;
  // The frame holds the mover with move_word 10,000, so the 50 ms since the frame's server time
  // count in full: 200 * 0.05 = 10.
  EXPECT_EQ(view::ground_mover_offset(frame, player, 1'050), (Vec3{0, 0, 10}));
  player.ground_entity = 3;
  EXPECT_EQ(view::ground_mover_offset(frame, player, 1'050), (Vec3{0, 0, 0})) << "a player is no mover";
}

// Writes events as a ring of four slots indexed by the sequence number, which ends at start plus
// the number of events. A fifth event would overwrite the first.
PlayerState with_events(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> events, std::uint8_t start = 0,
                        std::uint16_t reset = 0) {
  PlayerState state;
  state.event_sequence = start;
  state.misc_word_2 = reset;
  for (const auto& [code, parm] : events) {
    state.events[state.event_sequence % 4] = code;
    state.event_parms[state.event_sequence % 4] = parm;
    ++state.event_sequence;
  }
  return state;
}

TEST(Prediction, EachEventPlaysOnce) {
  using E = view::PlayerEvent;
  // One merge object lives through the whole test, because it remembers what has been played. The
  // second argument is the snapshot's state and the third the predicted one.
  view::EventMerge merge;
  const PlayerState none = with_events({});
  EXPECT_TRUE(view::playerstate_events(merge, none, none).empty());

  // Predicted first, confirmed later: played once, when predicted.
  const PlayerState predicted = with_events({{7, 1}});
  EXPECT_EQ(view::playerstate_events(merge, none, predicted), (view::PlayerEvents{E{7, 1}}));
  EXPECT_TRUE(view::playerstate_events(merge, none, predicted).empty()) << "the same prediction again";
  const PlayerState confirmed = with_events({{7, 1}});
  EXPECT_TRUE(view::playerstate_events(merge, confirmed, confirmed).empty());

  // Confirmed without having been predicted: played when the snapshot arrives.
  const PlayerState surprise = with_events({{7, 1}, {9, 2}});
  EXPECT_EQ(view::playerstate_events(merge, surprise, surprise), (view::PlayerEvents{E{9, 2}}));

  // A new reset id forgets what was predicted.
  PlayerState again = with_events({{7, 1}, {9, 2}, {4, 0}});
  EXPECT_EQ(view::playerstate_events(merge, surprise, again), (view::PlayerEvents{E{4, 0}}));
  // The sequence falls back from 3 to 1 while misc_word_2 changes from 0 to 1, so event 4 plays a
  // second time.
  PlayerState reset = with_events({{4, 0}}, 0, 1);
  EXPECT_EQ(view::playerstate_events(merge, reset, reset), (view::PlayerEvents{E{4, 0}}));
}

TEST(SnapshotWorld, LinksMoversAndOtherPlayersButNeverTheOwnOne) {
  testkit::ClipMapBuilder builder;
  builder.box({-512, -512, -16}, {512, 512, 0}, builder.material("floor", 0, testkit::kContentsSolid));
  const std::uint16_t door = builder.brush_model(
      {builder.box({0, 0, 0}, {8, 64, 96}, builder.material("door", 0, testkit::kContentsSolid))});
  auto world = snapshot::new_entity_world(builder.shared());
  ASSERT_TRUE(world) << world.error().text();

  EntityState own = at(1, 0);
  own.other_num = 1;
  EntityState prone = at(2, 64);
  prone.other_num = 2;
  prone.move_word = 1;
  EntityState crouched = at(3, 128);
  crouched.other_num = 3;
  crouched.move_word = 2;
  EntityState dead = at(4, 192);
  dead.other_num = 4;
  dead.move_type = 7;
  EntityState mover = at(5, 256, 0, 11);
  mover.model = door;
  mover.flags = testkit::kContentsSolid;
  EntityState item = at(6, 320, 0, 3);
  const SnapshotFrame frame = frame_with(100, {own, prone, crouched, dead, mover, item});
  // The last argument names the own player. Besides entity 1, the one with move_type 7 and the
  // item of type 3 stay out, which leaves 2, 3 and 5.
  snapshot::link_entities(*world, frame, 1);
  EXPECT_EQ(world->linked, (std::vector<std::uint16_t>{2, 3, 5}));
  const auto& entities = world->world.entities;
  EXPECT_EQ(entities[1].node, sim::world::kNoNode);
  EXPECT_EQ(entities[4].node, sim::world::kNoNode);
  EXPECT_EQ(entities[6].node, sim::world::kNoNode);
  EXPECT_EQ(entities[2].kind, sim::world::EntityKind::Box);
  // The box height follows move_word: 1 gives 30 and 2 gives 50.
  EXPECT_EQ(entities[2].maxs[2], 30);
  EXPECT_EQ(entities[2].contents, 0x2000000);
  EXPECT_EQ(entities[3].maxs[2], 50);
  EXPECT_EQ(entities[5].kind, sim::world::EntityKind::BrushModel);
  EXPECT_NE(entities[5].node, sim::world::kNoNode);

  snapshot::link_entities(*world, frame_with(150, {own}), 1);
  EXPECT_TRUE(world->linked.empty());
  EXPECT_EQ(world->world.entities[2].node, sim::world::kNoNode) << "what left the snapshot is unlinked";
  EXPECT_EQ(world->world.entities[5].node, sim::world::kNoNode);
}

}  // namespace
}  // namespace net
