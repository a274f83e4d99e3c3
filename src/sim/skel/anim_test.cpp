#include "sim/skel/anim.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "logging/capture.h"
#include "sim/skel/test_skel.h"
#include "sim/skel/test_expect.h"

namespace sim::skel {
namespace {

using test::expect_quat;
using test::expect_vec;

using testkit::BoneTrack;
using Rotation = BoneTrack::Rotation;
using Translation = BoneTrack::Translation;

constexpr float kScale = 1.0f / 32767.0f;

using Sums = std::array<BoneAccumulator, 8>;
const std::vector<std::uint8_t> kIdentityMap = {0, 1, 2, 3, 4, 5, 6, 7};

// Four keyed parts on frames 0, 10 and 20 of a 40-frame animation, one of each keyed kind; they land in
// parts 0 (z-axis), 1 (full) and 2, 3 (the translations ride on parts without rotation).
std::vector<BoneTrack> keyed_tracks() {
  return {
      {.name = 0, .rotation = Rotation::Full, .rotation_frames = {0, 10, 20},
       .rotations = {{0, 0, 0, 32767}, {32767, 0, 0, 0}, {0, 32767, 0, 0}}},
      {.name = 1, .rotation = Rotation::ZAxis, .rotation_frames = {0, 10, 20},
       .rotations = {{0, 0, 0, 32767}, {0, 0, 100, 200}, {0, 0, 300, 400}}},
      {.name = 2, .translation = Translation::Small, .translation_frames = {0, 10, 20},
       .translations = {{0, 0, 0}, {255, 510, 0}, {0, 0, -255}}},
      {.name = 3, .translation = Translation::Wide, .translation_frames = {0, 10, 20},
       .translations = {{0, 0, 0}, {65534, 0, 6553.5f}, {131070, 65535, 0}}},
  };
}

TEST(SampleAnimation, KeysAndInterpolationAcrossTime) {
  const auto tracks = keyed_tracks();
  const auto walk = test::load_animation(testkit::encode_animation("walk", 40, tracks));
  const auto loop = test::load_animation(testkit::encode_animation("loop", 40, tracks, true));
  ASSERT_EQ(walk->names, (std::vector<std::uint16_t>{2, 3, 1, 0}));  // rotation-group order

  // The keys read: the value of key `from` moved `fraction` of the way to key `to`.
  struct Case {
    const char* what;
    bool looping;
    float t;
    std::size_t from, to;
    float fraction;
  };
  const Case cases[] = {
      {"frame 15: halfway from key 1 to key 2", false, 0.375f, 1, 2, 0.5f},
      {"frame 5: halfway from key 0 to key 1", false, 0.125f, 0, 1, 0.5f},
      {"frame 25: the fraction clamps to 1", false, 0.625f, 1, 2, 1},
      {"past the end: the last key", false, 1.5f, 2, 2, 0},
      {"before the start: the first key", false, -1, 0, 0, 0},
      {"looping 1.375 is 0.375", true, 1.375f, 1, 2, 0.5f},
      {"looping 2.0 is 0", true, 2.0f, 0, 0, 0},
  };
  const auto lerp = [](float a, float b, float h) { return a + (b - a) * h; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sums sums{};
    // Part order: 0 "small" (2), 1 "wide" (3), 2 "zrot" (1), 3 "full" (0); bones numbered as the tracks.
    const std::vector<std::uint8_t> map = {2, 3, 1, 0};
    EXPECT_TRUE(skel_anim::sample_part(c.looping ? *loop : *walk, map, c.t, 0.5f, sums));
    const auto& full = tracks[0].rotations;
    Quat want_full;
    for (int i = 0; i < 4; ++i) want_full[i] = 0.5f * lerp(full[c.from][i], full[c.to][i], c.fraction) * kScale;
    expect_quat(sums[0].quat, want_full);
    const auto& z = tracks[1].rotations;
    expect_quat(sums[1].quat, {0, 0, 0.5f * lerp(z[c.from][2], z[c.to][2], c.fraction) * kScale,
                               0.5f * lerp(z[c.from][3], z[c.to][3], c.fraction) * kScale});
    for (std::size_t bone = 2; bone < 4; ++bone) {
      const auto a = testkit::quantized_translation(tracks[bone], c.from);
      const auto b = testkit::quantized_translation(tracks[bone], c.to);
      expect_vec(sums[bone].trans, {0.5f * lerp(a[0], b[0], c.fraction), 0.5f * lerp(a[1], b[1], c.fraction),
                                    0.5f * lerp(a[2], b[2], c.fraction)});
      EXPECT_EQ(sums[bone].weight, 0.5f);
      // Translated parts carry no rotation of their own here: they sit in the no-rotation group.
      expect_quat(sums[bone].quat, {0, 0, 0, 0.5f});
    }
    EXPECT_EQ(sums[0].weight, 0);
  }
  // The quantized keys come back as written where the range allows it exactly.
  EXPECT_EQ(testkit::quantized_translation(tracks[2], 1), (std::array<float, 3>{255, 510, 0}));
}

TEST(SampleAnimation, OneKeyReadsThatKeyAtAnyTime) {
  const auto still = test::load_animation(testkit::encode_animation(
      "still", 30,
      {{.name = 0, .rotation = Rotation::ZAxis, .rotation_frames = {7}, .rotations = {{0, 0, 1000, 2000}},
        .translation = Translation::Small, .translation_frames = {7}, .translations = {{4, 5, 6}}}}));
  for (const float t : {0.0f, 0.4f, 1.0f, 3.0f}) {
    SCOPED_TRACE(t);
    Sums sums{};
    EXPECT_TRUE(skel_anim::sample_part(*still, kIdentityMap, t, 1, sums));
    expect_quat(sums[0].quat, {0, 0, 1000 * kScale, 2000 * kScale});
    expect_vec(sums[0].trans, {4, 5, 6});
  }
}

TEST(SampleAnimation, LongAnimationsKeepFrameNumbersInShortsAndIndices) {
  // Past 255 frames, short key lists keep their frame numbers in data_short and long ones in the indices,
  // with a coarse table in data_short that the reader passes over before the constant rotation behind it.
  std::vector<std::uint16_t> many_frames;
  std::vector<std::array<std::int16_t, 4>> many_keys;
  for (int k = 0; k < 70; ++k) {
    many_frames.push_back(static_cast<std::uint16_t>(4 * k));
    many_keys.push_back({0, 0, static_cast<std::int16_t>(10 * k), 0});
  }
  const auto spin = testkit::encode_animation(
      "spin", 300,
      {{.name = 0, .rotation = Rotation::Full, .rotation_frames = {0, 100, 200},
        .rotations = {{0, 0, 0, 1000}, {0, 0, 0, 2000}, {0, 0, 0, 3000}}},
       {.name = 1, .rotation = Rotation::ZAxis, .rotation_frames = many_frames, .rotations = many_keys},
       {.name = 2, .rotation = Rotation::ConstantZAxis, .rotations = {{0, 0, 111, 222}}}});
  ASSERT_EQ(spin.indices.size(), 70u);
  const auto loaded = test::load_animation(spin);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint16_t>>(loaded->indices));
  Sums sums{};
  // Frame 150: halfway between 100 and 200, and between keys 37 (148) and 38 (152).
  const std::vector<std::uint8_t> map = {1, 0, 2};  // parts: z-axis, full, constant z-axis
  EXPECT_TRUE(skel_anim::sample_part(*loaded, map, 0.5f, 1, sums));
  expect_quat(sums[0].quat, {0, 0, 0, 2500 * kScale});
  expect_quat(sums[1].quat, {0, 0, 375 * kScale, 0});
  expect_quat(sums[2].quat, {0, 0, 111 * kScale, 222 * kScale});
}

TEST(SampleAnimation, ConstantAndEmptyGroups) {
  const auto pose = test::load_animation(testkit::encode_animation(
      "pose", 10,
      {{.name = 0, .translation = Translation::None},
       {.name = 1, .rotation = Rotation::ConstantZAxis, .rotations = {{0, 0, 300, 400}},
        .translation = Translation::Constant, .translations = {{1.5f, -2, 8}}},
       {.name = 2, .rotation = Rotation::ConstantFull, .rotations = {{1, 2, 3, 4}}}}));
  Sums sums{};
  EXPECT_TRUE(skel_anim::sample_part(*pose, kIdentityMap, 0.3f, 2, sums));
  expect_quat(sums[0].quat, {0, 0, 0, 2});
  expect_vec(sums[0].trans, {0, 0, 0});
  EXPECT_EQ(sums[0].weight, 2);  // no translation still counts toward the average
  expect_quat(sums[1].quat, {0, 0, 600 * kScale, 800 * kScale});
  expect_vec(sums[1].trans, {3, -4, 16});
  EXPECT_EQ(sums[1].weight, 2);
  expect_quat(sums[2].quat, {2 * kScale, 4 * kScale, 6 * kScale, 8 * kScale});
  EXPECT_EQ(sums[2].weight, 0);
}

TEST(SampleAnimation, UnusedPartsStillAdvanceTheCursors) {
  const auto walk = test::load_animation(testkit::encode_animation("walk", 40, keyed_tracks()));
  Sums all{}, some{};
  EXPECT_TRUE(skel_anim::sample_part(*walk, std::vector<std::uint8_t>{0, 1, 2, 3}, 0.375f, 1, all));
  // Parts 0 and 2 unused (255, or a bone past the accumulators); part 3 past the end of the map.
  EXPECT_TRUE(skel_anim::sample_part(*walk, std::vector<std::uint8_t>{255, 1, 200}, 0.375f, 1, some));
  EXPECT_EQ(some[1].trans, all[1].trans);
  EXPECT_EQ(some[1].weight, all[1].weight);
  for (const std::size_t unused : {0u, 2u, 3u}) {
    EXPECT_EQ(some[unused].quat, Quat{});
    EXPECT_EQ(some[unused].weight, 0);
  }
}

TEST(SampleAnimation, AtTheEndRotationsJoinTheSideOfTheSum) {
  const auto turn = test::load_animation(testkit::encode_animation(
      "turn", 10, {{.name = 0, .rotation = Rotation::ConstantFull, .rotations = {{0, 0, 0, 32767}}}}));
  for (const bool at_end : {true, false}) {
    SCOPED_TRACE(at_end);
    Sums sums{};
    sums[0].quat = {0, 0, 0, -1};
    EXPECT_TRUE(skel_anim::sample_part(*turn, kIdentityMap, at_end ? 1.0f : 0.5f, 0.25f, sums));
    expect_quat(sums[0].quat, {0, 0, 0, at_end ? -1.25f : -0.75f});
  }
}

TEST(SampleAnimation, ReadsPastTheDataGiveZerosAndFalse) {
  auto damaged = testkit::encode_animation("broken", 40, keyed_tracks());
  // The z-axis part's key count stays; the counts of every later keyed part are gone.
  damaged.data_short.resize(1);
  const auto broken = test::load_animation(damaged);
  Sums sums{};
  auto [ok, events] = logging::capture_events([&] { return skel_anim::sample_part(*broken, kIdentityMap, 0.375f, 1, sums); });
  EXPECT_FALSE(ok);
  // The z-axis part (2) reads as before; the full rotation (3) reads a count of 0 and so its first key.
  expect_quat(sums[2].quat, {0, 0, 200 * kScale, 300 * kScale});
  expect_quat(sums[3].quat, {0, 0, 0, 32767 * kScale});
  // Three counts were missing (the full rotation's and both translations'); the warning is rate-limited
  // per animation, written at the 1st, 2nd, 4th ... occurrence.
  ASSERT_EQ(events.size(), 2u);
  const auto& first = events[0];
  EXPECT_EQ(first.level, logging::Level::Warn);
  EXPECT_EQ(first.target, "sim::skel::anim");
  EXPECT_EQ(first.message, "animation data read out of range, using 0");
  EXPECT_EQ(first.field("seen"), "1");
  EXPECT_EQ(first.field("anim"), "broken");
  EXPECT_EQ(first.field("table"), "data_short");
  EXPECT_EQ(first.field("index"), "1");
  EXPECT_EQ(events[1].field("seen"), "2");
}

TEST(SampleAnimation, ReadQuatZeroesOnlyTheMissingComponents) {
  auto anim = testkit::encode_animation("q", 1, {});
  anim.data_short = {100, 200, 300};
  const auto loaded = test::load_animation(anim);
  bool in_range = true;
  const auto [q, events] = logging::capture_events([&] { return anim::read_quat(*loaded, 1, {0, 1, 2, 3}, in_range); });
  EXPECT_FALSE(in_range);
  expect_quat(q, {200 * kScale, 300 * kScale, 0, 0});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("index"), "3");
  EXPECT_EQ(events[1].field("index"), "4");
  in_range = true;
  anim::read_quat(*loaded, 0, {0, 1, 2, 0}, in_range);
  EXPECT_TRUE(in_range);
}

}  // namespace
}  // namespace sim::skel
