// A PNG decoder for tests, on libpng: the picture as 8-bit RGBA rows, whatever colour type the file has,
// or none for bytes that are not a PNG libpng can read; and the encoder of RGBA pictures a test shows to a
// reader of captured frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace testkit {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes);

// The picture as an 8-bit RGBA PNG file's bytes.
std::vector<std::uint8_t> encode_png(const DecodedPng& picture);

// The colour types a reader of PNG files must tell apart.
enum class PngColour : std::uint8_t {
  Rgba,
  Rgb,      // alpha dropped
  Grey,     // the red channel as the grey level
  Palette,  // a colour map of the picture's colours (at most 256 of them), alpha dropped
};

// The picture as an 8-bit PNG of that colour type; empty bytes when it cannot be written that way.
std::vector<std::uint8_t> encode_png(const DecodedPng& picture, PngColour colour);

}  // namespace testkit
