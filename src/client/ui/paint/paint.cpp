/*
 * Turns one menu of the UI state into draw calls. `paint_menu` settles the menu's own rectangle
 * and draws its background and window, then passes each item index to `paint_item`, which
 * evaluates the item's expressions, advances its fade, draws its window and picks a painter by
 * type. Item rectangles can be offsets from the menu's, so the menu's must be settled first.
 * Layout is done in virtual units; `place_rect` turns rectangles into pixels at the last step.
 * Loop sounds, world blur and list image records only build up here, so whoever starts a frame has
 * to reset them.
 */
#include "client/ui/paint/paint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "client/ui/expr/value.h"
#include "client/ui/expr_env.h"
#include "client/ui/lookups.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "client/ui/values.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace ui::paint {

// The window drawn with another style: a material item's window keeps its border but not its fill.
void draw_window_as(const UiState& ui, DrawContext& ctx, const ::assets::zone::MenuWindow& window, std::int32_t style,
                    const UiRect& rect, const WindowColours& colours, std::uint32_t flags);

namespace {

namespace zone = ::assets::zone;
namespace r2d = render::ui2d;

constexpr std::string_view kTarget = "client::ui::paint";
constexpr r2d::TexRect kWholeImage{0, 0, 1, 1};

r2d::Colour colour_of(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }
Rgba rgba(const zone::MenuColor& c) { return {c[0], c[1], c[2], c[3]}; }

// Runtime items and definition items are parallel arrays with one shared index. Both lookups are
// checked and throw when out of range; several callers rely on this before indexing the runtime
// item unchecked.
const zone::MenuItem& def_of(const UiState& ui, std::size_t menu, std::size_t item) {
  return ui.menus.at(menu).def->items.at(item);
}

float number(const MenuValue& value) { return expr::value_float(value); }

void draw_image(const UiState& ui, DrawContext& ctx, const r2d::SharedImage& image, const UiRect& r,
                const Rgba& colour) {
  const PixelRect p = place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y);
  ctx.draw_image(image, {p.x, p.y, p.w, p.h}, kWholeImage, colour_of(colour));
}

// A material without a name is drawn as the white image.
r2d::SharedImage material_image(const UiState& ui, DrawContext& ctx, const zone::Material& material) {
  if (!material.name || material.name->empty()) return ctx.images().white();
  return ctx.images().ui_image(ui.assets, *material.name);
}

// The font's measures at the item's scale, both 0 when no font is found.
struct Measures {
  // The shared reference keeps the font alive for as long as the measures are in use.
  std::shared_ptr<const zone::Font> font;
  float scale = 0;

  // The fraction is dropped, so a height of 19.7 counts as 19. Without a font the 0 still lets the
  // alignment formulas work.
  float line_height(DrawContext& ctx) const {
    return font ? std::trunc(ctx.text_scale(*font, scale).line_height) : 0.0f;
  }
  float width(DrawContext& ctx, std::string_view text) const {
    return font && !text.empty() ? std::trunc(ctx.text_width(*font, text, scale)) : 0.0f;
  }
};

Measures measures(const UiState& ui, const zone::MenuItem& def) {
  return {pick_font(ui.assets, static_cast<std::uint32_t>(def.font), def.text_scale, ui.placement.scale_y),
          def.text_scale};
}

// A border size set on a window whose border type is 0 does not move the text.
float inset(const zone::MenuWindow& window) {
  return menu_roles::border(window) != 0 ? menu_roles::border_size(window) : 0.0f;
}

// The low two bits of `text_align` choose the horizontal mode, and 0 and 3 both mean left. With x
// 10, w 100 and a text 40 wide, mode 1 gives 40 and mode 2 gives 70.
float aligned_x(const zone::MenuItem& def, float x, float w, float text_w) {
  switch (def.text_align & 3) {
    case 1: return x + (w - text_w) * 0.5f;
    case 2: return x + (w - text_w);
    default: return x;
  }
}

// Bits 2 and 3 choose the vertical mode. Modes 1 to 3 return the lower edge of a line of height
// `lh` set at the top, middle or bottom: with y 0, h 20 and lh 12 they give 12, 16 and 20. A
// `text_align` of 9 is centred both ways, since 9 & 3 is 1 and 9 >> 2 is 2.
float aligned_y(const zone::MenuItem& def, float y, float h, float lh) {
  switch ((def.text_align >> 2) & 3) {
    case 1: return y + lh;
    case 2: return y + (h + lh) * 0.5f;
    case 3: return y + h;
    default: return y;
  }
}

TextRequest request_for(const zone::MenuItem& def, const UiRect& rect, const Rgba& colour, std::string_view text,
                        float x, float y) {
  return {.text = text, .colour = colour, .font_id = static_cast<std::uint32_t>(def.font), .scale = def.text_scale,
          .style = def.text_style, .x = x, .y = y, .align_x = rect.align_x, .align_y = rect.align_y};
}

