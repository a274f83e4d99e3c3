/*
 * Paints whole frames with a recording environment and drawing context, then checks the drawn
 * texts and images and the state left behind. The Frame fixture holds a start menu, a plain menu
 * and a list menu, and the tests write the open stack, drag and clock directly instead of sending
 * input. The cases cover paint order, the build text and cursor, the resets at frame start, and
 * held scroll arrows and thumbs.
 */
#include "client/ui/paint/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace ui {
namespace {

using testing::ItemSpec;
using testing::MenuSpec;

// The menus here hold plain text and a list, so the drawer's callbacks can stay empty.
struct NoItems final : paint::ItemDrawer {
  void owner_draw(const UiState&, DrawContext&, const ::assets::zone::MenuItem&, const PixelRect&, const Rgba&,
                  std::string_view) override {}
  void draw_feed_window(const UiState&, DrawContext&, const ::assets::zone::MenuItem&, const UiRect&,
                        const Rgba&) override {}
};

ItemSpec named_text(std::string text) {
  return {.name = "t", .text = std::move(text), .type = 0,
          .window = {.rect = {.x = 10, .y = 10, .w = 100, .h = 20}, .initial_flags = kItemShown}, .text_scale = 1};
}

// Menu 0 is "hud", the one start menu, 1 is "main" and 2 is "list"; the tests use these indices.
struct Frame {
  Frame() : ui(testing::state_of({{.name = "hud", .items = {named_text("hud")}},
                                  {.name = "main", .items = {named_text("main")}},
                                  {.name = "list", .items = {list()}}})) {
    // The tests put indices straight into open_stack without going through menu_open, so the shown
    // flag is set by hand.
    for (MenuState& m : ui.menus) m.flags |= kMenuShown;
    ui.start_menus = {0};
  }
  // Five rows of 20 units fit into the height of 102. The feeder number is the key under which the
  // tests set the row count in env.rows.
  static ItemSpec list() {
    ItemSpec l{.name = "l", .type = 6, .window = {.rect = {.x = 0, .y = 0, .w = 200, .h = 102},
                                                 .initial_flags = kItemShown}};
    l.element_height = 20;
    l.feeder = 2;
    return l;
  }
  void paint(bool in_game = true) {
    ctx.clear();
    paint_frame(ui, env, items, ctx, in_game);
  }
  std::vector<std::string> texts() const { return ctx.texts_of(testkit::DrawKind::MenuText); }

  UiState ui;
  testing::RecordingEnv env;
  NoItems items;
  testkit::RecordingUi2d ctx;
};

TEST(PaintFrame, InGameAndOpenMenus) {
  Frame f;
  f.paint();
  EXPECT_EQ(f.texts(), std::vector<std::string>{"hud"});  // no build text, no cursor
  EXPECT_TRUE(f.ctx.quads().empty());
  EXPECT_FALSE(f.ui.build_text.has_value());

  // Outside a game the start menus are not painted, and with an empty stack nothing else is.
  f.paint(false);
  EXPECT_TRUE(f.texts().empty());

  // An in-game menu that is also open paints once, in its place in the stack.
  f.ui.open_stack = {1, 0};
  f.paint();
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"main", "hud", std::string(kBuildText)}));
  EXPECT_EQ(f.ui.build_text, kBuildText);

  f.env.in_game_flag = 1;  // a menu context hides the build text
  f.paint();
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"main", "hud"}));
}

TEST(PaintFrame, BuildTextPlaceAndCursor) {
  Frame f;
  f.ui.open_stack = {1};
  // Without the start menu, "main" is run 0 and the build text run 1.
  f.ui.start_menus.clear();
  struct Case {
    std::optional<std::string> location;
    float x, y;
  };
  // The unset case must stay first, because later rows leave the dvar set. "10" replaces x alone,
  // words that are not numbers give 0, and a third word is ignored.
  const Case cases[] = {{std::nullopt, -100, 52}, {"10", 10, 52}, {"left top", 0, 0}, {" 5  7 9", 5, 7}};
  for (const Case& c : cases) {
    if (c.location) f.env.dvars["ui_buildLocation"] = *c.location;
    f.paint();
    const auto runs = f.ctx.texts();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->x, c.x) << c.location.value_or("unset");
    EXPECT_EQ(runs[1]->y, c.y);
    EXPECT_EQ(runs[1]->align_x, 3);
    EXPECT_FLOAT_EQ(runs[1]->scale, 0.3f);
  }
  f.env.dvars["ui_buildSize"] = "0.5";
  f.ui.mouse_active = 1;
  f.ui.cursor = {100, 200};
  f.paint();
  EXPECT_FLOAT_EQ(f.ctx.texts()[1]->scale, 0.5f);
  const auto quads = f.ctx.quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(f.ctx.image_name(quads[0]->image), "ui_cursor");
  // The image is 32 units square and centred on the cursor: 100 - 16 = 84 and 200 - 16 = 184.
  EXPECT_EQ(testkit::rect_values(quads[0]->rect), (std::array<float, 4>{84, 184, 32, 32}));
}

