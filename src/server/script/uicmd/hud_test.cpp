// HUD element objects: the slot list, the constructors, reset and destroy, the fields, and which
// elements reach which client.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/testing/ui_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::UiFixture;
using testing::vec;

constexpr std::string_view kElements = R"(
init() { level.e = []; }
fill(n) { for (i = 0; i < n; i++) level.e[level.e.size] = newhudelem(); }
one() { return newhudelem(); }
drop(i) { level.e[i].x = 5; level.e[i] settext("gone"); level.e[i] destroy(); }
loc() { return &"MP_SCORE"; }
team(t) { return newteamhudelem(t); }
fresh() {
  e = newhudelem();
  return e.fontscale + " " + e.alpha + " " + e.color + " " + e.font + " " + e.alignx + " " + e.aligny + " " +
         e.horzalign + " " + e.vertalign + " " + e.archived + " " + e.foreground + " " + e.label;
}
)";

TEST(HudElems, TheListHolds1024AndADestroyedSlotIsReusedFresh) {
  UiFixture f(kElements);
  f.run.call("init");
  f.run.call("fill", {integer(1024)});
  ASSERT_TRUE(f.run.errors.empty()) << f.run.errors.front();
  EXPECT_EQ(f.run.server().ui.hud_elems.size(), kHudElemLimit);
  // With all 1024 slots taken, the constructor raises a script error instead of growing the list,
  // so the call yields no value.
  EXPECT_FALSE(f.run.call("one"));
  EXPECT_EQ(f.run.errors, std::vector<std::string>{"out of hudelems"});

  // The script sets x and a text before it destroys the element, so the checks after reuse can
  // tell a real reset from fields that were never touched.
  f.run.call("drop", {integer(7)});
  EXPECT_FALSE(f.run.server().ui.hud_elems[7].in_use);
  EXPECT_EQ(f.state(7).x, 5.0f) << "a freed slot keeps its last state";
  const auto again = f.run.call("one");
  ASSERT_TRUE(again);
  // Slot 7 is the only free one, so the new element must land there and carry the same object
  // number as the destroyed one.
  EXPECT_EQ(again->object().number, kHudObjectBase + 7);
  EXPECT_EQ(again->object().cls, kHudObjectKind);
  EXPECT_TRUE(f.run.server().ui.hud_elems[7].in_use);
  const net::HudElemState& s = f.state(7);
  EXPECT_EQ(s.x, 0.0f);
  EXPECT_EQ(s.text, 0);
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.number, 7);
  // Reuse fills the gap and appends nothing, so the size stays at the limit.
  EXPECT_EQ(f.run.server().ui.hud_elems.size(), kHudElemLimit);
}

TEST(HudElems, FreshElementsReadTheirDefaults) {
  UiFixture f(kElements);
  const auto text = f.run.call("fresh");
  ASSERT_TRUE(text) << f.run.errors.front();
  // The first number is a font scale of 0, a default that a script could not write itself, since
  // the field accepts only values above 0.
  EXPECT_EQ(text->text().view(), "0 1 (1, 1, 1) default left top subleft subtop 1 0 0");
}

