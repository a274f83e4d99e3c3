// The pictures of the compass and the full map, and the player's own arrow over them.
#include <cmath>
#include <cstdint>

#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/item_draw.h"
#include "client/ownerdraw/map_projection.h"
#include "util/sin_cos.h"

namespace ownerdraw {
namespace {

constexpr float kSqrt2 = 1.4142135f;
constexpr float kCompassArrowSize = 18.75f;
constexpr float kFullMapArrowSize = 20;
// A radar column of more tiles than this comes only from a sliver of a map (a far too tall extent from a
// config string): its tiles would be thinner than a pixel, and millions of them would stall the frame.
constexpr float kMostRadarTiles = 1024;

render::ui2d::Colour colour_of(const ui::Rgba& c, float alpha) { return {c[0], c[1], c[2], alpha}; }

bool finite_rect(const ui::PixelRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

}  // namespace

void player_arrow(const OwnerDrawContext& ctx, const hudstate::HudState& hud, bool full_map) {
  const auto view = map_view(hud);
  if (!view) return;
  const auto projection = map_projection(ctx, hud, *view, full_map);
  if (!projection) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  const float scale_y = ctx.paint.placement.scale_y;
  const float turn = wrap_180(hud.map_angle - hud.view_yaw);
  hudstate::Vec2 at = projection->area.centre();
  float alpha = ctx.colour[3];
  float side = kFullMapArrowSize * scale_y;
  float rotation = turn;
  if (full_map) {
    // Not held to the map: a player outside the map's rectangle is drawn outside it.
    const hudstate::Vec2 o = projection->offset(hud.view_origin);
    at = {at.x + o.x, at.y + o.y};
  } else {
    alpha *= compass_fade(ctx, hud);
    side = kCompassArrowSize * ctx.settings.compassSize * scale_y;
    rotation = ctx.settings.compassRotation ? 0 : turn;  // a turning compass keeps the arrow pointing up
  }
  if (!(alpha > 0)) return;
  ctx.ui2d.draw_image_rotated(image, {at.x - side / 2, at.y - side / 2, side, side}, kWholeImage,
                              colour_of(ctx.colour, alpha), {rotation * kDegreesToRadians, at.x, at.y});
}

void compass_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  if (!map_view(hud)) return;
  const float fade = compass_fade(ctx, hud);
  if (fade == 0) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, fade * ctx.colour[3]));
}

void compass_heading_tape(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float alpha = map_view(hud) ? faded_alpha(ctx.colour[3], compass_fade(ctx, hud)) : 0.0f;
  if (!(alpha > 0)) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  // The tape's full width is one whole turn; the item shows the half turn centred on the view direction, so
  // its coordinates run past 0..1 and the image must repeat across.
  const float scroll = (hud.map_angle - hud.view_yaw) / 360;
  draw_quad(ctx, ctx.ui2d.images().repeating_u(image), ctx.rect, with_alpha(ctx.colour, alpha),
            {scroll - 0.25f, 0, scroll + 0.25f, 1});
}

void full_map(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  const auto view = map_view(hud);
  if (!view) return;
  const auto projection = map_projection(ctx, hud, *view, true);
  if (!projection) return;
  const MapArea& inner = projection->area;
  draw_quad(ctx, ui_image(ctx, view->image), {inner.x, inner.y, inner.w, inner.h}, ctx.colour);
  if (!hud.radar_active) return;

  const HudSettings& s = ctx.settings;
  const float width = view->extent.x;
  const float sweep_reach = s.compassMaxRange * (kSqrt2 + s.compassRadarLineThickness);
  const float map_reach = width * s.cg_hudMapRadarLineThickness;
  // In map widths: the line starts this far left of the map and ends as far right of it.
  const float overshoot = (std::isnan(sweep_reach) ? map_reach : std::max(sweep_reach, map_reach)) * 0.5f / width;
  const float along = (2 * overshoot + 1) * hud.radar_phase;
  const float tile = inner.w * s.cg_hudMapRadarLineThickness;
  const float x = inner.x + inner.w * (along - overshoot) - tile / 2;

  ctx.ui2d.set_clip(render::ui2d::Rect{inner.x, inner.y, inner.w, inner.h});
  if (tile > 0 && std::isfinite(x)) {
    // Whole tiles down the inner height; the clip cuts the last one.
    const float rows = std::ceil(inner.h / tile);
    if (rows <= kMostRadarTiles) {
      const render::ui2d::SharedImage line = ui_image(ctx, "compass_radarline");
      for (std::uint32_t row = 0; static_cast<float>(row) < rows; ++row) {
        draw_quad(ctx, line, {x, inner.y + static_cast<float>(row) * tile, tile, tile}, ctx.colour);
      }
    }
  }
  ctx.ui2d.set_clip(std::nullopt);
  ++hud.radar_lines;
}

