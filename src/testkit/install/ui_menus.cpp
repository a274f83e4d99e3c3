#include "testkit/install/ui_menus.h"

#include <utility>

namespace testkit {

ZoneBuilder& font(ZoneBuilder& zone, std::string name, std::string material) {
  return zone.entry(ZoneWriter::kFont, [name, material](ZoneWriter& zw) {
    ZoneWriter::Font f{.name = name, .pixel_height = 16};
    if (!material.empty()) f.material = ZoneWriter::Ref<ZoneWriter::Material>::of({.name = material});
    zw.font(f);
  });
}

ZoneBuilder& menu_list(ZoneBuilder& zone, ZoneWriter::MenuList list) {
  return zone.entry(ZoneWriter::kMenuFile, [list = std::move(list)](ZoneWriter& zw) { zw.menu_list(list); });
}

ZoneWriter::Menu named_menu(std::string name, std::string material) {
  ZoneWriter::Menu m;
  m.window.name = std::move(name);
  if (!material.empty()) m.window.material = ZoneWriter::Ref<ZoneWriter::Material>::of({.name = material});
  return m;
}

ZoneWriter::MenuList list_of(std::string name, const std::vector<ZoneWriter::Menu>& menus) {
  ZoneWriter::MenuList list{.name = std::move(name)};
  for (const auto& m : menus) list.menus.push_back(ZoneWriter::Ref<ZoneWriter::Menu>::of(m));
  return list;
}

ZoneWriter::Menu error_popup() {
  ZoneWriter::Menu m = named_menu("error_popmenu");
  // Its escape script (the third of the open, close and escape scripts): the popup owns its error text, so
  // leaving it clears the text and keeps the menus under it open, as an install's own popup does.
  m.texts_196[2] = "uiScript clearError; close error_popmenu";
  return m;
}

void add_ui_assets(SyntheticInstall& install) {
  ZoneBuilder& ui = install.zone("ui_mp");
  for (const char* name : kFontNames) font(ui, name, std::string(name) + "_glyphs");
  menu_list(ui, list_of("ui_mp/menus.txt", {named_menu("main", "menu_back"), error_popup(), named_menu("quickmessage")}));
  menu_list(ui, list_of("ui_mp/hud.txt", {named_menu("scoreboard")}));
  ui.string_table("mp/mapstable.csv", 2, 2, {"mp_alpha", "Alpha", "mp_bravo", "Bravo"});
  ui.raw_file("mp/mp_alpha.arena", "{\n  map \"mp_alpha\"\n  longname \"Alpha\"\n  gametype \"dm war\"\n}\n");
  install.zone("localized_common_mp").localize("MENU_START", "Start");
}

}  // namespace testkit