TEST(HudElems, TeamsAreExactWordsAndClientElementsNeedAPlayer) {
  UiFixture f(kElements);
  struct Case {
    std::string_view word;
    std::optional<std::uint8_t> team;
  };
  const Case cases[] = {{"axis", 1}, {"allies", 2}, {"spectator", 3}, {"Axis", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Errors pile up across calls, so they are cleared to let each refused word be compared with
    // exactly one message.
    f.run.errors.clear();
    const auto made = f.run.call("team", {str(c.word)});
    if (!c.team) {
      EXPECT_FALSE(made);
      EXPECT_EQ(f.run.errors,
                std::vector<std::string>{fmt::format("team \"{}\" should be \"allies\", \"axis\", or \"spectator\"", c.word)});
      continue;
    }
    ASSERT_TRUE(made);
    const HudElem& elem = f.run.server().ui.hud_elems.at(made->object().number - kHudObjectBase);
    EXPECT_EQ(elem.team, *c.team);
    // Scope 0 goes with elements for a team or for everyone; scope 1, checked further down, ties
    // an element to one client.
    EXPECT_EQ(elem.scope, 0);
  }

  f.player(3);
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  EXPECT_EQ(f.function(uicmd::newclienthudelem, {f.entity(3)}), "ok");
  // No slot has been freed in this test, so the new element was appended and is the last in the
  // list.
  const HudElem& own = f.run.server().ui.hud_elems.back();
  EXPECT_EQ(own.scope, 1);
  EXPECT_EQ(own.owner_client, 3);
  EXPECT_EQ(f.function(uicmd::newclienthudelem, {f.entity(model)}), "not a client");
  EXPECT_EQ(f.function(uicmd::newclienthudelem, {f.entity(5)}), "not a client") << "a slot nobody holds";
  EXPECT_EQ(f.function(uicmd::newclienthudelem, {integer(3)}), "type int is not an entity");
}

TEST(HudElems, FieldWritesStoreWhatTheClientDraws) {
  UiFixture f;
  const std::uint16_t slot = f.new_hud();
  const std::uint16_t number = kHudObjectBase + slot;
  // Folds the three outcomes of a field write into one string: the error text, "handled", or "not
  // handled" for a name that is no field.
  const auto write = [&](std::string_view name, const Value& v) -> std::string {
    const auto stored = hud_set_field(f.run.server(), number, name, v);
    if (!stored) return stored.error();
    return *stored == gsc::HostStoreKind::Handled ? "handled" : "not handled";
  };
  net::HudElemState& s = f.state(slot);

  EXPECT_EQ(write("alpha", num(0.5f)), "handled");
  EXPECT_EQ(s.color >> 24, 128u) << "127.5 rounds away from zero";
  // Alpha is clamped to 1 before scaling, so 2 gives 255.
  EXPECT_EQ(write("alpha", integer(2)), "handled");
  EXPECT_EQ(s.color >> 24, 255u);
  // 0.2 * 255 = 51, or 0x33, the top byte that the colour write after it has to preserve.
  EXPECT_EQ(write("alpha", num(0.2f)), "handled");
  EXPECT_EQ(write("color", vec(2, -1, 0.5f)), "handled");
  // Red is the lowest byte, then green, blue and alpha. The inputs 2 and -1 are clamped to 1 and
  // 0, and 0.5 rounds up to 0x80.
  EXPECT_EQ(s.color, 0x3380'00FFu) << "red 255, green 0, blue 128, the alpha kept";
  EXPECT_EQ(write("glowcolor", vec(0, 1, 0)), "handled");
  EXPECT_EQ(write("glowalpha", num(1)), "handled");
  EXPECT_EQ(s.glowcolor, 0xFF00'FF00u);
  EXPECT_EQ(write("color", vec(std::numeric_limits<float>::quiet_NaN(), 1, 1)), "handled");
  EXPECT_EQ(s.color & 0xFF, 0u) << "no number is no colour";

  EXPECT_EQ(write("fontscale", integer(0)), "font scale was 0; should be > 0");
  EXPECT_EQ(write("fontscale", num(-1.5f)), "font scale was -1.5; should be > 0");
  EXPECT_EQ(write("fontscale", num(1.4f)), "handled");
  EXPECT_EQ(s.fontscale, 1.4f);
  EXPECT_EQ(write("font", str("BIG")), "handled");
  EXPECT_EQ(s.font, 4);
  // The font was written as "BIG" but is stored as an index, so it reads back in the table's own
  // spelling.
  EXPECT_EQ(hud_get_field(f.run.server(), number, "font")->text().view(), "big");
  EXPECT_EQ(write("font", str("huge")), "unknown font \"huge\"");
  EXPECT_EQ(write("font", integer(1)), "type int is not a string");
  EXPECT_EQ(write("alignx", str("Right")), "handled");
  EXPECT_EQ(write("aligny", str("middle")), "handled");
  // The horizontal value takes the upper two bits and the vertical one the lower two: "right" is 2
  // and "middle" is 1, so 2 * 4 + 1 = 9.
  EXPECT_EQ(s.align, 0b1001);
  // "center" belongs to alignx alone; the vertical counterpart is "middle".
  EXPECT_EQ(write("aligny", str("center")), "unknown aligny \"center\"");
  EXPECT_EQ(write("horzalign", str("center_safearea")), "handled");
  EXPECT_EQ(write("vertalign", str("alignto480")), "handled");
  // Both screen alignments share one number, the horizontal one shifted up by three bits: 7 * 8 +
  // 6 = 62.
  EXPECT_EQ(s.screen_align, (7 << 3) | 6);
  EXPECT_EQ(hud_get_field(f.run.server(), number, "horzalign")->text().view(), "center_safearea");
  EXPECT_EQ(write("x", str("1")), "type string is not a float");
  EXPECT_EQ(write("y", integer(-20)), "handled");
  EXPECT_EQ(s.y, -20.0f);
  EXPECT_EQ(write("sort", num(2.5f)), "handled");
  EXPECT_EQ(s.sort, 2.5f);

  // Integers are accepted for float fields such as y, but a float is refused for an integer field,
  // even when it is whole.
  EXPECT_EQ(write("archived", num(1.0f)), "type float is not an int");
  EXPECT_EQ(write("archived", integer(0)), "handled");
  EXPECT_EQ(write("foreground", integer(7)), "handled");
  EXPECT_EQ(write("hidewheninmenu", integer(1)), "handled");
  // Any non-zero integer switches a flag on, so 7 sets just the foreground bit. Comparing the
  // whole field also proves that the archived bit, on by default, is gone.
  EXPECT_EQ(s.flags, kHudForeground | kHudHideWhenInMenu);

  EXPECT_EQ(write("X", integer(1)), "not handled") << "names keep their case";
  EXPECT_EQ(write("glow", integer(1)), "not handled");
  EXPECT_FALSE(hud_get_field(f.run.server(), number, "X"));
  // Sets the horizontal bits to 3 directly, since no word produces that value; reading the field
  // must then fail instead of returning some name.
  s.align = 0b1100;
  EXPECT_FALSE(hud_get_field(f.run.server(), number, "alignx")) << "the fourth value has no name";
}

TEST(HudElems, LabelsRegisterTheirTextEvenOnADeadElement) {
  UiFixture f(kElements);
  const std::uint16_t slot = f.new_hud();
  const auto label = [&](std::uint16_t number, const Value& v) {
    return hud_set_field(f.run.server(), number, "label", v);
  };
  const auto localized = f.run.call("loc");
  ASSERT_TRUE(localized);
  EXPECT_EQ(label(kHudObjectBase + slot, *localized), gsc::HostStoreKind::Handled);
  EXPECT_EQ(f.state(slot).label, 1);
  // Label 1 lies at config string 309 + 1, and the ampersand marks a localized reference as
  // opposed to plain text.
  EXPECT_EQ(netsv::config_string(f.run.server(), 310), "&MP_SCORE");
  EXPECT_EQ(label(kHudObjectBase + slot, integer(12)), gsc::HostStoreKind::Handled);
  EXPECT_EQ(f.state(slot).label, 2);
  // Slot 900 does not exist, so the write is not handled. Its text is registered all the same and
  // uses up position 3, at config string 312.
  EXPECT_EQ(label(kHudObjectBase + 900, str("nobody")), gsc::HostStoreKind::NotHandled);
  EXPECT_EQ(netsv::config_string(f.run.server(), 312), "nobody");

  // Filling the table directly to 511 entries leaves no place for another new text.
  auto& table = f.run.server().ui.precache[static_cast<std::size_t>(PrecacheKind::LocalizedStrings)];
  while (table.size() < 511) table.append(fmt::format("filler{}", table.size()));
  EXPECT_EQ(label(kHudObjectBase + slot, str("one too many")).error(), "too many localized strings (max 511)");
  EXPECT_EQ(f.state(slot).label, 2) << "a failed write changes nothing";
}

// The script creates an element, destroys it, and lets a thread waiting on its death create 100
// more. The list may therefore grow as a consequence of a destroy, so references into it must not
// be relied on across one.
TEST(HudElems, DestroyRaisesDeathAndAWaiterMayGrowTheList) {
  UiFixture f(R"(
    watch(e) { e waittill("death"); for (i = 0; i < 100; i++) newhudelem(); level.after = 1; }
    main() { e = newhudelem(); thread watch(e); e destroy(); level.done = 1; return e; }
    late(e) { e settext("x"); }
  )");
  const auto e = f.run.call("main");
  ASSERT_TRUE(e) << f.run.errors.front();
  f.run.run_frames(1);
  EXPECT_TRUE(f.run.errors.empty()) << f.run.errors.front();
  EXPECT_EQ(f.run.server().ui.hud_elems.size(), 100u) << "the first new element took the freed slot";
  // The old handle stays dead although slot 0 is in use again.
  EXPECT_TRUE(e->object().dead);
  EXPECT_EQ(f.hud(uicmd::settext, 0, {str("x")}), "ok") << "slot 0 holds the waiter's first element";
  // Slots 0 to 99 exist, so this number is one past the end.
  EXPECT_EQ(f.method(uicmd::settext, kHudObjectBase + 100, kHudObjectKind, {str("x")}), "not a hud element");
  // An entity number with an entity's kind is refused as well; the kind must be that of a HUD
  // object.
  EXPECT_EQ(f.method(uicmd::destroy, 4, 0, {}), "not a hud element");
  // The script still holds the dead handle. Using it raises one error instead of reaching the new
  // element in the same slot.
  f.run.call("late", {*e});
  ASSERT_EQ(f.run.errors.size(), 1u);
}

TEST(HudElems, ResetKeepsWhoSeesIt) {
  UiFixture f;
  f.player(2);
  ASSERT_EQ(f.function(uicmd::newclienthudelem, {f.entity(2)}), "ok");
  // Gives the element a type and value other than the defaults, so the reset has something to
  // undo.
  ASSERT_EQ(f.hud(uicmd::setvalue, 0, {integer(5)}), "ok");
  f.state(0).x = 40;
  EXPECT_EQ(f.hud(uicmd::reset, 0, {}), "ok");
  const HudElem& elem = f.run.server().ui.hud_elems[0];
  EXPECT_EQ(elem.state.x, 0.0f);
  EXPECT_EQ(elem.state.type, 1);
  EXPECT_EQ(elem.state.value, 0.0f);
  // Scope and owner sit in HudElem beside the state, not inside it, so restoring the state leaves
  // them alone.
  EXPECT_EQ(elem.scope, 1);
  EXPECT_EQ(elem.owner_client, 2);
  EXPECT_TRUE(elem.in_use);
}

TEST(HudElems, EachClientSeesItsOwnTeamsAnd31OfEachGroup) {
  UiFixture f(R"(
    make(n, archived) { for (i = 0; i < n; i++) { e = newhudelem(); e.archived = archived; e.x = i; } }
    team(t) { e = newteamhudelem(t); e.x = 1000; }
  )");
  f.player(0, {.team = GameClient::kTeamAxis});
  f.player(1, {.team = GameClient::kTeamAllies});
  f.player(2);
  // The team element is made first to take slot 0. It then leads the axis client's list and uses
  // one of that client's 31 archived places.
  f.run.call("team", {str("axis")});
  f.run.call("make", {integer(40), integer(1)});
  f.run.call("make", {integer(5), integer(0)});
  ASSERT_TRUE(f.run.errors.empty()) << f.run.errors.front();
  const auto views = f.views();
  ASSERT_EQ(views.size(), 3u);
  const auto& axis = views.at(0).hud_elems;
  // 31 of the archived elements plus all 5 others make 36.
  ASSERT_EQ(axis.size(), 36u);
  EXPECT_EQ(axis[0].x, 1000.0f) << "the team element counts as archived";
  // With the team element at index 0, the elements made by the loop shift by one, so index 30
  // holds x 29 and the rest are cut off.
  EXPECT_EQ(axis[30].x, 29.0f);
  EXPECT_EQ(axis[31].flags & kHudArchived, 0);
  // Neither the allies client nor the one with no team set sees the axis element, so their
  // archived group runs from x 0 to 30.
  for (const std::uint16_t other : {1, 2}) {
    const auto& seen = views.at(other).hud_elems;
    ASSERT_EQ(seen.size(), 36u) << other;
    EXPECT_EQ(seen[0].x, 0.0f);
    EXPECT_EQ(seen[30].x, 30.0f) << "31 archived";
    // The second group starts at index 31, so index 35 is its fifth and last element.
    EXPECT_EQ(seen[35].x, 4.0f);
  }
}

}  // namespace
}  // namespace server::script