std::string localized(const UiState& ui, std::string_view text) { return resolve_text(ui, text); }

// An item that names no dvar reads as an empty string, which the slider then takes as 0.
std::string dvar_of(const UiEnv& env, const zone::MenuItem& def) {
  const auto& name = menu_roles::dvar(def);
  return name ? env.dvar_text(*name) : std::string();
}

// Null covers both an item holding another kind of type data and one holding an empty pointer. The
// result is borrowed from the definition and must not outlive it.
const zone::MenuFieldData* field_data(const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const zone::MenuFieldData>>(&def.type_data);
  return data && *data ? data->get() : nullptr;
}

// The first `count` characters of the text, as bytes.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Stepping by decoded characters keeps the cut from splitting a UTF-8 sequence: two characters
  // of "añb" are three bytes. A count past the end returns the whole text.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) at += util::decode_one(text.substr(at)).length;
  return text.substr(0, at);
}

void draw_edit_field(const UiState& ui, const UiEnv& env, DrawContext& ctx, std::size_t menu, std::size_t item) {
  const zone::MenuItem& def = def_of(ui, menu, item);
  const ItemState& state = ui.menus[menu].items[item];
  const std::string dvar = dvar_of(env, def);
  // While editing, the field shows the edit buffer; otherwise it shows the dvar. Both strings
  // outlive the views taken from them below.
  const std::string_view source = state.editing ? std::string_view(state.edit_text) : std::string_view(dvar);

  // `edit_scroll` counts characters, not bytes. The hidden start is cut first and the length limit
  // applied to the rest, so "abcdefgh" with a scroll of 2 and a limit of 4 shows "cdef".
  std::string_view window = source.substr(first_chars(source, state.edit_scroll).size());
  const zone::MenuFieldData* field = field_data(def);
  // A limit of 0, also used when the item has no field data, shows everything after the scroll
  // position.
  const std::int32_t most = field ? menu_roles::max_paint_chars(*field) : 0;
  if (most > 0) window = first_chars(window, static_cast<std::size_t>(most));

  std::string label_storage;
  const std::string_view label = item_text_view(ui, env, menu, item, label_storage);
  const Measures m = measures(ui, def);
  const float lh = m.line_height(ctx);
  const float label_w = m.width(ctx, label);
  // Alignment goes by the dvar's full text rather than the visible piece, so neither scrolling nor
  // a change in the edit buffer alone shifts a centred or right-aligned field.
  const float value_w = m.width(ctx, dvar);
  const UiRect& r = state.rect;
  const float b = inset(def.window);
  const float x = aligned_x(def, r.x + def.text_align_x + b, r.w, label_w + value_w);
  const float y = aligned_y(def, r.y + def.text_align_y + b, r.h, lh);
  const Rgba colour = text_color(ui, menu, item, env);

  if (!label.empty()) draw_text(ui, ctx, request_for(def, r, colour, label, x, y));
  const bool gap = def.text && !def.text->empty();
  const float value_x = x + label_w + (gap ? 8.0f : 0.0f);
  if (!window.empty()) draw_text(ui, ctx, request_for(def, r, colour, window, value_x, y));
  // The cursor blinks with a 600 ms period: shown from 0 to 299 ms, hidden from 300 to 599.
  if (state.editing && ((ui.time_ms / 300) & 1) == 0) {
    // The cursor position counts from the start of the whole text, so the scroll is taken off:
    // cursor 5 with scroll 2 stands after the third visible character. A cursor left of the scroll
    // is held at the window's start instead of going below zero.
    const std::size_t offset = state.edit_cursor > state.edit_scroll ? state.edit_cursor - state.edit_scroll : 0;
    const float cursor_x = value_x + m.width(ctx, first_chars(window, offset));
    draw_text(ui, ctx, request_for(def, r, colour, ui.edit_overwrite ? "_" : "|", cursor_x, y));
  }
}

