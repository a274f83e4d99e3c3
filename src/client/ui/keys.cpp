#include "client/ui/keys.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/console/input_line.h"
#include "client/ui/geometry.h"
#include "client/ui/items.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "client/ui/values.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace ui {
namespace zone = ::assets::zone;
using menu_roles::ItemScript;

namespace {

// The client has one key numbering: the menus, the console line and the scoreboard read the same events.
constexpr bool same_key_numbers() {
  using console::ConsoleKey;
  const std::pair<MenuKey, ConsoleKey> pairs[] = {
      {MenuKey::Up, ConsoleKey::Up},         {MenuKey::Tab, ConsoleKey::Tab},
      {MenuKey::PageDown, ConsoleKey::PageDown}, {MenuKey::Mouse1, ConsoleKey::Mouse1},
      {MenuKey::Mouse2, ConsoleKey::Mouse2}, {MenuKey::WheelUp, ConsoleKey::WheelUp},
      {MenuKey::WheelDown, ConsoleKey::WheelDown},
  };
  for (const auto& [menu, console] : pairs) {
    if (special_key(menu) != static_cast<std::uint32_t>(console)) return false;
  }
  return kSpecialKeyBase == console::kFirstNamedConsoleKey;
}
static_assert(same_key_numbers(), "menu keys and console keys share their numbers");

constexpr std::size_t kEditLimit = 255;  // characters of an edit text
constexpr std::uint32_t kItemTypeOwnerDraw = 8;

const zone::MenuItem& item_def(const UiState& ui, std::size_t menu, std::size_t item) {
  return ui.menus[menu].def->items.at(item);
}

const zone::MenuFieldData* field_data(const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const zone::MenuFieldData>>(&def.type_data);
  return data ? data->get() : nullptr;
}

const zone::MenuListBox* list_data(const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const zone::MenuListBox>>(&def.type_data);
  return data ? data->get() : nullptr;
}

bool rows_selectable(const zone::MenuItem& def) {
  const zone::MenuListBox* list = list_data(def);
  return !list || menu_roles::rows_not_selectable(*list) == 0;
}

void run_item_script(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, ItemScript which) {
  if (const auto& script = menu_roles::script(item_def(ui, menu, item), which)) menu_action(ui, env, menu, item, *script);
}

std::optional<std::size_t> focused_item(const UiState& ui, std::size_t menu) {
  const auto& items = ui.menus[menu].items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].flags & kItemFocus) return i;
  }
  return std::nullopt;
}

// The wrap-around of the UI clock, without the overflow.
std::int32_t later(std::int32_t now, std::int32_t ms) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(ms));
}

std::int32_t clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<std::int32_t>(std::clamp(value, low, std::max(low, high)));
}

// The value key scripts are matched by; none for keys that have none.
std::optional<std::int32_t> key_value(const UiState& ui, std::size_t menu, std::uint32_t code, MenuKey key) {
  switch (key) {
    case MenuKey::Enter: {
      if (const auto focused = focused_item(ui, menu)) {
        const std::uint32_t type = item_def(ui, menu, *focused).type;
        if (type == kItemTypeList || type == kItemTypeBind || (type >= kItemTypeSliderValue && type <= kItemTypeDvarChoice)) {
          return std::nullopt;
        }
      }
      return 13;
    }
    case MenuKey::Escape: return 27;
    case MenuKey::Tab: return 9;
    case MenuKey::Backspace: return 127;
    case MenuKey::Character:
      if (code < 1 || code > 255) return std::nullopt;
      return static_cast<std::int32_t>(code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code);
    default: return std::nullopt;
  }
}

const zone::MenuKeyHandler* find_key_script(const std::vector<zone::MenuKeyHandler>& handlers, std::int32_t value) {
  for (const zone::MenuKeyHandler& handler : handlers) {
    if (handler.key == value && handler.action) return &handler;
  }
  return nullptr;
}

