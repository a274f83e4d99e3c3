/*
 * Lays out, measures and draws text in bitmap fonts. Drawing and measuring share read_text, which
 * walks the string once, keeps the pen in font pixels and reports glyphs and colour escapes to
 * callbacks, so both agree on advances, line breaks and the glyph limit. The results are scaled to
 * target pixels only outside it, by glyph_scale. draw_text walks the text a second time when there
 * is a glow.
 */
#include "render/ui2d/text.h"

#include <algorithm>
#include <array>

#include "util/utf8.h"

namespace render::ui2d {
namespace {

using assets::zone::Glyph;

// The fixed colours of the escapes ^0 to ^6, red, green and blue out of 255.
constexpr std::array<std::array<std::uint8_t, 3>, 7> kEscapeColours = {{
    {0, 0, 0},
    {255, 92, 92},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {0, 255, 255},
    {255, 92, 255},
}};

// 111 − 32 = entry 79.
constexpr std::size_t kMonospaceGlyph = 'o' - 32;

// A 16-pixel font at scale 1/3 gives 1/3 · 48 / 16 = 1. Heights of 0 or less divide by 1.
float glyph_scale(const UiFont& font, float scale) {
  return scale * 48.0f / static_cast<float>(std::max(font.pixel_height, 1));
}

// Reads the text as every text function does: `escape` gets the digit of each colour escape, `glyph` each
// glyph with the pen and line (font pixels) it is drawn at. Returns the largest pen a line reached.
template <class Escape, class Visit>
float read_text(const UiFont& font, std::string_view text, std::uint32_t glyph_limit, bool monospace, Escape&& escape,
                Visit&& glyph) {
  const float fixed_advance = monospace ? monospace_advance(font) : 0.0f;
  float pen = 0, line = 0, widest = 0;
  std::uint32_t used = 0;
  std::size_t at = 0;
  // Each pass must move `at` forward or the loop won't end; for bytes from 0x80 up that rests on
  // the decoded length.
  while (at < text.size()) {
    char32_t c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      ++at;
    } else {
      const util::Utf8Char decoded = util::decode_one(text.substr(at));
      c = decoded.code;
      at += decoded.length;
    }
    if (c == '\n') {
      pen = 0;
      line += static_cast<float>(font.pixel_height);
      continue;
    }
    if (c == '\r') {
      pen = 0;
      continue;
    }
    // A "^" at the end or before anything but a digit falls through and is drawn: "^^1a" draws
    // "^", then a coloured "a".
    if (c == '^' && at < text.size() && text[at] >= '0' && text[at] <= '9') {
      escape(text[at] - '0');
      ++at;
      continue;
    }
    // Counted before the lookup, so a character without a glyph uses up the limit too. Line breaks
    // and escapes have already continued and don't count.
    ++used;
    if (const Glyph* found = find_text_glyph(font, c)) {
      glyph(*found, pen, line);
      pen += monospace ? fixed_advance : static_cast<float>(found->advance);
      widest = std::max(widest, pen);
    }
    if (glyph_limit != 0 && used >= glyph_limit) break;
  }
  return widest;
}

// Takes digits 0 to 9. The checks for 7 and above must come first, as the table has only 7
// entries. Alpha is the caller's in each case; a team colour's own is ignored.
Colour escape_colour(const Ui2d& ui, int digit, const Colour& caller) {
  if (digit == 7) return caller;
  if (digit >= 8) {
    const Colour& team = ui.team_colours[static_cast<std::size_t>(digit - 8)];
    return {team.r, team.g, team.b, caller.a};
  }
  const auto& rgb = kEscapeColours[static_cast<std::size_t>(digit)];
  return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, caller.a};
}

TexRect tex_of(const Glyph& glyph) {
  return {glyph.tex_rect[0], glyph.tex_rect[1], glyph.tex_rect[2], glyph.tex_rect[3]};
}

}  // namespace

const Glyph* find_text_glyph(const UiFont& font, char32_t character) {
  const auto& glyphs = *font.glyphs;
  // An entry holding another code goes straight to the fallback, without the binary search.
  if (character >= 32 && character <= 127) {
    const std::size_t entry = character - 32;
    if (entry < glyphs.size() && glyphs[entry].code_point == character) return &glyphs[entry];
  } else if (glyphs.size() > kFirstSortedGlyph && character < 0x10000) {
    // The cast is why codes from 0x10000 up are excluded: 0x100A7 would wrap to 0xA7 and find the
    // wrong glyph.
    if (const Glyph* found = font.find_glyph(static_cast<std::uint16_t>(character), kFirstSortedGlyph)) return found;
  }
  return glyphs.size() > kFallbackGlyph ? &glyphs[kFallbackGlyph] : nullptr;
}

