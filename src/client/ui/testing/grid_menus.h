// Menus built in code, without the zone writer, for benchmarks and fuzz targets: each a full-screen menu
// "menu{n}" with its items in a grid of 6 columns (80 × 30 units, 100 × 40 apart, from 10, 40), named
// "item{i}", shown, with hover and focus scripts that play "item{i}_{script}"; every fifth has a show test
// on the dvar ui_tab listing 1 and 2, and every seventh is a list box of feeder 1.
//
//   ui::UiState ui = ui::build(ui::testing::grid_store(3, 60), 1920, 1080);
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>

#include "client/ui/assets.h"
#include "client/ui/items.h"
#include "client/ui/roles.h"

namespace ui::testing {

inline UiAssets grid_store(std::size_t menu_count, std::size_t item_count, bool from_mod = false) {
  namespace zone = ::assets::zone;
  using menu_roles::ItemScript;
  const auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };
  UiAssets store;
  auto list = std::make_shared<zone::MenuList>();
  for (std::size_t m = 0; m < menu_count; ++m) {
    auto menu = std::make_shared<zone::Menu>();
    menu->window.name = text(fmt::format("menu{}", m));
    menu->window.rect = {0, 0, 640, 480, 0, 0};
    for (std::size_t i = 0; i < item_count; ++i) {
      zone::MenuItem item;
      item.type = i % 7 == 6 ? 6 : 1;
      item.feeder = 1;
      item.window.name = text(fmt::format("item{}", i));
      item.window.rect = {static_cast<float>(i % 6) * 100 + 10, static_cast<float>(i / 6) * 40 + 40, 80, 30, 0, 0};
      menu_roles::initial_flags(item.window) = kItemShown;
      for (const ItemScript s : {ItemScript::MouseEnter, ItemScript::MouseExit, ItemScript::Focus, ItemScript::LeaveFocus}) {
        menu_roles::script(item, s) = text(fmt::format("play item{}_{}", i, static_cast<int>(s)));
      }
      if (i % 5 == 0) {
        menu_roles::dvar_test(item) = text("ui_tab");
        menu_roles::dvar_test_values(item) = text("1; 2");
        menu_roles::dvar_test_flags(item) = kShowWhenListed;
      }
      menu->items.push_back(std::move(item));
    }
    list->menus.push_back(menu);
  }
  assets::take_asset(store, zone::ZoneAsset::make<zone::MenuList>(zone::ZoneAssetKind::MenuList, list), from_mod);
  return store;
}

}  // namespace ui::testing