bool run_key_scripts(UiState& ui, UiEnv& env, std::size_t menu, std::int32_t value) {
  const auto def = ui.menus[menu].def;  // kept alive while scripts run
  if (const auto* handler = find_key_script(def->key_handlers, value)) {
    menu_action(ui, env, menu, std::nullopt, *handler->action);
    return true;
  }
  for (std::size_t i = 0; i < def->items.size(); ++i) {
    const zone::MenuItem& item = def->items[i];
    const bool decoration = (menu_roles::static_flags(item.window) & kDecorationItem) != 0;
    if (!(ui.menus[menu].items[i].flags & kItemFocus) && !decoration) continue;
    if ((menu_roles::dvar_test_flags(item) & (kShowWhenListed | kHideWhenListed)) &&
        !dvar_test(env, item, kShowWhenListed | kHideWhenListed)) {
      continue;
    }
    if (!item_can_focus(ui, env, menu, i)) continue;
    if (const auto* handler = find_key_script(item.key_handlers, value)) {
      menu_action(ui, env, menu, std::nullopt, *handler->action);
      return true;
    }
  }
  return false;
}

void escape(UiState& ui, UiEnv& env, std::size_t menu) {
  const auto def = ui.menus[menu].def;
  if (const auto& script = menu_roles::escape_script(*def)) {
    const std::string_view trimmed = util::trim(*script);
    if (!trimmed.empty() && trimmed != ";") menu_action(ui, env, menu, std::nullopt, *script);
    return;
  }
  for (const std::size_t open : ui.open_stack) {
    if (menu_roles::full_screen(*ui.menus[open].def) != 0 && menu_shown(ui, env, open)) return;
  }
  close_all_menus(ui, env);
}

// Edit texts as characters.
std::u32string decode(std::string_view text) {
  std::string repaired;
  std::string_view rest = util::as_utf8(text, repaired);
  std::u32string out;
  while (!rest.empty()) {
    const util::Utf8Char c = util::decode_one(rest);
    out.push_back(c.code);
    rest.remove_prefix(c.length);
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) util::append_utf8(out, c);
  return out;
}

bool is_colour_code(std::u32string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at] == U'^' && text[at + 1] >= U'0' && text[at + 1] <= U'9';
}

// Back over one character, or over the colour code just before the position.
std::size_t step_back(std::u32string_view text, std::size_t position) {
  if (position == 0) return 0;
  return position >= 2 && is_colour_code(text, position - 2) ? position - 2 : position - 1;
}

// Back over one visible character together with the colour codes in front of it.
std::size_t step_back_visible(std::u32string_view text, std::size_t position) {
  position = step_back(text, position);
  while (position >= 2 && is_colour_code(text, position - 2)) position -= 2;
  return position;
}

enum class EditEnd : std::uint8_t { None, Escape, Accept, NextField };

struct Edit {
  std::u32string text;
  std::size_t cursor = 0;
  std::size_t scroll = 0;
  EditEnd end = EditEnd::None;
};

bool is_name_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_';
}

// A typed character into the edit; false when it is swallowed.
void type_character(UiState& ui, const zone::MenuItem& def, Edit& edit, char32_t c) {
  // Control characters, surrogates (no character at all) and "@", which would make the text a
  // localization key, never enter a text.
  if (c < 32 || (c >= 127 && c <= 159) || c == U'@' || (c >= 0xD800 && c <= 0xDFFF)) return;
  const bool is_digit = c >= U'0' && c <= U'9';
  switch (def.type) {
    case 9:
      if (!is_digit) {
        edit.end = EditEnd::Escape;
        return;
      }
      break;
    case 17:
      if (c == U',') c = U'.';
      if (!is_digit && c != U'.') {
        edit.end = EditEnd::Escape;
        return;
      }
      break;
    case 16:
      if (!is_name_char(c)) return;
      break;
    case 18:
      if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
      break;
    default: break;
  }
  const zone::MenuFieldData* field = field_data(def);
  const std::int32_t max_chars = field ? menu_roles::max_chars(*field) : 0;
  const auto limit = static_cast<std::size_t>(std::max(max_chars, 0));
  bool placed = false;
  bool full = false;
  if (ui.edit_overwrite == 0) {
    if ((limit == 0 || edit.text.size() < limit) && edit.text.size() < kEditLimit) {
      edit.text.insert(edit.cursor, 1, c);
      placed = true;
    }
  } else if (limit != 0 && edit.cursor >= limit) {
    full = true;
  } else if (edit.cursor < edit.text.size()) {
    edit.text[edit.cursor] = c;
    placed = true;
  } else if (edit.text.size() < kEditLimit) {
    edit.text.push_back(c);
    placed = true;
  }
  if (placed) edit.cursor = step_over_char(edit.text, edit.cursor);
  if (limit != 0 && field && menu_roles::next_when_full(*field) != 0 && (edit.cursor >= limit || full)) {
    edit.end = EditEnd::NextField;
  }
}

