/*
 * Checks the weapon panel items one routine at a time, by calling each with a fixture's context
 * and reading back the recorded quads and texts. The time is part of the HUD state, so fades,
 * blinks and pulses are tested by setting a time stamp some milliseconds before `now_ms`, without
 * waiting. With the fixture's rectangle at (100, 200, 40, 20), the expected positions can be
 * worked out by hand. Cases where nothing must be drawn usually change one condition of a setup
 * that does draw.
 */
#include "client/ownerdraw/weapon_items.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "client/ownerdraw/testing/item_fixture.h"

namespace ownerdraw {
namespace {

using hudstate::AmmoCounterKind;
using testing::ItemFixture;
using testkit::rect_values;

// The colour of a spent icon at full alpha; an item with a lower alpha lowers it here too.
constexpr ui::Rgba kGrey{0.3f, 0.3f, 0.3f, 1};

void expect_colour(const ui::Rgba& got, const ui::Rgba& want, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// A HUD at time 5000 with the weapon in hand. The counter gets as many icons as the clip has
// rounds, so a test that wants spent ones sets `counter_size` itself.
ItemFixture with_weapon(std::int32_t clip, std::int32_t stock, AmmoCounterKind counter = AmmoCounterKind::Magazine) {
  ItemFixture f;
  f.hud = hudstate::testing::HudBuilder(5000).weapon("WEAPON_MP5", clip, stock, counter).build();
  return f;
}

TEST(AmmoCounter, RowsGrowLeftFromTheRectangleSpentIconsGrey) {
  // 30-round magazine with 10 left, at scale_y 2 (and scale_x 1, which the counter must not use).
  ItemFixture f = with_weapon(10, 90);
  f.hud.weapon->counter_size = 30;
  f.paint.placement.scale_y = 2;
  ammo_counter(f.context(), f.hud);
  const auto quads = f.ui2d.quads();
  ASSERT_EQ(quads.size(), 30u);
  for (std::size_t i = 0; i < quads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.ui2d.image_name(quads[i]->image), "ammo_counter_bullet");
    // At scale 2 the bullet is 8 by 16 and the step is 8, so icon 0 is at x 92 and icon 1 at 84.
    // The y is 200 less half the height.
    EXPECT_EQ(rect_values(quads[i]->rect), (std::array<float, 4>{100 - 8 - 8.0f * i, 192, 8, 16}));
    expect_colour(quads[i]->colour, i < 10 ? ui::Rgba{1, 1, 1, 1} : kGrey);
  }

  // One rocket: centred on the rectangle's top edge.
  ItemFixture rocket = with_weapon(1, 0, AmmoCounterKind::Rocket);
  ammo_counter(rocket.context(), rocket.hud);
  ASSERT_EQ(rocket.ui2d.quads().size(), 1u);
  // The rocket is 64 by 16 at scale 1, which gives x = 100 - 64 and y = 200 - 8.
  EXPECT_EQ(rect_values(rocket.ui2d.quads()[0]->rect), (std::array<float, 4>{36, 192, 64, 16}));
  EXPECT_EQ(rocket.ui2d.image_name(rocket.ui2d.quads()[0]->image), "ammo_counter_rocket");
}

TEST(AmmoCounter, AnAbsurdClipSizeDrawsAtMostAThousandIcons) {
  // Rows and belts place their icons in separate loops, so the cap is checked for both.
  for (const AmmoCounterKind kind : {AmmoCounterKind::Magazine, AmmoCounterKind::Beltfed}) {
    ItemFixture f = with_weapon(5, 0, kind);
    f.hud.weapon->counter_size = 2147483647;
    ammo_counter(f.context(), f.hud);
    EXPECT_EQ(f.ui2d.quads().size(), 1000u);
  }
}

TEST(AmmoCounter, ABeltZigZagsUpInRowsOfTwenty) {
  ItemFixture f = with_weapon(45, 100, AmmoCounterKind::Beltfed);
  ammo_counter(f.context(), f.hud);
  const auto quads = f.ui2d.quads();
  ASSERT_EQ(quads.size(), 45u);
  // Two full rows move the start down by 2; rows 2 apart, each starting above the last icon of the one below.
  for (int i = 0; i < 45; ++i) {
    SCOPED_TRACE(i);
    // Icon 19 ends the first row at 92 - 152 = -60, and icon 20 starts the second at the same x.
    // Icon 40 is back at 92.
    const float x = i < 20 ? 92.0f - 8 * i : i < 40 ? -60.0f + 8 * (i - 20) : 92.0f - 8 * (i - 40);
    const float y = i < 20 ? 200.0f : i < 40 ? 198.0f : 196.0f;
    EXPECT_EQ(rect_values(quads[i]->rect), (std::array<float, 4>{x, y, 8, 4}));
  }
}

TEST(AmmoCounter, LowClipBlinksOnlyTheBrightIconsTowardRed) {
  struct Case {
    // The time since the blink began. At 0 the colour is half way between the item's blue and the
    // red, for example a blue of 1 + (0.3 - 1) × 0.5 = 0.65.
    std::int32_t since_start_ms;
    ui::Rgba bright;
  };
  // The blink's peak a quarter period in (sin = 1), its trough three quarters in (sin = -1).
  const Case cases[] = {{197, {1, 0.3f, 0.3f, 0.5f}}, {592, {0, 0, 1, 0.5f}}, {0, {0.5f, 0.15f, 0.65f, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_start_ms);
    ItemFixture f = with_weapon(2, 90);
    f.hud.weapon->counter_size = 4;
    f.hud.weapon->counter_low = 1;
    f.hud.blink_start_ms = f.hud.now_ms - c.since_start_ms;
    f.colour = {0, 0, 1, 0.5f};
    ammo_counter(f.context(), f.hud);
    const auto quads = f.ui2d.quads();
    ASSERT_EQ(quads.size(), 4u);
    // The tolerance is wider here because whole milliseconds fall just beside the true peak and
    // trough, which lie near 197.4 and 592.2.
    expect_colour(quads[0]->colour, c.bright, 1e-3f);
    expect_colour(quads[1]->colour, c.bright, 1e-3f);
    expect_colour(quads[3]->colour, {0.3f, 0.3f, 0.3f, 0.5f});
    // While the clip is low the start must stay put. Were it moved on each frame, the blink would
    // stand still at its half-way colour.
    EXPECT_EQ(f.hud.blink_start_ms, f.hud.now_ms - c.since_start_ms);
  }
  // A clip that is not low keeps the blink's start on the present frame.
  ItemFixture f = with_weapon(20, 90);
  f.hud.blink_start_ms = 10;
  ammo_counter(f.context(), f.hud);
  EXPECT_EQ(f.hud.blink_start_ms, f.hud.now_ms);
}

TEST(AmmoCounter, HiddenOffOrWithoutACounterDrawsNothing) {
  // Returns the number of icons drawn after one change to a setup that draws. The first check,
  // with no change, shows that a later 0 comes from the change alone.
  const auto draws = [](auto change) {
    ItemFixture f = with_weapon(10, 90);
    change(f);
    ammo_counter(f.context(), f.hud);
    return f.ui2d.quads().size();
  };
  EXPECT_EQ(draws([](ItemFixture&) {}), 10u);
  EXPECT_EQ(draws([](ItemFixture& f) { f.hud.ammo_hidden = true; }), 0u);
  EXPECT_EQ(draws([](ItemFixture& f) { f.settings.hud_enable = false; }), 0u);
  EXPECT_EQ(draws([](ItemFixture& f) { f.hud.weapon->counter = AmmoCounterKind::None; }), 0u);
  // One past the last entry of the icon table, whose indices run from 0 to 5.
  EXPECT_EQ(draws([](ItemFixture& f) { f.hud.weapon->counter = static_cast<AmmoCounterKind>(6); }), 0u);
  EXPECT_EQ(draws([](ItemFixture& f) { f.hud.weapon.reset(); }), 0u);
  EXPECT_EQ(draws([](ItemFixture& f) { f.colour[3] = 0; }), 0u);
  // A set fade that has run out since the last ammo change.
  EXPECT_EQ(draws([](ItemFixture& f) {
              // The fade is set to 1 second and the last change lies exactly 1000 ms back, so the
              // end of the time already counts as hidden.
              f.settings.hud_fade_ammodisplay = 1;
              f.hud.ammo_changed_ms = f.hud.now_ms - 1000;
            }),
            0u);
}

TEST(WeaponName, ShowsForOnePointEightSecondsAfterAChangeIgnoringItemAlpha) {
  struct Case {
    // The cases sit on the edges of the window: at 1100 ms the fade is just about to start, at
    // 1799 one millisecond is left, and at 1800 the name is gone.
    std::int32_t changed_ago_ms;
    bool never_changed;
    std::optional<float> alpha;
  };
  const Case cases[] = {{0, false, 1.0f},      {1100, false, 1.0f}, {1450, false, 0.5f},
                        {1799, false, 1 / 700.0f}, {1800, false, {}}, {0, true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed_ago_ms);
    ItemFixture f = with_weapon(30, 90);
    f.paint.assets.localized["WEAPON_MP5"] = std::make_shared<const std::string>("MP5");
    // Zero is the mark for no change. A change 0 ms ago is stamped 5000 instead, so the first and
    // last cases differ although both have 0 in the table.
    f.hud.weapon_changed_ms = c.never_changed ? 0 : f.hud.now_ms - c.changed_ago_ms;
    f.colour = {0.5f, 0.6f, 0.7f, 0.25f};
    weapon_name(f.context(), f.hud);
    const auto texts = f.ui2d.texts();
    ASSERT_EQ(texts.size(), c.alpha ? 1u : 0u);
    if (!c.alpha) continue;
    EXPECT_EQ(texts[0]->text, "MP5");
    // Right-aligned 28 units in from the right edge: 140 - 24 - 28.
    EXPECT_EQ(texts[0]->x, 88);
    EXPECT_EQ(texts[0]->y, 200);
    EXPECT_EQ(texts[0]->align_x, 5);
    // The item's alpha of 0.25 appears nowhere in the result, since the name takes its alpha from
    // the change window alone.
    expect_colour(texts[0]->colour, {0.5f, 0.6f, 0.7f, *c.alpha});
  }
  ItemFixture hidden = with_weapon(30, 90);
  hidden.hud.weapon_changed_ms = hidden.hud.now_ms;
  hidden.hud.ammo_hidden = true;
  weapon_name(hidden.context(), hidden.hud);
  EXPECT_TRUE(hidden.ui2d.texts().empty());
}

TEST(WeaponNameBackground, StaysWithAZeroFadeWhileTheNameLeaves) {
  ItemFixture f = with_weapon(30, 90);
  f.material("hud_name_back");
  f.hud.weapon->second_name = "GL";
  // With the clock at 5000 this gives 0, the mark for no change. The name therefore stays away,
  // and the background shows only because the fade setting is zero.
  f.hud.weapon_changed_ms = f.hud.now_ms - 5000;
  f.colour = {1, 1, 1, 0.25f};
  weapon_name(f.context(), f.hud);
  weapon_name_background(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_TRUE(f.ui2d.texts().empty());
  // "WEAPON_MP5 / GL" is 15 characters, 120 pixels; 36 units more, ending at the right edge.
  EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{140 - 156, 200, 156, 20}));
  EXPECT_EQ(f.ui2d.quads()[0]->colour[3], 1);

  // With a set fade it follows the change window; the ammo display being hidden does not matter.
  f.ui2d.clear();
  f.settings.hud_fade_ammodisplay = 3;
  f.hud.ammo_hidden = true;
  weapon_name_background(f.context(), f.hud);
  EXPECT_TRUE(f.ui2d.quads().empty());
  // Now inside the window with 350 of the last 700 ms left, so the alpha is 0.5. The hidden ammo
  // display is still set and makes no difference.
  f.hud.weapon_changed_ms = f.hud.now_ms - 1450;
  weapon_name_background(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_FLOAT_EQ(f.ui2d.quads()[0]->colour[3], 0.5f);

  // The fixture has no material until a test gives it one, and without an image no background is
  // drawn.
  ItemFixture bare = with_weapon(30, 90);
  weapon_name_background(bare.context(), bare.hud);
  EXPECT_TRUE(bare.ui2d.quads().empty());
}

TEST(WeaponIcon, WideLayoutsGrowLeftKeepingTheRightEdge) {
  struct Case {
    std::uint32_t layout;
    std::array<float, 4> rect;
  };
  // Each rectangle ends at x 140. Layout 7 stands for an unknown value and is drawn like 0.
  const Case cases[] = {{0, {100, 200, 40, 20}}, {1, {60, 200, 80, 20}}, {2, {-20, 200, 160, 20}}, {7, {100, 200, 40, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ItemFixture f = with_weapon(30, 90);
    f.hud.weapon->icon = "hud_icon_mp5";
    f.hud.weapon->icon_layout = c.layout;
    f.colour = {1, 0.5f, 1, 0.5f};
    weapon_icon(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "hud_icon_mp5");
    EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), c.rect);
    expect_colour(f.ui2d.quads()[0]->colour, {1, 0.5f, 1, 0.5f});
  }
  ItemFixture no_icon = with_weapon(30, 90);
  weapon_icon(no_icon.context(), no_icon.hud);
  EXPECT_TRUE(no_icon.ui2d.quads().empty());
}

TEST(ReloadHint, PicksItsMessageAndStaysAwayWhenItCannotHelp) {
  struct Case {
    const char* name;
    std::uint8_t has_reserve;
    std::uint8_t clip_empty;
    std::int32_t clip_size;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"reload", 1, 0, 30, "PLATFORM_RELOAD"},
      {"single shot with reserve", 1, 1, 1, std::nullopt},
      {"single shot empty", 0, 1, 1, "WEAPON_NO_AMMO"},
      {"low without reserve", 0, 0, 30, "PLATFORM_LOW_AMMO_NO_RELOAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemFixture f = with_weapon(1, 0);
    // A background material makes the hint draw a quad behind its text, so the quads can be
    // counted along with the texts.
    f.material("");
    f.hud.weapon->low_clip = 1;
    // Overwrites the flags one by one, so the cases do not depend on how the builder derives them
    // from the clip and the stock. A clip size of 1 silences the hint only when there is a
    // reserve.
    f.hud.weapon->has_reserve = c.has_reserve;
    f.hud.weapon->clip_empty = c.clip_empty;
    f.hud.weapon->clip_size = c.clip_size;
    reload_hint(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.texts().size(), c.text ? 1u : 0u);
    EXPECT_EQ(f.ui2d.quads().size(), c.text ? 1u : 0u);
    if (c.text) {
      EXPECT_EQ(f.ui2d.texts()[0]->text, *c.text);
    }
  }

  // Starts from a low clip that gives a hint and reports whether it still appears after the
  // change. Each condition that suppresses it is thus tried alone.
  const auto shows = [](auto change) {
    ItemFixture f = with_weapon(3, 90);
    f.hud.weapon->low_clip = 1;
    change(f);
    reload_hint(f.context(), f.hud);
    return !f.ui2d.texts().empty();
  };
  EXPECT_TRUE(shows([](ItemFixture&) {}));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.weapon->busy = 1; }));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.dead = true; }));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.spectator_movement = true; }));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.weapon->counter = AmmoCounterKind::None; }));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.weapon->low_clip = 0; }));
  EXPECT_FALSE(shows([](ItemFixture& f) { f.hud.ammo_hidden = true; }));
}

