/*
 * Checks the key substitution on its own, then draws each hint into a recording 2D layer and
 * compares the text, position, colour and image that come out. Most tests call the hint functions
 * directly through a fixture; two go through the dispatcher to cover the flags, key lookup and
 * draw counting. The expected positions rest on the fixture's item rectangle (100, 200, 40, 20), 8
 * pixels per character and a 48-pixel line.
 */
#include "client/ownerdraw/hint_items.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/hudstate/testing/hud_builder.h"
#include "client/ownerdraw/testing/item_fixture.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

// Compares with a tolerance because faded alphas are products of floats.
void expect_colour(const ui::Rgba& got, const ui::Rgba& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
}

// Gives a string key a text for this fixture only; a key left out is drawn as its own name, which
// some tests rely on.
void localize(ItemFixture& f, const std::string& key, const std::string& text) {
  f.paint.assets.localized[key] = std::make_shared<const std::string>(text);
}

TEST(PutKey, ReplacesEveryPlaceholderLeftToRight) {
  // In "&&&1&&" the match starts at the second ampersand, so the first one and the trailing pair
  // must survive.
  const std::pair<std::string, std::string> cases[] = {
      {"Press &&1 to steady", "Press F to steady"},
      {"&&1 or &&1", "F or F"},
      {"&&&1&&", "&F&&"},
      {"No key here", "No key here"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(put_key(text, "F"), want) << text;
  EXPECT_EQ(put_key("Hold &&1", "&&1"), "Hold &&1");  // a key text is put in once, not expanded again
}

TEST(Hints, DrawOnlyWithFlagAndSwitch) {
  for (const bool flag : {false, true}) {
    for (const bool on : {false, true}) {
      ItemFixture f;
      f.settings.cg_drawBreathHint = on;
      f.settings.cg_drawMantleHint = on;
      hold_breath_hint(f.context(), flag, "F");
      mantle_hint(f.context(), flag, "F");
      // Three draws are the breath text, the mantle text and the mantle icon; if the flag or the
      // switch is off, both hints must stay silent.
      EXPECT_EQ(f.ui2d.draws().size(), flag && on ? 3u : 0u) << flag << on;
    }
  }
}

TEST(Hints, HoldBreathIsWhiteAndCentredOnTheLeftEdge) {
  ItemFixture f;
  // A colour far from white, so the white expected below proves that the item colour is ignored.
  f.colour = {0.2f, 0.9f, 0.2f, 0.5f};
  hold_breath_hint(f.context(), true, "SHIFT");
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  const auto& text = *f.ui2d.texts()[0];
  EXPECT_EQ(text.text, "PLATFORM_HOLD_BREATH");  // no localized text: the key itself
  // The key has 20 characters, 160 pixels, so the text starts 80 left of the edge.
  EXPECT_EQ(text.x, 100 - 20 * 8 / 2);
  EXPECT_EQ(text.y, 200);
  EXPECT_EQ((std::array{text.align_x, text.align_y}), (std::array{5, 5}));
  expect_colour(text.colour, {1, 1, 1, 1});

  ItemFixture odd;  // an odd width rounds the half away from zero
  localize(odd, "PLATFORM_HOLD_BREATH", "Hold &&1");
  // 0.3125 is exact in binary, so the half width is exactly 7.5 and the result shows the rounding
  // rule, not float error.
  odd.paint.placement.scale_x = 0.3125f;
  hold_breath_hint(odd.context(), true, "F");  // "Hold F": 48 font pixels, 15 on screen, half 7.5
  ASSERT_EQ(odd.ui2d.texts().size(), 1u);
  EXPECT_EQ(odd.ui2d.texts()[0]->text, "Hold F");
  EXPECT_EQ(odd.ui2d.texts()[0]->x, 100 - 8);
}

TEST(Hints, MantleTextAndIconTakeTheItemColour) {
  ItemFixture f;
  localize(f, "PLATFORM_MANTLE", "Press &&1 to climb");  // "Press F to climb": 16 characters, 128 pixels
  f.colour = {0.2f, 0.9f, 0.2f, 0.5f};
  mantle_hint(f.context(), true, "F");
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  const auto& text = *f.ui2d.texts()[0];
  EXPECT_EQ(text.text, "Press F to climb");
  EXPECT_EQ(text.x, 100 - (128 + 40) / 2);
  EXPECT_EQ(text.y, 200 + 48 / 2);  // half the 48-pixel line below the item's top
  expect_colour(text.colour, f.colour);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "hint_mantle");
  // The text starts at 16 and is 128 wide, so the icon begins at 144; its top is half its 20-pixel
  // height above 200.
  EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{16 + 128, 190, 40, 20}));
  expect_colour(f.ui2d.quads()[0]->colour, f.colour);
}

