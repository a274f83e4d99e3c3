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

// A PNG file stored in one colour type at 8 bits a sample (or 16, big-endian, two bytes a sample), for
// readers that must tell the types apart: `samples` holds the rows one after another (Rgb 3 samples a pixel,
// Rgba 4, Grey 1, GreyAlpha 2, Palette 1 index into `palette`, an RGB triple an entry).
enum class PngColour : std::uint8_t { Rgb, Rgba, Grey, GreyAlpha, Palette };
struct RawPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColour colour = PngColour::Rgb;
  std::vector<std::uint8_t> samples;
  std::vector<std::uint8_t> palette;
  int bit_depth = 8;
  bool interlaced = false;  // Adam7, the rows written once a pass
};
std::vector<std::uint8_t> encode_png_as(const RawPng& picture);

}  // namespace testkit
