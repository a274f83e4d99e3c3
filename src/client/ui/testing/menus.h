// Menu definitions for tests, described by meaning and written through ui::menu_roles into the zone
// writer's menu descriptions, so a test never names a record offset.
//
//   ui::testing::ItemSpec ok{.name = "ok", .text = "@MENU_OK", .border = 1, .border_size = 2};
//   auto menu = ui::testing::menu_def({.name = "main", .items = {ok}});
//   zone.entry(testkit::ZoneWriter::kMenuFile, [=](auto& zw) { zw.menu_list({.name = "x", .menus = {...}}); });
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/load.h"
#include "assets/zone/menu.h"
#include "assets/zone/source.h"
#include "client/ui/assets.h"
#include "client/ui/roles.h"
#include "client/ui/state.h"
#include "testkit/install/menu_spec.h"
#include "testkit/zone_writer.h"

namespace ui::testing {

using Writer = testkit::ZoneWriter;

using testkit::ChoiceSpec;
using testkit::item_def;
using testkit::ItemSpec;
using testkit::key_handlers;
using testkit::KeyScripts;
using testkit::menu_def;
using testkit::MenuSpec;
using testkit::WindowSpec;
using testkit::write_window;

// The menus of one menu list, written by the zone writer and read back by the zone reader.
inline std::vector<std::shared_ptr<const ::assets::zone::Menu>> read_menus(const std::vector<MenuSpec>& specs) {
  namespace zone = ::assets::zone;
  Writer zw;
  zw.begin({std::nullopt}, {Writer::kMenuFile});
  Writer::MenuList list{.name = "ui_mp/test.txt"};
  for (const MenuSpec& spec : specs) list.menus.push_back(Writer::Ref<Writer::Menu>::of(menu_def(spec)));
  zw.menu_list(list);
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(testkit::make_fastfile(zw.body())));
  EXPECT_TRUE(loaded.has_value());
  std::vector<std::shared_ptr<const zone::Menu>> out;
  if (!loaded) return out;
  struct All final : zone::AssetFilter {
    bool wants(zone::AssetType) const override { return true; }
    bool keep_data() const override { return true; }
    bool wants_nested(zone::AssetType) const override { return true; }
  };
  const auto summary = zone::decode_assets(std::move(*loaded), All(), [&](zone::ZoneAsset asset) {
    if (const auto menus = asset.get<zone::MenuList>()) out = menus->menus;
  });
  EXPECT_TRUE(summary.has_value()) << summary.error().text();
  return out;
}

// An asset store holding these menus as one menu list of that name; with `from_mod` they count as the
// mod's menus.
inline UiAssets store_of(const std::vector<MenuSpec>& specs, bool from_mod = false,
                         std::string list_name = "ui_mp/test.txt") {
  namespace zone = ::assets::zone;
  UiAssets store;
  auto list = std::make_shared<zone::MenuList>();
  list->name = std::make_shared<const std::string>(std::move(list_name));
  list->menus = read_menus(specs);
  assets::take_asset(store, zone::ZoneAsset::make<zone::MenuList>(zone::ZoneAssetKind::MenuList, list), from_mod);
  return store;
}

// Every font the font choice can pick: 20 pixels high, each 'a' 10 pixels wide.
inline void add_fonts(UiAssets& store) {
  namespace zone = ::assets::zone;
  auto font = std::make_shared<zone::Font>();
  font->pixel_height = 20;
  zone::Glyph a;
  a.code_point = 'a';
  a.advance = 10;
  font->glyphs = std::make_shared<const std::vector<zone::Glyph>>(std::vector<zone::Glyph>{a});
  for (const char* name : {"fonts/smallfont", "fonts/normalfont", "fonts/bigfont", "fonts/extrabigfont"}) {
    store.fonts[name] = font;
  }
}

// The UI state of these menus, with the fonts above, in a window of the given size (640 × 480: one pixel a
// virtual unit).
inline UiState state_of(const std::vector<MenuSpec>& specs, std::uint32_t width = 640, std::uint32_t height = 480,
                        bool from_mod = false) {
  UiAssets store = store_of(specs, from_mod);
  add_fonts(store);
  return build(std::move(store), width, height);
}

}  // namespace ui::testing
