// Small queries on the menu state for the rest of the client: whether a menu is open, the items a name or
// group picks, the focused item and where it lies (for the control channel's state document), the back
// colours of named items (for a driver check), the text a menu argument stands for, and the text a bind
// item shows for the keys bound to its command.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/assets.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace ui {

bool is_menu_open(const UiState& ui, std::string_view name);
// Whether the item's name, else its group, equals the (already folded) searched name ignoring ASCII case;
// an absent name never matches, an empty one only an empty search.
bool item_matches_name(std::string_view searched, const ::assets::zone::MenuItem& item);
// In definition order, the items whose name or group equals the text ignoring ASCII case.
std::vector<std::size_t> items_named(const UiState& ui, std::size_t menu, std::string_view text);
// Empty when no menu has that name.
std::vector<Rgba> item_back_colors(const UiState& ui, std::string_view menu, std::string_view text);

struct FocusedItemInfo {
  std::string menu;  // lower case
  std::string item;  // empty when the item has no name
  PixelRect rect;
  bool operator==(const FocusedItemInfo&) const = default;
};
std::optional<FocusedItemInfo> focused_item_info(const UiState& ui);

// An "@" text naming a localized string becomes that string; any other text, and an "@" text whose string
// is missing, stays as it is.
std::string resolve_text(const UiState& ui, std::string_view text);
// The key's localized name, else the name without a leading "KEY_".
std::string key_display_name(const UiAssets& store, std::string_view key);
// The first key, or the first two joined by the localized "or"; none without keys.
std::optional<std::string> binding_text(const UiState& ui, std::span<const std::string> keys);

}  // namespace ui
