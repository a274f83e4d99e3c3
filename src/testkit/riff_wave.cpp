/*
 * Builds a WAVE file in memory as a fixed 44-byte header followed by the samples, and makes sine
 * tones to fill it. The numbers go through two little-endian helpers, so the bytes do not depend
 * on the host's byte order.
 */
#include "testkit/riff_wave.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace testkit {
namespace {

// Lowest byte first: 44100 (0xAC44) becomes 44 AC 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// One byte at a time: GCC 12 at -O3 takes a range insert into the reserved vector for an overflow.
void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

std::vector<std::uint8_t> riff_wave_pcm16(std::span<const std::int16_t> interleaved, std::uint32_t sample_rate,
                                          std::uint16_t channels) {
  // The span counts samples over all channels, not frames, so two bytes each is the whole data
  // size.
  const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
  put_u32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // integer PCM
  put_u16(out, channels);
  put_u32(out, sample_rate);
  // Bytes a second, then bytes a frame: 44100 Hz stereo gives 176400 and 4.
  put_u32(out, sample_rate * channels * 2u);
  put_u16(out, static_cast<std::uint16_t>(channels * 2));
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  for (const std::int16_t s : interleaved) put_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

std::vector<std::int16_t> tone_samples(float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                       std::uint16_t channels, float amplitude) {
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Taken from the frame index each time, so rounding errors do not add up over a long tone.
    const double phase = 2 * std::numbers::pi * frequency * i / sample_rate;
    // The amplitude must stay within 1 for the result to fit 16 bits; 0.5 peaks near 16384.
    const auto v = static_cast<std::int16_t>(std::lround(std::sin(phase) * amplitude * 32767.0));
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

}  // namespace testkit