void draw_slider(const UiState& ui, const UiEnv& env, DrawContext& ctx, std::size_t menu, std::size_t item) {
  const zone::MenuItem& def = def_of(ui, menu, item);
  const zone::MenuFieldData* field = field_data(def);
  if (!field) return;
  // An empty or unparsable dvar counts as 0, which is then held within the slider's range.
  const float v = util::parse_float(util::trim_unicode(dvar_of(env, def))).value_or(0.0f);
  const UiRect& r = ui.menus[menu].items[item].rect;
  // The bar is a fixed 96 by 16 and follows the same alignment bits as text. In an item 200 wide,
  // centring moves it right by 52. Vertical mode 1 is the top, the same as 0.
  float x = r.x + def.text_align_x;
  if ((def.text_align & 3) == 1) x += (r.w - 96) * 0.5f;
  if ((def.text_align & 3) == 2) x += r.w - 96;
  float y = r.y + def.text_align_y;
  if (((def.text_align >> 2) & 3) == 2) y += (r.h - 16) * 0.5f;
  if (((def.text_align >> 2) & 3) == 3) y += r.h - 16;
  const Rgba colour = text_color(ui, menu, item, env);
  draw_image(ui, ctx, ctx.images().ui_image(ui.assets, "ui_slider2"), {x, y, 96, 16, r.align_x, r.align_y}, colour);
  const float lo = menu_roles::minimum(*field);
  const float hi = menu_roles::maximum(*field);
  // The thumb's offset along 84 units of travel: a value of 2.5 between 0 and 10 gives 21. The
  // thumb is 10 wide and starts 1 unit in, so at full travel it covers 85 to 95 of the 96. The
  // argument order in `std::max(lo, v)` matters, because it returns its first argument when `v` is
  // NaN. An empty or reversed range leaves the thumb at the start.
  float p = 0;
  // NaN in the dvar lands on the minimum: the clamp keeps the thumb on the bar.
  if (hi > lo) p = std::clamp((std::min(hi, std::max(lo, v)) - lo) / (hi - lo), 0.0f, 1.0f) * 84;
  // Infinite limits or values can make the quotient infinity over infinity, a NaN that
  // `std::clamp` passes through.
  if (std::isnan(p)) p = 0;
  draw_image(ui, ctx, ctx.images().ui_image(ui.assets, "ui_sliderbutt_1"),
             {x + 1 + p, y - 2, 10, 20, r.align_x, r.align_y}, colour);
}

void draw_owner_item(const UiState& ui, const UiEnv& env, ItemDrawer& drawer, DrawContext& ctx, std::size_t menu,
                     std::size_t item) {
  const zone::MenuItem& def = def_of(ui, menu, item);
  const UiRect& r = ui.menus[menu].items[item].rect;
  const PixelRect at = menu_roles::owner_draw(def.window) == kOwnerDrawAtTextOffset
                           ? place_rect(ui.placement, r.x + def.text_align_x, r.y + def.text_align_y, r.w, r.h, 0, 0)
                           : place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y);
  // The text view may point into `storage`, so the string has to live until `owner_draw` returns.
  std::string storage;
  drawer.owner_draw(ui, ctx, def, at, text_color(ui, menu, item, env), item_text_view(ui, env, menu, item, storage));
}

const zone::MenuListBox* list_data(const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const zone::MenuListBox>>(&def.type_data);
  return data && *data ? data->get() : nullptr;
}

// `position` is an offset from the list's left edge. A `max_chars` of 0 means no limit; `align` is
// 1 for centre and 2 for right, anything else left.
struct Column {
  std::int32_t position = 0;
  std::int32_t width = 0;
  std::int32_t max_chars = 0;
  std::int32_t align = 0;
};

void draw_list_cell_text(const UiState& ui, const UiEnv& env, DrawContext& ctx, const zone::MenuItem& def,
                         const UiRect& r, const Column& column, std::int32_t row, std::size_t j, float top, float e,
                         const Rgba& colour) {
  std::string text = env.feeder_item_text(def.feeder, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(j));
  // Localizing comes before cutting, so the character limit applies to the translated text and not
  // to its key.
  if (text.starts_with('@')) text = localized(ui, text);
  if (column.max_chars > 0) text.resize(first_chars(text, static_cast<std::size_t>(column.max_chars)).size());
  if (text.empty()) return;
  const Measures m = measures(ui, def);
  const float lh = m.line_height(ctx);
  const float tw = m.width(ctx, text);
  float x = r.x + static_cast<float>(column.position) + def.text_align_x;
  if (column.align == 1) x += (static_cast<float>(column.width) - tw) * 0.5f;
  if (column.align == 2) x += static_cast<float>(column.width) - tw;
  // Centres the line in its row: with a row 20 high at 100 and a line height of 12, the line's
  // lower edge lands on 116.
  const float y = top + def.text_align_y + (e + lh) * 0.5f;
  draw_text(ui, ctx, request_for(def, r, colour, text, x, y));
}