TEST(PaintFrame, FrameStartAndLoopSounds) {
  Frame f;
  // Stale values go in first, so the checks below fail if the frame start misses one of them.
  f.ui.world_blur = 9;
  f.ui.loop_sounds = {"old"};
  f.ui.list_images = {{1, 2, 3, "x"}};
  f.ui.border_low_light_scale = 0.1f;
  f.env.now_ms = 1234;
  f.paint();
  EXPECT_EQ(f.ui.time_ms, 1234);
  EXPECT_EQ(f.ui.world_blur, 0);
  EXPECT_TRUE(f.ui.list_images.empty());
  EXPECT_FLOAT_EQ(f.ui.border_low_light_scale, 0.6f);
  ASSERT_FALSE(f.env.loop_sound_lists.empty());
  // The list is handed over even when it is empty.
  EXPECT_TRUE(f.env.loop_sound_lists.back().empty());
  f.env.dvars["ui_borderLowLightScale"] = "0.25";
  f.paint();
  EXPECT_FLOAT_EQ(f.ui.border_low_light_scale, 0.25f);
}

TEST(PaintFrame, HeldArrowAcceleratesAndScrolls) {
  Frame f;
  f.ui.open_stack = {2};
  f.env.rows[2] = 30;
  // The cursor on the down arrow: the bottom 16 units of the bar column.
  f.ui.cursor = {200 - 8, 102 - 8};
  f.ui.drag = {.menu = 2, .item = 0, .repeat_at_ms = 0, .step_at_ms = 0, .repeat_delay_ms = 100,
               .kind = DragKind::ListDown};
  std::vector<std::int32_t> intervals;
  // Steps of 151 ms are just enough, as the timers need the clock to be past their time: the first
  // frame at 1 sets the next step to 151, and the second runs at 152. The loop makes seven frames,
  // and since the wait is never longer than 100 ms, each scrolls one row, which gives the top of 7
  // below.
  for (std::int32_t now = 1; now <= 1000; now += 151) {
    f.env.now_ms = now;
    f.paint();
    // Read after painting, so the first entry is already 60 and not the initial 100.
    intervals.push_back(f.ui.drag.repeat_delay_ms);
  }
  EXPECT_EQ(intervals, (std::vector<std::int32_t>{60, 20, 20, 20, 20, 20, 20}));
  EXPECT_EQ(f.ui.menus[2].items[0].list_top, 7);

  // Closing the menu drops the capture in the next frame.
  f.ui.open_stack.clear();
  f.paint();
  EXPECT_EQ(f.ui.drag.kind, DragKind::None);
}

TEST(PaintFrame, HeldThumbFollowsTheCursor) {
  Frame f;
  f.ui.open_stack = {2};
  f.env.rows[2] = 30;  // limit 30 - 5 + 1
  f.ui.drag = {.menu = 2, .item = 0, .kind = DragKind::ListThumb};
  // The track starts 25 units down and is 102 - 50 = 52 long, so this is its middle and should
  // give half the limit, 13.
  f.ui.cursor = {190, 25 + 26};
  f.paint();
  EXPECT_EQ(f.ui.menus[2].items[0].list_top, 0);  // the cursor is not active
  f.ui.mouse_active = 1;
  f.paint();
  EXPECT_EQ(f.ui.menus[2].items[0].list_top, 26 * 26 / 52);
  // Far below the track the result stops at the limit.
  f.ui.cursor = {190, 1000};
  f.paint();
  EXPECT_EQ(f.ui.menus[2].items[0].list_top, 26);
}

}  // namespace
}  // namespace ui
