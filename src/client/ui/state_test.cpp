/*
 * Checks menu data on its way from written definitions to the running UI state. The testing
 * helpers write the specs into a zone and decode it again, so the menu_roles accessors are read
 * from decoded records and not from the specs themselves. Decoded menus then go through build,
 * which turns an asset store and a window size into a UiState. The placement arithmetic is tested
 * alone, on window sizes whose scales can be worked out by hand.
 */
#include "client/ui/state.h"

#include <gtest/gtest.h>

#include "client/ui/testing/menus.h"
#include "testkit/zone_writer.h"

namespace ui {
namespace {

namespace zone = ::assets::zone;
using testing::ItemSpec;
using testing::MenuSpec;

TEST(MenuRoles, WrittenMenusReadBackEveryRole) {
  // Neighbouring roles get different values (style 1, border 5, owner draw 7), so an accessor that
  // reads another role's slot fails the test.
  ItemSpec list{.name = "maps", .type = 6, .window = {.style = 1, .border = 5, .owner_draw = 7, .border_size = 1.5f,
                                                      .static_flags = 0x00100000, .initial_flags = 0x4,
                                                      .group = "grp"},
                .scripts = {"te", "tx", "me", "mx", "act", "acc", "foc", "lf"},
                .dvar = "ui_map", .dvar_test = "ui_test", .dvar_test_values = "1 2", .dvar_test_flags = 2,
                .element_height = 18, .double_click = "open x", .rows_not_selectable = 1, .no_scroll_bars = 1};
  ItemSpec edit{.name = "name", .type = 4, .min_max = std::array<float, 2>{-1, 9}, .max_chars = 16,
                .next_when_full = 1, .max_paint_chars = 12};
  // The menu's own window differs from its items' (style 3 against 1, border 1 against 5), which
  // shows up a mix-up between the two records.
  const auto menus = testing::read_menus({{.name = "main", .window = {.style = 3, .border = 1, .initial_flags = 0x10},
                                  .full_screen = 1, .net_source = 2, .open = "o", .close = "c", .escape = "e",
                                  .items = {list, edit}}});
  ASSERT_EQ(menus.size(), 1u);
  const zone::Menu& m = *menus[0];
  EXPECT_EQ(menu_roles::style(m.window), 3u);
  EXPECT_EQ(menu_roles::border(m.window), 1u);
  EXPECT_EQ(menu_roles::initial_flags(m.window), 0x10u);
  EXPECT_EQ(menu_roles::full_screen(m), 1u);
  EXPECT_EQ(menu_roles::net_source(m), 2u);
  EXPECT_EQ(*menu_roles::open_script(m), "o");
  EXPECT_EQ(*menu_roles::close_script(m), "c");
  EXPECT_EQ(*menu_roles::escape_script(m), "e");
  ASSERT_EQ(m.items.size(), 2u);
  const zone::MenuItem& l = m.items[0];
  EXPECT_EQ(menu_roles::style(l.window), 1u);
  EXPECT_EQ(menu_roles::border(l.window), 5u);
  EXPECT_EQ(menu_roles::owner_draw(l.window), 7u);
  EXPECT_EQ(menu_roles::border_size(l.window), 1.5f);
  EXPECT_EQ(menu_roles::static_flags(l.window), 0x00100000u);
  EXPECT_EQ(menu_roles::initial_flags(l.window), 0x4u);
  EXPECT_EQ(*menu_roles::group(l.window), "grp");
  // Listed in the order of the ItemScript values, since the loop casts the index to the enum:
  // reordering either one alone breaks the match.
  const std::array<std::string_view, 8> scripts = {"te", "tx", "me", "mx", "act", "acc", "foc", "lf"};
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(*menu_roles::script(l, static_cast<menu_roles::ItemScript>(i)), scripts[i]) << i;
  }
  EXPECT_EQ(*menu_roles::dvar(l), "ui_map");
  EXPECT_EQ(*menu_roles::dvar_test(l), "ui_test");
  EXPECT_EQ(*menu_roles::dvar_test_values(l), "1 2");
  EXPECT_EQ(menu_roles::dvar_test_flags(l), 2u);
  // The item's type decides which alternative type_data holds: type 6 gives a list box here and
  // type 4 the field data below. std::get throws if the decoder chose another.
  const auto box = std::get<std::shared_ptr<const zone::MenuListBox>>(l.type_data);
  EXPECT_EQ(menu_roles::element_height(*box), 18.0f);
  EXPECT_EQ(*menu_roles::double_click_script(*box), "open x");
  EXPECT_EQ(menu_roles::rows_not_selectable(*box), 1);
  EXPECT_EQ(menu_roles::no_scroll_bars(*box), 1);
  const auto field = std::get<std::shared_ptr<const zone::MenuFieldData>>(m.items[1].type_data);
  EXPECT_EQ(menu_roles::minimum(*field), -1.0f);
  EXPECT_EQ(menu_roles::maximum(*field), 9.0f);
  EXPECT_EQ(menu_roles::max_chars(*field), 16);
  EXPECT_EQ(menu_roles::next_when_full(*field), 1);
  EXPECT_EQ(menu_roles::max_paint_chars(*field), 12);
}

TEST(ScreenPlacement, FromTheWindowSize) {
  // A window without size counts as 1 × 1 pixel, which keeps the scales above zero.
  const ScreenPlacement empty = screen_placement(0, 0);
  EXPECT_EQ(empty.real_width, 1.0f);
  EXPECT_EQ(empty.real_height, 1.0f);
  EXPECT_FLOAT_EQ(empty.scale_y, 1.0f / 480);

  // Both scales are 1080 / 480 = 2.25, so 640 units cover 1440 pixels and the remaining 480 split
  // into 240 on each side. The full scale stretches over the whole width instead: 1920 / 640 = 3.
  const ScreenPlacement wide = screen_placement(1920, 1080);
  EXPECT_FLOAT_EQ(wide.scale_x, 2.25f);
  EXPECT_FLOAT_EQ(wide.scale_y, 2.25f);
  EXPECT_FLOAT_EQ(wide.sub_left, 240);
  EXPECT_FLOAT_EQ(wide.full_scale_x, 3);
  EXPECT_FLOAT_EQ(wide.safe_min_x, 0);
  EXPECT_FLOAT_EQ(wide.safe_max_x, 1920);

  // Narrower than 4:3, so the width sets the horizontal scale, 1280 / 640 = 2, and no side margin
  // is left. The vertical scale stays 1024 / 480, about 2.13, so the two differ.
  const ScreenPlacement narrow = screen_placement(1280, 1024);
  EXPECT_FLOAT_EQ(narrow.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(narrow.scale_y, 1024.0f / 480);
  EXPECT_FLOAT_EQ(narrow.sub_left, 0);
  EXPECT_FLOAT_EQ(narrow.safe_max_x, 1280);
}

UiAssets store_of(const std::vector<MenuSpec>& specs, bool from_mod = false) {
  return testing::store_of(specs, from_mod, "ui_mp/hud.txt");
}

TEST(UiBuild, MenusItemsAndStartList) {
  ItemSpec ok{.name = "ok",
              .window = {.rect = {.x = 10, .y = 20, .w = 30, .h = 40, .align_x = 1, .align_y = 2},
                         .initial_flags = 0x4, .fore = {1, 0, 0, 1}, .back = {0, 1, 0, 1}, .border_color = {0, 0, 1, 1}}};
  // "Main" is written with a capital to show that build folds names: the index and the state both
  // hold "main". The second item has no name and must still be kept.
  UiAssets store = store_of({{.name = "Main", .window = {.rect = {.x = 5, .w = 100}, .initial_flags = 0x20},
                              .items = {ok, {}}},
                             {.name = "error_popmenu"}});
  // "absent" matches no menu and is dropped, while the repeated "main" is kept twice, giving the
  // indices {0, 0}.
  store.start_list = {"main", "absent", "main"};
  const UiState ui = build(std::move(store), 0, 0);
  ASSERT_EQ(ui.menus.size(), 2u);
  EXPECT_EQ(ui.cursor, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(ui.placement, screen_placement(1, 1));
  const MenuState& main = ui.menus[ui.menu_index.at("main")];
  EXPECT_EQ(main.name, "main");
  // The written 0x20 must survive beside the shown bit.
  EXPECT_EQ(main.flags, 0x20u | kMenuShown);
  EXPECT_EQ(main.rect, (UiRect{5, 0, 100, 0, 0, 0}));
  EXPECT_FALSE(main.visible_expr.has_value());
  ASSERT_EQ(main.items.size(), 2u);
  const ItemState& item = main.items[0];
  EXPECT_EQ(item.rect, (UiRect{10, 20, 30, 40, 1, 2}));
  EXPECT_EQ(item.flags, 0x4u);
  EXPECT_EQ(item.fore_color, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(item.back_color, (Rgba{0, 1, 0, 1}));
  EXPECT_EQ(item.border_color, (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(ui.start_menus, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(ui.drag.kind, DragKind::None);
  EXPECT_EQ(ui.border_low_light_scale, 0.6f);
  EXPECT_EQ(ui.responses_enabled, 1);
  EXPECT_EQ(ui.edit_overwrite, 1);
  EXPECT_EQ(ui.mouse_active, 0);
  EXPECT_FALSE(main.from_mod);

  // The cursor starts in the middle of the window in pixels, 1920 / 2 and 1080 / 2.
  const UiState sized = build(store_of({{.name = "mod_menu"}}, true), 1920, 1080);
  EXPECT_EQ(sized.cursor, (std::array<float, 2>{960, 540}));
  EXPECT_TRUE(sized.menus.at(0).from_mod);
  EXPECT_TRUE(build(UiAssets{}, 640, 480).menus.empty());
}

}  // namespace
}  // namespace ui
