/*
 * Runs each body item against an ItemFixture and checks the quads and texts its 2D drawer
 * recorded. Helpers build a fixture whose value changed just now, so the fade is full, and a test
 * then moves a time back to reach a partial or finished fade. Expected numbers are worked out from
 * the fixture's item rectangle of 100, 200, 40, 20 and a text width of 8 per character. Recorded
 * draws add up until cleared, so tests that draw twice on one fixture clear in between.
 */
#include "client/ownerdraw/body_items.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/ownerdraw/testing/item_fixture.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

// The tolerance absorbs rounding in products and sines, such as 0.0063 standing for 0.00628 in the
// prone message test.
void expect_colour(const ui::Rgba& got, const ui::Rgba& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
}

// A hurt player whose health changed at the fixture's time, so the health fade is full.
ItemFixture hurt(std::int32_t health) {
  // The maximum health stays as the fixture sets it; only the current health varies.
  ItemFixture f;
  f.settings.cg_drawHealth = true;
  f.material("hud_health_bg");
  f.hud.health = health;
  f.hud.health_changed_ms = f.hud.now_ms;
  return f;
}

// The alpha of the red pulse quad drawn at `now_ms`, or -1 without one.
float pulse_alpha(ItemFixture& f, std::int32_t now_ms) {
  // Without this the quads of earlier calls would be counted too. The pulse start in the fixture
  // is kept, so successive calls follow one running pulse.
  f.ui2d.clear();
  f.hud.now_ms = now_ms;
  health_background(f.context(), f.hud);
  const auto quads = f.ui2d.quads();
  // The background is drawn first and the pulse second. -1 cannot be mistaken for a pulse that has
  // faded to 0. The times passed in must lie where the health fade is still full, because the
  // lower of the two is drawn.
  return quads.size() == 2 ? quads[1]->colour[3] : -1;
}

TEST(HealthBackground, PulsePeriodFollowsHealth) {
  struct Case {
    std::int32_t health;
    std::int32_t period;
  };
  // 25 lies below the 0.33 threshold and 50 above it, so each case takes a different period.
  for (const Case c : {Case{25, 500}, Case{50, 1000}}) {
    SCOPED_TRACE(c.health);
    ItemFixture f = hurt(c.health);
    f.colour = {0.2f, 0.4f, 0.6f, 0.1f};  // the item's alpha gives way to the fade
    // The stored start is long past at this time, so the call begins a new pulse at full strength.
    EXPECT_FLOAT_EQ(pulse_alpha(f, 5000), 1);
    const auto quads = f.ui2d.quads();
    EXPECT_EQ(f.ui2d.image_name(quads[0]->image), "hud_health_bg");
    expect_colour(quads[0]->colour, {0.2f, 0.4f, 0.6f, 1});
    // The red is fixed and takes nothing from the item colour, unlike the background quad before
    // it.
    expect_colour(quads[1]->colour, {0.89f, 0.18f, 0.01f, 1});
    EXPECT_EQ(rect_values(quads[1]->rect), (std::array<float, 4>{100, 200, 40, 20}));
    EXPECT_NEAR(pulse_alpha(f, 5000 + c.period / 2), 0.5f, 1e-6f);
    // On the last millisecond of the period the pulse has not restarted: its quad is still drawn,
    // at alpha 0.
    EXPECT_NEAR(pulse_alpha(f, 5000 + c.period), 0, 1e-6f);
    EXPECT_FLOAT_EQ(pulse_alpha(f, 5001 + c.period), 1);  // the next pulse
    // The new pulse counts from the frame that noticed the end, not from the end itself, so it
    // starts one millisecond late here.
    EXPECT_EQ(f.hud.health_pulse_start_ms, 5001 + c.period);
    EXPECT_FLOAT_EQ(pulse_alpha(f, 4000), 1);  // a clock that ran back restarts it
  }
}

TEST(HealthBackground, PulseNeverAtFullOrNoHealthOrDead) {
  struct Case {
    std::int32_t health;
    bool dead;
  };
  // In turn: no health, exactly full, above the maximum, negative health raised to zero, and hurt
  // but dead.
  for (const Case c : {Case{0, false}, Case{100, false}, Case{150, false}, Case{-20, false}, Case{40, true}}) {
    SCOPED_TRACE(c.health);
    ItemFixture f = hurt(c.health);
    f.hud.dead = c.dead;
    health_background(f.context(), f.hud);
    EXPECT_EQ(f.ui2d.quads().size(), 1u);  // the background alone
  }
}

