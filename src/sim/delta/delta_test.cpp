/*
 * Works up from the key lookup through sampling a single track to the motion between two points,
 * then checks copying and loading. A fraction times the frame count gives a frame, the frame picks
 * two neighbouring keys, and a blended translation key is scaled back to units. A straight walk
 * and a quarter turn serve most of the sampling and motion tests, with numbers round enough to
 * work out by hand. Copying and loading use animations built in memory.
 */
#include "sim/delta/delta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"

namespace sim::delta {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::FloatNear;
using ::testing::Pointwise;

// Keys at frames 0, 10, 20 of a 20-frame walk: x 0, 10, 30 (size 1, mins 0).
TranslationTrack walk_track() {
  // Size 1 and mins 0 make a stored key equal its position. The y component stays 0, so sideways
  // motion in a result can only come from a rotation; z rises to 5 by frame 10 and then stays
  // level.
  TranslationTrack t;
  t.frames = std::vector<std::uint8_t>{0, 10, 20};
  t.keys = std::vector<std::array<std::uint16_t, 3>>{{0, 0, 0}, {10, 0, 5}, {30, 0, 5}};
  t.mins = {0, 0, 0};
  t.size = {1, 1, 1};
  t.last = 2;
  return t;
}

RotationTrack turn_track() {
  RotationTrack r;
  r.frames = std::vector<std::uint8_t>{0, 20};
  // Divided by 32767 the last key is about (0.7071, 0.7071), the sine and cosine of 45 degrees: a
  // quaternion holds half the angle, so the turn is 90.
  r.keys = {{0, 32767}, {23170, 23170}};  // a quarter turn over the animation
  r.last = 1;
  return r;
}

TEST(KeyAtTime, FindsTheSegmentAndTheFractionWithin) {
  const FrameIndexList frames = std::vector<std::uint16_t>{0, 4, 8, 16, 20};
  struct Case {
    float fraction;
    std::uint16_t segment;
    float within;
  };
  // Fraction 0.5 is frame 10, which is 2 of the 8 frames past key 2, so 0.25. Fraction 1 stays in
  // segment 3 at 1.0, so the key after the segment still exists. Fraction -1 is frame -20, and -20
  // / 4 = -5 comes back unclamped.
  for (const Case c : {Case{0.0f, 0, 0.0f}, Case{0.1f, 0, 0.5f}, Case{0.5f, 2, 0.25f}, Case{0.9f, 3, 0.5f},
                       Case{1.0f, 3, 1.0f}, Case{-1.0f, 0, -5.0f}}) {
    SCOPED_TRACE(c.fraction);
    const KeySpan at = key_at_time(frames, 4, 20.0f, c.fraction);
    EXPECT_EQ(at.segment, c.segment);
    EXPECT_FLOAT_EQ(at.fraction, c.within);
  }
}

TEST(KeyAtTime, KeysWithoutFramesSitAtTheirIndexAndSharedFramesGiveZero) {
  // Three keys without frame numbers: frames 0, 1, 2 of a 2-frame animation.
  const KeySpan unframed = key_at_time(FrameIndexList{}, 2, 2.0f, 0.75f);
  // 0.75 of 2 frames is frame 1.5, halfway between keys 1 and 2.
  EXPECT_EQ(unframed.segment, 1);
  EXPECT_FLOAT_EQ(unframed.fraction, 0.5f);
  // Both keys sit at frame 5, so the segment is 0 frames wide; the fraction has to be 0, not the
  // result of a division by zero.
  const KeySpan shared = key_at_time(std::vector<std::uint8_t>{5, 5}, 1, 10.0f, 0.5f);
  EXPECT_EQ(shared.segment, 0);
  EXPECT_EQ(shared.fraction, 0.0f);
}

TEST(SampleTranslation, InterpolatesBetweenKeysAndDequantises) {
  TranslationTrack t = walk_track();
  t.mins = {1, 2, 3};
  t.size = {2, 1, 1};
  const Vec3 mid = sample_translation(&t, {}, {20.0f, 0.75f});  // frame 15: halfway from 10 to 30
  // The blended key is scaled by size and offset by mins: x 20 gives 41, and z is 5 in both keys,
  // giving 8.
  EXPECT_THAT(mid, Pointwise(FloatEq(), Vec3{1 + 2 * 20.0f, 2, 3 + 5}));
}

TEST(SampleTranslation, EndsAndDegenerateTracks) {
  const TranslationTrack t = walk_track();
  // Fraction 1 takes the last key even though the lookup would stop in an earlier segment.
  EXPECT_THAT(sample_translation(&t, {}, {20.0f, 1.0f}), Pointwise(FloatEq(), Vec3{30, 0, 5}));
  // No frames: the last key at every fraction.
  EXPECT_THAT(sample_translation(&t, {}, {0.0f, 0.1f}), Pointwise(FloatEq(), Vec3{30, 0, 5}));
  // A one-key track has last 0 and holds its position unquantised. Mins and size are set to show
  // that they are not applied: 100 + 5 * 7 would give 135, not 7.
  TranslationTrack single;
  single.single = {7, 8, 9};
  single.mins = {100, 100, 100};
  single.size = {5, 5, 5};
  EXPECT_THAT(sample_translation(&single, {}, {20.0f, 0.5f}), Pointwise(FloatEq(), Vec3{7, 8, 9}));
  EXPECT_THAT(sample_translation(nullptr, {1, 2, 3}, {20.0f, 0.5f}), Pointwise(FloatEq(), Vec3{1, 2, 3}));
  TranslationTrack unkeyed = walk_track();
  // last is still 2, but there are no keys to read. The sample is then mins, not the caller's
  // fallback, which is for a null track.
  unkeyed.keys = std::monostate{};
  unkeyed.mins = {4, 5, 6};
  EXPECT_THAT(sample_translation(&unkeyed, {}, {20.0f, 1.0f}), Pointwise(FloatEq(), Vec3{4, 5, 6}));
}

TEST(SampleRotation, IdentitySingleLastKeyAndWrappingDifference) {
  EXPECT_THAT(sample_rotation(nullptr, {20.0f, 0.5f}), ElementsAre(0.0f, 32767.0f));
  RotationTrack single;
  single.single = {-5, 32000};
  EXPECT_THAT(sample_rotation(&single, {20.0f, 0.3f}), ElementsAre(-5.0f, 32000.0f));
  const RotationTrack turn = turn_track();
  EXPECT_THAT(sample_rotation(&turn, {20.0f, 1.0f}), ElementsAre(23170.0f, 23170.0f));
  EXPECT_THAT(sample_rotation(&turn, {0.0f, 0.0f}), ElementsAre(23170.0f, 23170.0f));
  // Keys 30000 and -30000 differ by more than 32767: the 16-bit difference wraps to +5536.
  RotationTrack wrap;
  wrap.frames = std::vector<std::uint8_t>{0, 10};
  wrap.keys = {{30000, 0}, {-30000, 0}};
  wrap.last = 1;
  // 30000 + 0.5 * 5536 = 32768 is one past the largest signed 16-bit value, so the sum has to be
  // made in float. Without the wrap the midpoint would be 0.
  EXPECT_THAT(sample_rotation(&wrap, {10.0f, 0.5f}), ElementsAre(32768.0f, 0.0f));
}

TEST(RelativeDelta, LoopingWrapAddsOneCycleOnlyWhenLooping) {
  AnimDelta walk{walk_track(), std::nullopt, 20, 1};
  const RelativeDelta whole = relative_delta(walk, 0.0f, 1.0f);
  EXPECT_THAT(whole.move, ElementsAre(FloatEq(30.0f), FloatEq(0.0f)));
  EXPECT_FLOAT_EQ(whole.rise, 5.0f);
  // 0.9 is frame 18 (x 26), 0.1 frame 2 (x 2): one cycle of 30 further on.
  const RelativeDelta wrapped = relative_delta(walk, 0.9f, 0.1f);
  // That is 6 units forward; without the added cycle the same two points give -24, a jump back to
  // the start of the walk.
  EXPECT_NEAR(wrapped.move[0], 2.0f + 30.0f - 26.0f, 1e-4f);
  walk.looping = 0;
  EXPECT_NEAR(relative_delta(walk, 0.9f, 0.1f).move[0], 2.0f - 26.0f, 1e-4f);
}

TEST(RelativeDelta, TurnsTheMoveIntoTheStartFrame) {
  const AnimDelta turning{walk_track(), turn_track(), 20, 0};
  // At the end the body faces 90 degrees left; the same rotation at both points gives about (0, 1).
  const RelativeDelta still = relative_delta(turning, 1.0f, 1.0f);
  EXPECT_THAT(still.turn, ElementsAre(FloatNear(0.0f, 1e-6f), FloatNear(1.0f, 1e-3f)));
  const RelativeDelta quarter = relative_delta(turning, 0.0f, 1.0f);
  EXPECT_THAT(quarter.turn, ElementsAre(FloatNear(0.7071f, 1e-3f), FloatNear(0.7071f, 1e-3f)));
  // Start rotation zero: the displacement stays unrotated.
  AnimDelta zero_start{walk_track(), turn_track(), 20, 0};
  // A (0, 0) rotation has no direction to turn by and no length to divide by, so it must not reach
  // the displacement.
  zero_start.rot->keys[0] = {0, 0};
  const RelativeDelta raw = relative_delta(zero_start, 0.0f, 1.0f);
  EXPECT_THAT(raw.move, ElementsAre(FloatEq(30.0f), FloatEq(0.0f)));
  // Back from frame 20 to frame 10 is 20 units along -x, which the quarter-turned end frame reads as +y.
  const AnimDelta from_end{walk_track(), turn_track(), 20, 0};
  const RelativeDelta back = relative_delta(from_end, 1.0f, 0.5f);
  EXPECT_NEAR(back.move[0], 0.0f, 1e-3f);
  EXPECT_NEAR(back.move[1], 20.0f, 1e-2f);
}

assets::zone::XAnimParts anim_with(assets::zone::AnimDeltaPart part) {
  assets::zone::XAnimParts anim;
  anim.name = std::make_shared<const std::string>("pb_walk");
  anim.num_frames = 20;
  anim.looping = true;
  anim.delta_part = std::move(part);
  return anim;
}

TEST(CopyAnimDelta, CopiesTracksAndDropsOnesThatDoNotFit) {
  EXPECT_FALSE(copy_anim_delta(assets::zone::XAnimParts{}).has_value());

  assets::zone::AnimDeltaTrans trans{2, false, {}, {1, 2, 3}, {4, 5, 6}, std::vector<std::uint8_t>{0, 5, 20},
                                     std::vector<std::array<std::uint16_t, 3>>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}};
  assets::zone::AnimDeltaQuat quat{1, {}, std::vector<std::uint8_t>{0, 20}, {{0, 32767}}};  // one key short
  // The header promises one warning per animation name, so the capture goes around the first copy
  // that drops a track of pb_walk; the later copy below cannot be counted on to warn again.
  const auto [copy, events] = logging::capture_events([&] { return copy_anim_delta(anim_with({trans, quat})); });
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->frame_count, 20);
  EXPECT_EQ(copy->looping, 1);
  ASSERT_TRUE(copy->trans.has_value());
  EXPECT_EQ(copy->trans->last, 2);
  EXPECT_THAT(copy->trans->mins, ElementsAre(1, 2, 3));
  EXPECT_FALSE(copy->rot.has_value());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "animation delta track does not fit its keys; left out");
  EXPECT_EQ(events[0].field("anim"), "pb_walk");
  EXPECT_EQ(events[0].field("track"), "rotation");

  // A frame list shorter than the keys is as inconsistent as short keys.
  trans.indices = std::vector<std::uint8_t>{0, 5};
  // Last index 2 needs three frames, and the list now has two.
  EXPECT_FALSE(copy_anim_delta(anim_with({trans, std::nullopt}))->trans.has_value());
}

