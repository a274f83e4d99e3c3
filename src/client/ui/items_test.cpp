#include "client/ui/items.h"

#include <map>

#include <gtest/gtest.h>

#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"

namespace ui {
namespace {

namespace zone = ::assets::zone;
using testing::ItemSpec;

using Dvars = testing::RecordingEnv;

UiState ui_of(const std::vector<ItemSpec>& items) { return testing::state_of({{.name = "main", .items = items}}); }

ItemSpec text_item(std::string text, std::int32_t align, std::int32_t border = 0, float border_size = 0) {
  return {.name = "t", .text = std::move(text), .type = 0,
          .window = {.rect = {.x = 100, .y = 50, .w = 200, .h = 40}, .border = border, .border_size = border_size,
                     .initial_flags = kItemShown},
          .text_align = align, .text_scale = 1};
}

TEST(ItemTextRect, AlignmentAndBorder) {
  struct Case {
    const char* what;
    ItemSpec item;
    std::optional<PixelRect> want;
  };
  const Case cases[] = {
      {"no text", text_item("", 0), std::nullopt},
      {"left, baseline", text_item("aaaaa", 0), PixelRect{100, 30, 50, 20}},
      {"centred", text_item("aaaaa", 1), PixelRect{175, 30, 50, 20}},
      {"right", text_item("aaaaa", 2), PixelRect{250, 30, 50, 20}},
      {"top", text_item("aaaaa", 4), PixelRect{100, 50, 50, 20}},
      {"middle", text_item("aaaaa", 8), PixelRect{100, 60, 50, 20}},
      {"bottom", text_item("aaaaa", 12), PixelRect{100, 70, 50, 20}},
      {"bordered", text_item("aaaaa", 0, 1, 2), PixelRect{102, 32, 50, 20}},
      {"border size without a border", text_item("aaaaa", 0, 0, 2), PixelRect{100, 30, 50, 20}},
  };
  for (const Case& c : cases) {
    const UiState ui = ui_of({c.item});
    EXPECT_EQ(item_text_rect(ui, Dvars(), 0, 0), c.want) << c.what;
  }
}

TEST(MenuItemInfos, ListsEveryItem) {
  ItemSpec shown_if = text_item("", 0);
  shown_if.name = "tested";
  shown_if.type = 12;
  shown_if.dvar_test = "ui_mode";
  shown_if.dvar_test_values = "1; Two ";
  shown_if.dvar_test_flags = kShowWhenListed;
  ItemSpec decoration = text_item("aaaaa", 0);
  decoration.name.reset();
  decoration.window.static_flags = kDecorationItem;
  decoration.window.owner_draw = 9;
  decoration.window.initial_flags = 0;
  const UiState ui = ui_of({text_item("", 0), shown_if, decoration});
  Dvars env;
  env.dvars["ui_mode"] = "three";
  const auto infos = menu_item_infos(ui, env, "MAIN");
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].rect, (PixelRect{100, 50, 200, 40}));  // no text: the whole rectangle
  EXPECT_TRUE(infos[0].visible);
  EXPECT_EQ(infos[1].name, "tested");
  EXPECT_FALSE(infos[1].visible);
  EXPECT_TRUE(infos[1].choice);
  EXPECT_EQ(infos[2].name, "");
  EXPECT_EQ(infos[2].text, "aaaaa");
  EXPECT_EQ(infos[2].rect, (PixelRect{100, 30, 50, 20}));
  EXPECT_TRUE(infos[2].decoration);
  EXPECT_EQ(infos[2].owner_draw, 9u);
  EXPECT_FALSE(infos[2].visible);  // not shown

  env.dvars["ui_mode"] = "TWO";
  EXPECT_TRUE(menu_item_infos(ui, env, "main")[1].visible);
  EXPECT_TRUE(menu_item_infos(ui, env, "nothing").empty());
}

// The text an item reports is the one it shows: without a text of its own, its dvar's value (a custom class
// row shows the class's name).
TEST(MenuItemInfos, AnItemWithoutTextReportsItsDvar) {
  ItemSpec named = text_item("", 0);
  named.text.reset();
  named.dvar = "customclass5";
  ItemSpec localized = text_item("", 0);
  localized.text.reset();
  localized.dvar = "ui_label";
  const UiState ui = ui_of({named, localized});
  Dvars env;
  env.dvars["customclass5"] = "P90";
  env.dvars["ui_label"] = "plain";
  const auto infos = menu_item_infos(ui, env, "main");
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].text, "P90");
  EXPECT_EQ(infos[1].text, "plain");
}

