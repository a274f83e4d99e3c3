/*
 * Builds the runtime state from the loaded menu definitions and works out how the virtual screen
 * maps to the window. build makes one MenuState for each listed menu it can find, with
 * item_state_new filling its items, then marks the start menus. menu_index and start_menus hold
 * positions in ui.menus, so that vector must not be reordered or shortened afterwards.
 */
#include "client/ui/state.h"

#include <algorithm>

#include "client/ui/roles.h"
#include "util/ascii.h"

namespace ui {
namespace zone = ::assets::zone;

namespace {

UiRect rect_of(const zone::MenuRect& r) { return {r.x, r.y, r.w, r.h, r.align_x, r.align_y}; }

}  // namespace

ScreenPlacement screen_placement(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  // At 1920 × 1080 this is 1440, giving scale_x 2.25 and sub_left 240, while the 16:9 width is the
  // full 1920 and safe_min_x is 0. In a window narrower than 4:3 the width caps it, so scale_x
  // falls below scale_y.
  const float four_three = std::min(h * 4 / 3, w);
  const float sixteen_nine = std::min(h * 16 / 9, w);
  ScreenPlacement p;
  p.real_width = w;
  p.real_height = h;
  p.scale_x = four_three / 640;
  p.scale_y = h / 480;
  p.full_scale_x = w / 640;
  p.full_scale_y = h / 480;
  p.safe_min_x = (w - sixteen_nine) / 2;
  p.safe_min_y = 0;
  p.safe_max_x = p.safe_min_x + sixteen_nine;
  p.safe_max_y = h;
  p.sub_left = (w - four_three) / 2;
  return p;
}

ItemState item_state_new(const zone::MenuItem& def, std::string_view menu_name) {
  // The order of both arrays must match ItemExpr, because ItemState::expr uses the enum value as
  // the index into exprs.
  static constexpr std::array<std::string_view, kItemExprCount> kNames = {
      "item_visible", "item_text", "item_material", "item_rect_x",
      "item_rect_y",  "item_rect_w", "item_rect_h", "item_fore_a"};
  const std::array<const zone::MenuStatement*, kItemExprCount> slots = {
      &def.visible_expr, &def.text_expr,   &def.material_expr, &def.rect_x_expr,
      &def.rect_y_expr,  &def.rect_w_expr, &def.rect_h_expr,   &def.fore_a_expr};
  ItemState item;
  for (std::size_t i = 0; i < kItemExprCount; ++i) item.exprs[i] = expr::compile(menu_name, kNames[i], *slots[i]);
  item.fore_color = def.window.fore_color;
  item.back_color = def.window.back_color;
  item.border_color = def.window.border_color;
  item.rect = rect_of(def.window.rect);
  item.flags = menu_roles::initial_flags(def.window);
  return item;
}

UiState build(UiAssets assets, std::uint32_t width, std::uint32_t height) {
  UiState ui;
  for (const std::string& listed : assets.menu_names) {
    const auto found = assets.menus.find(listed);
    // A name without a definition is skipped and takes no index.
    if (found == assets.menus.end() || !found->second) continue;
    const zone::Menu& def = *found->second;
    MenuState menu;
    menu.name = def.window.name ? util::to_lower(*def.window.name) : listed;
    menu.flags = menu_roles::initial_flags(def.window);
    menu.rect = rect_of(def.window.rect);
    menu.visible_expr = expr::compile(menu.name, "visible", def.visible_expr);
    menu.rect_x_expr = expr::compile(menu.name, "rect_x", def.rect_x_expr);
    menu.rect_y_expr = expr::compile(menu.name, "rect_y", def.rect_y_expr);
    menu.items.reserve(def.items.size());
    for (const zone::MenuItem& item : def.items) menu.items.push_back(item_state_new(item, menu.name));
    // Shares ownership, so the definition lives as long as the menu state.
    menu.def = found->second;
    menu.from_mod = assets.mod_menus.contains(listed);
    // The key is the listed name, which may differ from the menu's own name above. The size is
    // read before the push, so it is the new menu's index; a name listed twice ends up at the
    // later one.
    ui.menu_index.insert_or_assign(listed, ui.menus.size());
    ui.menus.push_back(std::move(menu));
  }
  for (const std::string& name : assets.start_list) {
    const auto found = ui.menu_index.find(name);
    if (found == ui.menu_index.end()) continue;
    ui.menus[found->second].flags |= kMenuShown;
    ui.start_menus.push_back(found->second);
  }
  // Moved only now, since both loops above read from assets.
  ui.assets = std::move(assets);
  ui.placement = screen_placement(width, height);
  ui.cursor = {static_cast<float>(width) / 2, static_cast<float>(height) / 2};
  return ui;
}

}  // namespace ui
