/*
 * Tests the element helpers as plain functions first, then the whole draw pass through a recording
 * draw context. In the drawing tests the fixture holds the UI state, the HUD view and the
 * recorder: a test adds elements to the view, calls the fixture's draw() and reads back the
 * recorded quads and texts in draw order. Elements made by add() use pixel mode 5 both ways in a
 * 640 × 480 window, so expected positions can be worked out by hand. Times are set relative to the
 * fixed clock kNow.
 */
#include "client/hud/elems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/netplay/images/images.h"
#include "client/netplay/images/testing/counting_loader.h"
#include "logging/capture.h"
#include "net/testing/snapshot.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

namespace elems = hud::elems;
constexpr std::int32_t kNow = 100'000;

TEST(HudElemTexts, Timers) {
  struct Case {
    std::uint8_t type;
    std::int32_t time;
    const char* shown;
  };
  // Countdown types round up: 1500 + 999 = 2499 ms is 2 whole seconds, and 61,230 + 99 ms is 613
  // tenths. Count-up types truncate, so the same 61,230 ms is 612 tenths and shows 1:01.2. Types
  // 11 and 2 are no timers and must leave the string empty.
  const Case cases[] = {
      {7, kNow + 1500, "0:02"},
      {7, kNow + 1000, "0:01"},
      {7, kNow - 5, "0:00"},
      {7, kNow + 3'600'000, "1:00:00"},
      {7, std::numeric_limits<std::int32_t>::max(), "596:29:44"},
      {8, kNow - 3'725'000, "1:02:05"},
      {8, kNow + 50, "0:00"},
      {9, kNow + 61'230, "1:01.3"},
      {9, kNow + 3'600'000, "1:00:00.0"},
      {10, kNow - 61'230, "1:01.2"},
      {10, kNow - 3'725'400, "1:02:05.4"},
      {11, kNow, ""},
      {2, kNow, ""},
  };
  // One string serves all the cases and starts filled, so a call that failed to clear it would
  // show leftovers.
  std::string text = "stale";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    elems::timer_text(c.type, c.time, kNow, text);
    EXPECT_EQ(text, c.shown);
  }
  // Far past the range the time saturates instead of wrapping round to a negative time.
  elems::timer_text(7, std::numeric_limits<std::int32_t>::max(), -5000, text);
  // The limit of 2,147,483,647 ms is 2,147,483 whole seconds, or 596 hours, 31 minutes and 23
  // seconds.
  EXPECT_EQ(text, "596:31:23");
  elems::timer_text(8, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), text);
  // Here now - time lies far below the 32-bit range; it sticks at the minimum and is then shown as
  // zero.
  EXPECT_EQ(text, "0:00");
}