TEST(LoadMantleDeltas, NeedsAllElevenAnimations) {
  auto anim = std::make_shared<const assets::zone::XAnimParts>(anim_with({}));
  std::vector<std::string> asked;
  const auto all = load_mantle_deltas([&](std::string_view name) {
    asked.emplace_back(name);
    return anim;
  });
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(asked.size(), 11u);
  EXPECT_EQ(asked.front(), "mp_mantle_root");
  const auto without_low = load_mantle_deltas([&](std::string_view name) {
    // The other ten animations are found, yet the result is none rather than a table with one
    // empty path.
    return name == "player_mantle_over_low" ? nullptr : anim;
  });
  EXPECT_FALSE(without_low.has_value());
}

TEST(InternNames, OneNamePerIndexEmptyPastTheTable) {
  const std::vector<assets::zone::SharedText> strings = {nullptr, std::make_shared<const std::string>("pelvis"),
                                                         std::make_shared<const std::string>("tag_aim")};
  // In turn a name, a null entry, an index past the three strings, and another name. A bad index
  // takes up an empty name, so the names after it keep their positions.
  const std::vector<std::uint16_t> indices = {2, 0, 9, 1};
  const SharedNames names = intern_names(indices, strings);
  ASSERT_EQ(names->size(), 4u);
  EXPECT_EQ((*names)[0], strings[2]);  // shared, not copied
  EXPECT_EQ(*(*names)[1], "");
  EXPECT_EQ(*(*names)[2], "");
  EXPECT_EQ(*(*names)[3], "pelvis");
}

}  // namespace
}  // namespace sim::delta
