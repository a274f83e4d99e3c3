// What the HUD's item routines share: the item's own material as an image, UI images by name, text measured
// and drawn with the item's font.
//
//   if (const auto image = ownerdraw::item_image(ctx)) ownerdraw::draw_quad(ctx, image, ctx.rect, colour);
//   ownerdraw::draw_item_text(ctx, x, y, colour, "12");
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <string_view>

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"
#include "render/ui2d/ui2d.h"

namespace ownerdraw {

inline constexpr render::ui2d::TexRect kWholeImage{0, 0, 1, 1};
// The orange-red of low reserves and empty counts.
inline constexpr ui::Rgba kWarningColour{0.89f, 0.18f, 0.01f, 1};

inline ui::Rgba with_alpha(const ui::Rgba& colour, float alpha) { return {colour[0], colour[1], colour[2], alpha}; }

// The item's background material: none without one, the white image for a material without a name.
render::ui2d::SharedImage item_image(const OwnerDrawContext& ctx);
// The UI image of a material name through the client's image cache.
render::ui2d::SharedImage ui_image(const OwnerDrawContext& ctx, std::string_view name);

void draw_quad(const OwnerDrawContext& ctx, const render::ui2d::SharedImage& image, const ui::PixelRect& rect,
               const ui::Rgba& colour, const render::ui2d::TexRect& tex = kWholeImage);

// The text's width in pixels with the item's font at its text scale: the whole part of the font's width
// times `scale_x`; 0 when the font cannot be picked.
float item_text_width(const OwnerDrawContext& ctx, std::string_view text);

// The whole part of the item font's line height at its text scale, in font pixels; 0 when the font cannot be
// picked.
float item_line_height(const OwnerDrawContext& ctx);

// The text at the pixel point with the item's font, text scale and style, no further placement.
void draw_item_text(const OwnerDrawContext& ctx, float x, float y, const ui::Rgba& colour, std::string_view text);

}  // namespace ownerdraw
