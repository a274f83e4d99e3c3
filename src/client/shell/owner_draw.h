// The shell's owner-draw items, the ids the HUD's painter leaves: 90 the centred message, 205 and 253 the
// game types chosen by `ui_gametype` and `ui_joinGameType`, 220 the net source, 222 the server filter, 245
// the current game type, 247 the browser's refresh state, 250 the key-binding prompt and 254 the selected
// map's preview. Five of them take Enter and the mouse buttons: 205, 220, 245 and 253 cycle their dvar
// (left button and Enter forward, right button back), 222 clears the selected server.
//
//   shell::info_text(env, ui, ctx, item, rect, colour, {.hud = &hud_env, .feeds = &feeds});  // operation 39
//   const bool took = shell::owner_draw_key(env, ui, id, key);                              // operation 37
//
// Client only; main thread, inside menu painting and key delivery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"
#include "client/hud/message_feeds.h"
#include "client/ownerdraw/dispatch.h"
#include "client/shell/ui_env.h"
#include "client/ui/draw.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace shell {

// Key events as the menus hand them on: a character below 0x110000, else 0x110000 plus a key number.
inline constexpr std::uint32_t kKeyEnter = 0x110004;
inline constexpr std::uint32_t kKeyMouse1 = 0x11000E;
inline constexpr std::uint32_t kKeyMouse2 = 0x11000F;

// What the items need of the HUD: its painter, which is offered every item first, and the feed record of
// the centred message. A front end without the HUD leaves them unset: then only the shell's ids draw, and
// id 90 draws nothing.
struct OwnerDrawHud {
  const ownerdraw::DrawEnv* hud = nullptr;
  hud::feed::MessageFeeds* feeds = nullptr;
};

// The localized text of the key (the key itself when there is none) with "&&1" replaced by the argument.
std::string localize_with_arg(const ui::UiState& ui, std::string_view key, std::string_view argument);

// The text at (x, y) in pixels moved by the item's text offset at the screen's scale, in the item's font,
// scale and style.
void draw_item_text(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item, float x,
                    float y, const ui::Rgba& colour, std::string_view text);

// Draws the item by its owner-draw id; an id neither the HUD nor the shell has draws nothing.
void info_text(ShellUiEnv& env, const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
               const ui::PixelRect& rect, const ui::Rgba& colour, const OwnerDrawHud& hud = {});

// True when the shell took the key on that id.
bool owner_draw_key(ShellUiEnv& env, ui::UiState& ui, std::int32_t id, std::uint32_t key);

}  // namespace shell
