/*
 * Draws the weapon panel's counter, icon, name, backgrounds, reload hint and grenades from the
 * current HUD state. A routine returns without drawing when its alpha is absent or not above zero,
 * or when the weapon, slot or image it depends on is missing. The panel items take their alpha
 * from the ammo display's fade, the grenades from a fade of their own, and the weapon name from
 * the time since the last weapon change. The ammo counter is the one routine here that writes to
 * the HUD state, where it keeps the start of its blink.
 */
#include "client/ownerdraw/weapon_items.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "client/ownerdraw/item_draw.h"

namespace ownerdraw {
namespace {

using hudstate::AmmoCounterKind;


// Sizes are in units before scaling. `step` is the distance between the left edges of neighbouring
// icons, so a rifle bullet 32 wide with a step of 40 leaves a gap of 8. The rows of the table
// below are indexed by the numeric value of the counter kind, so both must keep the same order.
struct CounterIcon {
  std::string_view material;
  float width;
  float height;
  float step;
};
// By counter kind; `None` draws nothing.
constexpr std::array<CounterIcon, 6> kCounterIcons = {{
    {"", 0, 0, 0},
    {"ammo_counter_bullet", 4, 8, 4},
    {"ammo_counter_riflebullet", 32, 8, 40},
    {"ammo_counter_shotgunshell", 16, 8, 20},
    {"ammo_counter_rocket", 64, 16, 72},
    {"ammo_counter_beltbullet", 8, 4, 8},
}};
constexpr std::int32_t kBeltRow = 20;
// The icon count comes from the weapon file's clip size; a damaged file must not stall the frame drawing
// icons far off the screen.
constexpr std::int32_t kMaxCounterIcons = 1000;
// Milliseconds per radian of the blink's sine: a full blink takes 2π times this, about 790 ms.
constexpr double kBlinkRadiansMs = 125.66371;

constexpr std::int32_t kWeaponNameMs = 1800;
constexpr std::int32_t kWeaponNameFadeMs = 700;

// The alpha of the weapon name in the 1.8 s after a weapon change, the last 0.7 s fading; none outside.
std::optional<float> weapon_change_alpha(const hudstate::HudState& hud) {
  // Zero means that no change has been recorded, so a change stamped at time 0 would show no name.
  if (hud.weapon_changed_ms == 0) return std::nullopt;
  const std::int64_t elapsed = std::int64_t{hud.now_ms} - hud.weapon_changed_ms;
  if (elapsed >= kWeaponNameMs) return std::nullopt;
  const std::int64_t remaining = kWeaponNameMs - elapsed;
  if (remaining >= kWeaponNameFadeMs) return 1.0f;
  // With 1450 ms gone, 350 of the 1800 are left, which gives 350 / 700 = 0.5.
  return static_cast<float>(remaining) / kWeaponNameFadeMs;
}

}  // namespace

void ammo_counter(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  // Written as a negated test so that an alpha that is not a number also stops here.
  if (!hud.weapon || !(alpha > 0)) return;
  const hudstate::WeaponHud& weapon = *hud.weapon;
  const auto kind = static_cast<std::size_t>(weapon.counter);
  // The kind is a cast number, so a value past the table must be turned away before it is used as
  // an index.
  if (kind == 0 || kind >= kCounterIcons.size()) return;
  const CounterIcon& table = kCounterIcons[kind];

  ui::Rgba bright = with_alpha(ctx.colour, alpha);
  if (weapon.counter_low) {
    // `u` swings between 0, the item's own colour, and 1, the red. The time is widened to 64 bits
    // before the subtraction, so the difference cannot overflow 32 bits.
    const double u = std::sin(static_cast<double>(std::int64_t{hud.now_ms} - hud.blink_start_ms) / kBlinkRadiansMs) * 0.5 + 0.5;
    const auto toward = [u](float from, float to) { return static_cast<float>(from + (to - from) * u); };
    bright = {toward(bright[0], 1), toward(bright[1], 0.3f), toward(bright[2], 0.3f), alpha};
  } else {
    hud.blink_start_ms = hud.now_ms;  // every blink starts half way up
  }
  const ui::Rgba spent{0.3f, 0.3f, 0.3f, alpha};

  const float scale = ctx.paint.placement.scale_y;
  const float w = table.width * scale;
  const float h = table.height * scale;
  const std::int32_t count = std::min(weapon.counter_size, kMaxCounterIcons);
  if (count < 1) return;
  const render::ui2d::SharedImage image = ui_image(ctx, table.material);
  const auto icon = [&](std::int32_t i, float x, float y) {
    draw_quad(ctx, image, {x, y, w, h}, i < weapon.counter_fill ? bright : spent);
  };
  if (weapon.counter != AmmoCounterKind::Beltfed) {
    const float y = ctx.rect.y - h / 2;
    // The first icon's right edge touches the rectangle's left edge and the later ones go further
    // left. The bright icons are therefore those nearest the rectangle.
    for (std::int32_t i = 0; i < count; ++i) icon(i, ctx.rect.x - w - static_cast<float>(i) * table.step * scale, y);
    return;
  }
  // The belt zig-zags upwards, each row starting above the last icon of the row below.
  float x = ctx.rect.x;
  // Each full row of 20 moves the start down by a quarter of the icon's height. With 45 icons at
  // scale 1 that is 2 × 4 / 4 = 2, which the first row's step up of 2 takes back.
  float y = ctx.rect.y + static_cast<float>(count / kBeltRow) * h / 4;
  float step = table.step * scale;
  for (std::int32_t i = 0; i < count; ++i) {
    if (i % kBeltRow == 0) {
      // Takes back the one step too many that the last icon of the row made, then turns round. At
      // scale 1 from x 100, the first row runs from 92 to -60 and the second from -60 back to 92.
      x -= step;
      y -= 2 * scale;
      step = -step;
    }
    icon(i, x, y);
    x += step;
  }
}

void weapon_icon(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  if (!hud.weapon || !(alpha > 0) || !hud.weapon->icon) return;
  ui::PixelRect rect = ctx.rect;
  // Wide icons gain width and move left by the same amount, so the right edge stays in place: a
  // rectangle at 100, 40 wide, becomes 60 and 80, or -20 and 160. Any other layout value keeps the
  // item's rectangle.
  if (hud.weapon->icon_layout == 1) {
    rect.x -= ctx.rect.w;
    rect.w = 2 * ctx.rect.w;
  } else if (hud.weapon->icon_layout == 2) {
    rect.x -= 3 * ctx.rect.w;
    rect.w = 4 * ctx.rect.w;
  }
  draw_quad(ctx, ui_image(ctx, *hud.weapon->icon), rect, with_alpha(ctx.colour, alpha));
}

void weapon_name(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const std::optional<float> alpha = weapon_change_alpha(hud);
  if (!alpha || !hud.weapon || hud.ammo_hidden) return;
  const std::string text = weapon_text(ctx.paint, *hud.weapon);
  const float x = ctx.rect.x + ctx.rect.w - item_text_width(ctx, text) - 28 * ctx.paint.placement.scale_y;
  draw_item_text(ctx, x, ctx.rect.y, with_alpha(ctx.colour, *alpha), text);
}

void weapon_name_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const std::optional<float> alpha = ctx.settings.hud_fade_ammodisplay == 0 ? 1.0f : weapon_change_alpha(hud);
  if (!alpha || !hud.weapon) return;
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!image) return;
  // The width is the text plus 36 units, while the name starts its own width plus 28 units from
  // the right edge. The text thus begins 8 units inside the background's left edge.
  const float width = item_text_width(ctx, weapon_text(ctx.paint, *hud.weapon)) + 36 * ctx.paint.placement.scale_y;
  draw_quad(ctx, image, {ctx.rect.x + ctx.rect.w - width, ctx.rect.y, width, ctx.rect.h}, with_alpha(ctx.colour, *alpha));
}