TEST(ReloadHint, PulsesNearWhiteRedOrYellowUnderTheFade) {
  struct Case {
    std::uint8_t has_reserve;
    std::uint8_t clip_empty;
  };
  // Several clock values catch the pulse at different points of its swing, so the colour relations
  // below are not tested at one lucky phase.
  for (const std::int32_t now : {1000, 1234, 5000, 77777}) {
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
      SCOPED_TRACE(::testing::Message() << now << " " << int{c.has_reserve} << int{c.clip_empty});
      ItemFixture f;
      f.hud = hudstate::testing::HudBuilder(now).weapon("W", 3, 90).build();
      f.hud.weapon->low_clip = 1;
      f.hud.weapon->has_reserve = c.has_reserve;
      f.hud.weapon->clip_empty = c.clip_empty;
      // Of the 2 seconds, 350 ms are left, which lies within the closing fade.
      f.settings.hud_fade_ammodisplay = 2;
      f.hud.ammo_changed_ms = now - 1650;  // fade 0.5
      f.item.text_align_x = 3;
      f.item.text_align_y = -4;
      f.paint.placement.scale_y = 2;
      f.colour = {0, 0, 0, 0.1f};  // the hint's colour is its own
      reload_hint(f.context(), f.hud);
      ASSERT_EQ(f.ui2d.texts().size(), 1u);
      const auto& t = *f.ui2d.texts()[0];
      // The item's text offsets are scaled by 2: 100 + 2 × 3 = 106 and 200 - 2 × 4 = 192.
      EXPECT_EQ(t.x, 106);
      EXPECT_EQ(t.y, 192);
      const ui::Rgba& col = t.colour;
      // The pulse sits between 0 and 1.5: alpha = (0.2 l + 0.8) × fade.
      EXPECT_GE(col[3], 0.4f - 1e-6f);
      EXPECT_LE(col[3], 0.55f + 1e-6f);
      // Works the pulse back out of the alpha, so the test need not repeat the sine: an alpha of
      // 0.5 gives (1 - 0.8) / 0.2 = 1. The colour channels must then agree with that same pulse.
      const float pulse = (col[3] / 0.5f - 0.8f) / 0.2f;
      if (c.has_reserve) {
        EXPECT_NEAR(col[0], 0.1f * pulse + 0.9f, 1e-5f);
        EXPECT_NEAR(col[1], col[0], 1e-5f);
        EXPECT_NEAR(col[2], col[0], 1e-5f);
      } else if (c.clip_empty) {
        EXPECT_NEAR(col[0], 0.2f * pulse + 0.8f, 1e-5f);
        EXPECT_EQ(col[1], 0);
        EXPECT_EQ(col[2], 0);
      } else {
        EXPECT_NEAR(col[0], 0.3f * pulse + 0.7f, 1e-5f);
        EXPECT_NEAR(col[1], col[0], 1e-5f);
        EXPECT_EQ(col[2], 0);
      }
    }
  }
}

