/*
 * Paints small menus into recording doubles and compares the recorded quads, texts, clip
 * rectangles and changed menu state with numbers worked out by hand. Painter bundles the UiState,
 * the environment, the item drawer and the drawing context; a test fills in ItemSpecs, adjusts the
 * runtime state or the fake dvars, then calls paint or one of the lower paint functions directly.
 * Draws pile up in the context until it is cleared, so a test that counts the draws of one step
 * clears it before that step. Window and text functions are tested on their own first, then whole
 * menus, then list boxes, which read their rows from the environment's feeder.
 */
#include "client/ui/paint/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/ui/expr/testing/infix.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace ui::paint {
namespace {

using testing::ItemSpec;
using testing::MenuSpec;
using testkit::rect_values;
using Rect4 = std::array<float, 4>;

// Records the owner-draw and feed items the painter hands on.
struct RecordingDrawer final : ItemDrawer {
  // One record serves both callbacks: owner draws fill the pixel rectangle and the text, feed
  // windows fill the virtual rectangle. The fields a callback does not receive stay at their
  // defaults.
  struct Call {
    PixelRect rect;
    UiRect virtual_rect;
    std::string text;
  };
  void owner_draw(const UiState&, DrawContext&, const ::assets::zone::MenuItem&, const PixelRect& rect, const Rgba&,
                  std::string_view text) override {
    // The text arrives as a view, so it is copied into a string that can be read after the paint
    // has returned.
    owner.push_back({rect, {}, std::string(text)});
  }
  void draw_feed_window(const UiState&, DrawContext&, const ::assets::zone::MenuItem&, const UiRect& rect,
                        const Rgba&) override {
    feeds.push_back({{}, rect, {}});
  }
  std::vector<Call> owner;
  std::vector<Call> feeds;
};

constexpr std::uint32_t kShownItem = kItemShown;

// A whole paint setup for one test. At the default 640 by 480 a virtual unit is one pixel, so
// expected rectangles can be written in menu units; 1280 by 960 doubles them.
struct Painter {
  explicit Painter(const std::vector<MenuSpec>& menus, std::uint32_t w = 640, std::uint32_t h = 480)
      : ui(testing::state_of(menus, w, h)) {
    // A menu without this flag paints nothing and adds no blur, so each one is marked as shown
    // before the test begins.
    for (std::size_t m = 0; m < ui.menus.size(); ++m) ui.menus[m].flags |= kMenuShown;
  }
  // Nothing is reset here: draws stay in ctx, calls in drawer, and blur and loop sounds in ui from
  // one paint to the next.
  void paint(std::size_t menu = 0) { paint_menu(ui, env, drawer, ctx, menu); }
  std::vector<Rect4> quad_rects() const {
    std::vector<Rect4> out;
    for (const auto* q : ctx.quads()) out.push_back(rect_values(q->rect));
    return out;
  }
  // Compiles the infix text and puts it in the item's expression slot, which is indexed by the
  // enum's value. It reaches items of menu 0 alone; calling it again for the same slot replaces
  // the earlier expression.
  void set_expr(std::size_t item, ItemExpr which, std::string_view infix) {
    ui.menus[0].items[item].exprs[static_cast<std::size_t>(which)] =
        expr::compile("m", "e", ui::testing::entries(infix));
  }