// One key on the item being edited; false when the edit rules leave the key alone.
bool edit_key(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::uint32_t code, MenuKey key) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  ItemState& state = ui.menus[menu].items[item];
  Edit edit;
  edit.text = decode(state.edit_text);
  edit.cursor = std::min<std::size_t>(state.edit_cursor, edit.text.size());
  edit.scroll = static_cast<std::size_t>(state.edit_scroll);
  switch (key) {
    case MenuKey::Left: edit.cursor = step_back(edit.text, edit.cursor); break;
    case MenuKey::Right: edit.cursor = step_over_char(edit.text, edit.cursor); break;
    case MenuKey::Backspace:
      if (edit.cursor > 0) {
        const std::size_t from = step_back(edit.text, edit.cursor);
        edit.text.erase(from, edit.cursor - from);
        edit.cursor = from;
      }
      break;
    case MenuKey::Delete:
      if (edit.cursor < edit.text.size()) edit.text.erase(edit.cursor, 1);
      break;
    case MenuKey::Insert: ui.edit_overwrite = ui.edit_overwrite != 0 ? 0 : 1; break;
    case MenuKey::Home:
      edit.cursor = 0;
      edit.scroll = 0;
      break;
    case MenuKey::End: edit.cursor = edit.text.size(); break;
    case MenuKey::Enter: edit.end = EditEnd::Accept; break;
    case MenuKey::Escape: edit.end = EditEnd::Escape; break;
    case MenuKey::Character: type_character(ui, def, edit, static_cast<char32_t>(code)); break;
    default: return false;
  }
  if (edit.cursor < edit.scroll) edit.scroll = edit.cursor;
  const zone::MenuFieldData* field = field_data(def);
  const std::int32_t painted = field ? menu_roles::max_paint_chars(*field) : 0;
  if (painted > 0 && edit.cursor > 0) {
    std::size_t first = edit.cursor;
    for (std::int32_t i = 0; i < painted && first > 0; ++i) first = step_back_visible(edit.text, first);
    edit.scroll = std::max(edit.scroll, first);
  }
  state.edit_text = encode(edit.text);
  state.edit_cursor = edit.cursor;
  state.edit_scroll = edit.scroll;
  if (const auto& dvar = menu_roles::dvar(def)) env.set_dvar(*dvar, state.edit_text);
  switch (edit.end) {
    case EditEnd::None: break;
    case EditEnd::Escape: state.editing = 0; break;
    case EditEnd::Accept:
      state.editing = 0;
      run_item_script(ui, env, menu, item, ItemScript::Accept);
      break;
    case EditEnd::NextField:
      move_focus(ui, env, menu, 1);
      if (const auto next = focused_item(ui, menu); next && is_edit_field(item_def(ui, menu, *next).type)) {
        begin_edit(ui, env, menu, *next);
        ui.menus[menu].items[*next].edit_cursor = 0;
      }
      break;
  }
  return true;
}

