// zqi image files for tests: the 28-byte header, plain and block-compressed levels as stored, and a small
// lossless wavelet encoder for formats 6 to 10. It shares no code with the decoder, so a mistake in one
// shows up as a failed round trip instead of cancelling out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace testkit {

struct ZqiHeaderFields {
  std::array<std::uint8_t, 4> tag{'Z', 'Q', 'i', 6};
  std::uint8_t format = 1;
  std::uint8_t flags = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint16_t depth = 0;
  std::array<std::uint32_t, 4> words{};
};

std::vector<std::uint8_t> zqi_header(const ZqiHeaderFields& header);

// The header followed by each piece of level data as given (the caller puts levels smallest first, the
// faces of a level in order).
std::vector<std::uint8_t> zqi_file(const ZqiHeaderFields& header, std::span<const std::vector<std::uint8_t>> pieces);

// RGBA pixels as a plain format stores them: 1 BGRA, 2 BGR, 3 luminance and alpha, 4 luminance, 5 alpha
// (luminance is taken from red).
std::vector<std::uint8_t> zqi_plain_pixels(std::uint8_t format, std::span<const std::uint8_t> rgba);

// The levels of a wavelet-coded image before coding. Pixels hold the channels in stored order, one byte
// each, except that three channels take four bytes (the fourth is not coded).
struct WaveletLevels {
  std::uint32_t width = 1;   // of level 0
  std::uint32_t height = 1;
  std::uint32_t channels = 1;
  std::uint32_t faces = 1;
  // levels[n][face]: level n of each face, level 0 first; every level of the image must be present.
  std::vector<std::vector<std::vector<std::uint8_t>>> levels;
};

// Fills levels 1 and up of every face from level 0 so that each coded level needs no refinement: each
// smaller level is the low-pass of the next larger one, kept near the average of its 2 x 2 pixels.
void fill_wavelet_chain(WaveletLevels& image, std::uint32_t level_count);

// The level data that follows the header: the plain levels, then one bit stream for the coded levels.
// Smaller levels that do not match what the larger level needs are refined in the stream.
std::vector<std::uint8_t> encode_wavelet(const WaveletLevels& image);

}  // namespace testkit
