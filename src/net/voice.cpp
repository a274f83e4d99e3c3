/*
 * Packs 160 audio samples into a block of 4-bit ADPCM codes and unpacks it again. Encoder and
 * decoder share advance(), which applies a code to the predictor and step index, so both sides go
 * through the same states. The encoder's state lives with the caller and runs on from block to
 * block, while the decoder starts afresh from the state in each block's header.
 */
#include "net/voice.h"

#include <algorithm>
#include <cstring>

#include "util/check.h"

namespace net::voice {
namespace {

constexpr std::array<std::int32_t, 89> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<std::int32_t, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::int32_t kHighestIndex = 88;
constexpr std::size_t kHeaderBytes = 3;

// The decoder's half of a step, which the encoder repeats so both hold the same predictor.
void advance(EncoderState& state, std::uint8_t code) {
  const std::int32_t step = kStepTable[static_cast<std::size_t>(state.index)];
  // With index 8 the step is 16, and code 5 moves the predictor by 2 + 16 + 4 = 22 and the index
  // by 4 to 12.
  std::int32_t vpdiff = step >> 3;
  if (code & 4) vpdiff += step;
  if (code & 2) vpdiff += step >> 1;
  if (code & 1) vpdiff += step >> 2;
  state.predictor = std::clamp(state.predictor + ((code & 8) ? -vpdiff : vpdiff), -32'768, 32'767);
  state.index = std::clamp(state.index + kIndexAdjust[code & 7], 0, kHighestIndex);
}

}  // namespace

// Subtracts the step, its half and its quarter in turn, setting a bit for each that fits. From
// predictor 0 at index 8, sample 22 leaves 6 after 16, skips 8, takes 4 and yields code 5.
std::uint8_t adpcm_encode_sample(EncoderState& state, std::int16_t sample) {
  ORVIK_CHECK(state.index >= 0 && state.index <= kHighestIndex && state.predictor >= -32'768 &&
                  state.predictor <= 32'767,
              "voice encoder state out of range");
  const std::int32_t step = kStepTable[static_cast<std::size_t>(state.index)];
  std::int32_t diff = sample - state.predictor;
  std::uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  if (diff >= step) {
    code |= 4;
    diff -= step;
  }
  if (diff >= step >> 1) {
    code |= 2;
    diff -= step >> 1;
  }
  if (diff >= step >> 2) code |= 1;
  advance(state, code);
  return code;
}

VoiceBlock encode_block(EncoderState& state, std::span<const std::int16_t, kBlockSamples> samples) {
  VoiceBlock block{};
  // The header must be taken before the loop, since coding a sample changes the state.
  const auto predictor = static_cast<std::int16_t>(state.predictor);
  std::memcpy(block.data(), &predictor, 2);
  block[2] = static_cast<std::uint8_t>(state.index);
  for (std::size_t i = 0; i < kBlockSamples; i += 2) {
    const std::uint8_t low = adpcm_encode_sample(state, samples[i]);
    const std::uint8_t high = adpcm_encode_sample(state, samples[i + 1]);
    // The earlier sample sits in the low four bits; decode_block reads them in that order.
    block[kHeaderBytes + i / 2] = static_cast<std::uint8_t>(low | high << 4);
  }
  return block;
}

std::optional<BlockSamples> decode_block(std::span<const std::uint8_t> bytes) {
  // The length test comes first because bytes[2] does not exist in a shorter span, and the index
  // test keeps advance() inside the step table.
  if (bytes.size() != kBlockBytes || bytes[2] > kHighestIndex) return std::nullopt;
  std::int16_t predictor = 0;
  std::memcpy(&predictor, bytes.data(), 2);
  EncoderState state{predictor, bytes[2]};
  BlockSamples out{};
  for (std::size_t i = 0; i < kBlockSamples; i += 2) {
    const std::uint8_t codes = bytes[kHeaderBytes + i / 2];
    advance(state, codes & 0xF);
    out[i] = static_cast<std::int16_t>(state.predictor);
    advance(state, codes >> 4);
    out[i + 1] = static_cast<std::int16_t>(state.predictor);
  }
  return out;
}

}  // namespace net::voice
