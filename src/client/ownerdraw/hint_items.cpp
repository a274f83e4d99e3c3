/*
 * Turns HUD state and a key's display text into on-screen prompts. Each prompt localizes a string,
 * puts the key text in through put_key, and only then measures it, because the position depends on
 * the final width. Drawing and measuring go through the item_draw helpers, so the item's font and
 * scale apply to both. The cursor prompt also fades with the time since its last refresh and
 * records in the HUD state any text that stayed a bare string key.
 */
#include "client/ownerdraw/hint_items.h"

#include <cmath>

#include "client/hud/text.h"
#include "client/ownerdraw/item_draw.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/string_hash.h"

namespace ownerdraw {
namespace {

constexpr std::string_view kTarget = "orvik::ownerdraw";
constexpr std::string_view kPlaceholder = "&&1";
constexpr std::int32_t kHintShownMs = 100;
constexpr std::string_view kThrowBack = "&PLATFORM_THROWBACKGRENADE";
constexpr std::uint8_t kTextOnly = 1;
constexpr std::uint8_t kHealth = 3;
constexpr std::uint8_t kFriendly = 4;

}  // namespace

std::string put_key(std::string_view text, std::string_view key_text) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(kPlaceholder, at);
    out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return out;
    out.append(key_text);
    // The search resumes after the placeholder in the source text and never looks at what was put
    // in, so a key text that itself holds "&&1" cannot loop.
    at = found + kPlaceholder.size();
  }
}

void hold_breath_hint(const OwnerDrawContext& ctx, bool flag, std::string_view key_text) {
  if (!flag || !ctx.settings.cg_drawBreathHint) return;
  const std::string text = put_key(localize_or_key(ctx.paint, "PLATFORM_HOLD_BREATH"), key_text);
  const float half = std::round(item_text_width(ctx, text) * 0.5f);
  draw_item_text(ctx, ctx.rect.x - half, ctx.rect.y, {1, 1, 1, 1}, text);
}

void mantle_hint(const OwnerDrawContext& ctx, bool flag, std::string_view key_text) {
  if (!flag || !ctx.settings.cg_drawMantleHint) return;
  const std::string text = put_key(localize_or_key(ctx.paint, "PLATFORM_MANTLE"), key_text);
  const float width = item_text_width(ctx, text);
  // Text and icon are centred as one strip. With 128 pixels of text and a 40-pixel icon the text
  // starts 84 left of the edge and the icon 44 right of it.
  const float x = ctx.rect.x - (width + ctx.rect.w) / 2;
  // The line height comes in font pixels, so scale_y has to be applied here.
  draw_item_text(ctx, x, ctx.rect.y + item_line_height(ctx) * ctx.paint.placement.scale_y * 0.5f, ctx.colour, text);
  draw_quad(ctx, ui_image(ctx, "hint_mantle"), {x + width, ctx.rect.y - ctx.rect.h / 2, ctx.rect.w, ctx.rect.h},
            ctx.colour);
}

void cursor_hint(const OwnerDrawContext& ctx, hudstate::HudState& hud, const HintKeys& keys) {
  const std::int32_t style = ctx.settings.cg_cursorHints;
  // A zero hint_ms means no refresh yet; without this test a clock still below 100 ms would show
  // the hint.
  if (style == 0 || hud.hint_kind == 0 || hud.hint_ms == 0) return;
  const std::int64_t elapsed = std::int64_t{hud.now_ms} - hud.hint_ms;
  if (elapsed > kHintShownMs - 1) return;
  // Full strength holds at 0 ms or a refresh time ahead of the clock; after that it falls
  // linearly, so 25 ms gives 0.75.
  const float fade = kHintShownMs - elapsed > kHintShownMs - 1 ? 1 : static_cast<float>(kHintShownMs - elapsed) / kHintShownMs;
  float alpha = fade * ctx.colour[3];
  // Runs between 0 and 1 with a period of 2 pi x 150, about 942 ms.
  const float pulse = std::sin(static_cast<float>(hud.now_ms) / 150) * 0.5f + 0.5f;
  float grow = 0;
  if (style == 1) grow = pulse * 10;
  // Follows the refresh time, not the clock: a refresh at 1234 ms gives 2.34 pixels.
  if (style == 2) grow = static_cast<float>(hud.hint_ms % 1000) / 100;
  if (style == 3) alpha *= pulse;

  const std::string_view reference =
      hud.hint_text.empty() && hud.hint_kind == kHealth ? std::string_view("&PLATFORM_PICKUPHEALTH") : hud.hint_text;
  // Compared before localization, so the choice of key does not depend on the language.
  const std::string& key_text = reference == kThrowBack ? keys.grenade : keys.use;
  util::StringMap<std::string> binds;
  // Texts may name the key as a bind or as "&&1"; both forms get the same key text.
  binds.emplace("+activate", key_text);
  std::string message =
      put_key(hud::expand_bind_names(hud::localize_message(ctx.paint.assets, reference), binds), key_text);
  if (!hud.hint_extra.empty()) message += " " + hud::localize_message(ctx.paint.assets, hud.hint_extra);
  if (hud::looks_like_key(message)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "unresolved-hint", kTarget, "cursor hint is a string key nothing localizes", {{"text", message}});
    hudstate::note_unresolved(hud, message);
  }

  const float width = item_text_width(ctx, message);
  const float text_y = ctx.rect.y + 0.5f * ctx.paint.placement.scale_y * item_line_height(ctx);
  const ui::Rgba colour = with_alpha(ctx.colour, alpha);
  const ui::PixelRect& r = ctx.rect;
  if (hud.hint_kind == kTextOnly) {
    if (!message.empty()) draw_item_text(ctx, r.x - (grow + width) / 2, text_y, colour, message);
    return;
  }
  const std::string_view icon = hud.hint_kind == kHealth     ? "hint_health"
                                : hud.hint_kind == kFriendly ? "hint_friendly"
                                                             : "hint_usable";
  if (message.empty()) {
    draw_quad(ctx, ui_image(ctx, icon), {r.x - (r.w + grow / 2) / 2, r.y - grow / 2, r.w + grow, r.h + grow}, colour);
    return;
  }
  // The growth counts towards the strip's width, so text and icon stay centred together while the
  // icon pulses.
  const float text_x = r.x - (r.w + grow + width) / 2;
  draw_item_text(ctx, text_x, text_y, colour, message);
  draw_quad(ctx, ui_image(ctx, icon), {text_x + width, r.y - r.h / 2, r.w + grow, r.h + grow}, colour);
}

}  // namespace ownerdraw
