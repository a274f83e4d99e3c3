// The synthetic install's own menus of the front end, the in-game menus and the HUD, described by meaning
// (menu_spec.h): every text a localized key of frontend_strings.h, every row live or a decoration.
//
//   testkit::menu_list(ui, testkit::list_of("ui_mp/menus.txt", testkit::frontend_menus()));
#pragma once

#include <string_view>
#include <vector>

#include "testkit/zone_writer.h"

namespace testkit {

// The front end: "main" (the background, opening "main_text"), "main_text" and its popups.
std::vector<ZoneWriter::Menu> frontend_menus();
// The menus the game scripts open or name (common_mp's "ui_mp/scriptmenus.txt", so the server knows them
// too): "class" (the in-game main menu), "team_marinesopfor", "changeclass", "popup_leavegame",
// "callvote", "muteplayer", "quickmessage", "quickcommands", "endofgame".
std::vector<ZoneWriter::Menu> script_menus();
// The error popup "error_popmenu": a framed box over the menus under it showing the reason (the dvar
// com_errorMessage); escape clears the reason and closes it.
ZoneWriter::Menu error_popmenu();
// The client dvar "1" while the player picks a strike point on the map, the HUD's map-pick marker shown
// only then.
inline constexpr std::string_view kMapPickDvar = "ui_selecting_location";
// The HUD's menus ("ui_mp/hud.txt"): "scoreboard".
std::vector<ZoneWriter::Menu> hud_menus();

}  // namespace testkit
