// Menu definitions for tests, described by meaning and written through ui::menu_roles into the zone
// writer's menu descriptions, so a test never names a record offset.
//
//   ui::testing::ItemSpec ok{.name = "ok", .text = "@MENU_OK", .border = 1, .border_size = 2};
//   auto menu = ui::testing::menu_def({.name = "main", .items = {ok}});
//   zone.entry(testkit::ZoneWriter::kMenuFile, [=](auto& zw) { zw.menu_list({.name = "x", .menus = {...}}); });
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/load.h"
#include "assets/zone/menu.h"
#include "assets/zone/source.h"
#include "client/ui/assets.h"
#include "client/ui/roles.h"
#include "client/ui/state.h"
#include "testkit/zone_writer.h"

namespace ui::testing {

using Writer = testkit::ZoneWriter;

struct WindowSpec {
  Writer::MenuRect rect{};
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
  std::vector<std::string> labels{};
  std::vector<std::string> texts{};
  std::vector<float> values{};
  std::int32_t count = 0;
  bool write_texts = true;
};

// Key scripts as (key value, script).
using KeyScripts = std::vector<std::pair<std::int32_t, std::string>>;

struct ItemSpec {
  std::optional<std::string> name{};
  std::optional<std::string> text{};
  std::uint32_t type = 1;
  WindowSpec window{};
  std::int32_t text_align = 0;
  float text_align_x = 0, text_align_y = 0, text_scale = 0.3f;
  std::int32_t font = 0, text_style = 0;
  std::array<std::optional<std::string>, 8> scripts{};  // in menu_roles::ItemScript order
  std::optional<std::string> dvar{}, dvar_test{}, dvar_test_values{};
  std::uint32_t dvar_test_flags = 0;
  float feeder = 0;
  // List data (type 6) or edit data (types 4, 9 to 11 ...), when given.
  std::optional<float> element_height{};
  std::optional<std::string> double_click{};
  std::int32_t rows_not_selectable = 0, no_scroll_bars = 0;
  std::int32_t element_type = 0;
  std::vector<std::array<std::int32_t, 4>> columns{};  // position, width, most characters, alignment
  std::array<float, 4> selection_color{};
  std::optional<std::string> selection_icon{};
  std::optional<std::array<float, 2>> min_max{};
  float default_value = 0;
  std::int32_t max_chars = 0, next_when_full = 0, max_paint_chars = 0;
  std::optional<ChoiceSpec> choices{};       // type 12
  std::optional<std::string> choice_dvar{};  // type 13: the dvar whose values are the choices
  KeyScripts key_scripts{};
};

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

inline std::vector<Writer::MenuKeyHandler> key_handlers(const KeyScripts& scripts) {
  std::vector<Writer::MenuKeyHandler> out;
  for (const auto& [key, script] : scripts) out.push_back({.key = key, .action = script});
  return out;
}

template <class W>
void write_window(const WindowSpec& s, W& w) {
  w.rect = s.rect;
  menu_roles::style(w) = static_cast<std::uint32_t>(s.style);
  menu_roles::border(w) = static_cast<std::uint32_t>(s.border);
  menu_roles::owner_draw(w) = s.owner_draw;
  menu_roles::border_size(w) = s.border_size;
  menu_roles::static_flags(w) = s.static_flags;
  menu_roles::initial_flags(w) = s.initial_flags;
  menu_roles::group(w) = s.group;
  w.colors = {s.fore, s.back, s.border_color, {}};
  if (s.material) w.material = Writer::Ref<Writer::Material>::of({.name = *s.material});
}

inline Writer::MenuItem item_def(const ItemSpec& s) {
  Writer::MenuItem item;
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
    menu_roles::script(item, static_cast<menu_roles::ItemScript>(i)) = s.scripts[i];
  }
  menu_roles::dvar(item) = s.dvar;
  menu_roles::dvar_test(item) = s.dvar_test;
  menu_roles::dvar_test_values(item) = s.dvar_test_values;
  menu_roles::dvar_test_flags(item) = s.dvar_test_flags;
  item.feeder = s.feeder;
  item.key_handlers = key_handlers(s.key_scripts);
  if (s.element_height || s.double_click) {
    Writer::MenuListBox list;
    menu_roles::element_height(list) = s.element_height.value_or(0);
    menu_roles::double_click_script(list) = s.double_click;
    menu_roles::rows_not_selectable(list) = s.rows_not_selectable;
    menu_roles::no_scroll_bars(list) = s.no_scroll_bars;
    menu_roles::element_type(list) = s.element_type;
    menu_roles::selection_color(list) = s.selection_color;
    if (s.selection_icon) menu_roles::selection_icon(list) = Writer::Ref<Writer::Material>::of({.name = *s.selection_icon});
    list.column_count = static_cast<std::int32_t>(s.columns.size());
    for (std::size_t i = 0; i < s.columns.size() && i < list.columns.size(); ++i) list.columns[i] = s.columns[i];
    item.list_box = list;
  } else if (s.choices) {
    Writer::MenuMulti multi;
    const ChoiceSpec& c = *s.choices;
    for (std::size_t i = 0; i < c.labels.size() && i < 32; ++i) menu_roles::choice_labels(multi)[i] = c.labels[i];
    for (std::size_t i = 0; i < c.texts.size() && i < 32; ++i) menu_roles::choice_texts(multi)[i] = c.texts[i];
    for (std::size_t i = 0; i < c.values.size() && i < 32; ++i) menu_roles::choice_values(multi)[i] = c.values[i];
    menu_roles::choice_count(multi) = c.count != 0 ? c.count : static_cast<std::int32_t>(c.labels.size());
    menu_roles::choices_are_texts(multi) = c.write_texts ? 1 : 0;
    item.multi = multi;
  } else if (s.choice_dvar) {
    item.data_name = s.choice_dvar;
  } else if (s.min_max || s.max_chars != 0 || s.next_when_full != 0 || s.max_paint_chars != 0) {
    Writer::MenuFieldData field;
    const std::array<float, 2> min_max = s.min_max.value_or(std::array<float, 2>{});
    menu_roles::minimum(field) = min_max[0];
    menu_roles::maximum(field) = min_max[1];
    menu_roles::default_value(field) = s.default_value;
    menu_roles::max_chars(field) = s.max_chars;
    menu_roles::next_when_full(field) = s.next_when_full;
    menu_roles::max_paint_chars(field) = s.max_paint_chars;
    item.field_data = field;
  }
  return item;
}

