// How the compass items place the world on screen. On the compass the player sits at the centre of the
// item rectangle grown by `compassSize` to the right and down, the view turning it (with `compassRotation`)
// and the rectangle's height spanning `compassMaxRange` world units; on the full map the whole map image is
// fitted into the item keeping its aspect, less a small margin. Both give pixel offsets from their area's
// centre, and `draw_map_icons` puts lists of icons on either, held to the area's edge.
//
//   if (const auto view = ownerdraw::map_view(hud)) {
//     ownerdraw::draw_map_icons(ctx, hud, *view, false, "compassping_enemy", icons, 18.75f);
//   }
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

inline constexpr float kDegreesToRadians = 0.017453292f;

// The map as the compass items read it for one draw; the image name points into the HUD state.
struct MapView {
  std::string_view image;
  hudstate::Vec2 origin;
  hudstate::Vec2 extent;  // world units, both above 0
  float angle = 0;        // degrees
};

// None without a map, and none for a map whose extent is zero, negative or not finite: the numbers come
// from a config string any server or demo may fill, and the projections divide by them.
std::optional<MapView> map_view(const hudstate::HudState& hud);

// One icon at a world point, turned by `rotation` degrees, drawn at `alpha`.
struct MapIcon {
  float x = 0;
  float y = 0;
  float rotation = 0;
  float alpha = 0;
};
static_assert(sizeof(MapIcon) == 16);

// A screen rectangle in pixels.
struct MapArea {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  hudstate::Vec2 centre() const { return {x + w / 2, y + h / 2}; }
  hudstate::Vec2 half() const { return {w / 2, h / 2}; }
};

// The item rectangle scaled by `compassSize` from its top-left corner.
MapArea compass_area(const ui::PixelRect& rect, float compass_size);
// The full map's inner area: the map's aspect fitted into the rectangle and centred, less a margin of
// 2 x `scale_y` (at most a quarter of the fitted width and height) on every side.
MapArea full_map_area(const ui::PixelRect& rect, float scale_y, const MapView& view);

// World points to pixel offsets from the area's centre: an affine map of the point less `origin`.
struct MapProjection {
  MapArea area;
  hudstate::Vec2 origin;
  float xx = 0, xy = 0, yx = 0, yy = 0;  // offset = (xx dx + xy dy + x0, yx dx + yy dy + y0)
  float x0 = 0, y0 = 0;
  hudstate::Vec2 offset(hudstate::Vec2 world) const {
    const float dx = world.x - origin.x;
    const float dy = world.y - origin.y;
    return {xx * dx + xy * dy + x0, yx * dx + yy * dy + y0};
  }
};

// The compass (the full-map flag clear) or the full map. None when the settings or the HUD state give
// numbers that are not finite, so no item draws at infinity.
std::optional<MapProjection> map_projection(const OwnerDrawContext& ctx, const hudstate::HudState& hud,
                                            const MapView& view, bool full_map);

// The offset held inside the half size along the ray from the centre: x first, then y. `clamped` tells
// whether either applied.
hudstate::Vec2 clamp_to_area(hudstate::Vec2 offset, hudstate::Vec2 half, bool* clamped = nullptr);

// Each icon as a square turned about its own centre, in the item colour with the icon's alpha. The side is
// `size` x `compassSize` x `scale_y` on the compass and 15 x `scale_y` on the full map.
void draw_map_icons(const OwnerDrawContext& ctx, const hudstate::HudState& hud, const MapView& view, bool full_map,
                    std::string_view image_name, std::span<const MapIcon> icons, float size);

// The HUD fade of `hud_fade_compass` on the compass change time.
float compass_fade(const OwnerDrawContext& ctx, const hudstate::HudState& hud);
// The smaller of the item colour's alpha and the fade; the fade alone when the colour's alpha is not a number.
float faded_alpha(float item_alpha, float fade);

// fmod(x, 360) moved into [0, 360), and into (-180, 180].
float wrap_360(float degrees);
float wrap_180(float degrees);

}  // namespace ownerdraw
