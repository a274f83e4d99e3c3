/*
 * Answers questions about UiState without changing it or keeping anything between calls. Menus and
 * items are handled by index: a menu's live items run parallel to its definition's items, so an
 * index found by name in one addresses the other. The text functions turn keys and "@" names into
 * display strings and fall back to the name itself.
 */
#include "client/ui/lookups.h"

#include <algorithm>

#include "client/ui/roles.h"
#include "util/ascii.h"

namespace ui {

bool is_menu_open(const UiState& ui, std::string_view name) {
  const auto menu = find_menu(ui, name);
  return menu && std::ranges::find(ui.open_stack, *menu) != ui.open_stack.end();
}

bool item_matches_name(std::string_view searched, const ::assets::zone::MenuItem& item) {
  const auto& name = item.window.name;
  if (name && util::iequals(*name, searched)) return true;
  const auto& group = menu_roles::group(item.window);
  return group && util::iequals(*group, searched);
}

std::vector<std::size_t> items_named(const UiState& ui, std::size_t menu, std::string_view text) {
  std::vector<std::size_t> out;
  // The menu index is used as given, so callers must pass a valid one, such as find_menu returns.
  const auto& items = ui.menus[menu].def->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches_name(text, items[i])) out.push_back(i);
  }
  return out;
}

std::vector<Rgba> item_back_colors(const UiState& ui, std::string_view menu, std::string_view text) {
  std::vector<Rgba> out;
  const auto index = find_menu(ui, menu);
  if (!index) return out;
  for (const std::size_t item : items_named(ui, *index, text)) out.push_back(ui.menus[*index].items[item].back_color);
  return out;
}

std::optional<FocusedItemInfo> focused_item_info(const UiState& ui) {
  // Walks from the most recently opened menu down.
  for (auto at = ui.open_stack.rbegin(); at != ui.open_stack.rend(); ++at) {
    const MenuState& m = ui.menus[*at];
    if (!(m.flags & kMenuFocus)) continue;
    for (std::size_t i = 0; i < m.items.size(); ++i) {
      if (!(m.items[i].flags & kItemFocus)) continue;
      const auto& name = m.def->items.at(i).window.name;
      const UiRect& r = m.items[i].rect;
      return FocusedItemInfo{m.name, name ? *name : std::string(),
                             place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y)};
    }
    // The topmost menu with focus decides alone; if none of its items has focus, menus below it
    // are not searched.
    return std::nullopt;
  }
  return std::nullopt;
}

std::string resolve_text(const UiState& ui, std::string_view text) {
  if (text.starts_with('@')) {
    if (const auto localized = assets::localize(ui.assets, text)) return std::string(*localized);
  }
  return std::string(text);
}

std::string key_display_name(const UiAssets& store, std::string_view key) {
  if (const auto localized = find_localized(store, key)) return std::string(*localized);
  if (key.starts_with("KEY_")) key.remove_prefix(4);
  return std::string(key);
}

std::optional<std::string> binding_text(const UiState& ui, std::span<const std::string> keys) {
  if (keys.empty()) return std::nullopt;
  std::string text = key_display_name(ui.assets, keys[0]);
  // Keys after the second are ignored. Without localized names, KEY_UP and KEY_W read "UP OR W".
  if (keys.size() >= 2) {
    text += ' ';
    text += key_display_name(ui.assets, "KEY_OR");
    text += ' ';
    text += key_display_name(ui.assets, keys[1]);
  }
  return text;
}

}  // namespace ui