TEST(DvarTest, FlagsUnderTheMask) {
  struct Case {
    std::uint32_t flags;
    std::string value;
    std::uint32_t mask;
    bool pass;
  };
  const Case cases[] = {
      {kShowWhenListed, "a", 3, true},     {kShowWhenListed, "z", 3, false},   {kHideWhenListed, "a", 3, false},
      {kHideWhenListed, "z", 3, true},     {kEnableWhenListed, "z", 12, false}, {kDisableWhenListed, "A", 12, false},
      {kFocusWhenListed, "z", 16, false},  {kFocusWhenListed, "z", 3, true},   {kShowWhenListed, "", 3, false},
  };
  for (const Case& c : cases) {
    const auto menus = testing::read_menus(
        {{.name = "m", .items = {{.dvar_test = "d", .dvar_test_values = "a;b", .dvar_test_flags = c.flags}}}});
    Dvars env;
    env.dvars["d"] = c.value;
    EXPECT_EQ(dvar_test(env, menus.at(0)->items.at(0), c.mask), c.pass) << c.flags << " " << c.value;
  }
}

TEST(PlaceRect, AlignmentModes) {
  const ScreenPlacement p = screen_placement(1920, 1080);
  struct Case {
    std::int32_t mode;
    PixelRect want;
  };
  const Case cases[] = {
      {0, {10 * 2.25f + 240, 20 * 2.25f, 30 * 2.25f, 40 * 2.25f}},
      {1, {10 * 2.25f, 20 * 2.25f, 30 * 2.25f, 40 * 2.25f}},
      {2, {10 * 2.25f + 960, 20 * 2.25f + 540, 30 * 2.25f, 40 * 2.25f}},
      {4, {30, 45, 90, 90}},
      {3, {10 * 2.25f + 1920, 20 * 2.25f + 1080, 30 * 2.25f, 40 * 2.25f}},
      {4, {30, 45, 90, 90}},
      {5, {10, 20, 30, 40}},
      {6, {10 * 640 / 1920.0f * 2.25f, 20 * 480 / 1080.0f * 2.25f, 30 * 640 / 1920.0f * 2.25f,
           40 * 480 / 1080.0f * 2.25f}},
      {7, {10 * 2.25f + 960, 20 * 2.25f + 540, 30 * 2.25f, 40 * 2.25f}},
      {9, {10 * 2.25f + 240, 20 * 2.25f, 30 * 2.25f, 40 * 2.25f}},  // past the last mode: as mode 0
  };
  for (const Case& c : cases) {
    const PixelRect r = place_rect(p, 10, 20, 30, 40, c.mode, c.mode);
    EXPECT_FLOAT_EQ(r.x, c.want.x) << c.mode;
    EXPECT_FLOAT_EQ(r.y, c.want.y) << c.mode;
    EXPECT_FLOAT_EQ(r.w, c.want.w) << c.mode;
    EXPECT_FLOAT_EQ(r.h, c.want.h) << c.mode;
  }
  EXPECT_FLOAT_EQ(place_rect(p, 0, 0, 0, 0, 0, 0).x, 240);
  EXPECT_FLOAT_EQ(place_rect(p, 0, 0, 0, 0, 1, 0).x, 0);
  EXPECT_FLOAT_EQ(place_rect(p, -100, 0, 0, 0, 3, 0).x, 1695);
}

TEST(PlaceRect, WideWindowSafeAreaAndNarrowWindow) {
  // 2560 × 1080: the 16:9 safe area is 320 to 2240 and its centre is the window's.
  const ScreenPlacement wide = screen_placement(2560, 1080);
  EXPECT_FLOAT_EQ(place_rect(wide, 0, 0, 0, 0, 1, 0).x, 320);
  EXPECT_FLOAT_EQ(place_rect(wide, 0, 0, 0, 0, 3, 0).x, 2240);
  EXPECT_FLOAT_EQ(place_rect(wide, 0, 0, 0, 0, 7, 0).x, 1280);
  EXPECT_FLOAT_EQ(place_rect(wide, 0, 0, 0, 0, 2, 0).x, 1280);
  // 1280 × 1024 is narrower than 4:3: no pillar box, the scales differ across and down.
  const ScreenPlacement narrow = screen_placement(1280, 1024);
  const PixelRect r = place_rect(narrow, 10, 10, 640, 480, 0, 0);
  EXPECT_FLOAT_EQ(r.x, 20);
  EXPECT_FLOAT_EQ(r.w, 1280);
  EXPECT_FLOAT_EQ(r.y, 10 * 1024 / 480.0f);
  EXPECT_FLOAT_EQ(r.h, 1024);
}

}  // namespace
}  // namespace ui