TEST(PanelBackgrounds, EachFollowsItsOwnAlphaAndCondition) {
  // Ammo background: with or without a weapon, fade times item alpha.
  for (const bool armed : {true, false}) {
    ItemFixture f = with_weapon(30, 90);
    // This background belongs to the panel and not to the weapon, so it is expected in both
    // rounds.
    if (!armed) f.hud.weapon.reset();
    f.material("hud_ammo_back");
    f.colour = {1, 1, 1, 0.5f};
    ammo_background(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 1u) << armed;
    EXPECT_EQ(f.ui2d.quads()[0]->colour[3], 0.5f);
  }
  // Ammo warning background: the warning colour while the reserve is low, the fade alone as alpha.
  ItemFixture warn = with_weapon(30, 4);
  warn.material("hud_warn_back");
  warn.colour = {0.2f, 0.4f, 0.6f, 0.5f};
  // The stock is only 4, yet the first quad keeps the item's colour: the routine goes by the
  // `low_stock` flag, not by the number. The item's alpha of 0.5 is replaced by the full fade of
  // 1.
  ammo_warning_background(warn.context(), warn.hud);
  warn.hud.weapon->low_stock = 1;
  ammo_warning_background(warn.context(), warn.hud);
  ASSERT_EQ(warn.ui2d.quads().size(), 2u);
  expect_colour(warn.ui2d.quads()[0]->colour, {0.2f, 0.4f, 0.6f, 1});
  expect_colour(warn.ui2d.quads()[1]->colour, {0.89f, 0.18f, 0.01f, 1});
  warn.ui2d.clear();
  warn.hud.weapon.reset();
  ammo_warning_background(warn.context(), warn.hud);
  EXPECT_TRUE(warn.ui2d.quads().empty());

  // Action slots background: only while a slot is shown.
  ItemFixture slots = with_weapon(30, 90);
  slots.material("hud_dpad_back");
  action_slots_background(slots.context(), slots.hud);
  EXPECT_TRUE(slots.ui2d.quads().empty());
  // One slot that is not the first is enough, which shows that the whole list is searched.
  slots.hud.action_slots[2].shown = true;
  action_slots_background(slots.context(), slots.hud);
  EXPECT_EQ(slots.ui2d.quads().size(), 1u);

  // None of them draws without a material, nor with the ammo display hidden.
  for (const bool hidden : {false, true}) {
    ItemFixture f = with_weapon(30, 90);
    f.hud.action_slots[0].shown = true;
    // The round that is not hidden has no material, and the hidden round has one. Each round
    // therefore has a single reason for drawing nothing.
    if (hidden) {
      f.material("hud_back");
      f.hud.ammo_hidden = true;
    }
    ammo_background(f.context(), f.hud);
    ammo_warning_background(f.context(), f.hud);
    action_slots_background(f.context(), f.hud);
    EXPECT_TRUE(f.ui2d.quads().empty()) << hidden;
  }
}

