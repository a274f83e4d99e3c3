// Menu definitions described by meaning and written through the menu roles (assets/zone/menu_roles.h)
// into the zone writer's menu descriptions, so neither a test nor the synthetic install names a record
// offset.
//
//   testkit::ItemSpec ok{.name = "ok", .text = "@MENU_OK", .border = 1, .border_size = 2};
//   auto menu = testkit::menu_def({.name = "main", .items = {ok}});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/menu_roles.h"
#include "testkit/zone_writer.h"

namespace testkit {

// The look shared by items and menus. It has no name field: item_def and menu_def set the window's
// name themselves after write_window has run.
struct WindowSpec {
  ZoneWriter::MenuRect rect{};
  std::int32_t style = 0;
  std::int32_t border = 0;
  std::uint32_t owner_draw = 0;
  float border_size = 0;
  std::uint32_t static_flags = 0;
  std::uint32_t initial_flags = 0;
  std::optional<std::string> group{};
  std::array<float, 4> fore{}, back{}, border_color{};
  std::optional<std::string> material{};  // the background material's name ("" a material without one)
};

// A multiple choice's entries: labels and the texts (when `write_texts`) or numbers they write; `count`
// is the declared entry count, the number of labels when 0.
struct ChoiceSpec {
  // Labels, texts and values pair up by index, and item_def writes at most the first 32 of each.
  std::vector<std::string> labels{};
  std::vector<std::string> texts{};
  std::vector<float> values{};
  std::int32_t count = 0;
  // Only sets the flag that says which list counts. Texts and values are both written whenever
  // they are given, whatever this holds.
  bool write_texts = true;
};

// Key scripts as (key value, script).
using KeyScripts = std::vector<std::pair<std::int32_t, std::string>>;

// One item of a menu. `type` is written as given and does not decide which type-specific data the
// item gets: item_def decides that from the fields that are set, and an item gets one kind at
// most. A test can therefore pair a type with data of another kind, or with none.
struct ItemSpec {
  std::optional<std::string> name{};
  std::optional<std::string> text{};
  std::uint32_t type = 1;
  WindowSpec window{};
  std::int32_t text_align = 0;
  float text_align_x = 0, text_align_y = 0, text_scale = 0.3f;
  std::int32_t font = 0, text_style = 0;
  // The index is the ItemScript value, so a script must sit at its enumerator's position. An unset
  // slot is written as no script.
  std::array<std::optional<std::string>, 8> scripts{};  // in assets::zone::menu_roles::ItemScript order
  std::optional<std::string> dvar{}, dvar_test{}, dvar_test_values{};
  std::uint32_t dvar_test_flags = 0;
  float feeder = 0;
  // List data (type 6) or edit data (types 4, 9 to 11 ...), when given.
  std::optional<float> element_height{};
  // Setting this or element_height is what makes item_def write list data. The list fields below,
  // columns and selection_icon included, are ignored when both are unset.
  std::optional<std::string> double_click{};
  std::int32_t rows_not_selectable = 0, no_scroll_bars = 0;
  std::int32_t element_type = 0;
  std::vector<std::array<std::int32_t, 4>> columns{};  // position, width, most characters, alignment
  std::array<float, 4> selection_color{};
  std::optional<std::string> selection_icon{};
  std::optional<std::array<float, 2>> min_max{};
  // Takes effect only beside min_max or a nonzero max_chars, next_when_full or max_paint_chars. On
  // its own it does not make item_def write edit data.
  float default_value = 0;
  std::int32_t max_chars = 0, next_when_full = 0, max_paint_chars = 0;
  std::optional<ChoiceSpec> choices{};       // type 12
  std::optional<std::string> choice_dvar{};  // type 13: the dvar whose values are the choices
  KeyScripts key_scripts{};
};

// A whole menu. Unlike an item's, its name is a plain string, so a menu always gets one, if only
// an empty one.
struct MenuSpec {
  std::string name;
  WindowSpec window{};
  std::uint32_t full_screen = 0;
  std::uint32_t net_source = 0;
  std::optional<std::string> open{}, close{}, escape{};
  std::vector<ItemSpec> items{};
  KeyScripts key_scripts{};
  std::optional<std::string> sound_loop{};
  float blur = 0;
  // Fades of the menu's items: interval (ms), the alpha a fade-in stops at, the steps out and in.
  std::uint32_t fade_interval = 0;
  float fade_clamp = 0, fade_out = 0, fade_in = 0;
  std::array<float, 4> focus_color{}, disabled_color{};
};

// Keeps the scripts' order and any repeated key, one handler for each pair.
inline std::vector<ZoneWriter::MenuKeyHandler> key_handlers(const KeyScripts& scripts) {
  std::vector<ZoneWriter::MenuKeyHandler> out;
  for (const auto& [key, script] : scripts) out.push_back({.key = key, .action = script});
  return out;
}

// A template so that the window of an item and that of a menu go through the same code. It leaves
// the window's name alone, which the caller fills in.
template <class W>
void write_window(const WindowSpec& s, W& w) {
  w.rect = s.rect;
  // The spec's style and border are signed and the record's fields are written unsigned, so a
  // negative value wraps: -1 becomes 0xFFFFFFFF.
  assets::zone::menu_roles::style(w) = static_cast<std::uint32_t>(s.style);
  assets::zone::menu_roles::border(w) = static_cast<std::uint32_t>(s.border);
  assets::zone::menu_roles::owner_draw(w) = s.owner_draw;
  assets::zone::menu_roles::border_size(w) = s.border_size;
  assets::zone::menu_roles::static_flags(w) = s.static_flags;
  assets::zone::menu_roles::initial_flags(w) = s.initial_flags;
  assets::zone::menu_roles::group(w) = s.group;
  // The order is fixed: fore, back, border. The fourth colour has no field in WindowSpec and stays
  // zero.
  w.colors = {s.fore, s.back, s.border_color, {}};
  // Tests whether a name was given, not whether it is empty: "" still makes a material, with an
  // empty name, while an unset one leaves the window's reference as it was constructed.
  if (s.material) w.material = ZoneWriter::Ref<ZoneWriter::Material>::of({.name = *s.material});
}

// Copies the common fields first, then attaches at most one kind of type-specific data.
inline ZoneWriter::MenuItem item_def(const ItemSpec& s) {
  ZoneWriter::MenuItem item;
  write_window(s.window, item.window);
  item.window.name = s.name;
  item.text = s.text;
  item.type = s.type;
  item.text_align = s.text_align;
  item.text_align_x = s.text_align_x;
  item.text_align_y = s.text_align_y;
  item.text_scale = s.text_scale;
  item.font = s.font;
  item.text_style = s.text_style;
  for (std::size_t i = 0; i < s.scripts.size(); ++i) {
    assets::zone::menu_roles::script(item, static_cast<assets::zone::menu_roles::ItemScript>(i)) = s.scripts[i];
  }
  assets::zone::menu_roles::dvar(item) = s.dvar;
  assets::zone::menu_roles::dvar_test(item) = s.dvar_test;
  assets::zone::menu_roles::dvar_test_values(item) = s.dvar_test_values;
  assets::zone::menu_roles::dvar_test_flags(item) = s.dvar_test_flags;
  item.feeder = s.feeder;
  item.key_handlers = key_handlers(s.key_scripts);
  // The first match wins: list, then choices, then choice_dvar, then edit data. An item with both
  // element_height and choices set becomes a list and its choices are dropped without notice, so a
  // spec should fill in one group only.
  if (s.element_height || s.double_click) {
    ZoneWriter::MenuListBox list;
    // A list asked for by double_click alone gets an element height of 0.
    assets::zone::menu_roles::element_height(list) = s.element_height.value_or(0);
    assets::zone::menu_roles::double_click_script(list) = s.double_click;
    assets::zone::menu_roles::rows_not_selectable(list) = s.rows_not_selectable;
    assets::zone::menu_roles::no_scroll_bars(list) = s.no_scroll_bars;
    assets::zone::menu_roles::element_type(list) = s.element_type;
    assets::zone::menu_roles::selection_color(list) = s.selection_color;
    if (s.selection_icon) assets::zone::menu_roles::selection_icon(list) = ZoneWriter::Ref<ZoneWriter::Material>::of({.name = *s.selection_icon});
    list.column_count = static_cast<std::int32_t>(s.columns.size());
    // Bounded by both sizes, since the record's column array is of fixed size while the spec's
    // vector is not.
    for (std::size_t i = 0; i < s.columns.size() && i < list.columns.size(); ++i) list.columns[i] = s.columns[i];
    item.list_box = list;
  } else if (s.choices) {
    ZoneWriter::MenuMulti multi;
    const ChoiceSpec& c = *s.choices;
    for (std::size_t i = 0; i < c.labels.size() && i < 32; ++i) assets::zone::menu_roles::choice_labels(multi)[i] = c.labels[i];
    for (std::size_t i = 0; i < c.texts.size() && i < 32; ++i) assets::zone::menu_roles::choice_texts(multi)[i] = c.texts[i];
    for (std::size_t i = 0; i < c.values.size() && i < 32; ++i) assets::zone::menu_roles::choice_values(multi)[i] = c.values[i];
    // Three labels and a count of 0 declare 3 entries; three labels and a count of 5 declare 5, so
    // a test can declare a number that differs from its labels.
    assets::zone::menu_roles::choice_count(multi) = c.count != 0 ? c.count : static_cast<std::int32_t>(c.labels.size());
    assets::zone::menu_roles::choices_are_texts(multi) = c.write_texts ? 1 : 0;
    item.multi = multi;
  } else if (s.choice_dvar) {
    // Only the dvar's name is stored. No choice record is written, because the entries come from
    // the dvar.
    item.data_name = s.choice_dvar;
  } else if (s.min_max || s.max_chars != 0 || s.next_when_full != 0 || s.max_paint_chars != 0) {
    ZoneWriter::MenuFieldData field;
    const std::array<float, 2> min_max = s.min_max.value_or(std::array<float, 2>{});
    assets::zone::menu_roles::minimum(field) = min_max[0];
    assets::zone::menu_roles::maximum(field) = min_max[1];
    assets::zone::menu_roles::default_value(field) = s.default_value;
    assets::zone::menu_roles::max_chars(field) = s.max_chars;
    assets::zone::menu_roles::next_when_full(field) = s.next_when_full;
    assets::zone::menu_roles::max_paint_chars(field) = s.max_paint_chars;
    item.field_data = field;
  }
  return item;
}

// Converts the menu's own fields, then its items through item_def in the order of the spec.
// Nothing here checks the items or their names against each other.
inline ZoneWriter::Menu menu_def(const MenuSpec& s) {
  ZoneWriter::Menu menu;
  write_window(s.window, menu.window);
  menu.window.name = s.name;
  assets::zone::menu_roles::full_screen(menu) = s.full_screen;
  assets::zone::menu_roles::net_source(menu) = s.net_source;
  assets::zone::menu_roles::open_script(menu) = s.open;
  assets::zone::menu_roles::close_script(menu) = s.close;
  assets::zone::menu_roles::escape_script(menu) = s.escape;
  menu.key_handlers = key_handlers(s.key_scripts);
  assets::zone::menu_roles::sound_loop(menu) = s.sound_loop;
  assets::zone::menu_roles::blur(menu) = s.blur;
  assets::zone::menu_roles::fade_interval(menu) = s.fade_interval;
  assets::zone::menu_roles::fade_clamp(menu) = s.fade_clamp;
  assets::zone::menu_roles::fade_out_step(menu) = s.fade_out;
  assets::zone::menu_roles::fade_in_step(menu) = s.fade_in;
  assets::zone::menu_roles::focus_color(menu) = s.focus_color;
  assets::zone::menu_roles::disabled_color(menu) = s.disabled_color;
  for (const ItemSpec& item : s.items) menu.items.emplace_back(item_def(item));
  return menu;
}

}  // namespace testkit
