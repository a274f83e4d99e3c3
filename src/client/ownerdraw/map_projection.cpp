/*
 * Converts world positions into pixel offsets for the compass and the full map, and draws icon
 * lists with them. A caller first gets a MapView, which guarantees an extent that can be divided
 * by, then a projection, which is withheld if any of its numbers is not finite. Offsets count from
 * the centre of the projection's area, with y growing downwards, and icons are pulled back to the
 * area's edge before they are drawn. The fade and angle helpers at the end keep no state.
 */
#include "client/ownerdraw/map_projection.h"

#include <algorithm>
#include <cmath>

#include "client/ownerdraw/item_draw.h"
#include "util/sin_cos.h"

namespace ownerdraw {
namespace {

constexpr float kFullMapIconSide = 15;

bool finite(float v) { return std::isfinite(v); }

// Run after the divisions, so a zero compassMaxRange, which yields infinity or NaN, is caught
// here.
bool finite(const MapProjection& p) {
  return finite(p.area.x) && finite(p.area.y) && finite(p.area.w) && finite(p.area.h) && finite(p.origin.x) &&
         finite(p.origin.y) && finite(p.xx) && finite(p.xy) && finite(p.yx) && finite(p.yy) && finite(p.x0) &&
         finite(p.y0);
}

// Player forward is +x at yaw 0; screen up is the turn angle's direction.
MapProjection compass_projection(const OwnerDrawContext& ctx, const hudstate::HudState& hud, const MapView& view) {
  MapProjection p;
  p.area = compass_area(ctx.rect, ctx.settings.compassSize);
  p.origin = hud.view_origin;
  const float turn = ctx.settings.compassRotation ? hud.view_yaw : view.angle;
  const util::FloatSinCos sc = util::sin_cos_to_float(double{turn} * kDegreesToRadians);
  // The height sets the scale for both axes, so distances stay equal in all directions even in a
  // wide rectangle.
  const float k = p.area.h / ctx.settings.compassMaxRange;
  // At yaw 0 the sine is 0 and the cosine 1, so a point ahead moves only up. With 150 pixels for
  // 2500 units k is 0.06, and 1250 units ahead land 75 pixels up, on the top edge.
  p.xx = k * sc.sin;
  p.xy = -k * sc.cos;
  p.yx = -k * sc.cos;
  p.yy = -k * sc.sin;
  return p;
}

// Map fractions (0, 0) at the inner area's top-left corner.
MapProjection full_map_projection(const OwnerDrawContext& ctx, const MapView& view) {
  MapProjection p;
  p.area = full_map_area(ctx.rect, ctx.paint.placement.scale_y, view);
  p.origin = view.origin;
  const util::FloatSinCos sc = util::sin_cos_to_float(double{view.angle} * kDegreesToRadians);
  // Each axis has its own scale, because the margin taken off the fitted area can leave its aspect
  // slightly different from the map's.
  const float sx = p.area.w / view.extent.x;
  const float sy = p.area.h / view.extent.y;
  p.xx = sx * sc.sin;
  p.xy = -sx * sc.cos;
  p.yx = -sy * sc.cos;
  p.yy = -sy * sc.sin;
  // Offsets count from the centre but the map's origin is a corner, so the origin itself has to
  // come out at minus half the area.
  p.x0 = -0.5f * p.area.w;
  p.y0 = -0.5f * p.area.h;
  return p;
}

}  // namespace

std::optional<MapView> map_view(const hudstate::HudState& hud) {
  if (!hud.map) return std::nullopt;
  const hudstate::Vec2& e = hud.map_extent;
  // The negated comparison rejects NaN along with zero and negative numbers; infinity would pass
  // it, hence the finite checks.
  if (!(e.x > 0) || !(e.y > 0) || !finite(e.x) || !finite(e.y)) return std::nullopt;
  return MapView{*hud.map, hud.map_origin, hud.map_extent, hud.map_angle};
}

MapArea compass_area(const ui::PixelRect& rect, float compass_size) {
  return {rect.x, rect.y, compass_size * rect.w, compass_size * rect.h};
}

MapArea full_map_area(const ui::PixelRect& rect, float scale_y, const MapView& view) {
  const float map_aspect = view.extent.x / view.extent.y;
  const float item_aspect = rect.w / rect.h;
  MapArea fitted{rect.x, rect.y, rect.w, rect.h};
  // A 2:1 map in a 200-pixel square takes the other branch: the height becomes 100 and y moves
  // down 50. With a margin of 2 the result is (2, 52, 196, 96).
  if (item_aspect >= map_aspect) {
    fitted.w = map_aspect / item_aspect * rect.w;
    fitted.x = rect.x + (rect.w - fitted.w) / 2;
  } else {
    fitted.h = item_aspect / map_aspect * rect.h;
    fitted.y = rect.y + (rect.h - fitted.h) / 2;
  }
  // The quarter limits leave at least half of the fitted width and height, so a tiny item never
  // gets a negative area.
  const float margin = std::min({2 * scale_y, fitted.w / 4, fitted.h / 4});
  return {fitted.x + margin, fitted.y + margin, fitted.w - 2 * margin, fitted.h - 2 * margin};
}

std::optional<MapProjection> map_projection(const OwnerDrawContext& ctx, const hudstate::HudState& hud,
                                            const MapView& view, bool full_map) {
  const MapProjection p = full_map ? full_map_projection(ctx, view) : compass_projection(ctx, hud, view);
  if (!finite(p)) return std::nullopt;
  return p;
}

hudstate::Vec2 clamp_to_area(hudstate::Vec2 offset, hudstate::Vec2 half, bool* clamped) {
  bool applied = false;
  // Both components shrink by the same factor, which keeps the direction. With half (100, 50),
  // offset (200, 150) becomes (100, 75) and then about (66.7, 50); the second step can only reduce
  // x, so its limit still holds.
  if (std::fabs(offset.x) > half.x) {
    const float f = half.x / std::fabs(offset.x);
    offset = {offset.x * f, offset.y * f};
    applied = true;
  }
  if (std::fabs(offset.y) > half.y) {
    const float f = half.y / std::fabs(offset.y);
    offset = {offset.x * f, offset.y * f};
    applied = true;
  }
  if (clamped) *clamped = applied;
  return offset;
}

void draw_map_icons(const OwnerDrawContext& ctx, const hudstate::HudState& hud, const MapView& view, bool full_map,
                    std::string_view image_name, std::span<const MapIcon> icons, float size) {
  // Leaves before the image lookup, so an empty list requests no image.
  if (icons.empty()) return;
  const auto projection = map_projection(ctx, hud, view, full_map);
  if (!projection) return;
  const render::ui2d::SharedImage image = ui_image(ctx, image_name);
  const float scale_y = ctx.paint.placement.scale_y;
  const float side = full_map ? kFullMapIconSide * scale_y : size * ctx.settings.compassSize * scale_y;
  const hudstate::Vec2 centre = projection->area.centre();
  const hudstate::Vec2 half = projection->area.half();
  for (const MapIcon& icon : icons) {
    // Only the icon's centre is held inside, so up to half of it can hang over the edge.
    const hudstate::Vec2 o = clamp_to_area(projection->offset({icon.x, icon.y}), half);
    const hudstate::Vec2 p{centre.x + o.x, centre.y + o.y};
    // The pivot is the icon's own centre, so turning it does not move it.
    ctx.ui2d.draw_image_rotated(image, {p.x - side / 2, p.y - side / 2, side, side}, kWholeImage,
                                {ctx.colour[0], ctx.colour[1], ctx.colour[2], icon.alpha},
                                {icon.rotation * kDegreesToRadians, p.x, p.y});
  }
}

float compass_fade(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  return hud_fade(ctx.settings.hud_fade_compass, hud.compass_changed_ms, hud.now_ms);
}

// std::min would hand back a NaN given first, since comparing with it is always false.
float faded_alpha(float item_alpha, float fade) { return std::isnan(item_alpha) ? fade : std::min(item_alpha, fade); }

float wrap_360(float degrees) {
  // fmod keeps the sign of its input: -30 stays -30 and needs the added 360 to become 330.
  const float r = std::fmod(degrees, 360.0f);
  return r < 0 ? r + 360 : r;
}

float wrap_180(float degrees) {
  const float r = wrap_360(degrees);
  // 270 becomes -90, while exactly 180 stays positive.
  return r > 180 ? r - 360 : r;
}

}  // namespace ownerdraw