TEST(Offhand, DrawsEachSlotsIconCountAndName) {
  ItemFixture f;
  f.hud = hudstate::testing::HudBuilder(5000).frag(3).build();
  f.hud.frag->icon = "hud_us_grenade";
  f.paint.assets.localized["WEAPON_FRAGGRENADE"] = std::make_shared<const std::string>("Frag");
  // No secondary grenades: its three items draw nothing.
  for (const std::uint32_t id : {104u, 106u, 108u}) offhand(f.context(), f.hud, id);
  // Looks at draws of every kind, so neither an icon nor a text may slip through for the absent
  // slot.
  EXPECT_TRUE(f.ui2d.draws().empty());
  for (const std::uint32_t id : {103u, 105u, 107u}) offhand(f.context(), f.hud, id);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "hud_us_grenade");
  EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{100, 200, 40, 20}));
  // The texts come in the order of the ids: the count from 105, then the name from 107. The icon
  // of 103 is a quad and is not among them.
  EXPECT_EQ(f.ui2d.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"3", "Frag"}));
  EXPECT_EQ(f.ui2d.texts()[0]->x, 100);

  // A present secondary slot with none left: its icon and a red 0.
  f.ui2d.clear();
  f.hud.second = hudstate::OffhandSlot{"hud_flashbang", 0};
  f.colour = {1, 1, 1, 0.5f};
  offhand(f.context(), f.hud, 104);
  offhand(f.context(), f.hud, 106);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  EXPECT_EQ(f.ui2d.texts()[0]->text, "0");
  // The red comes from the warning colour, while the alpha is still the item's 0.5.
  expect_colour(f.ui2d.texts()[0]->colour, {0.89f, 0.18f, 0.01f, 0.5f});

  // The secondary name follows the flash flag from frame to frame.
  f.ui2d.clear();
  for (const bool flash : {true, false, true}) {
    // Neither secondary name has a translation in this fixture, so the text drawn is the key
    // itself and shows which one was chosen.
    f.hud.secondary_is_flash = flash;
    offhand(f.context(), f.hud, 108);
  }
  EXPECT_EQ(f.ui2d.texts_of(testkit::DrawKind::MenuText),
            (std::vector<std::string>{"WEAPON_FLASHGRENADE", "WEAPON_SMOKEGRENADE", "WEAPON_FLASHGRENADE"}));
}