void ammo_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!(alpha > 0) || !image) return;
  draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, alpha));
}

void ammo_warning_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float fade = weapon_fade(ctx.settings, hud);
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!hud.weapon || !(fade > 0) || !image) return;
  draw_quad(ctx, image, ctx.rect, with_alpha(hud.weapon->low_stock ? kWarningColour : ctx.colour, fade));
}

void action_slots_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float alpha = weapon_fade(ctx.settings, hud) * ctx.colour[3];
  const bool any_shown = std::ranges::any_of(hud.action_slots, &hudstate::ActionSlotHud::shown);
  const render::ui2d::SharedImage image = item_image(ctx);
  if (!(alpha > 0) || !any_shown || !image) return;
  draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, alpha));
}

void reload_hint(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float fade = weapon_fade(ctx.settings, hud);
  if (!hud.weapon || !(fade > 0)) return;
  const hudstate::WeaponHud& weapon = *hud.weapon;
  if (weapon.low_clip != 1 || hud.dead || hud.spectator_movement || weapon.busy ||
      weapon.counter == AmmoCounterKind::None) {
    return;
  }
  // The base red share and the (green, blue) pair at the pulse's low and high ends.
  struct Look {
    std::string_view key;
    float base;
    std::array<float, 2> low;
    std::array<float, 2> high;
  };
  Look look{};
  // The reserve is looked at first, so an empty clip with rounds in reserve asks for a reload and
  // not for ammunition.
  if (weapon.has_reserve) {
    if (weapon.clip_size == 1) return;  // a single-shot weapon reloads by itself
    look = {"PLATFORM_RELOAD", 0.9f, {0.9f, 0.9f}, {1, 1}};
  } else if (weapon.clip_empty) {
    look = {"WEAPON_NO_AMMO", 0.8f, {0, 0}, {0, 0}};
  } else {
    look = {"PLATFORM_LOW_AMMO_NO_RELOAD", 0.7f, {0.7f, 0}, {1, 0}};
  }
  // Pulses 1.7 times a second between 0 and 1.5. The `high` colours are met at 1, and the peak
  // goes past them: the reload hint's red runs from 0.9 to 1.05.
  const float pulse = static_cast<float>(std::sin(static_cast<double>(hud.now_ms) * 1.7 * 0.006283185) * 0.75 + 0.75);
  const ui::Rgba colour{(1 - look.base) * pulse + look.base, pulse * (look.high[0] - look.low[0]) + look.low[0],
                        pulse * (look.high[1] - look.low[1]) + look.low[1], (0.2f * pulse + 0.8f) * fade};
  if (const render::ui2d::SharedImage image = item_image(ctx)) draw_quad(ctx, image, ctx.rect, colour);
  const float scale = ctx.paint.placement.scale_y;
  draw_item_text(ctx, ctx.rect.x + scale * ctx.item.text_align_x, ctx.rect.y + scale * ctx.item.text_align_y, colour,
                 localize_or_key(ctx.paint, look.key));
}