// Draws the rows from `list_top` down, each cell as an image, an icon or text, and then the scroll
// bar over the list's right side. Rows and cell contents are asked of the feeder on every call.
void draw_list_box(UiState& ui, const UiEnv& env, DrawContext& ctx, std::size_t menu, std::size_t item) {
  const MenuState& m = ui.menus[menu];
  const ItemState& state = m.items[item];
  const zone::MenuItem& def = m.def->items.at(item);
  const zone::MenuListBox* list = list_data(def);
  if (!list) return;
  const UiRect& r = state.rect;
  // Element heights come from menu data: NaN counts as the smallest.
  const float element = menu_roles::element_height(*list);
  const float e = element >= 1 ? element : 1.0f;
  const std::int32_t rows = env.feeder_rows(def.feeder);
  const std::int32_t top_row = state.list_top;
  // Whole rows that fit, less 2 units of height: a list 102 high with rows of 20 holds 5. At least
  // one row is drawn even when none fits, but the scroll bar below goes by the unraised `fit`.
  const std::int32_t fit = util::saturating_int(std::trunc(std::max(r.h - 2, 0.0f) / e));
  const std::int32_t visible = std::max(fit, 1);
  const bool selectable = menu_roles::rows_not_selectable(*list) == 0;
  const Rgba focus = rgba(menu_roles::focus_color(*m.def));
  const PixelRect clip = place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y);
  // Rows and columns can reach past the list, for instance when the single forced row is taller
  // than it. The clip stays set until it is cleared after the loop, so a return added in between
  // would leave it on for later drawing.
  ctx.set_clip(r2d::Rect{clip.x, clip.y, clip.w, clip.h});

  // A list that defines no columns is drawn as one left-aligned column over its full width.
  Column whole{0, static_cast<std::int32_t>(r.w), 0, 0};
  const std::size_t columns = list->columns.empty() ? 1 : list->columns.size();
  for (std::int32_t i = 0; i < visible; ++i) {
    // The sum is made in 64 bits because a large `list_top` plus `i` could overflow 32.
    const std::int64_t wide_row = std::int64_t{top_row} + i;
    if (wide_row >= rows) break;
    const auto row = static_cast<std::int32_t>(wide_row);
    const float yi = r.y + static_cast<float>(i) * e;
    const bool selected = selectable && row == state.list_cursor;
    if (selected) {
      const auto& sel = menu_roles::selection_color(*list);
      // The highlight is half as strong when the list lacks focus, with a floor that keeps it
      // visible. A selection alpha of 0.8 gives 0.4 focused and 0.2 unfocused, and the result is
      // at least 0.125.
      const float k = state.flags & kItemFocus ? 1.0f : 0.5f;
      const float a = 0.5f * std::max(sel[3] * k, 0.25f);
      draw_image(ui, ctx, ctx.images().white(), {r.x, yi, r.w, e, r.align_x, r.align_y}, {sel[0], sel[1], sel[2], a});
      if (const auto& icon = menu_roles::selection_icon(*list)) {
        draw_image(ui, ctx, material_image(ui, ctx, *icon), {r.x + 4, yi + 4, e - 4, e - 4, r.align_x, r.align_y},
                   {1, 1, 1, 1});
      }
    }
    // The selected row takes the menu's focus colour as it is, without the pulse that `text_color`
    // gives.
    const Rgba text_colour = selected ? focus : state.fore_color;
    for (std::size_t j = 0; j < columns; ++j) {
      Column column = whole;
      if (!list->columns.empty()) {
        const auto& v = list->columns[j].values;
        column = {menu_roles::column_position(v), menu_roles::column_width(v), menu_roles::column_max_chars(v),
                  menu_roles::column_align(v)};
      }
      const float px = r.x + static_cast<float>(column.position);
      const auto urow = static_cast<std::uint32_t>(row);
      const auto ucol = static_cast<std::uint32_t>(j);
      // Element type 1 draws square images of the row's height, the other types icons as wide as
      // the column. In both cases a cell for which the feeder names no image falls through to
      // text.
      if (menu_roles::element_type(*list) == 1) {
        const std::string image = env.feeder_item_image(def.feeder, urow, ucol);
        if (!image.empty()) {
          draw_image(ui, ctx, ctx.images().ui_image(ui.assets, image), {px, yi, e, e, r.align_x, r.align_y},
                     {1, 1, 1, 1});
          continue;
        }
      } else if (const auto icon = env.feeder_item_icon(def.feeder, urow, ucol)) {
        const float alpha = selected ? focus[3] : state.fore_color[3];
        draw_image(ui, ctx, ctx.images().ui_image(ui.assets, *icon),
                   {px, yi, static_cast<float>(column.width), e, r.align_x, r.align_y}, {1, 1, 1, alpha});
        // `list_image_count` marks the records in use; those beyond it are kept for reuse, so the
        // vector grows only when all are taken. A reused record still holds its former values, so
        // whatever is read from it later must be set here.
        if (ui.list_image_count == ui.list_images.size()) ui.list_images.emplace_back();
        ListImageRecord& record = ui.list_images[ui.list_image_count++];
        record.row = row;
        record.column = static_cast<std::int32_t>(j);
        record.feeder = def.feeder;
        record.image.assign(*icon);
        continue;
      }
      draw_list_cell_text(ui, env, ctx, def, r, column, row, j, yi, e, text_colour);
    }
  }
  ctx.set_clip(std::nullopt);

  if (menu_roles::no_scroll_bars(*list) != 0) return;
  const float bx = r.x + r.w - 17;
  const auto bar = [&](std::string_view image, float y, float h) {
    draw_image(ui, ctx, ctx.images().ui_image(ui.assets, image), {bx, y, 16, h, r.align_x, r.align_y}, {1, 1, 1, 1});
  };
  bar("ui_scrollbar_arrow_up_a", r.y + 1, 16);
  bar("ui_scrollbar", r.y + 16, r.h - 31);
  bar("ui_scrollbar_arrow_dwn_a", r.y + r.h - 17, 16);
  const std::int64_t d = std::int64_t{rows} - fit;
  // `d` is the number of rows beyond one page, and the thumb's travel is split into `d + 1` steps.
  // A list 150 high with 14 rows of which 5 fit has d 9 and a step of 10, so `list_top` 9 puts the
  // thumb at 17 + 90 = 107 below the top. When all rows fit with room to spare, the step is 0.
  const float step = d >= 0 && d < 2147483647 ? (r.h - 50) / static_cast<float>(d + 1) : 0.0f;
  float ty = r.y + 17 + step * static_cast<float>(top_row);
  if (ui.drag.kind == DragKind::ListThumb && ui.drag.menu == menu && ui.drag.item == item) {
    // While this list's thumb is dragged, it follows the cursor instead of the row. The pixel
    // position is turned back into virtual units, and 8, half the thumb's height, centres it on
    // the cursor. Outside the track the row's position stands.
    const float c = (ui.cursor[1] - clip.y) / ui.placement.scale_y + r.y - 8;
    if (c >= r.y + 17 && c <= r.y + r.h - 33) ty = c;
  }
  bar("ui_scrollbar_thumb", std::min(ty, r.y + r.h - 34), 16);
}

