// The driver's one PNG reader: the first frame of a PNG file's bytes, either as the file stores it (its
// colour type, bit depth and rows untouched), with an 8-bit RGBA frame's alpha dropped, or widened to 8-bit
// RGBA, with the decoder's own text for any fault. The screenshot and captured-frame checks build their
// pictures on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace harness::control {

// A PNG colour type, as the file's header names it.
enum class PngColourType : std::uint8_t { Grey, Rgb, Palette, GreyAlpha, Rgba, Other };

enum class PngRows : std::uint8_t {
  AsStored,  // the samples exactly as stored
  Rgb8,      // an 8-bit RGBA frame as 8-bit R, G, B (alpha dropped as each row is decoded); others as stored
  Rgba8,     // every pixel widened to 8-bit R, G, B, A (alpha 255 where the file has none)
};

// What the header says, and the size of one delivered row (after any widening).
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColourType colour_type = PngColourType::Other;
  int bit_depth = 0;
  std::size_t row_bytes = 0;
};

struct PngFrame {
  PngHeader header;
  std::vector<std::uint8_t> rows;  // row_bytes * height bytes, rows from the top: one allocation of that size
};

// The caller's refusal of a header, before anything is allocated for its rows: a text, or none to go on.
using PngHeaderCheck = std::function<std::optional<std::string>(const PngHeader&)>;

// The first frame of the bytes: the check's text when it refuses the header, else the decoder's own text
// of its first fault ("unexpected end of file" when the bytes end early).
util::Result<PngFrame> read_png_frame(std::span<const std::uint8_t> bytes, PngRows rows, const PngHeaderCheck& check);

}  // namespace harness::control
