// Menus the server opens (script menus) and the closing side of the open stack. A script menu opens at
// once unless the player's own menus are up; then it waits as the pending request, retried every frame,
// and a newer request for another menu answers the older one "noop". A request for a menu this client
// lacks is answered "bad". Menu names in the server's requests are only looked up, never used otherwise.
//
//   ui::open_script_menu(ui, env, command.name, command.mouse);   // an OpenMenu server command
//   ui::retry_script_menu(ui, env);                               // the shell, every frame
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/ui/env.h"
#include "client/ui/state.h"
#include "net/server_command.h"

namespace ui {

inline constexpr std::uint8_t kContextFrontEnd = 0;
inline constexpr std::uint8_t kContextInGame = 1;
inline constexpr std::uint8_t kContextScriptMenu = 2;

void open_script_menu(UiState& ui, UiEnv& env, std::string_view name, std::int32_t mouse);
// True when the menu is now the one open script menu.
bool open_exclusive(UiState& ui, UiEnv& env, std::string_view name, std::int32_t mouse);
void retry_script_menu(UiState& ui, UiEnv& env);

// Runs the menu's close script and takes it off the open stack; a menu that is not open stays as it is.
void close_menu(UiState& ui, UiEnv& env, std::size_t menu);
void close_all_menus(UiState& ui, UiEnv& env);
// The server's CloseIngameMenu: acts only in a game, and not while a full-screen menu shows.
void close_ingame_menus(UiState& ui, UiEnv& env);
// A name that is not loaded does nothing.
void close_menu_named(UiState& ui, UiEnv& env, std::string_view name);

// The server's menu commands as the shell hands them on: OpenMenu opens a script menu (with the mouse for
// openmenu, without for openmenunomouse); CloseMenu drops the pending request and closes the named menu, or
// the topmost one when the name is empty; CloseIngameMenu closes the in-game menus.
void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::OpenMenu& command);
void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::CloseMenu& command);
void apply_server_command(UiState& ui, UiEnv& env, const net::ui::command::CloseIngameMenu& command);

// Selects the row in every open list box of the feeder, scrolling it into view, and tells the shell.
void select_feeder_row(UiState& ui, UiEnv& env, std::int32_t feeder, std::int32_t row);
// Moves the selection only.
void set_feeder_cursor(UiState& ui, std::int32_t feeder, std::int32_t row);

}  // namespace ui