// The flag is tested first and the expression last, so an item that is switched off costs neither
// a dvar lookup nor an evaluation.
bool item_shown(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const ItemState& state = ui.menus[menu].items[item];
  if (!(state.flags & kItemShown)) return false;
  if (!dvar_test(env, def_of(ui, menu, item), kShowWhenListed | kHideWhenListed)) return false;
  return expr::holds(ui, env, state.expr(ItemExpr::Visible));
}

// One fade step on an alpha; false when it did not run.
bool fade_step(ItemState& state, float& alpha, const zone::Menu& def, std::int32_t now) {
  // A call makes one step at most, however long ago the last one was, so long frames slow a fade
  // down. The comparison is strict: a step at 1000 ms with an interval of 50 allows the next at
  // 1051.
  if (!(state.flags & (kItemFadingOut | kItemFadingIn)) || now <= state.next_fade_ms) return false;
  state.next_fade_ms = now + static_cast<std::int32_t>(menu_roles::fade_interval(def));
  // Fading out wins when both flags are set. Reaching 0 also clears the shown flag, so
  // `item_shown` rejects the item from the next frame on.
  if (state.flags & kItemFadingOut) {
    alpha -= menu_roles::fade_out_step(def);
    if (alpha <= 0) state.flags &= ~(kItemFadingOut | kItemShown);
  } else {
    alpha += menu_roles::fade_in_step(def);
    // A fade-in ends at the menu's own clamp value, which need not be 1.
    if (alpha >= menu_roles::fade_clamp(def)) {
      alpha = menu_roles::fade_clamp(def);
      state.flags &= ~(kItemFadingOut | kItemFadingIn);
    }
  }
  return true;
}

