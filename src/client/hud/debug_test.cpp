/*
 * Checks the debug drawing in two halves. The shared-list tests publish lists and use a counting
 * drawer to see what gets through the lock, including after a thread has failed while holding it.
 * The script tests run the real drawing against a recording 2D context, with a matrix simple
 * enough that the expected pixels can be worked out by hand.
 */
#include "client/hud/debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "logging/capture.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace hud::debug {
namespace {

// Returns the list sizes as its counts, so the slot shows which lists arrived; `calls` tells a
// drawer that was not reached from one that was handed empty lists.
class CountingDrawer final : public DebugDrawer {
 public:
  DebugDrawCounts draw(const listen::DebugDrawLists& lists) override {
    ++calls;
    return {static_cast<std::uint32_t>(lists.lines.size()), static_cast<std::uint32_t>(lists.texts.size())};
  }
  int calls = 0;
};

// The entries stay default-made, since the shared-list tests look at the counts alone.
server::script::DebugDraw published(std::size_t lines, std::size_t texts) {
  server::script::DebugDraw draw;
  draw.published_lines.resize(lines);
  draw.published_texts.resize(texts);
  return draw;
}

TEST(SharedDebug, DrawsThePublishedCopyUnderTheLock) {
  listen::SharedDebugLists lists;
  listen::publish_debug(lists, published(3, 2));
  CountingDrawer drawer;
  DebugDrawCounts slot;
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{3, 2}));
  listen::publish_debug(lists, published(0, 1));
  // The slot still holds 3 and 2 here, so 0 and 1 prove that both the lists and the counts are
  // replaced, not added to.
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 1}));
}

TEST(SharedDebug, FailureWhileTheServerThreadHoldsTheLockLeavesZeroCounts) {
  listen::SharedDebugLists lists;
  listen::publish_debug(lists, published(4, 4));
  // The exception leaves the inner block while `held` is alive, so the lock is released by
  // unwinding, which is what poisons it. It must be caught inside the thread, as one that escaped
  // a thread's function would end the process.
  std::jthread server_thread([&] {
    try {
      auto held = lists.lock();
      held->lines.emplace_back();
      throw std::runtime_error("script builtin failed half-way");
    } catch (const std::exception&) {
    }
  });
  // Joined before drawing, so the lock is already poisoned and the outcome does not hang on
  // timing.
  server_thread.join();

  CountingDrawer drawer;
  DebugDrawCounts slot;  // the frame's zeros
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 0}));
  EXPECT_EQ(drawer.calls, 0);
  // Later frames and later publishing change nothing.
  listen::publish_debug(lists, published(1, 1));
  draw_shared_debug(slot, drawer, lists);
  EXPECT_EQ(slot, (DebugDrawCounts{0, 0}));
}

// w is the point's z: what lies at z below 0.5 is behind the near limit.
DebugView depth_view() {
  DebugView view{.present = true, .debug_draw = true};
  // Row 2 sends z to w, and x and y pass through unchanged. The point (0.5, 0, 2) thus has x / w =
  // 0.25 and lands at (0.125 + 0.5) × 640 = 400.
  view.view_projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}};
  return view;
}

constexpr DebugScreen kScreen{.width = 640, .height = 480, .ui_scale = 1, .font_scale = 1};

server::script::DebugLine line(gsc::Vec3 start, gsc::Vec3 end, bool depth_test = false) {
  return {.start = start, .end = end, .colour = {1, 0, 0}, .alpha = 0.5f, .depth_test = depth_test};
}

TEST(ScriptDebug, LinesAreCutAtTheNearLimit) {
  testkit::RecordingUi2d ctx;
  ui::UiState ui;
  listen::DebugDrawLists lists;
  // Of the four, the first is dropped with w 0.2 and 0.4, and the third because its ends are only
  // about 0.03 pixels apart. The other two are drawn, in list order.
  lists.lines = {
      line({0, 0, 0.2f}, {1, 0, 0.4f}),       // wholly behind the viewer
      line({-1, 0, 0}, {1, 0, 2}),            // crosses the near limit: cut where w = 0.5
      line({0, 0, 1}, {0.0001f, 0, 1}),       // both ends on one pixel
      line({0, 0, 1}, {0, 0.5f, 1}),          // straight up the screen
  };
  EXPECT_EQ(draw_script_debug(ctx, ui, depth_view(), kScreen, lists), (DebugDrawCounts{2, 0}));
  const auto quads = ctx.quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(ctx.image_name(quads[0]->image), "white");
  // The cut end: x = -1 + 2 × 0.25 at w 0.5, which is the screen's left edge; the far end at 1 / 2.
  EXPECT_EQ(testkit::rect_values(quads[0]->rect), (std::array<float, 4>{0, 239.5f, 480, 1}));
  ASSERT_TRUE(quads[0]->rotation);
  EXPECT_FLOAT_EQ(quads[0]->rotation->angle, 0);
  EXPECT_EQ(quads[0]->colour, (ui::Rgba{1, 0, 0, 0.5f}));
  // The end at y = 0.5 projects to row (0.5 - 0.25) × 480 = 120, so the line is 120 pixels long
  // from row 240.
  EXPECT_EQ(testkit::rect_values(quads[1]->rect), (std::array<float, 4>{320, 239.5f, 120, 1}));
  // Negative because pixel y grows downwards and this line runs up.
  EXPECT_FLOAT_EQ(quads[1]->rotation->angle, -std::numbers::pi_v<float> / 2);
}

