/*
 * Draws the action slots, the border around the map and the voice icon. An action slot takes its
 * strength from the weapon fade, then draws either the night vision icon alone or its own icon
 * with a count. The map border first fits a box with the map's aspect into the item's rectangle,
 * then covers its outline with eight pieces of one image. The only state changed in the HUD is the
 * count of night vision frames.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/ownerdraw/item_draw.h"
#include "client/ownerdraw/weapon_items.h"
#include "util/check.h"

namespace ownerdraw {
namespace {

// Compared with a slot's `kind`, not its index, so night vision can sit in any slot.
constexpr std::uint8_t kNightVisionSlot = 3;

}  // namespace

void action_slot(const OwnerDrawContext& ctx, hudstate::HudState& hud, std::uint32_t slot) {
  ORVIK_CHECK(slot < hud.action_slots.size(), "action slot index out of range");
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  const hudstate::ActionSlotHud& entry = hud.action_slots[slot];
  ui::Rgba colour = with_alpha(ctx.colour, alpha);
  if (entry.active) {
    // Only green and blue drop, which warms the colour: white becomes (1, 0.97, 0.55).
    colour[1] *= 0.97f;
    colour[2] *= 0.55f;
  }
  // Written as a negated test so that a NaN alpha also draws nothing. It comes before the night
  // vision branch, which keeps hidden frames out of the counter.
  if (!(alpha > 0) || !entry.shown) return;
  const ui::PixelRect& r = ctx.rect;
  if (entry.kind == kNightVisionSlot) {
    draw_quad(ctx, ui_image(ctx, "hud_icon_nvg"), r, colour);
    ++hud.night_vision_icon_frames;
    return;
  }
  if (!entry.icon) return;
  ui::PixelRect icon = r;
  if (entry.layout == 1) {
    icon.w = 2 * r.w;
  } else if (entry.layout == 2) {
    // Twice as wide, half as high and centred vertically: (100, 200, 40, 20) becomes (100, 205,
    // 80, 10).
    icon = {r.x, r.y + 0.25f * r.h, 2 * r.w, 0.5f * r.h};
  }
  draw_quad(ctx, ui_image(ctx, *entry.icon), icon, colour);

  // Set after the icon is drawn, so only the count turns red; it replaces the active tint but
  // keeps the faded alpha.
  if (entry.count == 0) colour = {1.0f, 0.3f, 0.3f, alpha};
  const float scale = ctx.paint.placement.scale_y;
  // Any non-zero layout moves the count one item width right. For x 100 and width 40 at scale 1,
  // that is 127 or 167.
  const float x = r.x + r.w - 13 * scale + (entry.layout != 0 ? r.w : 0);
  draw_item_text(ctx, x, r.y + r.h + 3 * scale, colour, fmt::format("{:>3}", entry.count));
}

void map_frame(const OwnerDrawContext& ctx, bool map_present, const hudstate::Vec2& map_extent) {
  if (!map_present) return;
  // The extent comes from a config string any server or demo may fill: a zero or unusable one has no aspect.
  if (!std::isfinite(map_extent.x) || !std::isfinite(map_extent.y) || map_extent.x == 0 || map_extent.y == 0) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  const ui::PixelRect& r = ctx.rect;
  const float map_aspect = map_extent.x / map_extent.y;
  const float item_aspect = r.w / r.h;
  ui::PixelRect box;
  // A map narrower than the item keeps the full height, a wider one the full width: a square map
  // in 200 × 100 gets a box 100 wide.
  if (map_aspect <= item_aspect) {
    const float width = map_aspect / item_aspect * r.w;
    box = {r.x + r.w / 2 - width / 2, r.y, width, r.h};
  } else {
    const float height = item_aspect / map_aspect * r.h;
    box = {r.x, r.y + r.h / 2 - height / 2, r.w, height};
  }
  const float s = 2 * ctx.paint.placement.scale_y;
  // The limit of a quarter keeps at least half of a tiny box inside the inset.
  const float inset = std::min({s, box.w / 4, box.h / 4});
  const float left = box.x + inset;
  const float top = box.y + inset;
  const float width = box.w - 2 * inset;
  const float height = box.h - 2 * inset;
  // At most half the inner size, so the edge lengths `width - d` and `height - d` cannot go
  // negative.
  const float c = std::min({s, width / 2, height / 2});
  const float d = 2 * c;

  struct Piece {
    ui::PixelRect rect;
    render::ui2d::TexRect tex;
  };
  // Corners from the image's quarters, edges from its middle lines; no centre, so the map shows through.
  const Piece pieces[] = {
      {{left - c, top + height - c, d, d}, {0, 0.5f, 0.5f, 1}},
      {{left - c, top - c, d, d}, {0, 0, 0.5f, 0.5f}},
      {{left + width - c, top + height - c, d, d}, {0.5f, 0.5f, 1, 1}},
      {{left + width - c, top - c, d, d}, {0.5f, 0, 1, 0.5f}},
      {{left - c, top + c, d, height - d}, {0, 0.5f, 0.5f, 0.5f}},
      {{left + width - c, top + c, d, height - d}, {0.5f, 0.5f, 1, 0.5f}},
      {{left + c, top - c, width - d, d}, {0.5f, 0, 0.5f, 0.5f}},
      {{left + c, top + height - c, width - d, d}, {0.5f, 0.5f, 0.5f, 1}},
  };
  for (const Piece& piece : pieces) draw_quad(ctx, image, piece.rect, ctx.colour, piece.tex);
}

void voice_icon(const ui::UiState& paint, ui::DrawContext& ui2d, const ui::PixelRect& rect, const ui::Rgba& colour) {
  ui2d.draw_image(ui2d.images().ui_image(paint.assets, "voice_on"), {rect.x, rect.y, rect.w, rect.h}, kWholeImage,
                  {colour[0], colour[1], colour[2], colour[3]});
}

}  // namespace ownerdraw
