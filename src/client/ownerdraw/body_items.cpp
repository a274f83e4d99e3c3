/*
 * Turns the HUD state at hud.now_ms into quads and text for the player's health, sprint, stance
 * and ammo. Most items take a fade from the time their value last changed and draw nothing at
 * zero. Periodic effects are computed from stored times, not counted per frame, so the frame rate
 * does not alter them. The health pulse start, the low-health fader and the no-ammo message carry
 * over between frames; the other state is only read.
 */
#include "client/ownerdraw/body_items.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "client/ownerdraw/item_draw.h"
#include "client/ownerdraw/settings.h"

namespace ownerdraw {
namespace {

constexpr std::int32_t kFastPulseMs = 500;
constexpr std::int32_t kSlowPulseMs = 1000;
constexpr float kFastPulseBelow = 0.33f;
// Sets the pace of the flashes only; how long the message stays up follows from
// prone_blocked_until_ms.
constexpr std::int32_t kProneMessageMs = 1500;
// Three half turns, and the absolute sine peaks once in each.
constexpr float kProneFlashDegrees = 540;
// Three blink periods of 600 ms, so the alpha ramps up three times.
constexpr std::int32_t kNoAmmoShownMs = 1800;
constexpr std::int32_t kNoAmmoBlinkMs = 600;
constexpr float kProneMessageRise = 160;

}  // namespace

void health_background(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  if (!ctx.settings.cg_drawHealth) return;
  const float fade = hud_fade(ctx.settings.hud_fade_healthbar, hud.health_changed_ms, hud.now_ms);
  if (fade == 0) return;
  const auto image = item_image(ctx);
  if (!image) return;
  draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, fade));
  if (hud.health == 0 || hud.max_health == 0 || hud.dead) return;
  const float health = std::max(static_cast<float>(hud.health) / static_cast<float>(hud.max_health), 0.0f);
  // Strictly between none and full: 150 of 100 gives 1.5 and -20 was raised to 0, so neither
  // pulses.
  if (!(health > 0 && health < 1)) return;
  // With a maximum of 100, health 32 pulses fast and 33 slowly.
  const std::int32_t period = health < kFastPulseBelow ? kFastPulseMs : kSlowPulseMs;
  // A pulse restarts once its period has run out, and at once when the clock ran backwards.
  if (hud.now_ms < hud.health_pulse_start_ms || hud.health_pulse_start_ms + period < hud.now_ms) {
    hud.health_pulse_start_ms = hud.now_ms;
  }
  // Falls from 1 to 0 over the period: 250 ms into a 500 ms pulse it is 0.5.
  const float left = static_cast<float>(hud.health_pulse_start_ms + period - hud.now_ms) / static_cast<float>(period);
  // A fade that is not a number passes the zero test above; the pulse then keeps its own level.
  // Otherwise it is never stronger than the background.
  const float alpha = std::isnan(fade) ? left : std::min(left, fade);
  draw_quad(ctx, image, ctx.rect, with_alpha(kWarningColour, alpha));
}

void sprint_meter(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float fade = hud_fade(ctx.settings.hud_fade_sprint, hud.sprint_changed_ms, hud.now_ms);
  // A maximum below 1 leaves here, which also keeps the division below from dividing by zero.
  if (fade == 0 || hud.sprint_max < 1) return;
  const float part = static_cast<float>(hud.sprint) / static_cast<float>(hud.sprint_max);
  if (!(part > 0)) return;
  auto image = item_image(ctx);
  if (!image) image = ctx.ui2d.images().white();
  const float alpha = fade * ctx.colour[3];
  // Half a sprint gives 0.75, 0.65, 0.5. A dead player's bar has the colour of a full one at any
  // level.
  const ui::Rgba colour = hud.dead ? ui::Rgba{0.8f, 0.8f, 0.8f, alpha}
                                   : ui::Rgba{0.7f + 0.1f * part, 0.5f + 0.3f * part, 0.2f + 0.6f * part, alpha};
  // The bar shrinks from the right and its image is cut with it, not squeezed.
  draw_quad(ctx, image, {ctx.rect.x, ctx.rect.y, ctx.rect.w * part, ctx.rect.h}, colour, {0, 0, part, 1});
}

