#include "client/ui/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"

namespace ui {
namespace {

using testing::ItemSpec;
using testing::RecordingEnv;

UiState one_item(ItemSpec item, std::uint32_t width = 640, std::uint32_t height = 480) {
  return testing::state_of({{.name = "m", .window = {.rect = {.x = 10, .y = 20, .w = 30, .h = 40}}, .items = {item}}},
                           width, height);
}

TEST(HitTests, LeftAndTopEdgesHitRightAndBottomDoNot) {
  const UiState ui = one_item({.window = {.rect = {.x = 10, .y = 20, .w = 30, .h = 40}}});
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {{10, 20, true}, {39.9f, 59.9f, true}, {40, 30, false}, {20, 60, false}, {9.9f, 30, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(item_hit(ui, 0, 0, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(menu_hit(ui, 0, c.x, c.y), c.hit) << c.x << "," << c.y;
  }
}

TEST(HitTests, PixelAndFullScreenModes) {
  // 1920 × 1080: mode 5 keeps window pixels, mode 4 stretches by 3 across and 2.25 down.
  const UiState pixels = one_item({.window = {.rect = {.x = 10, .y = 20, .w = 30, .h = 40, .align_x = 5, .align_y = 5}}},
                                  1920, 1080);
  EXPECT_TRUE(item_hit(pixels, 0, 0, 10, 20));
  EXPECT_FALSE(item_hit(pixels, 0, 0, 40, 20));
  const UiState full = one_item({.window = {.rect = {.x = 0, .y = 0, .w = 640, .h = 480, .align_x = 4, .align_y = 4}}},
                                1920, 1080);
  EXPECT_TRUE(item_hit(full, 0, 0, 0, 0));
  EXPECT_TRUE(item_hit(full, 0, 0, 1919, 1079));
  EXPECT_FALSE(item_hit(full, 0, 0, 1920, 500));
}

ItemSpec list(float h, std::int32_t no_scroll_bars = 0) {
  return {.type = kItemTypeList, .window = {.rect = {.x = 0, .y = 0, .w = 100, .h = h}}, .feeder = 3,
          .element_height = 16, .no_scroll_bars = no_scroll_bars};
}

TEST(ListGeometry, GreatestFirstRow) {
  struct Case {
    std::int32_t rows;
    std::int32_t want;
  };
  // 82 units high: (82 - 2) / 16 = 5 rows show.
  const Case cases[] = {{0, 0}, {4, 0}, {5, 1}, {10, 6}};
  const UiState ui = one_item(list(82));
  EXPECT_EQ(list_visible_rows(ui, 0, 0), 5);
  for (const Case& c : cases) {
    RecordingEnv env;
    env.rows[3] = c.rows;
    EXPECT_EQ(list_max_top(ui, env, 0, 0), c.want) << c.rows;
  }
  EXPECT_EQ(list_element_height(::assets::zone::MenuItem{}), 16);  // no list data
  for (const float h : {std::nanf(""), 1e30f, -5.0f}) {
    SCOPED_TRACE(h);
    const UiState odd = one_item(list(h));
    EXPECT_GE(list_visible_rows(odd, 0, 0), 0);
  }
}

TEST(ListGeometry, ScrollBarParts) {
  // The bar is the column 84..100; arrows at 0..16 and 84..100; with first row 5 of at most 5 the thumb sits
  // at 17 + (100 - 50) = 67.
  UiState ui = one_item(list(100));
  ui.menus[0].items[0].list_top = 5;
  struct Case {
    float x, y;
    ScrollPart want;
  };
  const Case cases[] = {
      {90, 5, ScrollPart::UpArrow},   {90, 90, ScrollPart::DownArrow}, {90, 70, ScrollPart::Thumb},
      {90, 30, ScrollPart::PageUp},   {90, 83.5f, ScrollPart::PageDown}, {50, 50, ScrollPart::None},
      {84, 16, ScrollPart::PageUp},   {100, 5, ScrollPart::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_scroll_hit(ui, 0, 0, 5, c.x, c.y), c.want) << c.x << "," << c.y;
  }
  // No greatest first row: the thumb stays at the top.
  EXPECT_EQ(list_scroll_hit(ui, 0, 0, 0, 90, 20), ScrollPart::Thumb);
  EXPECT_EQ(list_scroll_hit(one_item(list(100, 1)), 0, 0, 5, 90, 5), ScrollPart::None);
}

TEST(ListGeometry, ListAndRowUnderTheCursor) {
  ItemSpec second = list(82);
  second.window.rect.x = 50;
  const UiState ui = testing::state_of({{.name = "m", .items = {list(82), {}, second}}});
  EXPECT_EQ(list_under_cursor(ui, 0, 60, 10), 2u);  // the later list is on top
  EXPECT_EQ(list_under_cursor(ui, 0, 10, 10), 0u);
  EXPECT_EQ(list_under_cursor(ui, 0, 200, 10), std::nullopt);
  struct Case {
    float y;
    std::optional<std::int32_t> row;
  };
  const Case cases[] = {{0, 0}, {15.9f, 0}, {16, 1}, {79.9f, 4}, {80, std::nullopt}, {-1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(list_row_under_cursor(ui, 0, 0, c.y), c.row) << c.y;
}

TEST(SliderThumb, FollowsTheDvarBetweenMinimumAndMaximum) {
  struct Case {
    std::string value;
    std::int32_t align;
    std::array<float, 2> min_max;
    float x;
  };
  // The item spans 100..300 with text offset 4: the bar starts at 104, at 156 centred, at 208 right-aligned.
  const Case cases[] = {
      {"5", 0, {0, 10}, 104 + 43},  {"abc", 0, {0, 10}, 104 + 1}, {"20", 0, {0, 10}, 104 + 85},
      {"-3", 0, {0, 10}, 104 + 1},  {"5", 1, {0, 10}, 156 + 43},  {"5", 2, {0, 10}, 208 + 43},
      {"5", 0, {10, 10}, 104 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ItemSpec slider{.type = kItemTypeSlider, .window = {.rect = {.x = 100, .y = 50, .w = 200, .h = 20}},
                    .text_align = c.align, .text_align_x = 4, .dvar = "ui_volume", .min_max = c.min_max};
    const UiState ui = one_item(slider);
    RecordingEnv env;
    env.dvars["ui_volume"] = c.value;
    const PixelRect thumb = slider_thumb_rect(ui, env, 0, 0);
    EXPECT_FLOAT_EQ(thumb.x, c.x);
    EXPECT_EQ(thumb.y, 48);
    EXPECT_EQ(thumb.w, 10);
    EXPECT_EQ(thumb.h, 20);
  }
}

}  // namespace
}  // namespace ui
