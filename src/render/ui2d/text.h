// Text in the game's bitmap fonts, drawn as quads of the 2D batcher and measured. A font is made for a fixed
// pixel height and scaled so that text scale 1 gives 48-pixel lines. "^" and a digit changes the colour
// (0 to 6 fixed, 7 the caller's, 8 and 9 the team colours) and is never drawn; "\n" starts a new line and
// "\r" returns to the line's start. Glyphs are looked up in the font's table: characters 32 to 127 at their
// fixed entries, others by binary search from entry 96, the full stop (entry 14) for what the font lacks.
// Text is UTF-8; a malformed sequence reads as U+FFFD and so draws the fallback.
//
//   render::ui2d::draw_text(ui, font, glyphs, nullptr, "^1Red^7 and", 10, 40, 0.5f, {1, 1, 1, 1}, {}, 0);
//   const float width = render::ui2d::text_width(font, "ab\ncde", 0, 0.5f);
//
// Only the client uses this module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "assets/zone/font.h"
#include "render/ui2d/ui2d.h"

namespace render::ui2d {

using UiFont = assets::zone::Font;

// Entry 14, the full stop, stands in for characters the font lacks.
inline constexpr std::size_t kFallbackGlyph = 14;
// Entries from here on hold the characters outside 32 to 127, sorted by code.
inline constexpr std::size_t kFirstSortedGlyph = 96;

struct TextGlow {
  float r = 0, g = 0, b = 0;
  float amount = 0;  // drawn only above 0
};

struct TextStyle {
  std::optional<TextGlow> glow{};
  bool monospace = false;
  std::uint8_t shadow_offset = 0;  // target pixels; 0: no shadow
};

struct TextScale {
  float line_height = 0;  // target pixels
  float glyph_scale = 0;  // target pixels per font pixel
};

// Queues the text's glyph quads (each after its shadow) with the glyph image, then, with a glow and a glow
// image, four glow quads per glyph. x and y are the pen start and the first line's position in target
// pixels; a glyph limit of 0 draws every glyph.
void draw_text(Ui2d& ui, const UiFont& font, const SharedImage& glyph_image, const SharedImage& glow_image,
               std::string_view text, float x, float y, float scale, const Colour& colour, const TextStyle& style,
               std::uint32_t glyph_limit);
// The widest line's advance sum in target pixels (monospace is not considered).
float text_width(const UiFont& font, std::string_view text, std::uint32_t glyph_limit, float scale);
// The same sum in the font's own pixels, before scaling: `text_width` is it times `text_scale`'s glyph scale,
// bit for bit. Advances are whole pixels, so for texts without line breaks the advances of texts joined where
// no escape or UTF-8 sequence runs across the join add up exactly.
float text_advance(const UiFont& font, std::string_view text);
TextScale text_scale(const UiFont& font, float scale);

// The glyph that draws the character, the fallback, or null when the font has neither (skipped).
const assets::zone::Glyph* find_text_glyph(const UiFont& font, char32_t character);
// The advance of every glyph in monospace: that of "o" at its entry, else the fallback's, else 0.
std::uint8_t monospace_advance(const UiFont& font);

}  // namespace render::ui2d