  UiState ui;
  testing::RecordingEnv env;
  RecordingDrawer drawer;
  testkit::RecordingUi2d ctx;
};

// Builds a shown item of the given type. A width of 0 is taken as "no rectangle given" and
// replaces the whole rectangle with 100, 50, 100, 50, so a spec that sets other rectangle fields
// must also set a width.
ItemSpec item(std::uint32_t type, testing::WindowSpec window = {}) {
  if (window.rect.w == 0) window.rect = {.x = 100, .y = 50, .w = 100, .h = 50};
  // Added with OR so that flags set by the caller survive.
  window.initial_flags |= kShownItem;
  return {.name = "i", .type = type, .window = window, .text_scale = 1};
}

TEST(DrawWindow, StyleBorderAndFill) {
  Painter p({{.name = "m"}}, 1280, 960);  // scales 2
  const UiRect r{100, 50, 100, 50, 0, 0};
  const WindowColours colours{{1, 1, 1, 1}, {0, 0, 1, 1}, {1, 0.5f, 0.25f, 1}};
  ::assets::zone::MenuWindow w;

  // Neither style nor border: nothing, even with a material.
  w.material = std::make_shared<::assets::zone::Material>();
  draw_window(p.ui, p.ctx, w, r, colours, 0);
  EXPECT_TRUE(p.ctx.draws().empty());

  // Style 1 with border 1 of size 2: the fill shrinks by the size plus one, the edges 4 pixels thick.
  w.material.reset();
  menu_roles::style(w) = 1;
  menu_roles::border(w) = 1;
  menu_roles::border_size(w) = 2;
  draw_window(p.ui, p.ctx, w, r, colours, 0);
  // Traced at scale 2: the fill starts at (102, 52) * 2 and is (100 - 3) * 2 = 194 wide and (50 -
  // 3) * 2 = 94 high. The edges follow as top, bottom, left, right; the bottom one starts at (50 +
  // 50) * 2 - 4 = 196 and the right one at (100 + 100) * 2 - 4 = 396.
  EXPECT_EQ(p.quad_rects(), (std::vector<Rect4>{{(100 + 2) * 2, (50 + 2) * 2, 97 * 2, 47 * 2},
                                                {200, 100, 200, 4},
                                                {200, 196, 200, 4},
                                                {200, 100, 4, 100},
                                                {396, 100, 4, 100}}));
  // With the material reset, style 1 fills with the plain white image tinted by the back colour.
  EXPECT_EQ(p.ctx.image_name(p.ctx.quads()[0]->image), "white");
  EXPECT_EQ(p.ctx.quads()[0]->colour, colours.back);

  // A quarter unit at a vertical scale of 2 is still one pixel.
  p.ctx.clear();
  menu_roles::style(w) = 0;
  menu_roles::border_size(w) = 0.25f;
  draw_window(p.ui, p.ctx, w, r, colours, 0);
  // Style 0 drops the fill, so quad 0 is now the top edge.
  ASSERT_EQ(p.ctx.quads().size(), 4u);
  EXPECT_EQ(p.ctx.quads()[0]->rect.height, 1);
}

TEST(DrawWindow, BorderTypesAndLowlight) {
  Painter p({{.name = "m"}});
  p.ui.border_low_light_scale = 0.5f;
  const UiRect r{10, 10, 20, 20, 0, 0};
  const Rgba lit{1, 0.5f, 0.25f, 0.75f};
  // The low-light scale halves red, green and blue but leaves alpha at 0.75.
  const Rgba low{0.5f, 0.25f, 0.125f, 0.75f};
  struct Case {
    std::int32_t border;
    std::vector<Rgba> edges;  // top, bottom, left, right as drawn
  };
  // Type 5 lights the top and left edges and darkens the bottom and right ones; type 6 swaps the
  // two. Types 4 and 9 draw no edge at all. Since the colours are compared in draw order, a
  // changed edge order also fails types 5 and 6.
  const Case cases[] = {
      {1, {lit, lit, lit, lit}}, {2, {lit, lit}}, {3, {lit, lit}}, {4, {}},
      {5, {lit, low, lit, low}}, {6, {low, lit, low, lit}}, {9, {}},
  };
  for (const Case& c : cases) {
    p.ctx.clear();
    ::assets::zone::MenuWindow w;
    menu_roles::border(w) = static_cast<std::uint32_t>(c.border);
    menu_roles::border_size(w) = 1;
    // The first two colours stay blank because style is left at its default and nothing is filled;
    // the third one colours the border.
    draw_window(p.ui, p.ctx, w, r, {{}, {}, lit}, 0);
    std::vector<Rgba> got;
    for (const auto* q : p.ctx.quads()) got.push_back(q->colour);
    EXPECT_EQ(got, c.edges) << c.border;
  }
}

TEST(DrawWindow, MaterialStylesAndTint) {
  MenuSpec spec{.name = "m"};
  Painter p({spec});
  ::assets::zone::MenuWindow w;
  auto material = std::make_shared<::assets::zone::Material>();
  material->name = std::make_shared<const std::string>("gradient");
  w.material = material;
  const UiRect r{0, 0, 10, 10, 0, 0};
  const WindowColours colours{{1, 0, 0, 0.5f}, {0, 1, 0, 1}, {}};
  for (const std::uint32_t style : {3u, 5u, 6u}) {
    p.ctx.clear();
    menu_roles::style(w) = style;
    // Drawn twice per style, without and with the tint flag: quad 0 must be plain white, which
    // keeps the material's own colours, and quad 1 must take the fore colour.
    draw_window(p.ui, p.ctx, w, r, colours, 0);
    draw_window(p.ui, p.ctx, w, r, colours, kItemTintMaterial);
    ASSERT_EQ(p.ctx.quads().size(), 2u) << style;
    EXPECT_EQ(p.ctx.image_name(p.ctx.quads()[0]->image), "gradient");
    EXPECT_EQ(p.ctx.quads()[0]->colour, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(p.ctx.quads()[1]->colour, colours.fore);
  }
  p.ctx.clear();
  menu_roles::style(w) = 2;  // fills nothing
  draw_window(p.ui, p.ctx, w, r, colours, 0);
  EXPECT_TRUE(p.ctx.draws().empty());
}

TEST(ValueText, ByItemType) {
  ItemSpec yes_no = item(kItemYesNo);
  yes_no.dvar = "d";
  ItemSpec bind = item(kItemBind);
  bind.dvar = "+attack";
  ItemSpec multi = item(kItemMultiChoice);
  multi.dvar = "d";
  multi.choices = testing::ChoiceSpec{.labels = {"Low", "High"}, .texts = {"lo", "hi"}};
  ItemSpec list = item(kItemChoiceList);
  list.dvar = "d";
  list.choice_dvar = "r_mode";
  ItemSpec edit = item(4);
  edit.dvar = "d";
  // The order here gives the item indices used below: 0 yes/no, 1 bind, 2 multi choice, 3 choice
  // list, 4 edit field, 5 a type that has no value.
  Painter p({{.name = "m", .items = {yes_no, bind, multi, list, edit, item(7)}}});

  struct Case {
    std::string value;
    std::string shown;
  };
  // The dvar is judged as a number, not as text: "0.0", an empty string and "abc" all count as
  // zero, while " -3 " is non-zero in spite of its blanks and sign.
  const Case yes_cases[] = {{"0.0", "No"}, {"", "No"}, {"abc", "No"}, {"1", "Yes"}, {" -3 ", "Yes"}};
  for (const Case& c : yes_cases) {
    p.env.dvars["d"] = c.value;
    EXPECT_EQ(value_text(p.ui, p.env, 0, 0), c.shown) << c.value;
  }

  EXPECT_EQ(value_text(p.ui, p.env, 0, 1), "UNBOUND");
  p.env.binds = {{"MOUSE1", "+attack"}, {"F", "+attack"}, {"K", "+attack"}};
  // MOUSE1 comes first in the bind list and is still the one left out, so the two shown keys are
  // not simply the first two entries.
  EXPECT_EQ(value_text(p.ui, p.env, 0, 1), "F OR K");  // the third key is not shown
  // The pair is menu and item. While that item waits for a key, the pending text wins over the
  // keys already bound.
  p.ui.bind_wait = std::pair<std::size_t, std::size_t>{0, 1};
  EXPECT_EQ(value_text(p.ui, p.env, 0, 1), "@MENU_BIND_KEY_PENDING");

  // The dvar is compared with the choice texts, not the labels, ignoring case and the leading
  // blank: " HI" matches "hi" and shows "High". A value that matches no text gives an empty
  // string.
  p.env.dvars["d"] = " HI";
  EXPECT_EQ(value_text(p.ui, p.env, 0, 2), "High");
  p.env.dvars["d"] = "mid";
  EXPECT_EQ(value_text(p.ui, p.env, 0, 2), "");

  // A choice list takes its entries from the environment under choice_dvar. The value may be an
  // index, as "1" is, or an entry's name in either case; "9" is neither a valid index nor a name
  // and falls back to the first entry.
  p.env.choices["r_mode"] = {"640x480", "800x600"};
  p.env.dvars["d"] = "1";
  EXPECT_EQ(value_text(p.ui, p.env, 0, 3), "800x600");
  p.env.dvars["d"] = "800X600";
  EXPECT_EQ(value_text(p.ui, p.env, 0, 3), "800x600");
  p.env.dvars["d"] = "9";
  EXPECT_EQ(value_text(p.ui, p.env, 0, 3), "640x480");

  // The edit field shows the dvar's raw text, still "9" from the step before.
  EXPECT_EQ(value_text(p.ui, p.env, 0, 4), "9");
  // No value is not the same as an empty one: given nullopt, draw_item_text falls back to the
  // item's own text, while an empty string makes it draw nothing.
  EXPECT_EQ(value_text(p.ui, p.env, 0, 5), std::nullopt);
}

TEST(DrawItemText, AlignmentInsetAndWrapping) {
  ItemSpec plain = item(1, {.rect = {.x = 100, .y = 50, .w = 200, .h = 40}, .border = 1, .border_size = 2});
  plain.text = "aaaaa";
  plain.text_align = 1 | 8;  // centred, middle
  ItemSpec wrapped = item(1, {.rect = {.x = 100, .y = 50, .w = 48, .h = 100}, .static_flags = kStaticWrapped});
  // At 8 units a character the 48 units hold six. "ab abcd" would need 56, so it breaks after
  // "ab"; the double blank and the tab both separate words and neither leaves a blank at a line's
  // edge.
  wrapped.text = "ab  abcd\tabcdef";
  wrapped.text_align = 1;
  Painter p({{.name = "m", .items = {plain, wrapped}}});

  draw_item_text(p.ui, p.env, p.ctx, 0, 0, std::nullopt);
  ASSERT_EQ(p.ctx.texts().size(), 1u);
  // 5 characters of 8 units, lines of 20: x 100 + 2 + (200 - 40) / 2, y 50 + 2 + (40 + 20) / 2.
  EXPECT_EQ(p.ctx.texts()[0]->x, 182);
  EXPECT_EQ(p.ctx.texts()[0]->y, 82);

  p.ctx.clear();
  draw_item_text(p.ui, p.env, p.ctx, 0, 1, std::nullopt);
  EXPECT_EQ(p.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"ab", "abcd", "abcdef"}));
  const auto runs = p.ctx.texts();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]->x, 100 + (48 - 16) * 0.5f);
  EXPECT_EQ(runs[1]->x, 100 + (48 - 32) * 0.5f);
  EXPECT_EQ(runs[2]->x, 100);  // exactly the width
  // Lines advance by 1.2 times the text height, here 24 units.
  EXPECT_FLOAT_EQ(runs[1]->y - runs[0]->y, 1.2f * 20);
  EXPECT_FLOAT_EQ(runs[2]->y - runs[1]->y, 1.2f * 20);

  // Words one blank apart and words further apart join alike, by one blank.
  ItemSpec joined = item(1, {.rect = {.x = 100, .y = 50, .w = 64, .h = 100}, .static_flags = kStaticWrapped});
  // The 64 units hold eight characters, just enough for "ab cd ef" once the double blank has
  // become one. With both blanks kept the run would be 72 units wide and "ef" would move down a
  // line.
  joined.text = "ab cd  ef gh";
  Painter q({{.name = "m", .items = {joined}}});
  draw_item_text(q.ui, q.env, q.ctx, 0, 0, std::nullopt);
  EXPECT_EQ(q.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"ab cd ef", "gh"}));

  // A value stands in for the text; an empty one draws nothing.
  p.ctx.clear();
  draw_item_text(p.ui, p.env, p.ctx, 0, 0, "Yes");
  draw_item_text(p.ui, p.env, p.ctx, 0, 0, "");
  EXPECT_EQ(p.ctx.texts_of(testkit::DrawKind::MenuText), std::vector<std::string>{"Yes"});

  // No font: nothing drawn.
  p.ctx.clear();
  // Removing the fonts leaves nothing to measure the text with.
  p.ui.assets.fonts.clear();
  draw_item_text(p.ui, p.env, p.ctx, 0, 0, std::nullopt);
  // The recording context still records; the text drawer is what skips a missing font, so the run's
  // measures fall to 0: x is the inset left edge plus half the width.
  ASSERT_EQ(p.ctx.texts().size(), 1u);
  EXPECT_EQ(p.ctx.texts()[0]->x, 102 + 100);
}

