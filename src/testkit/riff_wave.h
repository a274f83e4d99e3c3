// RIFF WAVE files for tests: 16-bit PCM samples, interleaved, any channel count, written byte by byte
// (little-endian) so that a reader cannot share the writer's mistake.
//
//   std::vector<std::uint8_t> file = testkit::riff_wave_pcm16(samples, 44'100, 2);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testkit {

std::vector<std::uint8_t> riff_wave_pcm16(std::span<const std::int16_t> interleaved, std::uint32_t sample_rate,
                                          std::uint16_t channels);
// A sine tone of `frames` frames at `amplitude` (of full scale), every channel alike.
std::vector<std::int16_t> tone_samples(float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                       std::uint16_t channels, float amplitude = 0.5f);

}  // namespace testkit