TEST(HudElemTexts, LabelMerge) {
  struct Case {
    const char* label;
    const char* text;
    const char* merged;
  };
  // Only the first marker is replaced, a label without a marker goes in front of the text, and an
  // empty label leaves the text alone.
  const Case cases[] = {
      {"Score: &&1 pts &&1", "12", "Score: 12 pts &&1"},
      {"Score: ", "12", "Score: 12"},
      {"", "12", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string label = c.label;
    std::string text = c.text;
    elems::merge_label(label, text);
    EXPECT_EQ(text, c.merged);
    EXPECT_EQ(label, "");
  }
  // A label without text must stay in `label`, because draw_content() draws it from there.
  std::string label = "Alone";
  std::string text;
  elems::merge_label(label, text);
  EXPECT_EQ(label, "Alone");
  EXPECT_EQ(text, "");
}

TEST(HudElemTexts, FontTable) {
  // 6 is the first number past the table and 255 the largest the type can hold; both give the
  // default font marked as unknown.
  const std::pair<std::uint8_t, elems::ElementFont> cases[] = {
      {0, {0, 0.25f, true}}, {1, {4, 0.5f, true}}, {2, {5, 0.33333334f, true}}, {3, {6, 0.25f, true}},
      {4, {2, 0.25f, true}}, {5, {3, 0.25f, true}}, {6, {0, 0.25f, false}},     {255, {0, 0.25f, false}},
  };
  for (const auto& [font, expected] : cases) {
    SCOPED_TRACE(int{font});
    const elems::ElementFont got = elems::element_font(font);
    EXPECT_EQ(got.font_id, expected.font_id);
    EXPECT_EQ(got.factor, expected.factor);
    EXPECT_EQ(got.is_known, expected.is_known);
  }
}

TEST(HudElemPlacement, ModesAndAnchors) {
  // A 1280 × 720 window: the 4:3 area is 960 wide, scale 1.5 both ways.
  const ui::ScreenPlacement screen = ui::screen_placement(1280, 720);
  const float sx = screen.scale_x;
  const float sy = screen.scale_y;
  struct Case {
    std::uint32_t mode;
    float x;
    float y;
  };
  // Mode 4 gives 2.0 across and 1.5 down because it divides the real window by 640 and 480. That
  // sets it apart from the modes that use the equal scales.
  const Case cases[] = {
      {0, 10 * sx + screen.sub_left, 10 * sy},
      {1, 10 * sx + screen.safe_min_x, 10 * sy + screen.safe_min_y},
      {2, 10 * sx + 640, 360 + 10 * sy},
      {3, 10 * sx + screen.safe_max_x, 10 * sy + screen.safe_max_y},
      {4, 10 * 2.0f, 10 * 1.5f},
      {5, 10, 10},
      {6, 10 * 640.0f / 1280 * sx, 10 * 480.0f / 720 * sy},
      {7, 10 * sx + (screen.safe_min_x + screen.safe_max_x) / 2, (screen.safe_min_y + screen.safe_max_y) / 2 + 10 * sy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same mode goes into the horizontal bits 3-5 and the vertical bits 0-2; mode 2, for
    // example, gives 18. With `align` 0 the box size has no effect on the result.
    const auto screen_align = static_cast<std::uint8_t>(c.mode << 3 | c.mode);
    const auto at = elems::place(screen, 0, screen_align, 10, 10, 40, 20);
    EXPECT_FLOAT_EQ(at[0], c.x);
    EXPECT_FLOAT_EQ(at[1], c.y);
  }
  // Anchors take their share of the box: centre and middle half, right and bottom all, value 3 none.
  const std::pair<std::uint8_t, std::array<float, 2>> anchors[] = {
      {0b0101, {-20, -10}}, {0b1010, {-40, -20}}, {0b1111, {0, 0}}, {0b0010, {0, -20}}};
  for (const auto& [align, offset] : anchors) {
    SCOPED_TRACE(int{align});
    // Mode 5 leaves the point at (100, 100), so the result shows the anchor offset alone and can
    // be compared exactly.
    const auto at = elems::place(screen, align, 5 << 3 | 5, 100, 100, 40, 20);
    EXPECT_EQ(at, (std::array<float, 2>{100 + offset[0], 100 + offset[1]}));
  }
}

// A 640 × 480 window (one pixel a virtual unit, no safe-area margin needed) with 48-pixel fonts; the view
// projection maps a world point (x, y, z) to clip (y, z, 0, x): in front of the eye along +x.
class HudElemDraw : public ::testing::Test {
 protected:
  HudElemDraw() {
    ui.placement = ui::screen_placement(640, 480);
    testkit::add_test_fonts(ui.assets, 48);
    view.snapshot_valid = true;
    view.element_clock_ms = kNow;
    view.view_valid = true;
    view.view_projection = {{{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
  }
  // Adds a foreground element by default, with font scale 1 and pixel coordinates. Finish setting
  // up one element before adding the next, as growing the list may move the earlier ones.
  hud::HudElemView& add(std::uint8_t type, std::uint8_t flags = 1) {
    hud::HudElemView& e = view.elements.emplace_back();
    e.state = net::testing::hud(static_cast<std::uint16_t>(view.elements.size()));
    e.state.type = type;
    e.state.flags = flags;
    e.state.fontscale = 1;
    e.state.screen_align = 5 << 3 | 5;
    return e;
  }
  // The height of 10 sizes the icon only when `offscreen` is empty; with an off-screen material
  // draw_edge() uses its own 36-unit size.
  hud::HudElemView& add_waypoint(std::array<float, 3> at, std::string offscreen) {
    hud::HudElemView& e = add(net::hud_elem_type::kWaypoint);
    e.waypoint = at;
    e.waypoint_state = 1;
    e.material = "waypoint_icon";
    e.offscreen_material = std::move(offscreen);
    e.state.height = 10;
    return e;
  }
  // Clears the recorder first, so checks after a second call see only that frame, and returns a
  // fresh kill-cam list for it.
  std::vector<std::uint64_t> draw(bool foreground = true) {
    ctx.clear();
    std::vector<std::uint64_t> shown;
    elems::draw(ui, ctx, view, foreground, shown);
    return shown;
  }
  // Keeps the draw order, which the tests rely on: a pointer comes before its icon and a clock
  // face before its needle.
  std::vector<std::string> quad_images() const {
    std::vector<std::string> names;
    for (const auto* quad : ctx.quads()) names.emplace_back(ctx.image_name(quad->image));
    return names;
  }

  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  hud::HudView view;
};

// Covers one element for each of several text sources, plus both ways a label can join a value: at
// its marker and in front of the text.
TEST_F(HudElemDraw, TextsOfTheKinds) {
  add(net::hud_elem_type::kTimer).state.time = kNow + 1500;
  hud::HudElemView& value = add(net::hud_elem_type::kValue);
  value.state.value = 12.5f;
  value.label = "Score: &&1 pts";
  hud::HudElemView& appended = add(net::hud_elem_type::kValue);
  appended.state.value = 3;
  appended.label = "Kills: ";
  add(net::hud_elem_type::kPlayerName).text = "Him";
  add(net::hud_elem_type::kText).text = "Use [{+activate}]";
  // Set after the elements were added, which works because names are expanded while drawing.
  view.bind_names = {{"+activate", "F"}};
  draw();
  EXPECT_EQ(ctx.texts_of(testkit::DrawKind::MenuText),
            (std::vector<std::string>{"0:02", "Score: 12.5 pts", "Kills: 3", "Him", "Use F"}));
  // The scale of 0.25 is font scale 1 times the default font's factor, and x and y go out as
  // pixels under mode 5.
  for (const auto* text : ctx.texts()) {
    EXPECT_EQ(text->style, 3);
    EXPECT_EQ(text->align_x, 5);
    EXPECT_EQ(text->font_id, 0);
    EXPECT_EQ(text->scale, 0.25f);
    EXPECT_EQ(text->y, 12);  // the line of a 48-pixel font at 0.25 below the top
  }
}

// Font number 6 is not in the table, so the text must still appear, in font 0 at scale 2 × 0.25 =
// 0.5.
TEST_F(HudElemDraw, UnknownFontDrawsInTheDefault) {
  hud::HudElemView& e = add(net::hud_elem_type::kPlayerName);
  e.text = "Him";
  e.state.font = 6;
  e.state.fontscale = 2;
  // Told on the 1st, 2nd and 4th frame of the same fault, not every frame.
  const auto events = logging::capture_events([&] {
    // The dedup site is a static inside draw_content() and not part of the fixture, so another
    // test that draws an unknown font could shift the counts expected below.
    for (int frame = 0; frame < 4; ++frame) draw();
  });
  // Four frames were drawn, but the recorder holds the last one only.
  ASSERT_EQ(ctx.texts().size(), 1u);
  EXPECT_EQ(ctx.texts()[0]->font_id, 0);
  EXPECT_EQ(ctx.texts()[0]->scale, 0.5f);
  std::vector<std::string> seen;
  for (const auto& event : events) {
    if (event.message != "hud element names an unknown font number, using the default") continue;
    EXPECT_EQ(event.level, logging::Level::Warn);
    EXPECT_EQ(event.field("font"), "6");
    seen.emplace_back(event.field("seen").value_or(""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(HudElemDraw, VisibilityAndTheKillcamList) {
  add(net::hud_elem_type::kText, 1 | 8);                   // archived
  add(net::hud_elem_type::kText, 1);                       // empty, yet listed
  add(net::hud_elem_type::kText, 0).text = "background";   // the other pass
  add(net::hud_elem_type::kText, 1 | 2).text = "alive";    // hidden when dead
  add(net::hud_elem_type::kText, 1 | 4).text = "no menu";  // hidden in menus
  add(net::hud_elem_type::kText, 1).state.color = 0x00FF'FFFF;
  view.killcam = true;
  // The list holds positions in view.elements: 0 is archived, 2 belongs to the other pass and 5
  // has alpha 0. Number 1 draws nothing and is listed all the same.
  EXPECT_EQ(draw(), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_EQ(ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"alive", "no menu"}));

  // Death hides element 3 and the open menu element 4, which leaves the empty text as the sole
  // entry. Any entry on the open stack counts as an open menu.
  view.dead = true;
  ui.open_stack = {0};
  EXPECT_EQ(draw(), (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(ctx.texts().empty());
  // The background pass picks up exactly what the foreground pass left out, whatever the menu and
  // death state, since element 2 has no hide flag.
  EXPECT_EQ(draw(false), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(ctx.texts_of(testkit::DrawKind::MenuText), std::vector<std::string>{"background"});

  // Element 1 still passes the checks, but nothing is listed outside the kill-cam.
  view.killcam = false;
  EXPECT_TRUE(draw().empty());
}

// The point projects to x = (0.2 × 0.5 + 0.5) × 640 = 384 and y = 240. It is about 510 units away,
// so no distance shrink applies, and the 17-unit lift belongs to the edge path only.
TEST_F(HudElemDraw, WaypointInFrontWithoutOffscreenMaterial) {
  add_waypoint({500, 100, 0}, "");
  draw();
  ASSERT_EQ(quad_images(), std::vector<std::string>{"waypoint_icon"});
  // Side: height 10 × 0.0043 × 480, centred at the projected point.
  const float side = 10 * 0.0043f * 480;
  const float x = (100.0f / 500 * 0.5f + 0.5f) * 640;
  EXPECT_EQ(testkit::rect_values(ctx.quads()[0]->rect), (std::array<float, 4>{x - side / 2, 240 - side / 2, side, side}));
}

// With x = -100 the clip w is negative, so the point cannot be projected. Without an off-screen
// material nothing is drawn; with one, the icon goes to the edge on the side of the point.
TEST_F(HudElemDraw, WaypointBehindTheCamera) {
  add_waypoint({-100, 50, 0}, "");
  draw();
  EXPECT_TRUE(ctx.quads().empty());

  view.elements.clear();
  add_waypoint({-100, 50, 0}, "waypoint_edge");
  draw();
  ASSERT_EQ(quad_images(), (std::vector<std::string>{"hud_offscreenobjectivepointer", "waypoint_edge"}));
  // Pushed far right, lifted by 17, clamped to the right edge of the clamp rectangle (W − 36 = 604).
  const auto* pointer = ctx.quads()[0];
  ASSERT_TRUE(pointer->rotation);
  // The direction is straight right, a quarter turn from up. The negative zero comes from flipping
  // a y of 0.
  EXPECT_FLOAT_EQ(pointer->rotation->angle, std::atan2(1.0f, -0.0f));
  EXPECT_EQ(pointer->rotation->pivot_x, 604 + 30);
  EXPECT_EQ(pointer->rotation->pivot_y, 223);
  // The point was pushed to 320 + 1120 = 1440, which is 836 pixels past the limit and far beyond
  // the 30 over which the pointer fades.
  EXPECT_EQ(pointer->colour[3], 1);
  EXPECT_EQ(testkit::rect_values(ctx.quads()[1]->rect), (std::array<float, 4>{604 - 18, 223 - 18, 36, 36}));
}

// The point lands at (320, 240) and is lifted to 223, inside the clamp rectangle, so the overshoot
// is zero and the pointer branch is not taken.
TEST_F(HudElemDraw, WaypointOnScreenWithOffscreenMaterialHasNoPointer) {
  // 2000 units away: the size factor is 0.9, and with no pointer it stays.
  add_waypoint({2000, 0, 0}, "waypoint_edge");
  draw();
  ASSERT_EQ(quad_images(), std::vector<std::string>{"waypoint_edge"});
  const float side = 36 * 0.9f;
  const auto& rect = ctx.quads()[0]->rect;
  EXPECT_FLOAT_EQ(rect.width, side);
  EXPECT_FLOAT_EQ(rect.x, 320 - side / 2);
  EXPECT_FLOAT_EQ(rect.y, 223 - side / 2);

  view.elements.back().waypoint_state = 0;
  draw();
  EXPECT_TRUE(ctx.quads().empty());
  // Restored so that the next check depends on the invalid view alone.
  view.elements.back().waypoint_state = 1;
  view.view_valid = false;
  draw();
  EXPECT_TRUE(ctx.quads().empty());
}

TEST_F(HudElemDraw, ClockNeedleTurnsWithItsDuration) {
  hud::HudElemView& clock = add(net::hud_elem_type::kClock);
  clock.material = "clock_face";
  clock.state.width = 40;
  clock.state.height = 40;
  // 15 of 60 seconds are left, so the needle stands at a quarter turn.
  clock.state.time = kNow + 15'000;
  clock.state.duration = 60'000;
  draw();
  ASSERT_EQ(quad_images(), (std::vector<std::string>{"clock_face", "clock_faceneedle"}));
  ASSERT_TRUE(ctx.quads()[1]->rotation);
  EXPECT_FLOAT_EQ(ctx.quads()[1]->rotation->angle, 0.25f * 2 * 3.14159265358979f);
  EXPECT_EQ(testkit::rect_values(ctx.quads()[0]->rect), (std::array<float, 4>{0, 0, 40, 40}));
}

// Glow needs a non-zero alpha byte in its colour. The pulse is 250 ms old and its decay began at
// 200 for 100 ms, so the fade is 0.5 and multiplies the glow's own alpha of 128/255.
TEST_F(HudElemDraw, TextsGlowByTheirGlowColourFadingWithThePulse) {
  hud::HudElemView& plain = add(net::hud_elem_type::kPlayerName);
  plain.text = "Plain";
  plain.state.color = 0xFFFF'FFFF;
  plain.state.glowcolor = 0x00FF'0000;  // no alpha: no glow
  hud::HudElemView& glowing = add(net::hud_elem_type::kPlayerName);
  glowing.text = "Glowing";
  glowing.state.color = 0xFFFF'FFFF;
  glowing.state.glowcolor = 0x8000'00FF;  // red, half alpha
  glowing.state.pulse_start_time = kNow - 250;
  glowing.state.pulse_speed = 100;
  glowing.state.pulse_decay_start = 200;
  glowing.state.pulse_decay_duration = 100;
  draw();
  const auto texts = ctx.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[0]->glow);
  ASSERT_TRUE(texts[1]->glow);
  EXPECT_EQ((*texts[1]->glow)[0], 1.0f);
  EXPECT_EQ((*texts[1]->glow)[1], 0.0f);
  EXPECT_NEAR((*texts[1]->glow)[3], 128.0f / 255 * 0.5f, 1e-6) << "half way through the decay";
}

TEST_F(HudElemDraw, AMaterialNameThatCouldLeaveTheInstallOpensNoFile) {
  netplay::testing::CountingLoader loader;
  netplay::UiImages images(loader);
  // Names are now resolved through UiImages over a loader that records the files it is asked for,
  // so the test can tell a lookup that ended in the white image from one that reached a file.
  ctx.use_images(images);
  for (const char* name : {"../x", "C:\\x", "hud_icon"}) {
    hud::HudElemView& icon = add(net::hud_elem_type::kMaterial);
    icon.material = name;
    icon.state.color = 0xFFFF'FFFF;
    icon.state.width = 20;
    icon.state.height = 10;
  }
  draw();
  ASSERT_EQ(ctx.quads().size(), 3u);
  EXPECT_EQ(ctx.quads()[0]->image, images.white());
  EXPECT_EQ(ctx.quads()[1]->image, images.white());
  EXPECT_EQ(loader.files, std::vector<std::string>{"hud_icon"}) << "only the plain name is read";
}

// Draws a timer, a moving icon and a pulsing text, passes their states through the network
// encoding and draws again. Any field that changed on the way and affects these draws shows up as
// a difference.
TEST_F(HudElemDraw, DrawnTheSameAfterTheWire) {
  add(net::hud_elem_type::kTimerUp).state.time = kNow - 61'000;
  hud::HudElemView& moving = add(net::hud_elem_type::kMaterial);
  moving.material = "icon";
  moving.state.width = 20;
  moving.state.height = 10;
  moving.state.x = 100;
  moving.state.from_x = 50;
  // A quarter of the way through its move the icon is not rounded to whole pixels, so even a small
  // change in its position would be noticed.
  moving.state.move_start_time = kNow - 250;
  moving.state.move_time = 1000;
  moving.state.align = 0b0101;
  hud::HudElemView& pulsing = add(net::hud_elem_type::kPlayerName);
  pulsing.text = "Pulsing";
  pulsing.state.pulse_start_time = kNow - 250;
  pulsing.state.pulse_speed = 100;
  pulsing.state.pulse_decay_start = 200;
  pulsing.state.pulse_decay_duration = 100;
  pulsing.state.color = 0x80FF'FFFF;
  draw();
  // Copied, because the second draw() clears the recorder.
  const std::vector<testkit::RecordedDraw> before(ctx.draws().begin(), ctx.draws().end());
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[2].text, "Pul");  // three letters in, half faded
  EXPECT_NEAR(before[2].colour[3], 128.0f / 255 * 0.5f, 1e-6);

  std::vector<net::HudElemState> states;
  // Only the states travel; texts and material names stay in the view and are the same in both
  // frames.
  for (const auto& e : view.elements) states.push_back(e.state);
  const auto received = net::testing::through_wire({}, states);
  // The loop below indexes `received` by the positions in `states`, so a lost element must stop
  // the test here.
  ASSERT_EQ(received.size(), states.size());
  for (std::size_t i = 0; i < states.size(); ++i) view.elements[i].state = received[i];
  draw();
  ASSERT_EQ(ctx.draws().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ctx.draws()[i].text, before[i].text);
    EXPECT_EQ(testkit::rect_values(ctx.draws()[i].rect), testkit::rect_values(before[i].rect));
    EXPECT_EQ(ctx.draws()[i].x, before[i].x);
    EXPECT_EQ(ctx.draws()[i].y, before[i].y);
    EXPECT_EQ(ctx.draws()[i].colour, before[i].colour);
  }
}

}  // namespace