bool focused_key(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::uint32_t code, MenuKey key,
                 bool modal) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const std::uint32_t type = def.type;
  const bool value_item = type >= kItemTypeSliderValue && type <= kItemTypeDvarChoice;
  const auto owner_draw = [&] {
    return env.owner_draw_key(ui, static_cast<std::int32_t>(menu_roles::owner_draw(def.window)), code);
  };
  switch (key) {
    case MenuKey::Up:
    case MenuKey::Down: {
      const std::int32_t direction = key == MenuKey::Up ? -1 : 1;
      if (type == kItemTypeList) {
        list_line(ui, env, menu, item, direction);
      } else {
        move_focus(ui, env, menu, direction);
      }
      return true;
    }
    case MenuKey::Left:
    case MenuKey::Right: {
      const std::int32_t direction = key == MenuKey::Left ? -1 : 1;
      if (value_item) {
        step_item_value(ui, env, menu, item, direction);
      } else if (type != kItemTypeOwnerDraw || !owner_draw()) {
        move_focus(ui, env, menu, direction);
      }
      return true;
    }
    case MenuKey::Enter:
    case MenuKey::Mouse1:
    case MenuKey::Mouse2: {
      if (key != MenuKey::Enter && !item_hit(ui, menu, item, ui.cursor[0], ui.cursor[1])) {
        if (menu_roles::static_flags(ui.menus[menu].def->window) & kMenuCloseOnOutsideClick) close_menu(ui, env, menu);
        return true;
      }
      if (type == kItemTypeOwnerDraw) {
        const bool taken = owner_draw();
        if (key == MenuKey::Mouse2) return taken;
        if (taken) return true;
      }
      if (key == MenuKey::Mouse2) {
        if (type >= kItemTypeYesNo && type <= kItemTypeDvarChoice) {
          step_item_value(ui, env, menu, item, -1);
          return true;
        }
        if (type != kItemTypeList && type != kItemTypeSliderValue) return modal;
      }
      activate_item(ui, env, menu, item, key != MenuKey::Enter);
      return true;
    }
    case MenuKey::Tab: move_focus(ui, env, menu, 1); return true;
    case MenuKey::Home:
    case MenuKey::End:
      if (type != kItemTypeList) return modal;
      list_home_end(ui, env, menu, item, key == MenuKey::End);
      return true;
    case MenuKey::PageUp:
    case MenuKey::PageDown: {
      const std::int32_t direction = key == MenuKey::PageUp ? -1 : 1;
      if (type == kItemTypeList) {
        list_page(ui, env, menu, item, direction);
      } else if (value_item) {
        step_item_value(ui, env, menu, item, direction);
      } else {
        return modal;
      }
      return true;
    }
    case MenuKey::WheelUp:
    case MenuKey::WheelDown: {
      auto list = list_under_cursor(ui, menu, ui.cursor[0], ui.cursor[1]);
      if (!list && type == kItemTypeList) list = item;
      if (list) list_line(ui, env, menu, *list, key == MenuKey::WheelUp ? -1 : 1);
      return true;
    }
    default: return modal;
  }
}

}  // namespace

MenuKey menu_key_index(std::uint32_t code) {
  if (code < kSpecialKeyBase) return MenuKey::Character;
  const std::uint32_t n = code - kSpecialKeyBase;
  return n < static_cast<std::uint32_t>(MenuKey::Character) ? static_cast<MenuKey>(n) : MenuKey::Other;
}

bool menu_key(UiState& ui, UiEnv& env, std::size_t menu, std::uint32_t code, bool down) {
  const MenuKey key = menu_key_index(code);
  if (ui.bind_wait) {
    if (key == MenuKey::Escape) ui.bind_wait.reset();
    return true;
  }
  const auto def = ui.menus[menu].def;  // kept alive while scripts run
  const bool modal = (menu_roles::static_flags(def->window) & kMenuModal) != 0;
  if (key == MenuKey::Mouse1 || key == MenuKey::Mouse2) {
    for (ItemState& item : ui.menus[menu].items) item.editing = 0;
    if (down && !modal && menu_roles::full_screen(*def) == 0 && !menu_hit(ui, menu, ui.cursor[0], ui.cursor[1])) {
      return click_outside(ui, env, menu, code);
    }
  }
  const auto& items = ui.menus[menu].items;
  const auto editing = std::ranges::find_if(items, [](const ItemState& item) { return item.editing != 0; });
  if (editing != items.end()) {
    const auto item = static_cast<std::size_t>(editing - items.begin());
    if (key == MenuKey::Up || key == MenuKey::Down || key == MenuKey::Tab) {
      move_focus(ui, env, menu, key == MenuKey::Up ? -1 : 1);
      if (const auto next = focused_item(ui, menu); next && is_edit_field(item_def(ui, menu, *next).type)) {
        begin_edit(ui, env, menu, *next);
      }
      return true;
    }
    if (edit_key(ui, env, menu, item, code, key)) return true;
  }
  if (const auto value = key_value(ui, menu, code, key); value && run_key_scripts(ui, env, menu, *value)) return true;
  if (key == MenuKey::Escape) {
    escape(ui, env, menu);
    return true;
  }
  if (const auto focused = focused_item(ui, menu)) return focused_key(ui, env, menu, *focused, code, key, modal);
  switch (key) {
    case MenuKey::Down:
    case MenuKey::Right:
    case MenuKey::Tab:
    case MenuKey::WheelDown: move_focus(ui, env, menu, 1); return true;
    case MenuKey::Up:
    case MenuKey::Left:
    case MenuKey::WheelUp: move_focus(ui, env, menu, -1); return true;
    case MenuKey::Enter: return true;
    default: return modal;
  }
}