void map_pick(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  if (!hud.pick_material) return;
  const auto view = map_view(hud);
  if (!view) return;
  const auto projection = map_projection(ctx, hud, *view, true);
  if (!projection) return;
  const MapArea& inner = projection->area;
  const float side = hud.pick_size * inner.h * 2;
  if (!(side > 0)) return;
  const float cx = inner.x + inner.w * hud.pick_position.x;
  const float cy = inner.y + inner.h * hud.pick_position.y;
  draw_quad(ctx, ui_image(ctx, *hud.pick_material), {cx - side / 2, cy - side / 2, side, side}, ctx.colour);
}

void compass_map(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  const auto view = map_view(hud);
  if (!view) return;
  const float alpha = compass_fade(ctx, hud);
  if (!(alpha > 0)) return;
  const HudSettings& s = ctx.settings;
  const MapArea area = compass_area(ctx.rect, s.compassSize);
  const hudstate::Vec2 c = area.centre();
  const float rotation = s.compassRotation ? (hud.view_yaw - view->angle) * kDegreesToRadians : 0.0f;

  // The player's point in map-image coordinates (world units from the image's top-left corner); the image
  // is placed so that point lies on the compass centre, then the whole picture turns about it.
  const util::FloatSinCos sc = util::sin_cos_to_float(double{view->angle} * kDegreesToRadians);
  const float k = area.h / s.compassMaxRange;
  const float dx = hud.view_origin.x - view->origin.x;
  const float dy = hud.view_origin.y - view->origin.y;
  const float u = dx * sc.sin - dy * sc.cos;
  const float v = -dx * sc.cos - dy * sc.sin;
  const ui::PixelRect image_rect{c.x - k * u, c.y - k * v, k * view->extent.x, k * view->extent.y};
  if (!finite_rect(image_rect) || !std::isfinite(rotation)) return;
  const render::ui2d::Colour colour = colour_of(ctx.colour, alpha);
  const render::ui2d::Rotation turn{rotation, c.x, c.y};

  ctx.ui2d.set_clip(render::ui2d::Rect{area.x, area.y, area.w, area.h});
  ctx.ui2d.draw_image_rotated(ui_image(ctx, view->image), {image_rect.x, image_rect.y, image_rect.w, image_rect.h},
                              kWholeImage, colour, turn);
  if (hud.radar_active) {
    const float range = s.compassMaxRange;
    const float thickness = s.compassRadarLineThickness;
    const float overshoot =
        0.5f * std::max(s.cg_hudMapRadarLineThickness * view->extent.x, range * thickness + range * kSqrt2);
    const float line_at = hud.radar_phase * (view->extent.x + 2 * overshoot) - overshoot;
    const float left = c.x - area.w / 2 + area.w * (0.5f - (u - line_at) / range - thickness / 2);
    const render::ui2d::Rect strip{left, c.y - area.h / 2, thickness * area.w, area.h};
    ctx.ui2d.draw_image_rotated(ui_image(ctx, "compass_radarline"), strip, kWholeImage, colour, turn);
    ++hud.radar_lines;
  }
  ctx.ui2d.set_clip(std::nullopt);
}

}  // namespace ownerdraw