TEST(Hints, DispatcherPassesTheFlagsAndKeyTexts) {
  hudstate::HudState hud = hudstate::testing::HudBuilder(5000).build();
  hud.hold_breath = true;
  hud.can_mantle = true;
  input::DvarTable dvars;
  ui::testing::RecordingEnv keys;
  // Only the breath command is bound. The mantle hint's key has no binding, so its text must come
  // from the localized "KEY_UNBOUND".
  keys.binds["KEY_SHIFT"] = "+melee_breath";
  ui::UiState paint;
  testkit::add_test_fonts(paint.assets, 48);
  paint.placement.scale_x = paint.placement.scale_y = 1;
  paint.assets.localized["PLATFORM_HOLD_BREATH"] = std::make_shared<const std::string>("Steady: &&1");
  paint.assets.localized["PLATFORM_MANTLE"] = std::make_shared<const std::string>("Climb: &&1");
  paint.assets.localized["KEY_UNBOUND"] = std::make_shared<const std::string>("(unbound)");
  testkit::RecordingUi2d ui2d;
  ::assets::zone::MenuItem item;
  item.text_scale = 1;
  // Ids 71 and 80 are the breath and mantle items; drawing them in this order fixes the order of
  // the recorded texts.
  for (const std::uint32_t id : {71u, 80u}) ownerdraw::draw({hud, dvars, keys}, paint, ui2d, item, id, {0, 0, 8, 8}, {1, 1, 1, 1});
  ASSERT_EQ(ui2d.texts().size(), 2u);
  EXPECT_EQ(ui2d.texts()[0]->text, "Steady: SHIFT");
  EXPECT_EQ(ui2d.texts()[1]->text, "Climb: (unbound)");
}

// A usable hint refreshed now, with the use key "E" and the grenade key "G".
struct HintFixture : ItemFixture {
  // Each key has its own letter, so a hint that picks the wrong one shows it in its text.
  HintKeys keys{.breath = "B", .stand = "S", .use = "E", .grenade = "G"};
  HintFixture(std::uint8_t kind, std::string text) {
    hud.hint_kind = kind;
    hud.hint_text = std::move(text);
    // Refreshed at the current time, so the fade is 1. A test that moves now_ms afterwards has to
    // move hint_ms too, or the hint may expire.
    hud.hint_ms = hud.now_ms;
  }
  void draw() { cursor_hint(context(), hud, keys); }
};

TEST(CursorHint, FadesOutOverTheLastRefreshsHundredMilliseconds) {
  struct Case {
    std::int32_t ago_ms;
    float alpha;  // -1: nothing drawn
  };
  // The item alpha is 0.5, so 1 ms gives 0.99 x 0.5 = 0.495 and 99 ms gives 0.005. 99 and 100 ms
  // are the two sides of the cutoff.
  for (const Case c : {Case{0, 0.5f}, Case{1, 0.495f}, Case{99, 0.005f}, Case{100, -1}, Case{5000, -1}}) {
    SCOPED_TRACE(c.ago_ms);
    HintFixture f(2, "Open");
    f.colour = {0.1f, 0.2f, 0.3f, 0.5f};
    f.hud.hint_ms = f.hud.now_ms - c.ago_ms;
    f.draw();
    if (c.alpha < 0) {
      EXPECT_TRUE(f.ui2d.draws().empty());
      continue;
    }
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    expect_colour(f.ui2d.quads()[0]->colour, {0.1f, 0.2f, 0.3f, c.alpha});
    expect_colour(f.ui2d.texts()[0]->colour, {0.1f, 0.2f, 0.3f, c.alpha});
  }
}