void activate_item(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, bool by_mouse) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const std::uint32_t type = def.type;
  if (is_edit_field(type)) {
    begin_edit(ui, env, menu, item);
    return;
  }
  if (type == kItemTypeList) {
    if (by_mouse) {
      const std::int32_t rows = env.feeder_rows(def.feeder);
      const std::int32_t max_top = list_max_top(ui, env, menu, item);
      const std::int32_t visible = list_visible_rows(ui, menu, item);
      const std::int32_t now = env.clock_ms();
      ItemState& state = ui.menus[menu].items[item];
      switch (list_scroll_hit(ui, menu, item, max_top, ui.cursor[0], ui.cursor[1])) {
        case ScrollPart::UpArrow:
          state.list_top = std::max(state.list_top - 1, 0);
          ui.drag = {menu, item, later(now, 500), later(now, 150), 500, DragKind::ListUp};
          break;
        case ScrollPart::DownArrow:
          state.list_top = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{state.list_top} + 1, max_top));
          ui.drag = {menu, item, later(now, 500), later(now, 150), 500, DragKind::ListDown};
          break;
        case ScrollPart::Thumb: ui.drag = {menu, item, 0, 0, 0, DragKind::ListThumb}; break;
        case ScrollPart::PageUp:
          state.list_top = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{state.list_top} - visible, 0));
          break;
        case ScrollPart::PageDown:
          state.list_top = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{state.list_top} + visible, max_top));
          break;
        case ScrollPart::None:
          if (const auto row = list_row_under_cursor(ui, menu, item, ui.cursor[1]);
              row && std::int64_t{state.list_top} + *row < rows) {
            const std::int32_t clicked = state.list_top + *row;
            if (now < ui.double_click_until_ms && clicked == state.list_cursor) {
              if (const zone::MenuListBox* list = list_data(def)) {
                if (const auto& script = menu_roles::double_click_script(*list)) menu_action(ui, env, menu, item, *script);
              }
            }
            ui.double_click_until_ms = later(now, 300);
            ui.menus[menu].items[item].list_cursor = clicked;
            env.feeder_select(def.feeder, clicked);
          }
          break;
      }
    }
    run_item_script(ui, env, menu, item, ItemScript::Action);
    return;
  }
  if (type == kItemTypeSliderValue && by_mouse) {
    if (contains(slider_thumb_rect(ui, env, menu, item), ui.cursor[0], ui.cursor[1])) {
      ui.drag = {menu, item, 0, 0, 0, DragKind::SliderThumb};
    }
    slider_from_cursor(ui, env, menu, item);
    return;
  }
  if (type >= kItemTypeSliderValue && type <= kItemTypeDvarChoice) {
    step_item_value(ui, env, menu, item, 1);
    return;
  }
  if (type == kItemTypeBind) {
    ui.bind_wait = std::pair{menu, item};
    return;
  }
  run_item_script(ui, env, menu, item, ItemScript::Action);
}

void list_select(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t row) {
  list_show_row(ui, menu, item, row);
  env.feeder_select(item_def(ui, menu, item).feeder, std::max(row, 0));
}

void list_line(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const std::int32_t rows = env.feeder_rows(def.feeder);
  if (rows <= 0) return;
  ItemState& state = ui.menus[menu].items[item];
  if (!rows_selectable(def)) {
    state.list_top = clamped(std::int64_t{state.list_top} + direction, 0, list_max_top(ui, env, menu, item));
    return;
  }
  list_select(ui, env, menu, item, clamped(std::int64_t{state.list_cursor} + direction, 0, rows - 1));
}

void list_page(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const std::int32_t rows = env.feeder_rows(def.feeder);
  const std::int64_t step = std::int64_t{direction} * list_visible_rows(ui, menu, item);
  ItemState& state = ui.menus[menu].items[item];
  state.list_top = clamped(state.list_top + step, 0, list_max_top(ui, env, menu, item));
  if (rows >= 1 && rows_selectable(def)) list_select(ui, env, menu, item, clamped(state.list_cursor + step, 0, rows - 1));
}

void list_home_end(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, bool to_end) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const std::int32_t rows = env.feeder_rows(def.feeder);
  if (rows <= 0) return;
  if (!rows_selectable(def)) {
    ui.menus[menu].items[item].list_top = to_end ? list_max_top(ui, env, menu, item) : 0;
    return;
  }
  list_select(ui, env, menu, item, to_end ? rows - 1 : 0);
}

}  // namespace ui
