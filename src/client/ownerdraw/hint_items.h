// The HUD items that tell the player which key to press: the hold-breath hint (71), the mantle hint with
// its icon (80) and the cursor hint of whatever the player looks at (72). The dispatcher hands them the
// key texts already turned into display names; a key text is put in as it is, never expanded again.
//
//   ownerdraw::hold_breath_hint(ctx, hud.breath_hint, ctx.keys->breath);
//   ownerdraw::cursor_hint(ctx, hud, *ctx.keys);
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <string>
#include <string_view>

#include "client/hudstate/state.h"
#include "client/ownerdraw/dispatch.h"

namespace ownerdraw {

// Every "&&1" of the text, left to right and not overlapping, replaced by the key text.
std::string put_key(std::string_view text, std::string_view key_text);

// "PLATFORM_HOLD_BREATH" with the key, centred on the item's left edge, always white.
void hold_breath_hint(const OwnerDrawContext& ctx, bool flag, std::string_view key_text);
// "PLATFORM_MANTLE" with the key and the "hint_mantle" icon after it, the pair centred on the item's left
// edge, in the item colour.
void mantle_hint(const OwnerDrawContext& ctx, bool flag, std::string_view key_text);

// The use hint: its localized text with the use (or grenade) key, an icon by kind, the size or alpha
// pulse of `cg_cursorHints`, gone 100 ms after the last refresh. A text that is still a string key is
// warned about and noted in `unresolved_text`, and drawn as it is.
void cursor_hint(const OwnerDrawContext& ctx, hudstate::HudState& hud, const HintKeys& keys);

}  // namespace ownerdraw
