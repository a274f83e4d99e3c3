// Voice blocks: 160 samples of 16-bit audio in 83 bytes of IMA ADPCM. The header holds the coder's state at
// the block's start, so a receiver decodes each block on its own; the sender's state carries over from
// block to block of one capture stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace net::voice {

inline constexpr std::size_t kBlockSamples = 160;
inline constexpr std::size_t kBlockBytes = 83;  // predictor (2), step index (1), 80 bytes of codes

using VoiceBlock = std::array<std::uint8_t, kBlockBytes>;
using BlockSamples = std::array<std::int16_t, kBlockSamples>;

struct EncoderState {
  std::int32_t predictor = 0;  // always within the 16-bit range
  std::int32_t index = 0;      // 0 to 88
};

std::uint8_t adpcm_encode_sample(EncoderState& state, std::int16_t sample);
VoiceBlock encode_block(EncoderState& state, std::span<const std::int16_t, kBlockSamples> samples);
// Nothing for a block that is not exactly 83 bytes or whose step index is above 88.
std::optional<BlockSamples> decode_block(std::span<const std::uint8_t> bytes);

}  // namespace net::voice