void paint_item(UiState& ui, UiEnv& env, ItemDrawer& drawer, DrawContext& ctx, std::size_t menu, std::size_t item) {
  MenuState& m = ui.menus[menu];
  ItemState& state = m.items[item];
  const zone::MenuItem& def = m.def->items.at(item);
  const MenuExprEnv values(ui, env);
  // This runs before the visibility test, so hidden items keep their alpha current too. It
  // replaces whatever alpha the last fade step left.
  if (const auto& e = state.expr(ItemExpr::ForeA)) state.fore_color[3] = number(expr::eval(*e, values));
  if (!item_shown(ui, env, menu, item)) return;

  // The x and y expressions are relative to the menu, while w and h are plain sizes: in a menu at
  // x 100, a result of 20 puts the item at 120. A side without an expression keeps its stored
  // value.
  if (const auto& e = state.expr(ItemExpr::RectX)) state.rect.x = m.rect.x + number(expr::eval(*e, values));
  if (const auto& e = state.expr(ItemExpr::RectY)) state.rect.y = m.rect.y + number(expr::eval(*e, values));
  if (const auto& e = state.expr(ItemExpr::RectW)) state.rect.w = number(expr::eval(*e, values));
  if (const auto& e = state.expr(ItemExpr::RectH)) state.rect.h = number(expr::eval(*e, values));

  const std::int32_t style = static_cast<std::int32_t>(menu_roles::style(def.window));
  std::string material;
  // Style 5 takes its material name from the dvar, lowercased, and ignores the material
  // expression.
  if (style == 5) {
    material = util::to_lower(dvar_of(env, def));
  } else if (const auto& e = state.expr(ItemExpr::Material)) {
    material = expr::eval_text(*e, values);
  }
  if (!material.empty()) {
    const Rgba tint = state.flags & kItemTintMaterial ? state.fore_color : Rgba{1, 1, 1, 1};
    draw_image(ui, ctx, ctx.images().ui_image(ui.assets, material), state.rect, tint);
  }

  // The two fades share `next_fade_ms`. When the back colour takes a step it moves that time
  // forward, so the call for the fore colour then finds it too early and leaves its alpha alone.
  const bool back_fades = style == 1 && (def.window.material || state.expr(ItemExpr::Material));
  if (back_fades) fade_step(state, state.back_color[3], *m.def, ui.time_ms);
  fade_step(state, state.fore_color[3], *m.def, ui.time_ms);

  // The material stands for the fill.
  draw_window_as(ui, ctx, def.window, material.empty() ? style : 0, state.rect,
                 {state.fore_color, state.back_color, state.border_color}, state.flags);
  // For style 5 the image is the whole item, so no painter runs whatever its type.
  if (style == 5) return;

  switch (def.type) {
    case 0:
    case 1: draw_item_text(ui, env, ctx, menu, item, std::nullopt); break;
    case 4:
    case 9:
    case 16:
    case 17:
    case 18: draw_edit_field(ui, env, ctx, menu, item); break;
    case kItemListBox: draw_list_box(ui, env, ctx, menu, item); break;
    case kItemOwnerDraw: draw_owner_item(ui, env, drawer, ctx, menu, item); break;
    case kItemSlider: draw_slider(ui, env, ctx, menu, item); break;
    case kItemYesNo:
    case kItemMultiChoice:
    case kItemChoiceList:
    case kItemBind:
      // When there is no value nothing is drawn; the item's own text does not stand in for it.
      if (const auto value = value_text(ui, env, menu, item)) draw_item_text(ui, env, ctx, menu, item, *value);
      break;
    case kItemFeedWindow: drawer.draw_feed_window(ui, ctx, def, state.rect, text_color(ui, menu, item, env)); break;
    default: {
      static logging::dedup::DedupSite site;
      const std::string type = std::to_string(def.type);
      logging::debug(site, "item-type", kTarget, "item type has no painter, nothing drawn", {{"ty", type}});
      break;
    }
  }
}

}  // namespace

void draw_window(const UiState& ui, DrawContext& ctx, const zone::MenuWindow& window, const UiRect& rect,
                 const WindowColours& colours, std::uint32_t flags) {
  draw_window_as(ui, ctx, window, static_cast<std::int32_t>(menu_roles::style(window)), rect, colours, flags);
}

void draw_window_as(const UiState& ui, DrawContext& ctx, const zone::MenuWindow& window, std::int32_t style,
                    const UiRect& rect, const WindowColours& colours, std::uint32_t flags) {
  const std::int32_t border = static_cast<std::int32_t>(menu_roles::border(window));
  if (style == 0 && border == 0) return;
  const float s = menu_roles::border_size(window);
  UiRect fill = rect;
  // The fill starts inside the border and loses one unit more than the border size from each
  // dimension: 100 wide with a size of 2 becomes 97 wide, starting at 2.
  if (border != 0) fill = {rect.x + s, rect.y + s, rect.w - (s + 1), rect.h - (s + 1), rect.align_x, rect.align_y};
  // Style 1 colours its image with the back colour and falls back to plain white, so it fills even
  // without a material. Styles 3, 5 and 6 draw no fill without one.
  if (style == 1) {
    const auto image = window.material ? material_image(ui, ctx, *window.material) : ctx.images().white();
    draw_image(ui, ctx, image, fill, colours.back);
  } else if ((style == 3 || style == 5 || style == 6) && window.material) {
    draw_image(ui, ctx, material_image(ui, ctx, *window.material), fill,
               flags & kItemTintMaterial ? colours.fore : Rgba{1, 1, 1, 1});
  }

  enum Edge : std::uint8_t { None, Lit, Low };
  struct Edges {
    Edge top, bottom, left, right;
  };
  Edges edges{None, None, None, None};
  // `Lit` is the border colour and `Low` its darkened form. Types 5 and 6 swap the two, which
  // makes the window look raised or sunken. A type not listed draws no edges, though a nonzero one
  // has still shrunk the fill above.
  switch (border) {
    case 1: edges = {Lit, Lit, Lit, Lit}; break;
    case 2: edges = {Lit, Lit, None, None}; break;
    case 3: edges = {None, None, Lit, Lit}; break;
    case 5: edges = {Lit, Low, Lit, Low}; break;
    case 6: edges = {Low, Lit, Low, Lit}; break;
    default: return;
  }
  const PixelRect p = place_rect(ui.placement, rect.x, rect.y, rect.w, rect.h, rect.align_x, rect.align_y);
  // The thickness is in pixels and at least 1, so a thin border does not vanish at small scales.
  // The vertical scale serves all four edges, which keeps them equally thick.
  const float t = std::max(s * ui.placement.scale_y, 1.0f);
  Rgba low = colours.border;
  // Only red, green and blue are darkened; the alpha stays that of the border.
  for (std::size_t i = 0; i < 3; ++i) low[i] *= ui.border_low_light_scale;
  const auto white = ctx.images().white();
  const auto edge = [&](Edge kind, r2d::Rect at) {
    if (kind == None) return;
    ctx.draw_image(white, at, kWholeImage, colour_of(kind == Lit ? colours.border : low));
  };
  // The edges lie inside the rectangle and the sides are drawn last over its full height, so they
  // decide the corners: with an opaque type 5 border the lower left corner is lit and the upper
  // right one low.
  edge(edges.top, {p.x, p.y, p.w, t});
  edge(edges.bottom, {p.x, p.y + p.h - t, p.w, t});
  edge(edges.left, {p.x, p.y, t, p.h});
  edge(edges.right, {p.x + p.w - t, p.y, t, p.h});
}

