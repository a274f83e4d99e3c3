#include "client/hud/message_feeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/hud/view.h"
#include "client/ui/testing/menus.h"
#include "client/ui/draw.h"
#include "render/ui2d/ui2d.h"
#include "testkit/font/fonts.h"
#include "testkit/ui2d/recording_ui2d.h"
#include "util/overloaded.h"

namespace {

using namespace hud::feed;
using testkit::DrawKind;

// A piece as one text: texts as they are, icons as "[material width×height]" with " m" when mirrored.
std::vector<std::string> describe(const std::vector<FeedPiece>& pieces) {
  std::vector<std::string> out;
  for (const FeedPiece& piece : pieces) {
    out.push_back(std::visit(util::Overloaded{
                                 [](const std::string& text) { return text; },
                                 [](const ::feed::Icon& icon) {
                                   return fmt::format("[{} {}x{}{}]", icon.material, icon.width, icon.height,
                                                      icon.mirrored ? " m" : "");
                                 },
                             },
                             piece));
  }
  return out;
}

// A 640 × 480 window, one pixel a virtual unit, fonts 48 pixels high: at text scale 1 a character is 8 units
// wide and a line 48 high. Clients 0 "Al" and 1 "Bo" play for team 1, 2 "Cy" for team 2, 3 "Di" for none;
// the local player is client 0.
class Feeds : public ::testing::Test {
 protected:
  Feeds() : ui(ui::testing::state_of({})) {
    testkit::add_test_fonts(ui.assets, 48);
    view.client_names = {"Al", "Bo", "Cy", "Di"};
    view.client_teams = {1, 1, 2, 0};
    view.own_client = 0;
    view.own_team = 1;
    view.kill_icons.icons["rifle_mp"] = {.material = "hud_icon_rifle", .aspect_class = 1, .mirrored = true};
    view.kill_icons.icons["pistol_mp"] = {};
    localize("CGAME_YOUKILLED", "You killed &&1");
    localize("CGAME_YOUWEREKILLED", "You were killed by &&1");
    localize("CGAME_TEAMMATE", "(teammate)");
  }
  void localize(std::string key, std::string text) {
    ui.assets.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  }
  void obituary(std::uint16_t killer, std::uint16_t victim, std::string weapon, std::string mean,
                bool headshot = false, std::int32_t now = 1000) {
    add_obituary(feeds, {killer, victim, std::move(weapon), std::move(mean), headshot}, view, ui.assets, now);
  }
  std::uint32_t draw_window(std::int32_t window, std::int32_t now, FeedItem item = {.text_scale = 1}) {
    ctx.clear();
    return draw(feeds, window, ui, ctx, item, {10, 100, 200, 100}, {1, 1, 1, 1}, now);
  }
  std::vector<std::string> drawn_texts() const { return ctx.texts_of(DrawKind::MenuText); }

  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  hud::HudView view;
  MessageFeeds& feeds = view.feeds;
};

TEST_F(Feeds, ObituaryPieces) {
  struct Case {
    const char* what;
    std::uint16_t killer, victim;
    std::string weapon, mean;
    bool headshot;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"enemy kill with a wide, mirrored weapon icon", 0, 2, "rifle_mp", "MOD_RIFLE_BULLET", false,
       {"^8Al^7 ", "[hud_icon_rifle 2.8x1.4 m]", " ^9Cy"}},
      {"suicide: icon and victim only", 1, 1, "", "MOD_SUICIDE", false, {"[killiconsuicide 1.4x1.4]", " ^8Bo"}},
      {"world kill", 1023, 1, "", "MOD_FALLING", false, {"[killiconfalling 1.4x1.4]", " ^8Bo"}},
      {"headshot means without an icon: one headshot icon", 2, 1, "pistol_mp", "MOD_HEAD_SHOT", true,
       {"^9Cy^7 ", "[killiconheadshot 1.4x1.4]", " ^8Bo"}},
      {"headshot flag with a known weapon: both icons", 2, 1, "rifle_mp", "MOD_PISTOL_BULLET", true,
       {"^9Cy^7 ", "[hud_icon_rifle 2.8x1.4 m]", "[killiconheadshot 1.4x1.4]", " ^8Bo"}},
      {"team-0 killer is plain white", 3, 1, "", "MOD_MELEE", false, {"^7Di^7 ", "[killiconmelee 1.4x1.4]", " ^8Bo"}},
      {"unknown client numbers give empty names", 40, 41, "ghost_mp", "mod_melee", false,
       {"[killicondied 1.4x1.4]", " ^7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    feeds.windows[0].clear();
    obituary(c.killer, c.victim, c.weapon, c.mean, c.headshot);
    ASSERT_EQ(feeds.windows[0].size(), 1u);
    EXPECT_EQ(describe(feeds.windows[0][0].pieces), c.pieces);
    EXPECT_EQ(feeds.windows[0][0].expires, 1000 + 5000);  // window 0's message time
  }
}

TEST_F(Feeds, FifthObituaryEvictsTheOldestAtOnce) {
  for (std::int32_t i = 0; i < 5; ++i) obituary(1, 2, "", "MOD_MELEE", false, 1000 + i);
  ASSERT_EQ(feeds.windows[0].size(), 4u);
  EXPECT_EQ(feeds.windows[0].front().added, 1001);
}

TEST_F(Feeds, CentreMessageOnlyForTheLocalPlayersKillsAndDeaths) {
  struct Case {
    std::uint16_t killer, victim;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {0, 2, "You killed Cy"},
      {2, 0, "You were killed by Cy"},
      {0, 1, "You killed Bo (teammate)"},
      {1, 0, "You were killed by Bo (teammate)"},
      {0, 0, std::nullopt},     // suicide
      {1023, 0, std::nullopt},  // the world
      {1, 2, std::nullopt},     // someone else's kill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.killer << " kills " << c.victim);
    feeds.centre_text.reset();
    obituary(c.killer, c.victim, "", "MOD_MELEE", false, 1234);
    EXPECT_EQ(feeds.centre_text, c.message);
    if (c.message) {
      EXPECT_EQ(feeds.centre_start, 1234);
    }
  }
}

TEST_F(Feeds, NamesCannotSwitchTheMessageIntoKeys) {
  // A demo or another server may send names with the message markers and other control bytes in them.
  view.client_names[2] = "C\x14" "CGAME_TEAMMATE\x15y\x16\x7f\xc2\x85{}";
  obituary(0, 2, "", "MOD_MELEE");
  EXPECT_EQ(feeds.centre_text, "You killed CCGAME_TEAMMATEy{}");
  EXPECT_EQ(describe(feeds.windows[0][0].pieces).back(), " ^9CCGAME_TEAMMATEy{}");
}

TEST_F(Feeds, NothingWhileTheKillCamPlays) {
  view.killcam = true;
  obituary(0, 2, "rifle_mp", "MOD_RIFLE_BULLET");
  EXPECT_TRUE(feeds.windows[0].empty());
  EXPECT_FALSE(feeds.centre_text);
}

TEST(FeedTexts, ComposeAndLastColour) {
  ui::UiAssets store;
  store.localized["CGAME_YOUKILLED"] = std::make_shared<const std::string>("You killed &&1");
  // "{}" is replaced as text, never read as a format.
  EXPECT_EQ(compose_kill_message(store, "CGAME_YOUKILLED\x15{}", "{:%s}"), "You killed {:%s}");
  EXPECT_EQ(compose_kill_message(store, "CGAME_YOUKILLED\x15{}\x14" "CGAME_X", "Al"), "You killed Al CGAME_X");

  std::string colour = "^3";
  last_colour_code("no escape", colour);
  EXPECT_EQ(colour, "^3");
  last_colour_code("^1red ^5cyan^", colour);
  EXPECT_EQ(colour, "^5");
}

TEST_F(Feeds, WrapsAtTheWindowsWidthAndBreaksLongWords) {
  struct Case {
    std::int32_t window;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string x50(50, 'x');
  const Case cases[] = {
      // 53 characters are 424 units: one line at 455, but the 50-character word is too wide for 390.
      {0, x50 + " yy", {x50 + " yy"}},
      {1, x50 + " yy", {std::string(48, 'x'), "xx yy"}},
      // A word wider than the line is broken, each continuation starting with the last colour escape.
      {0, "^1" + std::string(60, 'x'), {"^1" + std::string(56, 'x'), "^1xxxx"}},
      // A coloured text that wraps between words carries its escape onto the next line.
      {0, "^2" + std::string(40, 'a') + " " + std::string(20, 'b'), {"^2" + std::string(40, 'a'), "^2" + std::string(20, 'b')}},
      {2, "short", {"short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    feeds.layout.message_windows[static_cast<std::size_t>(c.window)] = {.line_count = 9, .msg_time_ms = 5000,
                                                                         .fade_out_ms = 10};
    feeds.windows = {};
    push_text(feeds, static_cast<std::uint32_t>(c.window), c.text, 1000);
    EXPECT_EQ(draw_window(c.window, 2000), c.lines.size());
    EXPECT_EQ(drawn_texts(), c.lines);
  }
}

// Forwards to another context and records the menu texts. With `whole_texts` it offers no advances, so the
// windows measure every candidate line whole; otherwise it counts the advances asked for.
class Forwarding final : public ui::DrawContext {
 public:
  Forwarding(ui::DrawContext& inner, bool whole_texts) : inner_(inner), whole_texts_(whole_texts) {}
  ui::ImageCache& images() override { return inner_.images(); }
  void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) override {
    inner_.draw_image(image, rect, tex, colour);
  }
  void draw_image_rotated(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                          const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour,
                          const render::ui2d::Rotation& rotation) override {
    inner_.draw_image_rotated(image, rect, tex, colour, rotation);
  }
  void set_clip(const std::optional<render::ui2d::Rect>& clip) override { inner_.set_clip(clip); }
  void draw_glyphs(const assets::zone::Font& font, const render::ui2d::SharedImage& glyphs, std::string_view text,
                   float x, float y, float scale, const render::ui2d::Colour& colour) override {
    inner_.draw_glyphs(font, glyphs, text, x, y, scale, colour);
  }
  float text_width(const assets::zone::Font& font, std::string_view text, float scale) override {
    return inner_.text_width(font, text, scale);
  }
  render::ui2d::TextScale text_scale(const assets::zone::Font& font, float scale) override {
    return inner_.text_scale(font, scale);
  }
  std::optional<float> line_advance(const assets::zone::Font& font, std::string_view text) override {
    if (whole_texts_) return std::nullopt;
    ++advances_asked;
    return inner_.line_advance(font, text);
  }
  void draw_menu_text(const ui::UiState& ui, const ui::TextRequest& request) override {
    texts.emplace_back(request.text);
    inner_.draw_menu_text(ui, request);
  }

  std::vector<std::string> texts;
  std::size_t advances_asked = 0;

 private:
  ui::DrawContext& inner_;
  bool whole_texts_;
};

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Lines wrapped from sums of word and space advances are the lines wrapped by measuring each candidate line
// whole: in the recording context and in the batcher's with the real glyph metrics, in both wrap widths and
// three scales, and again once every font has changed under the cached advances.
TEST_F(Feeds, WordAdvancesWrapAsWholeLinesDo) {
  const std::string texts[] = {
      "^3Sergeant Ortega^7 captured the ^2eastern radio^7 tower for the allies and holds it against the counter "
      "attack while the artillery lands",
      "^1" + std::string(60, 'x'),
      "start " + std::string(70, 'w') + " end of it and then " + std::string(30, 'v') + " more words to follow",
      " lead  double   triple trail ",
      "",
      " ",
      repeated("ab^ ^3cd ^ 4x ^^5 y^ ", 8),
      repeated("caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC ", 8),
      repeated("bad\xE2\x82 \xAC\xAC seq\xF0\x9F \xC3 \xFF ", 8),
      "first line\nsecond " + repeated("line goes on ", 6) + "\rback",
      repeated("a bb ccc dddd ", 20),
      "^2" + std::string(40, 'a') + " ^5" + std::string(20, 'b') + " ^7tail ^",
  };
  render::ui2d::Ui2d batch;
  batch.white = ctx.white();
  render::ui2d::begin_frame(batch, 640, 480);
  ui::BatchContext real(batch, ctx);
  // Kept for the whole test: the cached advances belong to the context that measured them.
  struct Pair {
    std::string_view name;
    Forwarding whole, summed;
  };
  Pair pairs[] = {{"recording", {ctx, true}, {ctx, false}}, {"batcher", {real, true}, {real, false}}};

  const auto compare_all = [&](std::string_view phase, bool push_anew) {
    // Anew the batcher goes last; then it goes first, so the only change its cached advances meet is the font's.
    for (std::size_t k = 0; k < std::size(pairs); ++k) {
      Pair& pair = pairs[push_anew ? k : std::size(pairs) - 1 - k];
      for (const std::int32_t window : {0, 1}) {
        for (const float scale : {0.25f, 0.5f, 1.0f}) {
          SCOPED_TRACE(fmt::format("{} {} window {} scale {}", phase, pair.name, window, scale));
          const auto index = static_cast<std::size_t>(window);
          if (push_anew) {
            feeds.layout.message_windows[index] = {.line_count = 500, .msg_time_ms = 5000};
            feeds.windows[index].clear();
            for (const std::string& text : texts) push_text(feeds, index, text, 1000);
          }
          const FeedItem item{.text_scale = scale};
          // Twice from the advances (the second from the cached ones), then measuring whole lines.
          for (int round = 0; round < 2; ++round) {
            pair.summed.texts.clear();
            pair.summed.advances_asked = 0;
            draw(feeds, window, ui, pair.summed, item, {10, 100, 200, 100}, {1, 1, 1, 1}, 2000);
            EXPECT_GT(pair.summed.advances_asked, 0u);
          }
          pair.whole.texts.clear();
          const std::uint32_t lines =
              draw(feeds, window, ui, pair.whole, item, {10, 100, 200, 100}, {1, 1, 1, 1}, 2000);
          EXPECT_GT(lines, std::size(texts));
          EXPECT_EQ(pair.summed.texts, pair.whole.texts);
        }
      }
    }
  };
  compare_all("test fonts", true);

  // Wider glyphs, and glyphs beyond ASCII, under the same names: the advances the entries cached no longer hold.
  auto wider = testkit::font_description("fonts/wider", 48, 200);
  for (auto& glyph : wider.glyphs) glyph.advance = static_cast<std::uint8_t>(glyph.advance + 3);
  const auto wider_font = testkit::read_font(wider);
  for (auto& [name, font] : ui.assets.fonts) font = wider_font;
  compare_all("wider fonts", false);
}

// A steady window re-wraps each draw but measures its words only on the first; another context measures
// them again.
TEST_F(Feeds, ASteadyWindowMeasuresEachWordOnce) {
  feeds.layout.message_windows[0] = {.line_count = 9, .msg_time_ms = 5000};
  for (int i = 0; i < 3; ++i) push_text(feeds, 0, "alpha beta gamma", 1000);
  Forwarding counting(ctx, false);
  const auto draw_counted = [&](Forwarding& context) {
    context.advances_asked = 0;
    context.texts.clear();
    EXPECT_EQ(draw(feeds, 0, ui, context, {.text_scale = 1}, {10, 100, 200, 100}, {1, 1, 1, 1}, 2000), 3u);
    return context.advances_asked;
  };
  EXPECT_EQ(draw_counted(counting), 1u + 3 * 3);  // the space, then every word
  const std::vector<std::string> first = counting.texts;
  EXPECT_EQ(draw_counted(counting), 1u);
  EXPECT_EQ(counting.texts, first);
  Forwarding other(ctx, false);
  EXPECT_EQ(draw_counted(other), 1u + 3 * 3);
}

TEST_F(Feeds, PlacesLinesByTheWindowMode) {
  feeds.layout.message_windows[1] = {.line_count = 2, .msg_time_ms = 5000, .scroll_time_ms = 250, .fade_in_ms = 250,
                                     .fade_out_ms = 10};
  push_text(feeds, 1, "old", 1000);
  push_text(feeds, 1, "mid", 1500);
  push_text(feeds, 1, "new", 1900);  // 100 ms old at 2000: scrolls round(48 × 0.6) = 29
  struct Case {
    std::int32_t mode;
    std::vector<std::string> order;
    std::vector<float> ys;
  };
  const Case cases[] = {
      {1, {"new", "mid"}, {100 + 29 - 48, 100 + 29 - 96}},
      {2, {"new", "mid"}, {100 - 29, 100 - 29 + 48}},
      {3, {"mid", "new"}, {100 - 48, 100}},
      {0, {"mid", "new"}, {148, 196}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(draw_window(1, 2000, {.text_scale = 1, .window_mode = c.mode}), 2u);
    EXPECT_EQ(drawn_texts(), c.order);
    std::vector<float> ys;
    for (const auto* text : ctx.texts()) ys.push_back(text->y);
    EXPECT_EQ(ys, c.ys);
  }
}

TEST_F(Feeds, ScrollAndFadeIn) {
  struct Case {
    std::int32_t scroll, fade_in, age;
    std::optional<float> alpha;  // none: not drawn, not counted
    float y;
  };
  const Case cases[] = {
      {0, 0, 0, 1.0f, 100 - 48},         // scroll 0 never scrolls
      {250, 250, 0, std::nullopt, 0},
      {250, 250, 100, 0.4f, 100 + 29 - 48},
      {750, 250, 400, std::nullopt, 0},  // hidden for its first 500 ms
      {750, 250, 600, 0.4f, 100 + 10 - 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scroll << " " << c.fade_in << " " << c.age);
    feeds.windows = {};
    feeds.layout.message_windows[0] = {.line_count = 4, .msg_time_ms = 5000, .scroll_time_ms = c.scroll,
                                       .fade_in_ms = c.fade_in, .fade_out_ms = 500};
    push_text(feeds, 0, "hi", 1000);
    EXPECT_EQ(draw_window(0, 1000 + c.age, {.text_scale = 1, .window_mode = 1}), c.alpha ? 1u : 0u);
    if (!c.alpha) continue;
    ASSERT_EQ(ctx.texts().size(), 1u);
    EXPECT_FLOAT_EQ(ctx.texts()[0]->colour[3], *c.alpha);
    EXPECT_FLOAT_EQ(ctx.texts()[0]->y, c.y);
  }
}

TEST_F(Feeds, DrawPrunesEveryWindowAndChatButNotForABadWindow) {
  push_text_for(feeds, 2, "sub", 1000, 100);
  push_chat(feeds, "hello", 1000);
  feeds.layout.chat_time_ms = 500;
  EXPECT_EQ(draw_window(4, 5000), 0u);
  EXPECT_EQ(draw_window(-1, 5000), 0u);
  EXPECT_EQ(feeds.windows[2].size(), 1u);
  EXPECT_EQ(feeds.chat.size(), 1u);
  EXPECT_EQ(draw_window(0, 1500), 0u);
  EXPECT_TRUE(feeds.windows[2].empty());
  EXPECT_TRUE(feeds.chat.empty());
}

TEST_F(Feeds, ObituaryLineDrawsItsIcons) {
  feeds.layout.message_windows[0].fade_in_ms = 0;
  feeds.layout.message_windows[0].scroll_time_ms = 0;
  obituary(0, 2, "rifle_mp", "MOD_RIFLE_BULLET");
  EXPECT_EQ(draw_window(0, 2000, {.text_scale = 0.25f}), 1u);
  const auto quads = ctx.quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(ctx.image_name(quads[0]->image), "hud_icon_rifle");
  // L = 12: the icon is round(2.8 × 12) by round(1.4 × 12), mirrored.
  EXPECT_EQ(quads[0]->rect.width, 34);
  EXPECT_EQ(quads[0]->rect.height, 17);
  EXPECT_EQ(quads[0]->tex.u0, 1);
}

TEST_F(Feeds, ChatKeepsEightAndDrawsTheNewestChatHeight) {
  for (int i = 0; i < 9; ++i) push_chat(feeds, "line" + std::to_string(i), 1000);
  ASSERT_EQ(feeds.chat.size(), 8u);
  EXPECT_EQ(feeds.chat.front().text, "line1");
  feeds.layout.chat_height = 4;
  draw_chat(feeds, ui, ctx, 2000, false);
  EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"line5", "line6", "line7", "line8"}));
  // The oldest shown line sits four lines above the chat position (5, 204), its box as wide as its text
  // (5 characters of 8 / 3 units, truncated) and the margin, its text one unit above the box's bottom.
  EXPECT_EQ(testkit::rect_values(ctx.quads()[0]->rect), (std::array<float, 4>{0, 204 - 64, 13 + 36, 16}));
  EXPECT_EQ(ctx.texts()[0]->y, 204 - 64 + 15);
  EXPECT_EQ(ctx.texts()[0]->x, 5);
}

TEST_F(Feeds, ChatBoxTintsAndFade) {
  feeds.layout.chat_time_ms = 12000;
  struct Case {
    std::string text;
    std::int32_t now;
    std::array<float, 4> box;
  };
  const Case cases[] = {
      {"^1red", 2000, {0.25f, 0.09f, 0.09f, 0.6f}},
      {"^7white", 2000, {0.25f, 0.25f, 0.25f, 0.6f}},
      {"^2green", 1000 + 12000 - 100, {0, 0.25f, 0, 0.3f}},  // 100 ms left of the 200 ms fade
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    feeds.chat.clear();
    ctx.clear();
    push_chat(feeds, c.text, 1000);
    draw_chat(feeds, ui, ctx, c.now, false);
    ASSERT_EQ(ctx.quads().size(), 1u);
    const auto& colour = ctx.quads()[0]->colour;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour[i], c.box[i]);
    EXPECT_FLOAT_EQ(ctx.texts()[0]->colour[3], c.box[3] / 0.6f);
  }
  ctx.clear();
  draw_chat(feeds, ui, ctx, 1000 + 12000, false);
  EXPECT_TRUE(ctx.draws().empty());
}