TEST(TextColor, FocusPulseBlinkAndDisabled) {
  ItemSpec focused = item(1, {.fore = {0.5f, 0.5f, 0.5f, 1}});
  ItemSpec blinking = item(1, {.fore = {1, 1, 1, 1}});
  blinking.text_style = 1;
  ItemSpec tested = item(1, {.fore = {1, 1, 1, 1}});
  tested.dvar_test = "g_gametype";
  tested.dvar_test_values = "war";
  tested.dvar_test_flags = kShowWhenListed;
  Painter p({{.name = "m", .items = {focused, blinking, tested}, .focus_color = {1, 0, 0, 1},
              .disabled_color = {0.25f, 0.25f, 0.25f, 1}}});
  p.ui.menus[0].items[0].flags |= kItemFocus;
  p.ui.time_ms = 75 * 2;  // q = 2
  // The pulse runs on sin(time / 75): at 150 ms s is about 0.955, so a channel of 1 falls to about
  // 1 - 0.955 * 0.2 = 0.81, on its way between full and 0.8 brightness.
  const float s = std::sin(2.0f) * 0.5f + 0.5f;
  const Rgba f = text_color(p.ui, 0, 0, p.env);
  // The focus colour's red of 1 is what pulses; had the item's own fore colour been used, the
  // value would start from 0.5.
  EXPECT_FLOAT_EQ(f[0], 1 + s * (0.8f - 1));
  EXPECT_FLOAT_EQ(f[1], 0);

  EXPECT_FLOAT_EQ(text_color(p.ui, 0, 1, p.env)[0], 1 + s * (0.8f - 1));  // 150 / 256 is even: pulsed
  p.ui.time_ms = 300;                                                      // odd 256 ms half: plain
  EXPECT_EQ(text_color(p.ui, 0, 1, p.env), (Rgba{1, 1, 1, 1}));

  // With kShowWhenListed the item counts as enabled while the dvar's value is in its list. "dm" is
  // not listed and gives the menu's disabled colour; "war" gives the plain fore colour.
  p.env.dvars["g_gametype"] = "dm";
  EXPECT_EQ(text_color(p.ui, 0, 2, p.env), (Rgba{0.25f, 0.25f, 0.25f, 1}));
  p.env.dvars["g_gametype"] = "war";
  EXPECT_EQ(text_color(p.ui, 0, 2, p.env), (Rgba{1, 1, 1, 1}));
}

