// The shell's own owner-draw items: the ids the HUD's owner-draw painter leaves (the centred message, the
// server browser's labels, the game-type pickers, the key-binding prompt, the selected map's picture). The
// menu services hand every owner-draw item to the HUD first and only the ones it leaves come here.
//
//   if (!ownerdraw::draw(hud_env, ui, ctx, item, id, rect, colour)) shell::info_text(env, ui, ctx, item, rect, colour);
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include "assets/zone/menu.h"
#include "client/ui/draw.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace shell {

class ShellUiEnv;

// `rect` in pixels. Draws nothing for an id that is not the shell's.
void info_text(ShellUiEnv& env, const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
               const ui::PixelRect& rect, const ui::Rgba& colour);

}  // namespace shell
