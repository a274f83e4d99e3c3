// The running menus: finding menus and items by name, opening a menu onto the open stack, running menu
// scripts, handing cursor events to the open menus from the top down, keyboard focus and the mouse's hover
// over items, and whether an open menu shows this frame. Everything works on the UiState and reaches the
// rest of the client through UiEnv.
//
// Scripts run from here may open and close menus and move the focus while a walk is under way, so every
// walk goes over a copy of the open stack and reaches menus and items by index again.
//
//   ui::menu_open(ui, env, "main");
//   ui::dispatch_cursor(ui, env, x, y);     // every mouse move
//   ui::move_focus(ui, env, menu, -1);      // the up arrow
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/env.h"
#include "client/ui/items.h"  // find_menu, item_can_focus, dvar_test
#include "client/ui/state.h"

namespace ui {

// How deep menu scripts may run inside one another: a menu that opens itself, or two that open each
// other, stop here instead of overflowing the stack.
inline constexpr std::uint32_t kMaxScriptDepth = 16;
// How many scripts one outermost script may set off in all: the depth limit alone lets a script that opens
// its own menu three times run 3^16 scripts.
inline constexpr std::uint32_t kMaxNestedScripts = 4096;

// The menu's static flags.
inline constexpr std::uint32_t kMenuModal = 0x01000000;
inline constexpr std::uint32_t kMenuCloseOnOutsideClick = 0x02000000;
inline constexpr std::uint32_t kMenuHideOnFlagA = 0x10000000;
inline constexpr std::uint32_t kMenuHideOnFlagB = 0x20000000;
inline constexpr std::uint32_t kMenuHideUnlessScoreboard = 0x40000000;
inline constexpr std::uint8_t kContextScoreboard = 3;

// As find_menu, with a warning (once per name) when the menu is not loaded.
std::optional<std::size_t> find_menu_logged(const UiState& ui, std::string_view name);
// The first item of that name (ASCII case ignored, groups not consulted); a warning when there is none.
std::optional<std::size_t> find_item(const UiState& ui, std::size_t menu, std::string_view name);

// Pushes the menu on top of the open stack (moving it there when it is open already), gives it the focus
// and runs its open script.
void menu_open(UiState& ui, UiEnv& env, std::string_view name);
// Runs a script text command by command for the menu and, for an item's script, the item.
void menu_action(UiState& ui, UiEnv& env, std::size_t menu, std::optional<std::size_t> item, std::string_view script);
// Logs a word or uiScript nothing implements, once per distinct text for the life of the state.
void note_unimplemented(UiState& ui, std::string text);

void dispatch_cursor(UiState& ui, UiEnv& env, float x, float y);
void move_focus(UiState& ui, UiEnv& env, std::size_t menu, std::int32_t direction);
void focus_first(UiState& ui, UiEnv& env, std::size_t menu);
void item_mouse_exit(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item);
bool menu_shown(const UiState& ui, const UiEnv& env, std::size_t menu);
// Bottom first.
std::vector<std::string_view> open_menu_names(const UiState& ui);

// Focus and hover.
struct FocusLoss {
  bool any = false;
  std::size_t last = 0;
};
// Drops the menu's focus; the items that had it run their leave-focus scripts.
FocusLoss clear_focus(UiState& ui, UiEnv& env, std::size_t menu);
void set_focus(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item);
// One menu's share of a cursor event; true when an item of it took the focus.
bool handle_menu_event(UiState& ui, UiEnv& env, std::size_t menu);

// A click outside the topmost menu `top`: closes it when it asks for that, and hands the click to the open
// menu whose item lies under the cursor (as menu_key with `down` false). True when the click was consumed.
bool click_outside(UiState& ui, UiEnv& env, std::size_t top, std::uint32_t key);

}  // namespace ui
