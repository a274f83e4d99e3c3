/*
 * Works out what the cursor points at in menus, list boxes and sliders, and where their moving
 * parts stand. list_visible_rows feeds the scroll range, the row under the cursor and the
 * scrolling into view, so a change to it shifts those together. Only list_show_row changes the
 * state; the other functions compute afresh from the rectangles, the menu definition and the
 * shell's answers. Menu and item indices must exist.
 */
#include "client/ui/geometry.h"

#include <algorithm>
#include <cmath>

#include "client/ui/roles.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace ui {
namespace zone = ::assets::zone;

namespace {

// Gives null both when type_data holds another kind and when the held pointer is empty, so callers
// need one check.
const zone::MenuListBox* list_data(const zone::MenuItem& def) {
  const auto* list = std::get_if<std::shared_ptr<const zone::MenuListBox>>(&def.type_data);
  return list ? list->get() : nullptr;
}

const zone::MenuFieldData* field_data(const zone::MenuItem& def) {
  const auto* field = std::get_if<std::shared_ptr<const zone::MenuFieldData>>(&def.type_data);
  return field ? field->get() : nullptr;
}

PixelRect placed(const UiState& ui, const UiRect& r) { return place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y); }

// Borrows the alignment modes of the whole item, so a part such as an arrow or a thumb is placed
// the same way as its item.
PixelRect placed_like(const UiState& ui, const UiRect& modes, float x, float y, float w, float h) {
  return place_rect(ui.placement, x, y, w, h, modes.align_x, modes.align_y);
}

}  // namespace

// A rectangle without a positive size holds no point, and neither does a NaN coordinate.
bool contains(const PixelRect& r, float x, float y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

bool item_hit(const UiState& ui, std::size_t menu, std::size_t item, float x, float y) {
  return contains(placed(ui, ui.menus[menu].items[item].rect), x, y);
}

bool menu_hit(const UiState& ui, std::size_t menu, float x, float y) { return contains(placed(ui, ui.menus[menu].rect), x, y); }

float list_element_height(const zone::MenuItem& def) {
  const zone::MenuListBox* list = list_data(def);
  if (!list) return 16;
  // The height is used as a divisor, so the lower bound keeps out zero and negative values.
  return std::max(menu_roles::element_height(*list), 1.0f);
}

std::int32_t list_visible_rows(const UiState& ui, std::size_t menu, std::size_t item) {
  const float h = ui.menus[menu].items[item].rect.h;
  // The height comes from menu data: NaN or a huge value must not reach a plain conversion.
  const float element = list_element_height(ui.menus[menu].def->items.at(item));
  // Two units of the height are not available to rows: a box 100 high with rows of 16 shows
  // floor(98 / 16) = 6. A box of 2 units or less shows 0.
  return util::saturating_int(std::floor(std::max(h - 2, 0.0f) / element));
}

std::int32_t list_max_top(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const std::int32_t rows = env.feeder_rows(ui.menus[menu].def->items.at(item).feeder);
  const std::int32_t visible = list_visible_rows(ui, menu, item);
  if (rows < visible) return 0;
  // With 10 rows and 6 visible the result is 5. The sum is done in 64 bits because the greatest
  // int32 count with 0 visible rows would overflow at the + 1.
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{rows} - visible + 1, 2147483647));
}

ScrollPart list_scroll_hit(const UiState& ui, std::size_t menu, std::size_t item, std::int32_t max_top, float x,
                           float y) {
  const zone::MenuItem& def = ui.menus[menu].def->items.at(item);
  if (const zone::MenuListBox* list = list_data(def); list && menu_roles::no_scroll_bars(*list) != 0) {
    return ScrollPart::None;
  }
  const ItemState& state = ui.menus[menu].items[item];
  const UiRect& r = state.rect;
  const float column = r.x + r.w - 16;
  // The 50 units taken off the travel are two arrows and the thumb at 16 each plus a gap of 1 at
  // both ends. In a box at 0 with height 200 the thumb runs from 17 to 167 and ends at 183, just
  // above the down arrow at 184. A max_top of 0 must not reach the division.
  const float thumb = max_top != 0 ? r.y + 17 + (r.h - 50) / static_cast<float>(max_top) * static_cast<float>(state.list_top)
                                   : r.y + 17;
  // The first match wins, so in a box too short for its parts the arrows go before the thumb, and
  // the thumb before the page areas.
  if (contains(placed_like(ui, r, column, r.y, 16, 16), x, y)) return ScrollPart::UpArrow;
  if (contains(placed_like(ui, r, column, r.y + r.h - 16, 16, 16), x, y)) return ScrollPart::DownArrow;
  if (contains(placed_like(ui, r, column, thumb, 16, 16), x, y)) return ScrollPart::Thumb;
  if (contains(placed_like(ui, r, column, r.y + 16, 16, thumb - (r.y + 16)), x, y)) return ScrollPart::PageUp;
  if (contains(placed_like(ui, r, column, thumb + 16, 16, (r.y + r.h - 16) - (thumb + 16)), x, y)) {
    return ScrollPart::PageDown;
  }
  return ScrollPart::None;
}