TEST(Offhand, HidesWhenDeadHiddenOrFadedOut) {
  struct Case {
    const char* name;
    bool dead;
    bool hidden;
    // Zero turns the fade off, so the grenades show even if they never changed. With a fade set,
    // no recorded change means hidden, and so does a change exactly 3000 ms ago for 3 seconds.
    float fade_seconds;
    std::int32_t changed_ago_ms;  // -1: never changed
    bool drawn;
  };
  const Case cases[] = {
      {"never fades", false, false, 0, -1, true},   {"dead", true, false, 0, 0, false},
      {"hidden", false, true, 0, 0, false},          {"set fade, never changed", false, false, 3, -1, false},
      {"set fade, fresh", false, false, 3, 100, true}, {"set fade, run out", false, false, 3, 3000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemFixture f;
    f.hud = hudstate::testing::HudBuilder(5000).frag(2).second(1).build();
    f.hud.dead = c.dead;
    f.hud.ammo_hidden = c.hidden;
    f.settings.hud_fade_offhand = c.fade_seconds;
    f.hud.offhand_changed_ms = c.changed_ago_ms < 0 ? 0 : f.hud.now_ms - c.changed_ago_ms;
    for (std::uint32_t id = 103; id <= 108; ++id) offhand(f.context(), f.hud, id);
    // Of the six ids, two draw a count and two a name, which makes four texts. The other two are
    // icons and would appear as quads.
    EXPECT_EQ(f.ui2d.texts().size(), c.drawn ? 4u : 0u);
  }
}

}  // namespace
}  // namespace ownerdraw
