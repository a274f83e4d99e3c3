// The UI's paint pass of one frame: starts the frame (clock, blur, loop sounds, list images, lowlight),
// carries on a held scroll arrow, list thumb or slider, paints the in-game menus that are not open and
// then the open menus bottom first, draws the build text and the cursor, and hands the frame's loop sounds
// to the shell.
//
//   ui::paint_frame(ui, env, items, ctx, in_game);
//
// Client only.
#pragma once

#include <string_view>

#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/paint/paint.h"
#include "client/ui/state.h"

namespace ui {

inline constexpr std::string_view kBuildText = "2.4.113";

void paint_frame(UiState& ui, UiEnv& env, paint::ItemDrawer& items, DrawContext& ctx, bool in_game);

namespace paint {

// `ui_buildLocation`'s two numbers: -100 and 52 for a missing word, 0 for a word that is not a number.
std::array<float, 2> build_location(std::string_view text);

}  // namespace paint
}  // namespace ui