Rgba text_color(const UiState& ui, std::size_t menu, std::size_t item, const UiEnv& env) {
  const MenuState& m = ui.menus.at(menu);
  const ItemState& state = m.items.at(item);
  const zone::MenuItem& def = m.def->items.at(item);
  const std::int32_t now = ui.time_ms;
  // The integer division makes the sine advance once every 75 ms. `s` runs from 0 to 1, and
  // `pulse` scales all four components, alpha included, between 100% and 80%: at time 0 `s` is 0.5
  // and a component of 1 becomes 0.9.
  const float s = std::sin(static_cast<float>(now / 75)) * 0.5f + 0.5f;
  const auto pulse = [s](const Rgba& c) {
    Rgba out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = c[i] + s * (0.8f * c[i] - c[i]);
    return out;
  };
  Rgba colour = state.fore_color;
  if (state.flags & kItemFocus) {
    colour = pulse(rgba(menu_roles::focus_color(*m.def)));
  } else if (def.text_style == 1 && ((now / 256) & 1) == 0) {
    colour = pulse(colour);
  }
  const auto& test = menu_roles::dvar_test(def);
  const auto& listed = menu_roles::dvar_test_values(def);
  if (test && listed && (menu_roles::dvar_test_flags(def) & (kShowWhenListed | kHideWhenListed)) &&
      !dvar_test(env, def, kShowWhenListed | kHideWhenListed)) {
    colour = rgba(menu_roles::disabled_color(*m.def));
  }
  return colour;
}

std::string item_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  std::string storage;
  const std::string_view text = item_text_view(ui, env, menu, item, storage);
  // Equal pointers mean the text was built in `storage`, which can be returned without copying; a
  // view into the definition has to be copied.
  if (text.data() == storage.data()) return storage;
  return std::string(text);
}

// The sources are tried in order: the definition's text, the text expression, the dvar. A leading
// '@' is resolved for all three. The view is good only while both the definition and an unchanged
// `storage` exist.
std::string_view item_text_view(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item,
                                std::string& storage) {
  const zone::MenuItem& def = def_of(ui, menu, item);
  // A fixed text is shown as the definition holds it: most items of a menu have one, and copying each
  // every frame was most of what a frame allocated.
  if (def.text && !def.text->starts_with('@')) return *def.text;
  if (def.text) {
    storage = *def.text;
  } else if (const auto& e = ui.menus[menu].items[item].expr(ItemExpr::Text)) {
    storage = expr::eval_text(*e, MenuExprEnv(ui, env));
  } else {
    storage = dvar_of(env, def);
  }
  if (storage.starts_with('@')) storage = localized(ui, storage);
  return storage;
}

std::optional<std::string> value_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  return item_value(ui, env, menu, item);
}