TEST(PaintMenu, EditFieldWindowGapAndBlink) {
  ItemSpec edit = item(4);
  edit.text = "Name";
  edit.dvar = "name";
  edit.max_paint_chars = 3;
  Painter p({{.name = "m", .items = {edit}}});
  p.env.dvars["name"] = "Player";
  ItemState& s = p.ui.menus[0].items[0];
  s.editing = 1;
  // The window onto the text starts at edit_scroll and is max_paint_chars long, so "abcdef" from
  // index 2 shows "cde".
  s.edit_text = "abcdef";
  s.edit_scroll = 2;
  s.edit_cursor = 4;
  p.ui.edit_overwrite = 0;

  p.ui.time_ms = 299;
  p.paint();
  EXPECT_EQ(p.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"Name", "cde", "|"}));
  const auto runs = p.ctx.texts();
  EXPECT_EQ(runs[0]->x, 100);
  // The field starts after the label's four characters (32 units) and a gap of 8.
  EXPECT_EQ(runs[1]->x, 100 + 32 + 8);
  // The cursor index counts from the start of the text, so the scroll is taken off first: (4 - 2)
  // * 8 = 16.
  EXPECT_EQ(runs[2]->x, 100 + 32 + 8 + 16);  // two characters past the paint offset

  p.ctx.clear();
  p.ui.time_ms = 300;  // the cursor's dark half
  p.paint();
  EXPECT_EQ(p.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"Name", "cde"}));

  p.ctx.clear();
  s.editing = 0;  // the dvar's text when not editing, from the paint offset on
  p.paint();
  // The scroll of 2 still applies to the dvar: "Player" from index 2, three characters long, is
  // "aye".
  EXPECT_EQ(p.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"Name", "aye"}));
}