TEST(HealthBackground, NothingWithoutTheSwitchTheFadeOrAMaterial) {
  ItemFixture off = hurt(25);
  off.settings.cg_drawHealth = false;
  health_background(off.context(), off.hud);
  EXPECT_TRUE(off.ui2d.quads().empty());

  ItemFixture faded = hurt(25);
  faded.hud.health_changed_ms = faded.hud.now_ms - 2000;  // two seconds of fade have run out
  health_background(faded.context(), faded.hud);
  EXPECT_TRUE(faded.ui2d.quads().empty());

  ItemFixture bare = hurt(25);
  // The health background has no fallback image, unlike the sprint bar, which turns to plain
  // white.
  bare.item.window.material.reset();
  health_background(bare.context(), bare.hud);
  EXPECT_TRUE(bare.ui2d.quads().empty());
}

TEST(HealthBackground, PulseIsCappedByTheFade) {
  ItemFixture f = hurt(25);
  // The fade falls linearly over its last 700 ms. The pulse's own level is not below 0.5 here, so
  // the fade decides both alphas.
  f.hud.health_changed_ms = f.hud.now_ms - 1650;  // 350 ms left of 2 s: fade 0.5
  health_background(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 2u);
  EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], 0.5f, 1e-6f);
  EXPECT_NEAR(f.ui2d.quads()[1]->colour[3], 0.5f, 1e-6f);
}

ItemFixture sprinting(std::int32_t sprint, std::int32_t sprint_max) {
  ItemFixture f;
  f.hud.sprint = sprint;
  f.hud.sprint_max = sprint_max;
  f.hud.sprint_changed_ms = f.hud.now_ms;
  return f;
}

