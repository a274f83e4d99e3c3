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

}  // namespace testkit