TEST(PaintMenu, SliderThumbTravelsAcrossTheBar) {
  ItemSpec slider = item(kItemSlider);
  slider.dvar = "v";
  slider.min_max = std::array<float, 2>{0.5f, 2.5f};
  ItemSpec flat = slider;
  // Equal ends leave no range to divide by; the thumb has to rest at the left end.
  flat.min_max = std::array<float, 2>{1, 1};
  Painter p({{.name = "m", .items = {slider, flat}}});
  struct Case {
    const char* value;
    float thumb_x;
  };
  // The thumb travels 84 units, from 101 to 185. For 1.5 the share is (1.5 - 0.5) / 2 = 0.5, so x
  // is 101 + 42 = 143. Values outside the range stop at the ends, and text that is no number, as
  // well as nan, lands on the left end.
  const Case cases[] = {{"0.5", 101}, {"2.5", 185}, {"9", 185}, {"-4", 101}, {"1.5", 143}, {"x", 101}, {"nan", 101}};
  for (const Case& c : cases) {
    p.ctx.clear();
    p.env.dvars["v"] = c.value;
    p.paint();
    const auto quads = p.ctx.quads();
    // Two quads an item, bar then thumb: 0 and 1 belong to the slider, 2 and 3 to the one with
    // equal ends.
    ASSERT_EQ(quads.size(), 4u) << c.value;
    EXPECT_EQ(p.ctx.image_name(quads[0]->image), "ui_slider2");
    EXPECT_EQ(rect_values(quads[0]->rect), (Rect4{100, 50, 96, 16}));
    // The thumb is 20 high over a bar of 16, so it starts 2 units above the bar's top.
    EXPECT_EQ(rect_values(quads[1]->rect), (Rect4{c.thumb_x, 48, 10, 20})) << c.value;
    EXPECT_EQ(rect_values(quads[3]->rect), (Rect4{101, 48, 10, 20})) << "equal ends";
  }
}

TEST(PaintMenu, BlurLoopSoundsAndRuntimeResults) {
  ItemSpec faded = item(1, {.fore = {1, 1, 1, 1}});
  faded.text = "x";
  Painter p({{.name = "a", .items = {faded}, .sound_loop = "music", .blur = 3},
             {.name = "b", .sound_loop = "music", .blur = 4},
             {.name = "c", .sound_loop = ""}});
  p.set_expr(0, ItemExpr::ForeA, "0");
  // Hides the item, so the checks below can tell apart what is evaluated for a hidden item and
  // what is drawn.
  p.set_expr(0, ItemExpr::Visible, "0");
  p.paint(0);
  p.paint(1);
  p.paint(2);
  // Blurs combine as the root of the sum of squares: sqrt(3 * 3 + 4 * 4) = 5, not 7.
  EXPECT_FLOAT_EQ(p.ui.world_blur, 5);
  // Two menus naming the same sound give one entry, and the empty name of the third gives none.
  EXPECT_EQ(p.ui.loop_sounds, std::vector<std::string>{"music"});
  EXPECT_EQ(p.ui.menus[0].items[0].fore_color[3], 0);  // even though hidden
  EXPECT_TRUE(p.ctx.texts().empty());

  // Position expressions land in the runtime rectangle, x and y from the menu's corner.
  p.set_expr(0, ItemExpr::Visible, "1");
  p.set_expr(0, ItemExpr::RectX, "5");
  // A string result is read as a number, and a height, unlike x, has no menu corner added to it.
  p.set_expr(0, ItemExpr::RectH, "'7'");
  p.ui.menus[0].rect.x = 30;
  p.paint(0);
  EXPECT_EQ(p.ui.menus[0].items[0].rect.x, 35);
  EXPECT_EQ(p.ui.menus[0].items[0].rect.h, 7);
  // No expression is set for y, so it keeps the value from the spec.
  EXPECT_EQ(p.ui.menus[0].items[0].rect.y, 50);

  // A menu that does not show collects nothing.
  p.ui.world_blur = 0;
  p.ui.menus[1].flags &= ~kMenuShown;
  p.paint(1);
  EXPECT_EQ(p.ui.world_blur, 0);
}

