#include "net/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace net::voice {
namespace {

BlockSamples filled(std::int16_t value) {
  BlockSamples samples;
  samples.fill(value);
  return samples;
}

std::int16_t header_predictor(const VoiceBlock& block) {
  std::int16_t predictor;
  std::memcpy(&predictor, block.data(), 2);
  return predictor;
}

TEST(VoiceBlocks, SilenceFromRest) {
  EncoderState state;
  const VoiceBlock block = encode_block(state, filled(0));
  EXPECT_EQ(block, VoiceBlock{});
  const auto decoded = decode_block(block);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, filled(0));
  EXPECT_EQ(state.predictor, 0);
  EXPECT_EQ(state.index, 0);
}

TEST(VoiceBlocks, RefusesWrongLengthsAndIndexes) {
  const std::vector<std::uint8_t> short_block(82), long_block(84);
  EXPECT_EQ(decode_block(short_block), std::nullopt);
  EXPECT_EQ(decode_block(long_block), std::nullopt);
  EXPECT_EQ(decode_block({}), std::nullopt);
  VoiceBlock block{};
  block[2] = 89;
  EXPECT_EQ(decode_block(block), std::nullopt);
  block[2] = 88;
  EXPECT_TRUE(decode_block(block));
}

// The decoder reproduces the encoder's predictor sample for sample, and the state carries over: each
// block's header is the state the previous block left.
TEST(VoiceBlocks, DecoderTracksTheEncoderAcrossBlocks) {
  EncoderState state;
  std::vector<std::int16_t> input;
  for (int i = 0; i < 3 * 160; ++i)
    input.push_back(static_cast<std::int16_t>(12'000 * std::sin(i * 0.05) + 3'000 * std::sin(i * 0.31)));
  double error = 0;
  for (int b = 0; b < 3; ++b) {
    const EncoderState before = state;
    std::vector<std::int16_t> predicted;
    EncoderState tracking = state;
    for (int i = 0; i < 160; ++i) {
      adpcm_encode_sample(tracking, input[b * 160 + i]);
      predicted.push_back(static_cast<std::int16_t>(tracking.predictor));
    }
    const VoiceBlock block = encode_block(state, std::span<const std::int16_t, 160>(input.data() + b * 160, 160));
    EXPECT_EQ(header_predictor(block), before.predictor);
    EXPECT_EQ(block[2], before.index);
    EXPECT_EQ(state.predictor, tracking.predictor);
    EXPECT_EQ(state.index, tracking.index);
    const auto decoded = decode_block(block);
    ASSERT_TRUE(decoded);
    for (int i = 0; i < 160; ++i) {
      EXPECT_EQ((*decoded)[i], predicted[i]) << b << ' ' << i;
      error += std::abs((*decoded)[i] - input[b * 160 + i]);
    }
  }
  // After the first few samples the coder follows the wave closely.
  EXPECT_LT(error / (3 * 160), 600);
}

TEST(VoiceBlocks, FullScaleSaturatesWithoutWrapping) {
  {
    EncoderState state;
    const auto decoded = decode_block(encode_block(state, filled(32'767)));
    ASSERT_TRUE(decoded);
    for (std::size_t i = 1; i < decoded->size(); ++i) EXPECT_GE((*decoded)[i], (*decoded)[i - 1]) << i;
    EXPECT_EQ(decoded->back(), 32'767);
    EXPECT_EQ(state.predictor, 32'767);
  }
  {
    // At the bottom a code of 0 still adds an eighth of a step, so the coder hovers above -32,768; it never
    // wraps to the top.
    EncoderState state;
    const auto decoded = decode_block(encode_block(state, filled(-32'768)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*std::min_element(decoded->begin(), decoded->end()), -32'768);
    for (const auto sample : *decoded) EXPECT_LE(sample, 0);
  }
  // The largest steps from near the top clamp at the top.
  VoiceBlock loud{};
  const std::int16_t start = 32'000;
  std::memcpy(loud.data(), &start, 2);
  loud[2] = 88;
  std::memset(loud.data() + 3, 0x77, 80);
  const auto decoded = decode_block(loud);
  ASSERT_TRUE(decoded);
  for (const auto sample : *decoded) EXPECT_EQ(sample, 32'767);
}

}  // namespace
}  // namespace net::voice