void draw_item_text(const UiState& ui, const UiEnv& env, DrawContext& ctx, std::size_t menu, std::size_t item,
                    std::optional<std::string_view> value) {
  std::string own;
  const std::string_view text = value ? *value : item_text_view(ui, env, menu, item, own);
  if (text.empty()) return;
  const zone::MenuItem& def = def_of(ui, menu, item);
  const UiRect& r = ui.menus[menu].items[item].rect;
  const Rgba colour = text_color(ui, menu, item, env);
  const Measures m = measures(ui, def);
  const float lh = m.line_height(ctx);
  const float b = inset(def.window);
  const float left = r.x + def.text_align_x + b;
  const float y = aligned_y(def, r.y + def.text_align_y + b, r.h, lh);

  // Wrapping needs a positive width as well as the flag, since with no width each word would get a
  // line of its own.
  if (!(menu_roles::static_flags(def.window) & kStaticWrapped) || r.w <= 0) {
    draw_text(ui, ctx, request_for(def, r, colour, text, aligned_x(def, left, r.w, m.width(ctx, text)), y));
    return;
  }
  // A line is a piece of the text itself while its words stand one blank apart, as they mostly do, so a
  // wrapped item allocates nothing; other white space between words is joined by one blank in `owned`.
  std::string owned;
  std::string owned_candidate;
  std::string_view line;
  float line_y = y;
  // Each line is aligned by its own width. The vertical alignment was worked out for a single
  // line, so further lines run down from it: with a line height of 10 and a first line at 100, the
  // next are at 112 and 124.
  const auto close = [&] {
    draw_text(ui, ctx, request_for(def, r, colour, line, aligned_x(def, left, r.w, m.width(ctx, line)), line_y));
    line_y += 1.2f * lh;
  };
  std::size_t at = 0;
  while (const auto next = util::next_word(text, at)) {
    const std::string_view word = *next;
    // The first word of the text is taken without a width check, as is a word that starts a new
    // line below. One wider than the item therefore overflows on its own line.
    if (line.empty()) {
      line = word;
      continue;
    }
    // The pointer test comes first: only when the word starts exactly one byte after the line's
    // end is the byte between them known to belong to the same text. A line already held in
    // `owned` fails the test and goes on being joined there.
    const bool adjacent = line.data() + line.size() + 1 == word.data() && line.data()[line.size()] == ' ';
    std::string_view candidate;
    if (adjacent) {
      candidate = std::string_view(line.data(), line.size() + 1 + word.size());
    } else {
      owned_candidate.assign(line).append(" ").append(word);
      candidate = owned_candidate;
    }
    if (m.width(ctx, candidate) > r.w) {
      close();
      line = word;
    } else if (adjacent) {
      line = candidate;
    } else {
      // `line` may be a view into `owned`, so the longer line is built in the second buffer and
      // swapped in, then viewed afresh. Building it in `owned` directly would overwrite the text
      // being read.
      owned.swap(owned_candidate);
      line = owned;
    }
  }
  // The loop closes a line only when the next word does not fit, so the last one is still open
  // here.
  close();
}

void paint_menu(UiState& ui, UiEnv& env, ItemDrawer& items, DrawContext& ctx, std::size_t menu) {
  // A menu that does not show adds neither its loop sound nor its blur.
  if (!menu_shown(ui, env, menu)) return;
  MenuState& m = ui.menus.at(menu);
  const zone::Menu& def = *m.def;
  if (const auto& sound = menu_roles::sound_loop(def); sound && !sound->empty()) {
    // Several menus may ask for the same loop sound; it is listed once.
    if (std::ranges::find(ui.loop_sounds, *sound) == ui.loop_sounds.end()) ui.loop_sounds.push_back(*sound);
  }
  if (const float blur = menu_roles::blur(def); blur != 0) {
    // Blurs combine as the root of the summed squares, so 3 and 4 give 5 and the order of the
    // menus does not matter.
    ui.world_blur = std::sqrt(ui.world_blur * ui.world_blur + blur * blur);
  }
  const MenuExprEnv values(ui, env);
  if (m.rect_x_expr) m.rect.x = number(expr::eval(*m.rect_x_expr, values));
  if (m.rect_y_expr) m.rect.y = number(expr::eval(*m.rect_y_expr, values));
  if (menu_roles::full_screen(def) != 0 && def.window.material) {
    // The background covers the full 640 by 480 virtual screen, not the menu's rectangle, but uses
    // the menu's alignment modes.
    draw_image(ui, ctx, material_image(ui, ctx, *def.window.material), {0, 0, 640, 480, m.rect.align_x, m.rect.align_y},
               {1, 1, 1, 1});
  }
  draw_window(ui, ctx, def.window, m.rect,
              {rgba(def.window.fore_color), rgba(def.window.back_color), rgba(def.window.border_color)},
              menu_roles::initial_flags(def.window));
  const std::size_t count = m.items.size();
  // Both counts bound the loop, because `paint_item` indexes the runtime items and the
  // definition's items with the same number.
  for (std::size_t i = 0; i < count && i < def.items.size(); ++i) paint_item(ui, env, items, ctx, menu, i);
}

}  // namespace ui::paint