TEST(PaintMenu, FadesStepBackThenFore) {
  ItemSpec out = item(1, {.fore = {1, 1, 1, 1}});
  ItemSpec in = item(1, {.style = 1, .fore = {1, 1, 1, 0}, .back = {1, 1, 1, 0}, .material = "bg"});
  // Steps are at least 10 ms apart; fading out takes 0.6 off alpha a step, fading in adds 0.3 and
  // ends at 0.5.
  Painter p({{.name = "m", .items = {out, in}, .fade_interval = 10, .fade_clamp = 0.5f, .fade_out = 0.6f,
              .fade_in = 0.3f}});
  // These refer into the runtime state that paint changes, so the checks read the current values
  // without looking the items up again.
  ItemState& a = p.ui.menus[0].items[0];
  ItemState& b = p.ui.menus[0].items[1];
  a.flags |= kItemFadingOut;
  b.flags |= kItemFadingIn;
  p.ui.time_ms = 100;
  p.paint();
  EXPECT_FLOAT_EQ(a.fore_color[3], 0.4f);
  EXPECT_EQ(a.next_fade_ms, 110);
  EXPECT_FLOAT_EQ(b.back_color[3], 0.3f);
  EXPECT_FLOAT_EQ(b.fore_color[3], 0);  // the back step moved the next fade time
  p.paint();  // not past the next fade time yet
  EXPECT_FLOAT_EQ(a.fore_color[3], 0.4f);
  // One past the next fade time of 110, so a second step is due: the first item goes from 0.4 to
  // below zero, the second from 0.3 towards 0.6.
  p.ui.time_ms = 111;
  p.paint();
  EXPECT_LE(a.fore_color[3], 0);
  // A finished fade-out also clears the shown flag, so the item is hidden from then on rather than
  // merely transparent.
  EXPECT_EQ(a.flags & (kItemFadingOut | kItemShown), 0u);
  EXPECT_FLOAT_EQ(b.back_color[3], 0.5f);  // stopped at the clamp
  EXPECT_EQ(b.flags & kItemFadingIn, 0u);
}

TEST(PaintMenu, TypesWithoutAPainterDrawTheirWindowAndLogOnceAKey) {
  ItemSpec seven = item(7, {.border = 1, .border_size = 1});
  ItemSpec twenty_five = item(25, {.border = 1, .border_size = 1});
  Painter p({{.name = "m", .items = {seven, twenty_five}}});
  // Both paints run inside one capture because the expected log depends on how often the message
  // has come up over the two.
  const auto events = logging::capture_events([&] {
    p.paint();
    p.paint();
  });
  EXPECT_EQ(p.ctx.quads().size(), 16u);  // four edges an item a paint
  std::vector<std::string> types;
  for (const auto& e : events) {
    if (e.message == "item type has no painter, nothing drawn") types.emplace_back(*e.field("ty"));
  }
  // Four occurrences of one key: the 1st, 2nd and 4th are written.
  EXPECT_EQ(types, (std::vector<std::string>{"7", "25", "25"}));
}

