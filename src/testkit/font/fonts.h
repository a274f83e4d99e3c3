// Fonts for tests and benchmarks: glyph tables laid out as the game's fonts are (entries 0 to 95 the
// characters 32 to 127, then other characters sorted by code, the full stop at entry 14), written by the
// zone writer and read back through the font reader, so a test draws with exactly what a fastfile holds.
// Tables of 10 glyphs (characters 32 to 41: no fallback, no "o"), 96 (all of ASCII) and 200 (ASCII and
// 104 further characters) are the usual ones; the glyph image is a 16 × 16 atlas of 4 × 4 cells.
//
//   const auto font = testkit::read_font(testkit::font_description("fonts/test", 16, 96));
//   const assets::zone::Glyph& a = (*font->glyphs)['a' - 32];
//
// Metrics are fixed by the entry: see `glyph_of`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "assets/zone/font.h"
#include "assets/zone/image.h"
#include "testkit/zone_writer.h"

namespace testkit {

// The code of the character at an entry: 32 + entry below 96, then 0xA0 + 7 × (entry − 96).
std::uint16_t font_code(std::size_t entry);
// The glyph at an entry: the space has no size and advances 4; the full stop is 2 × 2 and advances 3;
// every other glyph is (6 + entry % 3) × 8, advances one more than its width, sits 8 pixels above the line
// (y offset −8) with an x offset of entry % 2, and shows the atlas cell entry % 16.
ZoneWriter::Glyph glyph_of(std::size_t entry);
// A font of that many glyphs, without materials.
ZoneWriter::Font font_description(std::string name, std::int32_t pixel_height, std::size_t glyph_count);
// The font as the reader gives it, from a fastfile holding only it.
std::shared_ptr<const assets::zone::Font> read_font(const ZoneWriter::Font& font);
// The glyph atlas, pixels in the zone (BGRA): cell k (column k % 4, row k / 4) is opaque white where
// (x + y + k) % 3 is not 0 inside the cell, and transparent elsewhere.
assets::zone::GfxImage glyph_image(std::string name = "fonts/test_glyphs");

}  // namespace testkit
