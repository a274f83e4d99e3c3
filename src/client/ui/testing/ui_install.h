// The UI zones of a synthetic install: our own few menus, fonts, strings, the map table and one arena,
// written by the zone writer's emitters into the install's zones.
//
//   auto install = testkit::standard_install();
//   ui::testing::add_ui_assets(install);
#pragma once

#include <string>
#include <vector>

#include "testkit/install/synthetic_install.h"
#include "testkit/zone_writer.h"

namespace ui::testing {

inline testkit::ZoneBuilder& font(testkit::ZoneBuilder& zone, std::string name, std::string material = {}) {
  return zone.entry(testkit::ZoneWriter::kFont, [name, material](testkit::ZoneWriter& zw) {
    testkit::ZoneWriter::Font f{.name = name, .pixel_height = 16};
    if (!material.empty()) f.material = testkit::ZoneWriter::Ref<testkit::ZoneWriter::Material>::of({.name = material});
    zw.font(f);
  });
}

inline testkit::ZoneBuilder& menu_list(testkit::ZoneBuilder& zone, testkit::ZoneWriter::MenuList list) {
  return zone.entry(testkit::ZoneWriter::kMenuFile, [list = std::move(list)](testkit::ZoneWriter& zw) { zw.menu_list(list); });
}

inline testkit::ZoneWriter::Menu named_menu(std::string name, std::string material = {}) {
  testkit::ZoneWriter::Menu m;
  m.window.name = std::move(name);
  if (!material.empty()) m.window.material = testkit::ZoneWriter::Ref<testkit::ZoneWriter::Material>::of({.name = material});
  return m;
}

inline testkit::ZoneWriter::MenuList list_of(std::string name, const std::vector<testkit::ZoneWriter::Menu>& menus) {
  testkit::ZoneWriter::MenuList list{.name = std::move(name)};
  for (const auto& m : menus) list.menus.push_back(testkit::ZoneWriter::Ref<testkit::ZoneWriter::Menu>::of(m));
  return list;
}

inline constexpr const char* kFontNames[] = {"fonts/smallfont",   "fonts/normalfont",    "fonts/bigfont",
                                             "fonts/extrabigfont", "fonts/boldfont",      "fonts/consolefont",
                                             "fonts/objectivefont"};

inline void add_ui_assets(testkit::SyntheticInstall& install) {
  testkit::ZoneBuilder& ui = install.zone("ui_mp");
  for (const char* name : kFontNames) font(ui, name, std::string(name) + "_glyphs");
  menu_list(ui, list_of("ui_mp/menus.txt", {named_menu("main", "menu_back"), named_menu("error_popmenu"),
                                            named_menu("quickmessage")}));
  menu_list(ui, list_of("ui_mp/hud.txt", {named_menu("scoreboard")}));
  ui.string_table("mp/mapstable.csv", 2, 2, {"mp_alpha", "Alpha", "mp_bravo", "Bravo"});
  ui.raw_file("mp/mp_alpha.arena", "{\n  map \"mp_alpha\"\n  longname \"Alpha\"\n  gametype \"dm war\"\n}\n");
  install.zone("localized_common_mp").localize("MENU_START", "Start");
}

}  // namespace ui::testing