TEST(PaintMenu, OwnerDrawFeedAndMaterialItems) {
  ItemSpec owner = item(kItemOwnerDraw, {.owner_draw = 12});
  owner.text = "score";
  ItemSpec at_offset = item(kItemOwnerDraw, {.rect = {.x = 10, .y = 20, .w = 30, .h = 40, .align_x = 2},
                                             .owner_draw = kOwnerDrawAtTextOffset});
  // The text offset moves the rectangle before scaling: x (10 + 5) * 2 = 30, y (20 + 6) * 2 = 52,
  // while the size is just doubled to 60 by 80.
  at_offset.text_align_x = 5;
  at_offset.text_align_y = 6;
  ItemSpec feed = item(kItemFeedWindow);
  ItemSpec pictured = item(1, {.style = 5, .border = 1, .border_size = 1, .fore = {1, 0, 0, 1}});
  pictured.dvar = "pic";
  pictured.text = "not drawn";
  Painter p({{.name = "m", .items = {owner, at_offset, feed, pictured}}}, 1280, 960);
  // The dvar's value names the material; the image comes back in lower case as "map_preview".
  p.env.dvars["pic"] = "Map_Preview";
  p.paint();
  ASSERT_EQ(p.drawer.owner.size(), 2u);
  EXPECT_EQ(p.drawer.owner[0].rect, (PixelRect{200, 100, 200, 100}));
  EXPECT_EQ(p.drawer.owner[0].text, "score");
  EXPECT_EQ(p.drawer.owner[1].rect, (PixelRect{30, 52, 60, 80}));  // modes 0 whatever the item's
  ASSERT_EQ(p.drawer.feeds.size(), 1u);
  // A feed window gets its rectangle in virtual units, so it stays 100, 50 although the window
  // scale is 2.
  EXPECT_EQ(p.drawer.feeds[0].virtual_rect, (UiRect{100, 50, 100, 50, 0, 0}));
  // The style-5 item: its dvar's material over the item, then its border, and nothing of its type.
  const auto quads = p.ctx.quads();
  // One picture and four border edges, all from the last item: the owner-draw and feed items went
  // to the drawer and left no quads.
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(p.ctx.image_name(quads[0]->image), "map_preview");
  EXPECT_EQ(quads[0]->colour, (Rgba{1, 1, 1, 1}));
  EXPECT_TRUE(p.ctx.texts().empty());
}

}  // namespace
}  // namespace ui::paint