void low_health_overlay(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  if (hud.health == 0 || hud.max_health == 0 || hud.dead) return;
  const float h = std::clamp(static_cast<float>(hud.health) / static_cast<float>(hud.max_health), 0.0f, 1.0f);
  if (h == 0) return;
  // The fader must be stepped before its level is read, or a beat that starts on this frame would
  // be missed.
  hudstate::pulse_overlay(hud.low_health_pulse, hud.now_ms, h);
  const float alpha = hudstate::pulse_value(hud.low_health_pulse, hud.now_ms);
  // The beat's own level is the alpha: the item colour's alpha does not dim it.
  if (alpha <= 0) return;
  if (const auto image = item_image(ctx)) draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, alpha));
}

void sprint_background(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  // Does not look at the sprint left, so the background stays under an empty meter until the fade
  // ends.
  const float alpha = hud_fade(ctx.settings.hud_fade_sprint, hud.sprint_changed_ms, hud.now_ms) * ctx.colour[3];
  if (alpha == 0) return;
  if (const auto image = item_image(ctx)) draw_quad(ctx, image, ctx.rect, with_alpha(ctx.colour, alpha));
}

void stance(const OwnerDrawContext& ctx, const hudstate::HudState& hud) {
  const float fade = hud_fade(ctx.settings.hud_fade_stance, hud.stance_changed_ms, hud.now_ms);
  // This also hides the prone message, even when it has time left.
  if (fade == 0) return;
  if (hud.now_ms < hud.prone_blocked_until_ms) {
    const auto left = static_cast<float>(hud.prone_blocked_until_ms - hud.now_ms);
    const bool weapon_blocks = hud.weapon && hud.weapon->no_prone != 0;
    const std::string text = localize_or_key(ctx.paint, weapon_blocks ? "CGAME_PRONE_BLOCKED_WEAPON" : "CGAME_PRONE_BLOCKED");
    const auto& place = ctx.paint.placement;
    const float x = (place.safe_min_x + place.safe_max_x) / 2 - item_text_width(ctx, text) / 2;
    const float y = place.safe_max_y - kProneMessageRise * place.scale_y;
    // 1250 ms left is 450 degrees, full strength; 1000 ms left is 360 degrees, invisible.
    const float radians = left / kProneMessageMs * kProneFlashDegrees * std::numbers::pi_v<float> / 180;
    draw_item_text(ctx, x, y, with_alpha(ctx.colour, std::abs(std::sin(radians))), text);
  }
  static constexpr std::array<std::string_view, 3> kIcons = {"stance_stand", "stance_crouch", "stance_prone"};
  // A stance past the last icon shows the prone one instead of reading outside the array.
  const auto index = std::min<std::size_t>(static_cast<std::size_t>(hud.stance), kIcons.size() - 1);
  draw_quad(ctx, ui_image(ctx, kIcons[index]), ctx.rect, with_alpha(ctx.colour, fade * ctx.colour[3]));
}

void no_ammo_message(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  if (!hud.no_ammo_message) return;
  const std::int32_t start = hud.no_ammo_message->start_ms;
  // At exactly 1800 ms the message is still drawn; the first frame after that clears it.
  if (start + kNoAmmoShownMs < hud.now_ms) {
    hud.no_ammo_message.reset();
    return;
  }
  const std::string text = localize_or_key(ctx.paint, hud.no_ammo_message->key);
  const float half = std::round(item_text_width(ctx, text) * 0.5f);
  // The sawtooth of the time since the event; a clock that ran back before it counts from the event.
  const std::int32_t since = std::max(hud.now_ms - start, 0);
  // 300 ms after the event gives 0.5, 599 ms almost 1, and 600 ms drops back to 0.
  const float alpha = static_cast<float>(since % kNoAmmoBlinkMs) / kNoAmmoBlinkMs;
  draw_item_text(ctx, ctx.rect.x - half, ctx.rect.y, with_alpha(ctx.colour, alpha), text);
}

}  // namespace ownerdraw
