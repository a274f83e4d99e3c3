// Items of a menu: the rectangle of an item's text, the item list the control channel reports, and the
// small look-ups they rest on (placing a virtual rectangle in window pixels, the dvar show test, whether an
// item can take the focus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/env.h"
#include "client/ui/state.h"

namespace ui {

struct PixelRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const PixelRect&) const = default;
};

struct MenuItemInfo {
  std::string name;
  std::string text;
  std::string value;
  PixelRect rect;
  std::uint32_t owner_draw = 0;
  bool visible = false;
  bool decoration = false;
  bool choice = false;
};

// Dvar-test flag bits: the test fails when ...
inline constexpr std::uint32_t kShowWhenListed = 1;    // the value is not listed
inline constexpr std::uint32_t kHideWhenListed = 2;    // the value is listed
inline constexpr std::uint32_t kEnableWhenListed = 4;  // the value is not listed
inline constexpr std::uint32_t kDisableWhenListed = 8;  // the value is listed
inline constexpr std::uint32_t kFocusWhenListed = 16;  // the value is not listed
inline constexpr std::uint32_t kDecorationItem = 0x00100000;

PixelRect place_rect(const ScreenPlacement& placement, float x, float y, float w, float h, std::int32_t align_x,
                     std::int32_t align_y);
std::optional<std::size_t> find_menu(const UiState& ui, std::string_view name);
bool dvar_test(const UiEnv& env, const ::assets::zone::MenuItem& def, std::uint32_t mask);
bool item_can_focus(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
// The text an item shows: its text, localized when it names a localized string.
std::string item_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
// The value an item of a value type shows: "Yes" or "No" (localized when the store has them), the chosen
// label of a multiple choice or choice list, the keys bound to a bind item's command, an edit field's or
// slider's dvar text; none for the other types.
std::optional<std::string> item_value(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
std::string item_value_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);

std::optional<PixelRect> item_text_rect(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
std::vector<MenuItemInfo> menu_item_infos(const UiState& ui, const UiEnv& env, std::string_view menu_name);

}  // namespace ui
