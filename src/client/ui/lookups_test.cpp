/*
 * Checks the UI's lookup functions: which menus are open, which items a name or group selects,
 * what is known about the focused item, and how text references and key names become display text.
 * Most tests start from tabs_state(), which builds two menus and opens neither, so a test that
 * needs an open menu or a focused item calls menu_open and then set_focus itself. Each test builds
 * its own data, so their order does not matter.
 */
#include "client/ui/lookups.h"

#include <gtest/gtest.h>

#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"

namespace ui {
namespace {

using testing::ItemSpec;
using testing::RecordingEnv;
using Strings = std::vector<std::string>;

// Searching "tabs" in the first menu must hit item 0 through its group and item 2 through its name
// in another case, while item 1 has neither and is skipped. The two hits have different back
// colours, so a test can tell which items were found and in what order.
UiState tabs_state() {
  UiAssets store = testing::store_of(
      {{.name = "Tabs_Menu",
        .items = {{.name = "first", .window = {.rect = {.x = 10, .y = 20, .w = 30, .h = 40}, .initial_flags = kItemShown,
                                               .group = "tabs", .back = {1, 0, 0, 1}}},
                  {.window = {.initial_flags = kItemShown}},
                  {.name = "TABS", .window = {.initial_flags = kItemShown, .back = {0, 1, 0, 1}}}}},
       {.name = "other"}});
  // KEY_ENTER and MENU_NO are left out on purpose of the lookups below, which need keys without a
  // localized string.
  store.localized["KEY_OR"] = std::make_shared<const std::string>("or");
  store.localized["KEY_MOUSE1"] = std::make_shared<const std::string>("Left mouse");
  store.localized["MENU_YES"] = std::make_shared<const std::string>("Yes");
  return build(std::move(store), 640, 480);
}

TEST(Lookups, OpenMenusAndNamedItems) {
  UiState ui = tabs_state();
  RecordingEnv env;
  EXPECT_FALSE(is_menu_open(ui, "tabs_menu"));  // loaded, closed
  EXPECT_FALSE(is_menu_open(ui, "nowhere"));
  menu_open(ui, env, "TABS_MENU");
  EXPECT_TRUE(is_menu_open(ui, "Tabs_Menu"));
  EXPECT_EQ(items_named(ui, 0, "tabs"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(items_named(ui, 0, "First"), (std::vector<std::size_t>{0}));
  // An empty search selects nothing, although item 1 is specified without a name.
  EXPECT_TRUE(items_named(ui, 0, "").empty());
  EXPECT_EQ(item_back_colors(ui, "tabs_menu", "Tabs"), (std::vector<Rgba>{{1, 0, 0, 1}, {0, 1, 0, 1}}));
  EXPECT_TRUE(item_back_colors(ui, "nowhere", "tabs").empty());
}

TEST(Lookups, ItemMatchesByNameThenGroup) {
  namespace zone = ::assets::zone;
  // nullopt leaves the pointer null, which is not the same as a pointer to an empty string: the
  // table expects "" to match the second and not the first.
  const auto item = [](std::optional<std::string> name, std::optional<std::string> group) {
    zone::MenuItem it;
    if (name) it.window.name = std::make_shared<const std::string>(*name);
    if (group) menu_roles::group(it.window) = std::make_shared<const std::string>(*group);
    return it;
  };
  struct Case {
    zone::MenuItem item;
    std::string_view searched;
    bool matches;
  };
  const Case cases[] = {
      {item("Tab1", "grptabs"), "tab1", true},
      {item("Tab1", "grptabs"), "grptabs", true},
      {item("Tab1", "grpTabs"), "grptabs", true},
      {item("Tab1", "grptabs"), "tab", false},
      {item("Tab1", "grptabs"), "tab12", false},
      {item(std::nullopt, std::nullopt), "", false},
      {item(std::nullopt, std::nullopt), "tab1", false},
      {item("", std::nullopt), "", true},
      {item("", std::nullopt), "x", false},
      {item(std::nullopt, "grptabs"), "grptabs", true},
      // Bytes outside A to Z compare exactly.
      {item("\xc3\x89", std::nullopt), "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.searched);
    EXPECT_EQ(item_matches_name(c.searched, c.item), c.matches);
  }
}

TEST(Lookups, FocusedItemInfo) {
  UiState ui = tabs_state();
  RecordingEnv env;
  EXPECT_EQ(focused_item_info(ui), std::nullopt);  // nothing open
  menu_open(ui, env, "tabs_menu");
  EXPECT_EQ(focused_item_info(ui), std::nullopt);  // no focused item
  set_focus(ui, env, 0, 0);
  EXPECT_EQ(focused_item_info(ui), (FocusedItemInfo{"tabs_menu", "first", {10, 20, 30, 40}}));
  // Item 1 has neither name nor rectangle, yet it is focused, so the result is an empty name and a
  // zero rectangle instead of nullopt.
  set_focus(ui, env, 0, 1);
  EXPECT_EQ(focused_item_info(ui), (FocusedItemInfo{"tabs_menu", "", {0, 0, 0, 0}}));
  menu_open(ui, env, "other");  // on top and focused, without a focused item
  EXPECT_EQ(focused_item_info(ui), std::nullopt);
}

TEST(Lookups, ResolvedTextsAndKeyNames) {
  const UiState ui = tabs_state();
  // A known key after "@" gives its string in whatever case it is written; an unknown key gives
  // the text back with its "@"; text without "@" stays literal even when such a key exists.
  EXPECT_EQ(resolve_text(ui, "@menu_yes"), "Yes");
  EXPECT_EQ(resolve_text(ui, "@MENU_NO"), "@MENU_NO");
  EXPECT_EQ(resolve_text(ui, "MENU_YES"), "MENU_YES");
  struct Case {
    std::string key;
    std::string shown;
  };
  // Without a localized string the "KEY_" prefix is dropped, but not from lower-case "key_enter".
  const Case cases[] = {{"KEY_ENTER", "ENTER"}, {"key_enter", "key_enter"}, {"f", "f"}, {"KEY_MOUSE1", "Left mouse"}};
  for (const Case& c : cases) EXPECT_EQ(key_display_name(ui.assets, c.key), c.shown) << c.key;

  struct Binding {
    Strings keys;
    std::optional<std::string> text;
  };
  // With three keys the text still names just the first two, so "h" does not appear.
  const Binding bindings[] = {
      {{}, std::nullopt},
      {{"f"}, "f"},
      {{"f", "g"}, "f or g"},
      {{"KEY_MOUSE1", "KEY_SPACE", "h"}, "Left mouse or SPACE"},
  };
  for (const Binding& b : bindings) EXPECT_EQ(binding_text(ui, b.keys), b.text) << ::testing::PrintToString(b.keys);
}

}  // namespace
}  // namespace ui
