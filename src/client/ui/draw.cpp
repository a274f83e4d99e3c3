/*
 * Implements the drawing context over the 2D batcher. Images, clips, glyph runs and measures pass
 * straight through to the render functions, while menu text is first resolved from a request in
 * virtual units: a font is picked, the point placed and rounded, and the style translated.
 */
#include "client/ui/draw.h"

#include <cmath>

#include "client/ui/items.h"
#include "util/saturate.h"

namespace ui {

namespace r2d = render::ui2d;

std::optional<float> DrawContext::line_advance(const ::assets::zone::Font&, std::string_view) { return std::nullopt; }

void BatchContext::draw_image(const r2d::SharedImage& image, const r2d::Rect& rect, const r2d::TexRect& tex,
                              const r2d::Colour& colour) {
  r2d::draw_image(batch_, image, rect, tex, colour);
}

void BatchContext::draw_image_rotated(const r2d::SharedImage& image, const r2d::Rect& rect, const r2d::TexRect& tex,
                                      const r2d::Colour& colour, const r2d::Rotation& rotation) {
  r2d::draw_image_rotated(batch_, image, rect, tex, colour, rotation);
}

void BatchContext::set_clip(const std::optional<r2d::Rect>& clip) { r2d::set_clip(batch_, clip); }

void BatchContext::draw_glyphs(const ::assets::zone::Font& font, const r2d::SharedImage& glyphs, std::string_view text,
                               float x, float y, float scale, const r2d::Colour& colour) {
  // The empty style carries no shadow offset, which keeps glyph runs shadowless.
  r2d::draw_text(batch_, font, glyphs, nullptr, text, x, y, scale, colour, {}, 0);
}

float BatchContext::text_width(const ::assets::zone::Font& font, std::string_view text, float scale) {
  return r2d::text_width(font, text, 0, scale);
}

r2d::TextScale BatchContext::text_scale(const ::assets::zone::Font& font, float scale) {
  return r2d::text_scale(font, scale);
}

std::optional<float> BatchContext::line_advance(const ::assets::zone::Font& font, std::string_view text) {
  return r2d::text_advance(font, text);
}

void BatchContext::draw_menu_text(const UiState& ui, const TextRequest& request) {
  // The vertical scale only helps to choose the font; the glyphs themselves are sized by the
  // horizontal scale further down.
  const auto font = paint::pick_font(ui.assets, request.font_id, request.scale, ui.placement.scale_y);
  if (!font) return;
  // Only the placed corner is used, so the size is given as zero.
  const PixelRect at = place_rect(ui.placement, request.x, request.y, 0, 0, request.align_x, request.align_y);
  r2d::TextStyle style;
  if (request.style == 3) style.shadow_offset = 1;
  if (request.style == 6) style.shadow_offset = 2;
  if (request.style == 128) style.monospace = true;
  const auto& [r, g, b, a] = request.colour;
  // Rounding comes after placement, so text starts on a whole pixel: x 10.3 at scale 2 is 20.6 and
  // draws from 21.
  r2d::draw_text(batch_, *font, assets::font_material(images_, ui.assets, *font, 0), nullptr, request.text,
                 static_cast<float>(paint::nearest(at.x)), static_cast<float>(paint::nearest(at.y)),
                 request.scale * ui.placement.scale_x, {r, g, b, a}, style, 0);
}

namespace paint {

// Rounding precedes the saturating conversion because a plain cast of NaN or an out-of-range
// double to an integer is undefined.
std::int32_t nearest(double value) { return util::saturating_int(std::round(value)); }

}  // namespace paint
}  // namespace ui
