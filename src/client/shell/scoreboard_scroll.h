// The scoreboard's scroll keys: while the scoreboard shows, or at the end of a match while the end-of-game
// menu is not open, Page Up and Page Down and the mouse wheel move its first shown line by the layout's
// scroll step. The application offers every key event here first and treats true as consumed.
//
//   if (shell::scoreboard_scroll_key(shell, shell.ui, code)) continue;
//
// Main thread only.
#pragma once

#include <cstdint>

#include "client/shell/shell.h"
#include "client/ui/state.h"

namespace shell {

// True for the scroll keys while they apply, even when the board is already at its end; false for every
// character and any other key.
bool scoreboard_scroll_key(Shell& shell, const ui::UiState& ui, std::uint32_t key);

}  // namespace shell