TEST(ScriptDebug, NothingWithoutBothFlagsOrWithEmptyLists) {
  testkit::RecordingUi2d ctx;
  ui::UiState ui;
  listen::DebugDrawLists lists;
  lists.lines = {line({0, 0, 1}, {1, 0, 1})};
  // Each pair clears one flag and leaves the other set, so either one alone must stop the drawing.
  for (const auto& flags : {std::pair{false, true}, std::pair{true, false}}) {
    DebugView view = depth_view();
    view.present = flags.first;
    view.debug_draw = flags.second;
    EXPECT_EQ(draw_script_debug(ctx, ui, view, kScreen, lists), (DebugDrawCounts{0, 0}));
  }
  EXPECT_EQ(draw_script_debug(ctx, ui, depth_view(), kScreen, listen::DebugDrawLists{}), (DebugDrawCounts{0, 0}));
  // Zero counts alone would not show that nothing was submitted, so the recorder is checked as
  // well.
  EXPECT_TRUE(ctx.draws().empty());
}

TEST(ScriptDebug, DepthTestIsToldOnceAFrameAndDeduplicatedAcrossFrames) {
  testkit::RecordingUi2d ctx;
  ui::UiState ui;
  listen::DebugDrawLists lists;
  // Five asking lines in one frame must still make a single sighting.
  for (int i = 0; i < 5; ++i) lists.lines.push_back(line({0, 0, 1}, {1, 0, 1}, true));
  const auto events = logging::capture_events([&] {
    for (int frame = 0; frame < 3; ++frame) draw_script_debug(ctx, ui, depth_view(), kScreen, lists);
  });
  std::vector<std::string> seen;
  for (const auto& event : events) {
    // Events captured from other targets would upset the list of sightings.
    if (event.target != "orvik::hud::debug") continue;
    EXPECT_EQ(event.message, "a script line() asked for a depth test; debug lines are drawn over the world");
    EXPECT_EQ(event.field("issue"), "515");
    seen.emplace_back(event.field("seen").value_or(""));
  }
  // The site is static inside the drawing code, so these numbers hold as long as nothing earlier
  // in the process has drawn a depth-tested line.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));  // the third frame is the third sighting: held back
}

TEST(ScriptDebug, TextsSitAtTheirProjectedPoint) {
  testkit::RecordingUi2d ctx;
  ui::UiState ui;
  listen::DebugDrawLists lists;
  // At z 0.25 the first text's w is under the 0.5 limit, so it is dropped whole; texts are not cut
  // as lines are.
  lists.texts = {{.text = "behind", .origin = {0, 0, 0.25f}},
                 {.text = "here", .origin = {0.5f, 0, 2}, .colour = {0, 1, 0}, .alpha = 1, .scale = 0.5f}};
  EXPECT_EQ(draw_script_debug(ctx, ui, depth_view(), kScreen, lists), (DebugDrawCounts{0, 1}));
  auto texts = ctx.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "here");
  // Size 0.5 × 480 × 1 / 2 × 0.5; without a font the line height is 0 and the point is the projection.
  EXPECT_FLOAT_EQ(texts[0]->scale, 60);
  EXPECT_EQ(texts[0]->x, 400);
  EXPECT_EQ(texts[0]->y, 240);
  EXPECT_EQ(texts[0]->align_x, 5);
  EXPECT_EQ(texts[0]->align_y, 5);

  // With the font, the text drops by its truncated line height (the recorder's: pixel height × size).
  testkit::add_test_fonts(ui.assets, 1);
  // The recorder still holds the first draw, which would make the count below 2.
  ctx.clear();
  // Depth 2.3 gives a size of about 52.17, truncated to a line height of 52, so the text lands at
  // 240 + 52 = 292.
  lists.texts[1].origin = {0.5f, 0, 2.3f};
  draw_script_debug(ctx, ui, depth_view(), kScreen, lists);
  texts = ctx.texts();
  ASSERT_EQ(texts.size(), 1u);
  const float size = 0.5f * 480 / 2.3f * 0.5f;
  EXPECT_EQ(texts[0]->y, std::round(std::trunc(size) + 240));
}

}  // namespace
}  // namespace hud::debug
