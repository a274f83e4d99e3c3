// Where menus and items lie on screen for the cursor: the menu and item hit tests, a list box's scroll bar
// and scroll range, the list box and its row under the cursor, and a slider's thumb. Rectangles come in the
// virtual 640 × 480 screen with their alignment modes and are placed in window pixels by place_rect; a
// point on the left or top edge is inside, one on the right or bottom edge is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "client/ui/env.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace ui {

inline constexpr std::uint32_t kItemTypeList = 6;
inline constexpr std::uint32_t kItemTypeSlider = 10;

enum class ScrollPart : std::uint8_t { None = 0, UpArrow = 1, DownArrow = 2, Thumb = 3, PageUp = 4, PageDown = 5 };

bool contains(const PixelRect& rect, float x, float y);
bool item_hit(const UiState& ui, std::size_t menu, std::size_t item, float x, float y);
bool menu_hit(const UiState& ui, std::size_t menu, float x, float y);

// A list box's row height in virtual units (at least 1; 16 without list data) and how many rows it shows.
float list_element_height(const ::assets::zone::MenuItem& def);
std::int32_t list_visible_rows(const UiState& ui, std::size_t menu, std::size_t item);
// The greatest first row: rows - visible + 1 once the rows fill the box, so the last page keeps one row
// empty; 0 before.
std::int32_t list_max_top(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
ScrollPart list_scroll_hit(const UiState& ui, std::size_t menu, std::size_t item, std::int32_t max_top, float x,
                           float y);
// The last list box of the menu whose rectangle holds the point.
std::optional<std::size_t> list_under_cursor(const UiState& ui, std::size_t menu, float x, float y);
// The visible row of the list box under the cursor's height, none outside the rows.
std::optional<std::int32_t> list_row_under_cursor(const UiState& ui, std::size_t menu, std::size_t item, float y);
// Puts the list box's selection on the row and scrolls the row into view (a box of one row or none
// counts as one row).
void list_show_row(UiState& ui, std::size_t menu, std::size_t item, std::int32_t row);
// The slider's thumb in window pixels, by the dvar's value between the slider's minimum and maximum.
PixelRect slider_thumb_rect(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);

}  // namespace ui