TEST(CursorHint, NothingWithoutStyleKindOrRefresh) {
  // Each fixture breaks just one condition and would otherwise draw, so each of the three is
  // tested alone.
  HintFixture style(2, "Open");
  style.settings.cg_cursorHints = 0;
  HintFixture kind(0, "Open");
  HintFixture never(2, "Open");
  never.hud.hint_ms = 0;
  for (HintFixture* f : {&style, &kind, &never}) {
    f->draw();
    EXPECT_TRUE(f->ui2d.draws().empty());
  }
}

TEST(CursorHint, IconByKindBesideTheMessage) {
  struct Case {
    std::uint8_t kind;
    std::string text;
    std::string message;
    std::string icon;
  };
  // The throw-back row must take the grenade key instead of the use key. Kind 9 has no icon of its
  // own and falls back to the usable one, and its text is drawn without any localized entry.
  const Case cases[] = {
      {3, "", "Heal with E", "hint_health"},                 // the health text stands in for an empty one
      {4, "&HINT_REVIVE", "Revive [{+smoke}] E", "hint_friendly"},  // only "+activate" is a bind name put in
      {2, "&PLATFORM_THROWBACKGRENADE", "Throw back G", "hint_usable"},
      {9, "Plain &&1", "Plain E", "hint_usable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HintFixture f(c.kind, c.text);
    localize(f, "PLATFORM_PICKUPHEALTH", "Heal with [{+activate}]");
    localize(f, "HINT_REVIVE", "Revive [{+smoke}] [{+activate}]");
    localize(f, "PLATFORM_THROWBACKGRENADE", "Throw back &&1");
    f.draw();
    ASSERT_EQ(f.ui2d.texts().size(), 1u);
    const auto& text = *f.ui2d.texts()[0];
    EXPECT_EQ(text.text, c.message);
    const float width = 8.0f * static_cast<float>(c.message.size());
    // "Heal with E" is 11 characters, 88 pixels, so with the 40-pixel icon it starts at 36 and the
    // icon at 124.
    EXPECT_EQ(text.x, 100 - (40 + width) / 2);
    EXPECT_EQ(text.y, 200 + 48 / 2);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), c.icon);
    EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{text.x + width, 190, 40, 20}));
  }
}

TEST(CursorHint, ExtraTextFollowsAfterASpace) {
  HintFixture f(1, "&HINT_BUY");
  localize(f, "HINT_BUY", "Buy");
  // No localized entry exists for this text, so it is expected to come through unchanged after the
  // joining space.
  f.hud.hint_extra = "a crate";
  f.draw();
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  EXPECT_EQ(f.ui2d.texts()[0]->text, "Buy a crate");
  EXPECT_EQ(f.ui2d.texts()[0]->x, 100 - 88 / 2);  // text only: centred on the edge
  EXPECT_TRUE(f.ui2d.quads().empty());
}

