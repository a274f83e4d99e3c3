// Key presses in the menus. Every press the console does not take while a menu is open goes to the
// topmost open menu through menu_key: a bind item waiting for its key swallows it, an edit field edits its
// text, the menu's and the items' key scripts run, escape closes or runs the escape script, and the focused
// item moves the focus, scrolls its list, steps its value or is activated. The frame driver runs the key's
// binds only when menu_key answers false; a modal menu answers true for every key.
//
//   if (!ui::menu_key(ui, env, ui.open_stack.back(), code, true)) run_binds(code);
//
// Key codes below 0x110000 are typed characters; 0x110000 + n is special key n (MenuKey).
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/ui/env.h"
#include "client/ui/state.h"

namespace ui {

inline constexpr std::uint32_t kSpecialKeyBase = 0x110000;

enum class MenuKey : std::uint8_t {
  Up, Down, Left, Right, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  Mouse1, Mouse2, WheelUp, WheelDown,
  Character,  // any typed character
  Other,      // a special key past the ones the menus know
};

MenuKey menu_key_index(std::uint32_t code);
constexpr std::uint32_t special_key(MenuKey key) { return kSpecialKeyBase + static_cast<std::uint32_t>(key); }

// `down` is false when a click outside the topmost menu is replayed in the menu it landed on.
bool menu_key(UiState& ui, UiEnv& env, std::size_t menu, std::uint32_t key, bool down);
// A click on the item or the enter key: an edit field starts editing, a list box takes the scroll-bar or
// row click and runs its action, a slider follows the cursor or steps, a choice steps forward, a bind item
// waits for its key, anything else runs its action script.
void activate_item(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, bool by_mouse);

// List navigation on one list box: by lines and pages (clamped, the selection following unless rows are
// not selectable), to either end, and selecting a row (scrolled into view, the shell told).
void list_line(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction);
void list_page(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction);
void list_home_end(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, bool to_end);
void list_select(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t row);

}  // namespace ui