std::uint8_t monospace_advance(const UiFont& font) {
  const auto& glyphs = *font.glyphs;
  if (glyphs.size() > kMonospaceGlyph && glyphs[kMonospaceGlyph].code_point == 'o') return glyphs[kMonospaceGlyph].advance;
  if (glyphs.size() > kFallbackGlyph) return glyphs[kFallbackGlyph].advance;
  return 0;
}

TextScale text_scale(const UiFont& font, float scale) {
  const float g = glyph_scale(font, scale);
  return {static_cast<float>(font.pixel_height) * g, g};
}

float text_width(const UiFont& font, std::string_view text, std::uint32_t glyph_limit, float scale) {
  const float widest = read_text(font, text, glyph_limit, false, [](int) {}, [](const Glyph&, float, float) {});
  // Scaled once, after summing, which keeps the result equal to text_advance times the glyph
  // scale.
  return widest * glyph_scale(font, scale);
}

float text_advance(const UiFont& font, std::string_view text) {
  return read_text(font, text, 0, false, [](int) {}, [](const Glyph&, float, float) {});
}

void draw_text(Ui2d& ui, const UiFont& font, const SharedImage& glyph_image, const SharedImage& glow_image,
               std::string_view text, float x, float y, float scale, const Colour& colour, const TextStyle& style,
               std::uint32_t glyph_limit) {
  const float g = glyph_scale(font, scale);
  Colour current = colour;
  const Colour shadow{0, 0, 0, colour.a};
  const auto shadow_offset = static_cast<float>(style.shadow_offset);
  read_text(
      font, text, glyph_limit, style.monospace, [&](int digit) { current = escape_colour(ui, digit, colour); },
      [&](const Glyph& glyph, float pen, float line) {
        // Blank glyphs such as a space queue nothing, but read_text still advances the pen.
        if (glyph.width == 0 || glyph.height == 0) return;
        const Rect rect{x + (static_cast<float>(glyph.offset_x) + pen) * g, y + (static_cast<float>(glyph.offset_y) + line) * g,
                        static_cast<float>(glyph.width) * g, static_cast<float>(glyph.height) * g};
        if (style.shadow_offset != 0) {
          push_quad(ui, glyph_image, {rect.x + shadow_offset, rect.y + shadow_offset, rect.width, rect.height},
                    tex_of(glyph), shadow, std::nullopt);
        }
        push_quad(ui, glyph_image, rect, tex_of(glyph), current, std::nullopt);
      });

  // Written as a negated comparison so that a NaN amount is turned away too. The amount only
  // switches the glow on; it doesn't scale the colour.
  if (!style.glow || !(style.glow->amount > 0) || !glow_image) return;
  const Colour glow{style.glow->r * 0.1f, style.glow->g * 0.1f, style.glow->b * 0.1f, colour.a};
  const std::array<std::array<float, 2>, 4> offsets = {{{-2 * g, -2 * g}, {-2 * g, 2 * g}, {2 * g, -2 * g}, {2 * g, 2 * g}}};
  // A second pass puts the glow quads after all glyphs, so the two images don't alternate in the
  // batch. Escapes are still consumed but leave the glow colour alone.
  read_text(
      font, text, glyph_limit, style.monospace, [](int) {},
      [&](const Glyph& glyph, float pen, float line) {
        if (glyph.width == 0 || glyph.height == 0) return;
        const float w = static_cast<float>(glyph.width) * g, h = static_cast<float>(glyph.height) * g;
        // Centres the enlarged quad on the glyph: 0.375 + 1 + 0.375 = 1.75 widths, and 0.0625 + 1
        // + 0.0625 = 1.125 heights.
        const float bx = x + (static_cast<float>(glyph.offset_x) + pen) * g - 0.375f * w;
        const float by = y + (static_cast<float>(glyph.offset_y) + line) * g - 0.0625f * h;
        for (const auto& [ex, ey] : offsets) {
          push_quad(ui, glow_image, {bx + ex, by + ey, 1.75f * w, 1.125f * h}, tex_of(glyph), glow, std::nullopt);
        }
      });
}

}  // namespace render::ui2d