TEST_F(Feeds, ChatOnATallWindowAndAtIntermission) {
  ui.placement = ui::screen_placement(1280, 960);
  push_chat(feeds, "hi", 1000);
  draw_chat(feeds, ui, ctx, 1000, true);
  ASSERT_EQ(ctx.texts().size(), 1u);
  EXPECT_FLOAT_EQ(ctx.texts()[0]->scale, 10.0f / 48);
  EXPECT_EQ(ctx.texts()[0]->y, 110 - 10 + 9);  // the intermission position, line height 10
  // The box: line height 10 and, beside the text's 3 units (2 characters of 8 × 10 / 48), a margin of 24.
  EXPECT_FLOAT_EQ(ctx.quads()[0]->rect.height, 10 * ui.placement.scale_y);
  EXPECT_FLOAT_EQ(ctx.quads()[0]->rect.width, (3 + 24) * ui.placement.scale_x);
}

TEST_F(Feeds, CentreMessageFadesAndExpires) {
  feeds.centre_duration_ms = 3000;
  feeds.centre_text = "You killed Cy";
  feeds.centre_start = 1000;
  const FeedItem item{.text_scale = 1, .text_style = 3};
  struct Case {
    std::int32_t now;
    std::optional<float> alpha;
  };
  for (const Case c : {Case{2000, 1.0f}, Case{3950, 0.5f}, Case{4000, std::nullopt}}) {
    SCOPED_TRACE(c.now);
    ctx.clear();
    ui::Rgba colour{1, 1, 1, 0.8f};
    draw_centre_message(feeds, ui, ctx, item, {320, 200}, colour, c.now);
    if (!c.alpha) {
      EXPECT_TRUE(ctx.draws().empty());
      EXPECT_FALSE(feeds.centre_text);
      continue;
    }
    ASSERT_EQ(ctx.texts().size(), 1u);
    EXPECT_FLOAT_EQ(ctx.texts()[0]->colour[3], 0.8f * *c.alpha);
    EXPECT_EQ(ctx.texts()[0]->x, 320 - 52);  // 13 characters of 8 units, halved
    EXPECT_EQ(ctx.texts()[0]->align_x, 5);
  }
  feeds.centre_text = "again";
  feeds.centre_start = 0;
  ui::Rgba colour{1, 1, 1, 1};
  draw_centre_message(feeds, ui, ctx, item, {320, 200}, colour, 10);
  EXPECT_FALSE(feeds.centre_text);
}

}  // namespace
