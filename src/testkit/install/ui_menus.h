// The UI zones of a synthetic install: our own few menus, fonts, strings, the map table and one arena,
// written by the zone writer's emitters into the install's zones. The main job's install has them, so a
// client with a front end opens its main menu there.
//
//   auto install = testkit::standard_install();
//   testkit::add_ui_assets(install);   // main_job_install() does it
#pragma once

#include <string>
#include <vector>

#include "testkit/install/synthetic_install.h"
#include "testkit/zone_writer.h"

namespace testkit {

ZoneBuilder& font(ZoneBuilder& zone, std::string name, std::string material = {});
ZoneBuilder& menu_list(ZoneBuilder& zone, ZoneWriter::MenuList list);
ZoneWriter::Menu named_menu(std::string name, std::string material = {});
ZoneWriter::MenuList list_of(std::string name, const std::vector<ZoneWriter::Menu>& menus);
// "error_popmenu": escape clears the error and closes it.
ZoneWriter::Menu error_popup();

// The last is the one the frame counter (cg_drawFPS) draws with.
inline constexpr const char* kFontNames[] = {"fonts/smallfont",   "fonts/normalfont",    "fonts/bigfont",
                                             "fonts/extrabigfont", "fonts/boldfont",      "fonts/consolefont",
                                             "fonts/objectivefont", "fonts/smalldevfont"};

// The ui_mp zone (fonts, "main", "error_popmenu", "quickmessage", the HUD's scoreboard, the map table and an
// arena) and the menus' one localized string.
void add_ui_assets(SyntheticInstall& install);

}  // namespace testkit