TEST(SprintMeter, BarIsCutFromTheRightAndWarmsAsItEmpties) {
  ItemFixture f = sprinting(50, 100);
  f.material("hud_sprint_bar");
  f.colour = {1, 1, 1, 0.5f};
  sprint_meter(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  const auto& quad = *f.ui2d.quads()[0];
  EXPECT_EQ(f.ui2d.image_name(quad.image), "hud_sprint_bar");
  // Half a sprint keeps half the width of 40, and the texture stops at u 0.5 to match, so the
  // image is not squeezed.
  EXPECT_EQ(rect_values(quad.rect), (std::array<float, 4>{100, 200, 20, 20}));
  EXPECT_EQ((std::array{quad.tex.u0, quad.tex.v0, quad.tex.u1, quad.tex.v1}), (std::array<float, 4>{0, 0, 0.5f, 1}));
  // Red is 0.7 + 0.1 * 0.5, green 0.5 + 0.3 * 0.5 and blue 0.2 + 0.6 * 0.5; the alpha is a full
  // fade times the item's 0.5.
  expect_colour(quad.colour, {0.75f, 0.65f, 0.5f, 0.5f});

  ItemFixture dead = sprinting(100, 100);
  dead.hud.dead = true;
  sprint_meter(dead.context(), dead.hud);
  ASSERT_EQ(dead.ui2d.quads().size(), 1u);
  EXPECT_EQ(dead.ui2d.image_name(dead.ui2d.quads()[0]->image), "white");  // no material
  expect_colour(dead.ui2d.quads()[0]->colour, {0.8f, 0.8f, 0.8f, 1});
}

TEST(SprintMeter, NothingWhenEmptyWithoutMaximumOrFaded) {
  // The first two give a part that is not positive and the third has no maximum. The background
  // draws nothing here for want of a material, not because of these amounts.
  for (auto [sprint, max] : {std::pair{0, 100}, std::pair{-5, 100}, std::pair{10, 0}}) {
    ItemFixture f = sprinting(sprint, max);
    sprint_meter(f.context(), f.hud);
    sprint_background(f.context(), f.hud);
    EXPECT_TRUE(f.ui2d.quads().empty()) << sprint << "/" << max;
  }
  ItemFixture faded = sprinting(50, 100);
  faded.hud.sprint_changed_ms = 0;
  // With a material set, only the finished fade can keep the background from drawing.
  faded.material("hud_sprint_bg");
  sprint_meter(faded.context(), faded.hud);
  sprint_background(faded.context(), faded.hud);
  EXPECT_TRUE(faded.ui2d.quads().empty());
}

TEST(LowHealthOverlay, BeatsBelowTheThresholdAtTheFadersLevel) {
  ItemFixture f;
  f.material("overlay_low_health");
  f.colour = {1, 0.2f, 0.2f, 0.1f};
  f.hud.max_health = 100;
  f.hud.health = 40;
  low_health_overlay(f.context(), f.hud);  // the drop starts a beat
  EXPECT_TRUE(f.hud.low_health_pulse.active);
  // Drops whatever the first call drew, so the count below covers the second call alone.
  f.ui2d.clear();
  f.hud.now_ms += 150;  // the rise has run
  low_health_overlay(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  // Read at the same time as the draw and without stepping the fader again, so it must equal the
  // alpha that was drawn.
  const float level = hudstate::pulse_value(f.hud.low_health_pulse, f.hud.now_ms);
  EXPECT_GT(level, 0.0f);
  expect_colour(f.ui2d.quads()[0]->colour, {1, 0.2f, 0.2f, level});  // not dimmed by the item's alpha

  struct Case {
    std::int32_t health;
    std::int32_t max_health;
    bool dead;
  };
  // Full health reaches the fader but starts no beat. No health, no maximum and a dead player
  // leave before it, and -5 is clamped to 0 and leaves as well.
  for (const Case c : {Case{100, 100, false}, Case{0, 100, false}, Case{40, 0, false}, Case{-5, 100, false},
                       Case{40, 100, true}}) {
    SCOPED_TRACE(c.health);
    ItemFixture quiet;
    quiet.material("overlay_low_health");
    quiet.hud.health = c.health;
    quiet.hud.max_health = c.max_health;
    quiet.hud.dead = c.dead;
    low_health_overlay(quiet.context(), quiet.hud);
    // The same step that makes a beat visible in the case above, so a beat wrongly started by the
    // first call would show.
    quiet.hud.now_ms += 150;
    low_health_overlay(quiet.context(), quiet.hud);
    EXPECT_TRUE(quiet.ui2d.quads().empty());
  }
}

TEST(SprintBackground, ItemMaterialAtFadeTimesItemAlpha) {
  ItemFixture f = sprinting(50, 100);
  f.material("hud_sprint_bg");
  f.colour = {0.1f, 0.2f, 0.3f, 0.5f};
  f.hud.sprint_changed_ms = f.hud.now_ms - 1350;  // 350 ms left of 1.7 s: fade 0.5
  sprint_background(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  // The alpha is the fade of 0.5 times the item's 0.5.
  expect_colour(f.ui2d.quads()[0]->colour, {0.1f, 0.2f, 0.3f, 0.25f});
}

// The safe area of 640 by 480 puts the prone message's centre at x 320, and its y at 320 after the
// rise of 160.
ItemFixture standing() {
  ItemFixture f;
  f.hud.stance_changed_ms = f.hud.now_ms;
  f.paint.placement.safe_min_x = 0;
  f.paint.placement.safe_max_x = 640;
  f.paint.placement.safe_max_y = 480;
  return f;
}

TEST(Stance, IconByStanceAtFadeTimesItemAlpha) {
  const std::pair<hudstate::Stance, std::string> cases[] = {{hudstate::Stance::Stand, "stance_stand"},
                                                            {hudstate::Stance::Crouch, "stance_crouch"},
                                                            {hudstate::Stance::Prone, "stance_prone"}};
  for (const auto& [pose, name] : cases) {
    ItemFixture f = standing();
    f.hud.stance = pose;
    f.colour = {0.5f, 0.6f, 0.7f, 0.5f};
    stance(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), name);
    EXPECT_EQ(rect_values(f.ui2d.quads()[0]->rect), (std::array<float, 4>{100, 200, 40, 20}));
    expect_colour(f.ui2d.quads()[0]->colour, {0.5f, 0.6f, 0.7f, 0.5f});
    // No refused prone is pending, so the icon comes without the message.
    EXPECT_TRUE(f.ui2d.texts().empty());
  }
}

TEST(Stance, ProneBlockedMessageFlashesThreeTimes) {
  struct Case {
    std::int32_t left_ms;
    float alpha;
  };
  // The angles are 540, 450, 360, 270, 90 and 0.36 degrees: zero at the half turns, full strength
  // midway between them.
  for (const Case c : {Case{1500, 0}, Case{1250, 1}, Case{1000, 0}, Case{750, 1}, Case{250, 1}, Case{1, 0.0063f}}) {
    SCOPED_TRACE(c.left_ms);
    ItemFixture f = standing();
    f.colour = {0.5f, 0.6f, 0.7f, 0.2f};  // neither the item's alpha nor the fade applies
    // Partly faded but not finished: at a fade of zero stance() would return before it reached the
    // message.
    f.hud.stance_changed_ms = f.hud.now_ms - 1350;
    f.hud.prone_blocked_until_ms = f.hud.now_ms + c.left_ms;
    stance(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.texts().size(), 1u);
    const auto& text = *f.ui2d.texts()[0];
    // Nothing is localized in this fixture, so the key itself is shown, and its 19 characters set
    // the width below.
    EXPECT_EQ(text.text, "CGAME_PRONE_BLOCKED");
    EXPECT_EQ(text.x, 320 - 19 * 8 / 2);
    EXPECT_EQ(text.y, 480 - 160);
    EXPECT_EQ((std::array{text.align_x, text.align_y}), (std::array{5, 5}));
    expect_colour(text.colour, {0.5f, 0.6f, 0.7f, c.alpha});
  }
  ItemFixture ended = standing();
  // The end time is exclusive: no message is drawn in the millisecond it names.
  ended.hud.prone_blocked_until_ms = ended.hud.now_ms;
  stance(ended.context(), ended.hud);
  EXPECT_TRUE(ended.ui2d.texts().empty());
}

TEST(Stance, WeaponThatForbidsProneNamesItAndNothingDrawsFaded) {
  ItemFixture f = standing();
  f.paint.assets.localized["CGAME_PRONE_BLOCKED_WEAPON"] = std::make_shared<const std::string>("Not with this");
  f.hud.weapon.emplace();
  f.hud.weapon->no_prone = 1;
  f.hud.prone_blocked_until_ms = f.hud.now_ms + 500;
  stance(f.context(), f.hud);
  ASSERT_EQ(f.ui2d.texts().size(), 1u);
  EXPECT_EQ(f.ui2d.texts()[0]->text, "Not with this");

  ItemFixture faded = standing();
  // The stance fade is long over, and that suppresses the message although 500 ms of it remain.
  faded.hud.stance_changed_ms = 0;
  faded.hud.prone_blocked_until_ms = faded.hud.now_ms + 500;
  stance(faded.context(), faded.hud);
  EXPECT_TRUE(faded.ui2d.quads().empty());
  EXPECT_TRUE(faded.ui2d.texts().empty());
}

TEST(NoAmmoMessage, BlinksForItsTimeThenClears) {
  struct Case {
    std::int32_t since_ms;
    float alpha;
  };
  // 300 is half a ramp, 1799 is 599 ms into the third, and 1800 wraps to 0 while still being
  // drawn. -50 is an event ahead of the clock, which counts as just happened.
  for (const Case c : {Case{0, 0}, Case{300, 0.5f}, Case{1799, 599.0f / 600}, Case{1800, 0}, Case{-50, 0}}) {
    SCOPED_TRACE(c.since_ms);
    ItemFixture f;
    f.colour = {0.3f, 0.4f, 0.5f, 0.1f};
    f.hud.no_ammo_message = hudstate::NoAmmoMessage{"WEAPON_NO_AMMO", f.hud.now_ms - c.since_ms};
    no_ammo_message(f.context(), f.hud);
    ASSERT_EQ(f.ui2d.texts().size(), 1u);
    const auto& text = *f.ui2d.texts()[0];
    EXPECT_EQ(text.text, "WEAPON_NO_AMMO");
    EXPECT_EQ(text.x, 100 - 14 * 8 / 2);  // centred on the item's left edge
    EXPECT_EQ(text.y, 200);
    expect_colour(text.colour, {0.3f, 0.4f, 0.5f, c.alpha});
    EXPECT_TRUE(f.hud.no_ammo_message.has_value());
  }
  ItemFixture f;
  // One millisecond past the last one shown; the same call clears the message and draws nothing.
  f.hud.no_ammo_message = hudstate::NoAmmoMessage{"WEAPON_NO_AMMO", f.hud.now_ms - 1801};
  no_ammo_message(f.context(), f.hud);
  EXPECT_TRUE(f.ui2d.texts().empty());
  EXPECT_FALSE(f.hud.no_ammo_message.has_value());
}

}  // namespace
}  // namespace ownerdraw