std::optional<std::size_t> list_under_cursor(const UiState& ui, std::size_t menu, float x, float y) {
  const MenuState& m = ui.menus[menu];
  // The index is tested before it is decremented, so the unsigned counter stops at 0 without
  // wrapping.
  for (std::size_t i = m.items.size(); i-- > 0;) {
    if (m.def->items.at(i).type == kItemTypeList && item_hit(ui, menu, i, x, y)) return i;
  }
  return std::nullopt;
}

std::optional<std::int32_t> list_row_under_cursor(const UiState& ui, std::size_t menu, std::size_t item, float y) {
  const PixelRect r = placed(ui, ui.menus[menu].items[item].rect);
  const float height = list_element_height(ui.menus[menu].def->items.at(item)) * ui.placement.scale_y;
  const float row = std::floor((y - r.y) / height);
  // Written as a negation so that NaN is turned away too, which leaves only small whole numbers
  // for the cast below. Counting at least one row keeps the first row reachable in a box that
  // shows none.
  if (!(row >= 0) || row >= static_cast<float>(std::max(list_visible_rows(ui, menu, item), 1))) return std::nullopt;
  return static_cast<std::int32_t>(row);
}

void list_show_row(UiState& ui, std::size_t menu, std::size_t item, std::int32_t row) {
  const std::int32_t visible = list_visible_rows(ui, menu, item);
  const std::int64_t window = visible >= 2 ? visible : 1;
  ItemState& state = ui.menus[menu].items[item];
  state.list_cursor = row;
  if (row < state.list_top) {
    state.list_top = row;
  } else if (row >= std::int64_t{state.list_top} + window) {
    // Makes the row the last visible one: with 6 visible rows and the top at 0, row 8 moves the
    // top to 8 + 1 - 6 = 3. A row already in view leaves the top alone.
    state.list_top = static_cast<std::int32_t>(std::int64_t{row} + 1 - window);
  }
}

PixelRect slider_thumb_rect(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const zone::MenuItem& def = ui.menus[menu].def->items.at(item);
  const UiRect& r = ui.menus[menu].items[item].rect;
  float bar = r.x + def.text_align_x;
  // The bar is 96 wide: 1 centres it, 2 puts it at the right, and the other values leave it at the
  // left.
  switch (def.text_align & 3) {
    case 1: bar += (r.w - 96) / 2; break;
    case 2: bar += r.w - 96; break;
    default: break;
  }
  float offset = 0;
  if (const zone::MenuFieldData* field = field_data(def)) {
    const float min = menu_roles::minimum(*field);
    const float max = menu_roles::maximum(*field);
    // Equal, reversed or NaN limits fail this test, which avoids a division by zero and leaves the
    // thumb at the start.
    if (min < max) {
      const auto& dvar = menu_roles::dvar(def);
      float value = dvar ? util::parse_float(util::trim(env.dvar_text(*dvar))).value_or(0) : 0;
      // std::clamp does not remove NaN, so it has to go before the position is computed.
      if (std::isnan(value)) value = 0;
      // A value of 0.75 between 0.5 and 1.5 is a quarter of the way, so the offset is 84 * 0.25 =
      // 21.
      offset = 84 * std::clamp((std::clamp(value, min, max) - min) / (max - min), 0.0f, 1.0f);
    }
  }
  // Taking off 5 centres the 10 wide thumb on its point, which moves from 6 to 90 along the bar of
  // 96.
  return placed_like(ui, r, bar + 6 + offset - 5, r.y - 2, 10, 20);
}

}  // namespace ui