void offhand(const OwnerDrawContext& ctx, const hudstate::HudState& hud, std::uint32_t id) {
  if (hud.dead || hud.ammo_hidden) return;
  const bool secondary = id == 104 || id == 106 || id == 108;
  const std::optional<hudstate::OffhandSlot>& slot = secondary ? hud.second : hud.frag;
  // A slot that is absent draws nothing, whereas one that is present with a count of 0 still shows
  // its icon, its name and a 0 in the warning colour.
  if (!slot) return;
  const float alpha = hud_fade(ctx.settings.hud_fade_offhand, hud.offhand_changed_ms, hud.now_ms) * ctx.colour[3];
  if (!(alpha > 0)) return;
  const ui::Rgba colour = with_alpha(ctx.colour, alpha);
  switch (id) {
    case 103:
    case 104:
      if (slot->icon) draw_quad(ctx, ui_image(ctx, *slot->icon), ctx.rect, colour);
      return;
    case 105:
    case 106:
      draw_item_text(ctx, ctx.rect.x, ctx.rect.y, slot->count == 0 ? with_alpha(kWarningColour, alpha) : colour,
                     fmt::format("{}", slot->count));
      return;
    default: {
      const std::string_view key = !secondary               ? "WEAPON_FRAGGRENADE"
                                   : hud.secondary_is_flash ? "WEAPON_FLASHGRENADE"
                                                            : "WEAPON_SMOKEGRENADE";
      draw_item_text(ctx, ctx.rect.x, ctx.rect.y, colour, localize_or_key(ctx.paint, key));
      return;
    }
  }
}

}  // namespace ownerdraw