inline Writer::Menu menu_def(const MenuSpec& s) {
  Writer::Menu menu;
  write_window(s.window, menu.window);
  menu.window.name = s.name;
  menu_roles::full_screen(menu) = s.full_screen;
  menu_roles::net_source(menu) = s.net_source;
  menu_roles::open_script(menu) = s.open;
  menu_roles::close_script(menu) = s.close;
  menu_roles::escape_script(menu) = s.escape;
  menu.key_handlers = key_handlers(s.key_scripts);
  menu_roles::sound_loop(menu) = s.sound_loop;
  menu_roles::blur(menu) = s.blur;
  menu_roles::fade_interval(menu) = s.fade_interval;
  menu_roles::fade_clamp(menu) = s.fade_clamp;
  menu_roles::fade_out_step(menu) = s.fade_out;
  menu_roles::fade_in_step(menu) = s.fade_in;
  menu_roles::focus_color(menu) = s.focus_color;
  menu_roles::disabled_color(menu) = s.disabled_color;
  for (const ItemSpec& item : s.items) menu.items.emplace_back(item_def(item));
  return menu;
}

// The menus of one menu list, written by the zone writer and read back by the zone reader.
inline std::vector<std::shared_ptr<const ::assets::zone::Menu>> read_menus(const std::vector<MenuSpec>& specs) {
  namespace zone = ::assets::zone;
  Writer zw;
  zw.begin({std::nullopt}, {Writer::kMenuFile});
  Writer::MenuList list{.name = "ui_mp/test.txt"};
  for (const MenuSpec& spec : specs) list.menus.push_back(Writer::Ref<Writer::Menu>::of(menu_def(spec)));
  zw.menu_list(list);
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(testkit::make_fastfile(zw.body())));
  EXPECT_TRUE(loaded.has_value());
  std::vector<std::shared_ptr<const zone::Menu>> out;
  if (!loaded) return out;
  struct All final : zone::AssetFilter {
    bool wants(zone::AssetType) const override { return true; }
    bool keep_data() const override { return true; }
    bool wants_nested(zone::AssetType) const override { return true; }
  };
  const auto summary = zone::decode_assets(std::move(*loaded), All(), [&](zone::ZoneAsset asset) {
    if (const auto menus = asset.get<zone::MenuList>()) out = menus->menus;
  });
  EXPECT_TRUE(summary.has_value()) << summary.error().text();
  return out;
}

// An asset store holding these menus as one menu list of that name; with `from_mod` they count as the
// mod's menus.
inline UiAssets store_of(const std::vector<MenuSpec>& specs, bool from_mod = false,
                         std::string list_name = "ui_mp/test.txt") {
  namespace zone = ::assets::zone;
  UiAssets store;
  auto list = std::make_shared<zone::MenuList>();
  list->name = std::make_shared<const std::string>(std::move(list_name));
  list->menus = read_menus(specs);
  assets::take_asset(store, zone::ZoneAsset::make<zone::MenuList>(zone::ZoneAssetKind::MenuList, list), from_mod);
  return store;
}

// Every font the font choice can pick: 20 pixels high, each 'a' 10 pixels wide.
inline void add_fonts(UiAssets& store) {
  namespace zone = ::assets::zone;
  auto font = std::make_shared<zone::Font>();
  font->pixel_height = 20;
  zone::Glyph a;
  a.code_point = 'a';
  a.advance = 10;
  font->glyphs = std::make_shared<const std::vector<zone::Glyph>>(std::vector<zone::Glyph>{a});
  for (const char* name : {"fonts/smallfont", "fonts/normalfont", "fonts/bigfont", "fonts/extrabigfont"}) {
    store.fonts[name] = font;
  }
}

// The UI state of these menus, with the fonts above, in a window of the given size (640 × 480: one pixel a
// virtual unit).
inline UiState state_of(const std::vector<MenuSpec>& specs, std::uint32_t width = 640, std::uint32_t height = 480,
                        bool from_mod = false) {
  UiAssets store = store_of(specs, from_mod);
  add_fonts(store);
  return build(std::move(store), width, height);
}

}  // namespace ui::testing
