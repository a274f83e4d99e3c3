/*
 * Gives the HUD items one way to find images and to measure and draw text. Measuring and drawing
 * all take the font id and text scale from the same menu item, so a width computed here fits the
 * text drawn later. Positions are expected in screen pixels, already worked out by the caller.
 */
#include "client/ownerdraw/item_draw.h"

#include <cmath>

#include "assets/zone/material.h"
#include "client/ui/draw.h"

namespace ownerdraw {
namespace {

constexpr std::int32_t kPixelAlign = 5;

std::uint32_t font_id(const OwnerDrawContext& ctx) { return static_cast<std::uint32_t>(ctx.item.font); }

}  // namespace

render::ui2d::SharedImage item_image(const OwnerDrawContext& ctx) {
  const auto& material = ctx.item.window.material;
  // An item without a material yields a null image, which callers can test to skip the draw.
  if (!material) return nullptr;
  if (!material->name || material->name->empty()) return ctx.ui2d.images().white();
  return ctx.ui2d.images().ui_image(ctx.paint.assets, *material->name);
}

render::ui2d::SharedImage ui_image(const OwnerDrawContext& ctx, std::string_view name) {
  return ctx.ui2d.images().ui_image(ctx.paint.assets, name);
}

void draw_quad(const OwnerDrawContext& ctx, const render::ui2d::SharedImage& image, const ui::PixelRect& rect,
               const ui::Rgba& colour, const render::ui2d::TexRect& tex) {
  ctx.ui2d.draw_image(image, {rect.x, rect.y, rect.w, rect.h}, tex, {colour[0], colour[1], colour[2], colour[3]});
}

float item_text_width(const OwnerDrawContext& ctx, std::string_view text) {
  const auto font = ui::paint::pick_font(ctx.paint.assets, font_id(ctx), ctx.item.text_scale, ctx.paint.placement.scale_y);
  if (!font) return 0;
  // The fraction is dropped before scaling: 48.9 font pixels at 0.3125 give 15, not 15.28.
  return std::trunc(ctx.ui2d.text_width(*font, text, ctx.item.text_scale)) * ctx.paint.placement.scale_x;
}

float item_line_height(const OwnerDrawContext& ctx) {
  const auto font = ui::paint::pick_font(ctx.paint.assets, font_id(ctx), ctx.item.text_scale, ctx.paint.placement.scale_y);
  if (!font) return 0;
  // scale_y is not applied, unlike scale_x in the width, so callers multiply by it themselves.
  return std::trunc(ctx.ui2d.text_scale(*font, ctx.item.text_scale).line_height);
}

void draw_item_text(const OwnerDrawContext& ctx, float x, float y, const ui::Rgba& colour, std::string_view text) {
  ui::draw_text(ctx.paint, ctx.ui2d,
                {.text = text, .colour = colour, .font_id = font_id(ctx), .scale = ctx.item.text_scale,
                 .style = ctx.item.text_style, .x = x, .y = y, .align_x = kPixelAlign, .align_y = kPixelAlign});
}

}  // namespace ownerdraw
