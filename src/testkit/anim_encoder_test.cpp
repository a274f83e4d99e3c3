#include "testkit/anim_encoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace testkit {
namespace {

using Rotation = BoneTrack::Rotation;
using Translation = BoneTrack::Translation;

std::vector<std::int32_t> floats(std::initializer_list<float> values) {
  std::vector<std::int32_t> out;
  for (const float v : values) out.push_back(std::bit_cast<std::int32_t>(v));
  return out;
}

// Worked out by hand from the layout the sampler reads, so the encoder and the sampler cannot share a slip.
TEST(AnimEncoder, PacksEachGroupWhereTheSamplerLooks) {
  const auto a = encode_animation(
      "hand", 20,
      {{.name = 7, .rotation = Rotation::ZAxis, .rotation_frames = {0, 12}, .rotations = {{0, 0, 10, 20}, {0, 0, 30, 40}},
        .translation = Translation::Small, .translation_frames = {0, 19}, .translations = {{0, 0, 0}, {255, 0, -510}}},
       {.name = 8, .translation = Translation::Constant, .translations = {{1.5f, 2, 3}}},
       {.name = 9, .rotation = Rotation::ConstantFull, .rotations = {{1, 2, 3, 4}}, .translation = Translation::None},
       {.name = 10, .rotation = Rotation::Full, .rotation_frames = {5}, .rotations = {{5, 6, 7, 8}},
        .translation = Translation::Wide, .translation_frames = {0, 10}, .translations = {{0, 0, 0}, {65535, 0, 0}}}});
  // Parts in rotation-group order: none (8), z-axis (7), full (10), constant full (9).
  EXPECT_EQ(a.names, (std::vector<std::uint16_t>{8, 7, 10, 9}));
  EXPECT_EQ(a.part_bone_count, (std::array<std::uint8_t, 9>{1, 1, 1, 0, 1, 1, 1, 1, 1}));
  // Key counts less one; the constant rotation; the translations' key counts.
  EXPECT_EQ(a.data_short, (std::vector<std::int16_t>{1, 0, 1, 2, 3, 4, 1, 1}));
  // Rotation frame numbers, then each translated part's number followed by its frame numbers.
  EXPECT_EQ(a.data_byte, (std::vector<std::uint8_t>{0, 12, 5, 1, 0, 19, 2, 0, 10, 0, 3}));
  // z-axis keys (z, w), full keys, then the wide translation's keys after them (65535 read unsigned).
  EXPECT_EQ(a.random_data_short, (std::vector<std::int16_t>{10, 20, 30, 40, 5, 6, 7, 8, 0, 0, 0, -1, 0, 0}));
  // Small translation keys over minimum (0, 0, -510) and size (1, 0, 2).
  EXPECT_EQ(a.random_data_byte, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0}));
  EXPECT_EQ(a.data_int, floats({0, 0, -510, 1, 0, 2, 0, 0, 0, 1, 0, 0, 1.5f, 2, 3}));
  EXPECT_TRUE(a.indices.empty());
}

TEST(AnimEncoder, LongAnimationsMoveFrameNumbers) {
  std::vector<std::uint16_t> frames;
  std::vector<std::array<std::int16_t, 4>> keys;
  for (std::uint16_t k = 0; k < 65; ++k) {
    frames.push_back(static_cast<std::uint16_t>(4 * k));
    keys.push_back({0, 0, 1, 2});
  }
  const auto a = encode_animation("long", 300,
                                  {{.name = 1, .rotation = Rotation::ZAxis, .rotation_frames = {0, 299},
                                    .rotations = {{0, 0, 1, 2}, {0, 0, 3, 4}}},
                                   {.name = 2, .rotation = Rotation::ZAxis, .rotation_frames = frames, .rotations = keys}});
  // Under 64 keys the frame numbers follow the count in data_short; from 64 on they go to the indices and
  // the count is followed by ((64 - 1) >> 8) + 2 = 2 entries of room.
  EXPECT_EQ(a.data_short, (std::vector<std::int16_t>{1, 0, 299, 64, 0, 0}));
  EXPECT_EQ(a.indices, frames);
  EXPECT_TRUE(a.data_byte.empty());
}

}  // namespace
}  // namespace testkit