TEST(CursorHint, StylesGrowTheIconOrPulseItsAlpha) {
  struct Case {
    std::int32_t style;
    std::int32_t now_ms;
    float grow;
    float alpha;
  };
  // sin(now / 150) * 0.5 + 0.5 is 1 at 236 ms (150 pi / 2), 0 half a period (about 471 ms) later.
  const Case cases[] = {
      {1, 236, 10, 1},
      {2, 1234, 2.34f, 1},
      {3, 236, 0, 1},
      {3, 707, 0, 0},
      {3, 1178, 0, 1},  // one period of about 942 ms on
      {4, 1234, 0, 1},
      {-3, 1234, 0, 1},
  };
  // Styles 4 and -3 neither grow nor pulse yet still draw, since only style 0 turns the hint off.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.style << " at " << c.now_ms);
    HintFixture f(2, "");
    f.settings.cg_cursorHints = c.style;
    // Both times move together to keep the elapsed time at 0, so any loss of alpha comes from the
    // pulse and not from the fade.
    f.hud.now_ms = f.hud.hint_ms = c.now_ms;
    f.draw();
    ASSERT_EQ(f.ui2d.quads().size(), 1u);  // an empty message: the icon alone
    const auto& quad = *f.ui2d.quads()[0];
    // At a growth of 10 the icon stands at (77.5, 195) and measures 50 by 30.
    const std::array<float, 4> want{100 - (40 + c.grow / 2) / 2, 200 - c.grow / 2, 40 + c.grow, 20 + c.grow};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect_values(quad.rect)[i], want[i], 1e-3f) << i;
    // The times are whole milliseconds near the true peaks and troughs (75 pi is about 235.6),
    // hence the wider tolerance.
    EXPECT_NEAR(quad.colour[3], c.alpha, 2e-3f);
  }
}

TEST(CursorHint, AnUntranslatedKeyIsWarnedAboutDeduplicatedAndNoted) {
  const auto events = logging::capture_events([] {
    for (int i = 0; i < 8; ++i) {
      // A new HUD state every round, so the note must be made each time, while the warning's count
      // carries on because its site is static in cursor_hint.
      HintFixture f(2, "MP_CRATE_HINT");
      f.draw();
      EXPECT_EQ(f.ui2d.texts()[0]->text, "MP_CRATE_HINT");  // still drawn as it is
      EXPECT_TRUE(f.hud.unresolved_text.contains("MP_CRATE_HINT"));
    }
  });
  std::vector<std::string> seen;
  for (const auto& e : events) {
    // Other targets may log during the capture and are not judged here.
    if (e.target != "orvik::ownerdraw") continue;
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.message, "cursor hint is a string key nothing localizes");
    EXPECT_EQ(e.field("text"), "MP_CRATE_HINT");
    seen.emplace_back(e.field("seen").value_or(""));
  }
  // Eight identical warnings leave four events, at counts that double.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "4", "8"}));

  // Near misses of a string key: lower-case letters, a space, no underscore, and an underscore
  // alone. None may be warned about or noted.
  for (const std::string text : {"MP_Crate_HINT", "MP CRATE_HINT", "MPCRATE", "_"}) {
    const auto quiet = logging::capture_events([&] {
      HintFixture f(2, text);
      f.draw();
      EXPECT_TRUE(f.hud.unresolved_text.empty()) << text;
    });
    EXPECT_TRUE(quiet.empty()) << text;
  }
}

TEST(CursorHint, TextOnlyWithAnEmptyMessageDrawsNothingButCounts) {
  hudstate::HudState hud = hudstate::testing::HudBuilder(5000).build();
  hud.hint_kind = 1;
  // Matches the builder's 5000, so the hint is fresh and the lack of draws comes from its empty
  // message, not from expiry.
  hud.hint_ms = 5000;
  input::DvarTable dvars;
  ui::testing::RecordingEnv keys;
  ui::UiState paint;
  testkit::RecordingUi2d ui2d;
  ::assets::zone::MenuItem item;
  EXPECT_TRUE(ownerdraw::draw({hud, dvars, keys}, paint, ui2d, item, 72, {0, 0, 8, 8}, {1, 1, 1, 1}));
  EXPECT_TRUE(ui2d.draws().empty());
  // The dispatcher counts the item as drawn even though nothing reached the screen.
  EXPECT_EQ(hud.drawn[72], 1u);
}

}  // namespace
}  // namespace ownerdraw
