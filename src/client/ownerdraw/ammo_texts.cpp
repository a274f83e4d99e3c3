/*
 * Draws the weapon's clip and reserve counts, its extra number and the health bar inside the
 * item's rectangle, each with its own fade. The clip's blink and the bar's red trail are animated
 * by state kept in HudState, which is why those two functions take it as mutable. The blink
 * follows the HUD clock, but the trail moves one step per call, so health_bar must run once per
 * drawn frame.
 */
#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "client/ownerdraw/item_draw.h"
#include "client/ownerdraw/weapon_items.h"

namespace ownerdraw {
namespace {

constexpr std::int32_t kClipBlinkMs = 800;
// A share of the full bar per call: a trail over the whole width is gone after 53 steps.
constexpr float kTrailStep = 0.0192f;
// Larger than the hold of 1 that is set below, so a single call uses the hold up.
constexpr std::int32_t kTrailHoldStep = 16;

// Right-aligned in a field of `width`, the value capped at 999 (negative values pass).
std::string number_text(std::int32_t value, int width) { return fmt::format("{:>{}}", std::min(value, 999), width); }

}  // namespace

void ammo_text(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  const float fade = weapon_fade(ctx.settings, hud);
  // Returning here leaves the blink start alone; the next visible call restarts it if it is out of
  // date.
  if (!hud.weapon || !(fade > 0)) return;
  const hudstate::WeaponHud& weapon = *hud.weapon;
  // A negative count means there is none to show, which is different from 0.
  const std::optional<std::string> clip = weapon.clip >= 0 ? std::optional(number_text(weapon.clip, 2)) : std::nullopt;
  const std::optional<std::string> stock =
      weapon.stock >= 0 ? std::optional(number_text(weapon.stock, 3)) : std::nullopt;
  const ui::Rgba clip_colour = with_alpha(ctx.colour, fade);
  const ui::Rgba stock_colour = with_alpha(weapon.low_stock ? kWarningColour : ctx.colour, fade);

  float blink = 0;
  if (weapon.low_clip) {
    const std::int64_t start = hud.blink_start_ms;
    // Restarts once more than 800 ms have passed, or when the start lies ahead of the clock. The
    // 64-bit start keeps the sum from overflowing.
    if (start > hud.now_ms || start + kClipBlinkMs < hud.now_ms) hud.blink_start_ms = hud.now_ms;
    // Falls from 1 to 0: 200 ms in, (800 - 200) / 800 = 0.75. The cap stops the warning from
    // outshining a fading clip.
    blink = std::min(static_cast<float>(std::int64_t{hud.blink_start_ms} - hud.now_ms + kClipBlinkMs) / kClipBlinkMs, fade);
  }
  const ui::PixelRect& r = ctx.rect;
  // Reads the clip text unchecked, so call it only where `clip` is set.
  const auto draw_clip = [&](float x) {
    draw_item_text(ctx, x, r.y, clip_colour, *clip);
    if (weapon.low_clip) draw_item_text(ctx, x, r.y, with_alpha(kWarningColour, blink), *clip);
  };
  if (clip && stock) {
    draw_clip(r.x);
    draw_item_text(ctx, r.x + r.w - item_text_width(ctx, *stock), r.y, stock_colour, *stock);
    draw_item_text(ctx, r.x + (r.w - item_text_width(ctx, "|")) / 2 - 5 * ctx.paint.placement.scale_y, r.y,
                   stock_colour, "|");
  } else if (clip) {
    draw_clip(r.x + (r.w - item_text_width(ctx, *clip)) / 2);
  } else if (stock) {
    draw_item_text(ctx, r.x + (r.w - item_text_width(ctx, *stock)) / 2, r.y, stock_colour, *stock);
  }
}

void ammo_number(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  // Unlike ammo_text, this multiplies the item's own alpha into the fade.
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  if (!hud.weapon || !(alpha > 0) || hud.weapon->number_shown == 0) return;
  const ui::Rgba colour = hud.weapon->number_low ? ui::Rgba{1.0f, 0.3f, 0.3f, alpha} : with_alpha(ctx.colour, alpha);
  draw_item_text(ctx, ctx.rect.x, ctx.rect.y, colour, number_text(hud.weapon->number, 3));
}

void health_bar(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  if (!ctx.settings.cg_drawHealth) return;
  float health = 0;
  // A maximum of 0 must not reach the division. A dead player counts as empty whatever health is
  // still stored.
  if (hud.health != 0 && hud.max_health != 0 && !hud.dead) {
    health = std::clamp(static_cast<float>(hud.health) / static_cast<float>(hud.max_health), 0.0f, 1.0f);
  }
  const float alpha = ctx.settings.hud_fade_healthbar == 0
                          ? 1.0f
                          : hud_fade(ctx.settings.hud_fade_healthbar, hud.health_changed_ms, hud.now_ms);
  // Leaving here, or below without an image, also freezes the trail.
  if (alpha == 0) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  const ui::PixelRect& r = ctx.rect;

  if (health > 0) {
    ui::Rgba colour = with_alpha(ctx.colour, alpha);
    // For a white item the two formulas meet at half health, both giving full white.
    if (health > 0.5f) {
      colour[0] *= (1 - health) * 2;
      colour[2] *= (1 - health) * 2;
    } else {
      colour[1] = (0.2f + health) * colour[1] + 0.3f;
    }
    // The texture is cut at the same share as the rectangle, so the image is cropped and not
    // squeezed.
    draw_quad(ctx, image, {r.x, r.y, health * r.w, r.h}, colour, {0, 0, health, 1});
  }

  // The trail holds for one drawn frame, then shrinks a fixed share per drawn frame.
  if (health >= hud.health_trail) {
    hud.health_trail = health;
    hud.health_trail_hold = 1;
  } else if (hud.health_trail_hold > 0) {
    hud.health_trail_hold = std::max(0, hud.health_trail_hold - kTrailHoldStep);
  } else {
    hud.health_trail -= kTrailStep;
    // A step that reaches or passes the health snaps to it and renews the hold, so the trail never
    // ends up below the bar.
    if (health >= hud.health_trail) {
      hud.health_trail = health;
      hud.health_trail_hold = 1;
    }
  }
  if (hud.health_trail > health) {
    draw_quad(ctx, image, {r.x + health * r.w, r.y, (hud.health_trail - health) * r.w, r.h}, {1, 0, 0, alpha},
              {health, 0, hud.health_trail, 1});
  }
}

}  // namespace ownerdraw