namespace ui::paint {
namespace {

// A list box 200 wide at (100, 50) that reads feeder 4, which is why the tests set env.rows[4].
ItemSpec list_item(float h, float element_height) {
  ItemSpec list = item(kItemListBox, {.rect = {.x = 100, .y = 50, .w = 200, .h = h}});
  list.element_height = element_height;
  list.feeder = 4;
  return list;
}

std::vector<std::string> images_of(const Painter& p) {
  std::vector<std::string> out;
  for (const auto* q : p.ctx.quads()) out.emplace_back(p.ctx.image_name(q->image));
  return out;
}

TEST(ListBox, VisibleRowsFromHeight) {
  struct Case {
    float h;
    float element_height;
    std::size_t rows_drawn;
  };
  // 20 feeder rows; element heights below 1 count as 1.
  const Case cases[] = {{102, 20, 5}, {10, 20, 1}, {7, 0, 5}, {7, -3, 5}};
  for (const Case& c : cases) {
    ItemSpec list = list_item(c.h, c.element_height);
    list.no_scroll_bars = 1;
    Painter p({{.name = "m", .items = {list}}});
    p.env.rows[4] = 20;
    p.paint();
    EXPECT_EQ(p.ctx.texts().size(), c.rows_drawn) << c.h << " " << c.element_height;
    // The clip set for the rows must be gone after the paint, or it would cut off whatever is
    // drawn next.
    EXPECT_FALSE(p.ctx.clip().has_value());
  }
}

TEST(ListBox, ScrolledRowsThumbAndClip) {
  ItemSpec list = list_item(102, 20);
  Painter p({{.name = "m", .items = {list}}});
  p.env.rows[4] = 12;
  p.ui.menus[0].items[0].list_top = 7;
  // No row is selected, so no highlight quad comes before the scroll bar's four.
  p.ui.menus[0].items[0].list_cursor = -1;
  p.paint();
  const auto texts = p.ctx.texts();
  ASSERT_EQ(texts.size(), 5u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The first drawn line is row list_top, so the five lines are rows 7 to 11, the last of the
    // twelve.
    EXPECT_EQ(texts[i]->text, p.env.feeder_item_text(4, static_cast<std::uint32_t>(7 + i), 0));
    EXPECT_FLOAT_EQ(texts[i]->y, 50 + 20 * static_cast<float>(i) + (20 + 20) * 0.5f);
  }
  EXPECT_EQ(images_of(p), (std::vector<std::string>{"ui_scrollbar_arrow_up_a", "ui_scrollbar",
                                                    "ui_scrollbar_arrow_dwn_a", "ui_scrollbar_thumb"}));
  const auto quads = p.ctx.quads();
  EXPECT_EQ(rect_values(quads[1]->rect), (Rect4{283, 66, 16, 71}));
  // That is 67 + 7 * 52 / 8 = 112.5, still above the limit of 118 that the next step runs into.
  EXPECT_FLOAT_EQ(quads[3]->rect.y, 50 + 17 + 7 * (102 - 50) / 8.0f);
  EXPECT_FALSE(quads[3]->clip.has_value());  // the bar is drawn after the clip is cleared

  // Scrolled past the end the thumb stops 34 units above the bottom.
  p.ctx.clear();
  p.ui.menus[0].items[0].list_top = 11;
  p.paint();
  EXPECT_FLOAT_EQ(p.ctx.quads().back()->rect.y, 50 + 102 - 34);

  // A held thumb follows the cursor inside its track.
  p.ctx.clear();
  p.ui.drag = {.menu = 0, .item = 0, .kind = DragKind::ListThumb};
  p.ui.cursor = {0, 100};
  p.paint();
  // The thumb sits at 92, 8 units above the cursor, and no longer depends on list_top, which is
  // still 11.
  EXPECT_FLOAT_EQ(p.ctx.quads().back()->rect.y, 100 - 50 + 50 - 8);
}

TEST(ListBox, HighlightColumnsAndImages) {
  ItemSpec list = list_item(102, 20);
  list.selection_color = {1, 0.5f, 0, 0.2f};
  // Each column gives an offset, a width, a character limit and an alignment: the first shows at
  // most 3 characters, the second has no limit and is aligned right.
  list.columns = {{0, 40, 3, 0}, {50, 60, 0, 2}};
  list.no_scroll_bars = 1;
  Painter p({{.name = "m", .items = {list}, .focus_color = {0, 1, 0, 0.75f}}});
  p.env.rows[4] = 2;
  ItemState& s = p.ui.menus[0].items[0];
  s.list_cursor = 1;
  s.fore_color = {1, 1, 1, 0.5f};
  p.paint();
  const auto quads = p.ctx.quads();
  ASSERT_EQ(quads.size(), 1u);
  // Row 1 lies one element height below the list's top: 50 + 20 = 70.
  EXPECT_EQ(rect_values(quads[0]->rect), (Rect4{100, 70, 200, 20}));
  EXPECT_EQ(quads[0]->colour, (Rgba{1, 0.5f, 0, 0.125f}));  // unfocused: 0.5 * max(0.2 * 0.5, 0.25)
  ASSERT_TRUE(quads[0]->clip.has_value());
  EXPECT_EQ(rect_values(*quads[0]->clip), (Rect4{100, 50, 200, 102}));

  const auto texts = p.ctx.texts();
  // Two rows of two columns, drawn row by row: texts 0 and 1 are row 0, texts 2 and 3 are row 1.
  ASSERT_EQ(texts.size(), 4u);
  const std::string full = p.env.feeder_item_text(4, 0, 0);
  EXPECT_EQ(texts[0]->text, full.substr(0, 3));
  EXPECT_EQ(texts[0]->colour, s.fore_color);
  const std::string right = p.env.feeder_item_text(4, 0, 1);
  // Right alignment ends the text at the column's far edge, x 210, and steps back 8 units a
  // character.
  EXPECT_FLOAT_EQ(texts[1]->x, 100 + 50 + 60 - 8 * static_cast<float>(right.size()));
  EXPECT_EQ(texts[2]->colour, (Rgba{0, 1, 0, 0.75f}));  // the selected row in the focus colour, unfocused too
}

TEST(ListBox, CellImagesIconsAndFallBack) {
  ItemSpec pictures = list_item(42, 20);
  pictures.element_type = 1;
  pictures.no_scroll_bars = 1;
  // Without selectable rows no highlight is drawn, so the two draws counted below are the cells
  // themselves.
  pictures.rows_not_selectable = 1;
  ItemSpec icons = list_item(42, 20);
  icons.no_scroll_bars = 1;
  icons.columns = {{0, 30, 0, 0}, {40, 30, 0, 0}};
  Painter p({{.name = "m", .items = {pictures}}, {.name = "n", .items = {icons}}});
  p.env.rows[4] = 2;
  p.env.rows_without_image = {1};
  p.paint(0);
  // Row 0 shows its image, row 1 has an empty image name and shows its text.
  ASSERT_EQ(p.ctx.draws().size(), 2u);
  EXPECT_EQ(p.ctx.image_name(p.ctx.draws()[0].image), "image_4_0");
  EXPECT_EQ(rect_values(p.ctx.draws()[0].rect), (Rect4{100, 50, 20, 20}));
  // The fake feeder's text reads feeder, row, column.
  EXPECT_EQ(p.ctx.draws()[1].text, "4:1:0");

  // Set after the first paint, so that menu is drawn without icons.
  p.env.icon_feeder = 4;

  p.ctx.clear();
  p.paint(1);
  // The expected records come from the same feeder the painter asks, in row then column order. A
  // cell without an icon leaves no record, and the comparison would also catch a changed order.
  std::vector<ListImageRecord> want;
  for (std::int32_t row = 0; row < 2; ++row) {
    for (std::int32_t col = 0; col < 2; ++col) {
      if (const auto icon = p.env.feeder_item_icon(4, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col))) {
        want.push_back({row, col, 4, std::string(*icon)});
      }
    }
  }
  EXPECT_EQ(p.ui.list_images, want);
}

}  // namespace
}  // namespace ui::paint
