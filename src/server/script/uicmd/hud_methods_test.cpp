// HUD element methods: content setters, timers and clocks, animations, and the console-line refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/args.h"
#include "server/script/testing/ui_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::UiFixture;

// Runs HUD element method handlers and checks both the text each one returns and the element state
// it leaves behind. The fixture sets the level time to 5000 and creates one element; call() runs a
// handler on it, and s() gives direct access to its network state. Expected times are built from
// that level time, and material and text indexes depend on what the same test registered earlier,
// so the order of steps inside a test matters. The last test goes through script source instead,
// on a fixture of its own.
struct HudMethods : ::testing::Test {
  HudMethods() {
    f.run.server().level.level_time = 5000;
    slot = f.new_hud();
  }
  std::string call(MethodHandler handler, std::vector<Value> args) { return f.hud(handler, slot, std::move(args)); }
  net::HudElemState& s() { return f.state(slot); }
  UiFixture f;
  std::uint16_t slot = 0;
};

TEST_F(HudMethods, TimersAndTheirMilliseconds) {
  struct Case {
    MethodHandler handler;
    Value seconds;
    std::string_view result;
    std::int32_t time;  // on success
    std::uint8_t type;
  };
  // Milliseconds are made by adding a half and cutting, which puts the border at 0.0005 seconds:
  // 0.5 + 0.5 gives 1, while 0.4 + 0.5 is cut to 0 and refused. Huge inputs are clamped as
  // milliseconds before the level time is added, so the negative case ends 5000 above the smallest
  // 32-bit integer, while the positive sum stays at the largest.
  const Case cases[] = {
      {uicmd::settimer, integer(0), "time 0 should be > 0", 0, 0},
      {uicmd::settimerup, integer(0), "ok", 5000, 8},
      {uicmd::settenthstimerup, integer(0), "time 0 should be > 0", 0, 0},
      {uicmd::settenthstimer, num(-2), "time -1.999 should be > 0", 0, 0},  // -1999.5 cut toward zero
      {uicmd::settimer, num(0.0004f), "time 0 should be > 0", 0, 0},
      {uicmd::settimer, num(0.0005f), "ok", 5001, 7},
      {uicmd::settenthstimer, num(1.5f), "ok", 6500, 9},
      {uicmd::settenthstimerup, num(2), "ok", 7000, 10},
      {uicmd::settimer, num(1e9f), "ok", 2147483647, 7},
      {uicmd::settimerup, num(-1e9f), "ok", 5000 - 2147483647 - 1, 8},
      {uicmd::settimer, str("5"), "type string is not a float", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(value_to_text(c.seconds));
    // Clearing both fields first lets a refused case prove that it wrote nothing; otherwise values
    // from the case before would show.
    s().time = 0;
    s().type = 0;
    EXPECT_EQ(call(c.handler, {c.seconds}), c.result);
    EXPECT_EQ(s().time, c.time);
    EXPECT_EQ(s().type, c.type);
  }
  EXPECT_EQ(call(uicmd::settimer, {}), "USAGE: <hudelem> setTimer(time_in_seconds);\n");
  EXPECT_EQ(call(uicmd::settenthstimerup, {integer(1), integer(2)}), "USAGE: <hudelem> setTenthsTimerUp(time_in_seconds);\n");
}

TEST_F(HudMethods, ClocksCheckTimeDurationAndSize) {
  EXPECT_EQ(call(uicmd::setclock, {integer(10), integer(0), str("hud_clock")}), "duration 0 should be > 0");
  EXPECT_EQ(call(uicmd::setclock, {integer(0), integer(5), str("hud_clock")}), "time 0 should be > 0");
  // Counting up may start at zero, as with settimerup. The two 5000s differ in origin: time is the
  // level time plus 0, duration is 5 seconds in milliseconds with no level time added.
  EXPECT_EQ(call(uicmd::setclockup, {integer(0), integer(5), str("hud_clock")}), "ok");
  EXPECT_EQ(s().type, 12);
  EXPECT_EQ(s().time, 5000);
  EXPECT_EQ(s().duration, 5000);
  EXPECT_EQ(s().material, 1);
  // One negative size refuses the whole call, and the message reports both values.
  EXPECT_EQ(call(uicmd::setclock, {integer(3), integer(5), str("hud_clock"), integer(-1), integer(2)}),
            "width -1 or height 2 < 0");
  // Sizes above the 16-bit range are clamped, not wrapped: 90000 becomes 65535 rather than 24464.
  // The new material name takes index 2 because hud_clock already holds 1.
  EXPECT_EQ(call(uicmd::setclock, {integer(3), integer(5), str("hud_dial"), integer(90000), integer(2)}), "ok");
  EXPECT_EQ(s().width, 65535);
  EXPECT_EQ(s().material, 2);
  EXPECT_EQ(call(uicmd::setclock, {integer(3), integer(5)}),
            "USAGE: <hudelem> setClock(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n");
}

// The handler takes either the name alone or the name with both sizes, so two arguments get the
// usage text.
TEST_F(HudMethods, ShadersCountTheirArgumentsAndKeepTheirRegistration) {
  EXPECT_EQ(call(uicmd::setshader, {str("white"), integer(5)}),
            "USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);");
  EXPECT_EQ(call(uicmd::setshader, {str("white"), integer(-1), integer(5)}), "width -1 < 0");
  EXPECT_EQ(call(uicmd::setshader, {str("black"), integer(1), integer(-5)}), "height -5 < 0");
  // Material index 1 lies at config string 2003. The name stays registered although the call
  // failed, which is why "white" is still index 1 and "black" index 2 further down.
  EXPECT_EQ(netsv::config_string(f.run.server(), 2003), "white") << "registered before the size was refused";
  EXPECT_EQ(s().type, 1);
  // The lookup ignores case, so "WHITE" finds index 1 instead of taking a third place.
  EXPECT_EQ(call(uicmd::setshader, {str("WHITE"), integer(100000), integer(5)}), "ok");
  EXPECT_EQ(s().type, 6);
  EXPECT_EQ(s().material, 1);
  EXPECT_EQ(s().width, 65535);
  EXPECT_EQ(s().height, 5);
  // Sizes left out are stored as 0 and do not keep the 65535 by 5 of the call before.
  EXPECT_EQ(call(uicmd::setshader, {str("black")}), "ok");
  EXPECT_EQ(s().width, 0);
  EXPECT_EQ(s().material, 2);
}

// Each animation copies the current look into the from_ fields and stamps the level time; the
// ordinary fields then hold the target. The upper limit of 60 seconds is inclusive, the lower
// limit of 0 is not.
TEST_F(HudMethods, AnimationsRecordWhereTheyStart) {
  EXPECT_EQ(call(uicmd::fadeovertime, {integer(60)}), "ok");
  EXPECT_EQ(call(uicmd::fadeovertime, {num(60.5f)}), "fade time 60.5 > 60");
  EXPECT_EQ(call(uicmd::moveovertime, {integer(0)}), "move time 0 <= 0");
  EXPECT_EQ(call(uicmd::scaleovertime, {num(61), integer(1), integer(1)}), "scale time 61 > 60");
  EXPECT_EQ(call(uicmd::scaleovertime, {num(1), integer(1)}), "hudelem scaleOverTime(time_in_seconds, new_width, new_height)");

  // A fade that starts halfway through another starts from the colour shown then.
  EXPECT_EQ(call(uicmd::fadeovertime, {integer(1)}), "ok");
  // Clears only the alpha byte, so the running one-second fade heads from opaque white to
  // transparent white. At 5500 half of it has passed, and 255 * 0.5 = 127.5 rounds to 128, the
  // 0x80 expected in from_color.
  s().color &= 0x00FF'FFFFu;
  f.run.server().level.level_time = 5500;
  EXPECT_EQ(call(uicmd::fadeovertime, {num(0.0015f)}), "ok");
  EXPECT_EQ(s().from_color, 0x80FF'FFFFu);
  EXPECT_EQ(s().fade_start_time, 5500);
  EXPECT_EQ(s().fade_time, 2) << "1.5 ms round away from zero";

  s().x = 10;
  s().y = 20;
  s().align = 5;
  s().screen_align = 9;
  // Both alignments are recorded along with x and y, since a position has meaning only together
  // with the alignment it is measured from.
  EXPECT_EQ(call(uicmd::moveovertime, {num(0.25f)}), "ok");
  EXPECT_EQ(s().move_start_time, 5500);
  EXPECT_EQ(s().move_time, 250);
  EXPECT_EQ(s().from_x, 10.0f);
  EXPECT_EQ(s().from_y, 20.0f);
  EXPECT_EQ(s().from_align, 5);
  EXPECT_EQ(s().from_screen_align, 9);

  s().width = 40;
  s().height = 30;
  // A negative target size becomes 0 here, whereas setshader refuses it. The 40 by 30 set just
  // before must turn up as the starting size.
  EXPECT_EQ(call(uicmd::scaleovertime, {integer(1), integer(-5), integer(10)}), "ok");
  EXPECT_EQ(s().width, 0);
  EXPECT_EQ(s().height, 10);
  EXPECT_EQ(s().from_width, 40);
  EXPECT_EQ(s().from_height, 30);
  EXPECT_EQ(s().scale_time, 1000);

  EXPECT_EQ(call(uicmd::setpulsefx, {integer(40), integer(0), integer(1000)}), "value 0 must be > 0");
  EXPECT_EQ(call(uicmd::setpulsefx, {integer(40), integer(2)}), "USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n");
  EXPECT_EQ(call(uicmd::setpulsefx, {integer(40), integer(2000), integer(1000)}), "ok");
  // The level time has not moved since the second fade, so the pulse starts at 5500 too.
  EXPECT_EQ(s().pulse_start_time, 5500);
  EXPECT_EQ(s().pulse_speed, 40);
  EXPECT_EQ(s().pulse_decay_duration, 1000);
}

TEST_F(HudMethods, ContentSettersClearEachOther) {
  EXPECT_EQ(call(uicmd::settext, {str("hello")}), "ok");
  EXPECT_EQ(s().text, 1);
  // A waypoint replaces the type but leaves the text index alone; the setvalue call that follows
  // is what resets it to 0.
  EXPECT_EQ(call(uicmd::setwaypoint, {integer(1), str("waypoint_target")}), "ok");
  EXPECT_EQ(s().type, 13);
  EXPECT_EQ(s().text, 1) << "a waypoint keeps the text";
  EXPECT_EQ(s().value, 1.0f);
  EXPECT_EQ(s().material2, 1);
  EXPECT_EQ(call(uicmd::setvalue, {integer(5)}), "ok");
  EXPECT_EQ(s().type, 2);
  EXPECT_EQ(s().text, 0);
  EXPECT_EQ(s().value, 5.0f);
  EXPECT_EQ(call(uicmd::settext, {}), "parameter 1 does not exist");
  EXPECT_EQ(call(uicmd::setgametypestring, {str("war")}), "ok");
  EXPECT_EQ(s().type, 5);
  // The value is the number of the config string that holds the game type, not anything derived
  // from "war".
  EXPECT_EQ(s().value, 18.0f);
  EXPECT_EQ(netsv::config_string(f.run.server(), 18), "war");
}

TEST_F(HudMethods, NamesThatNameNothingOnlyPrint) {
  f.run.server().map_names = {"mp_ruins"};
  EXPECT_EQ(call(uicmd::settext, {str("keep")}), "ok");
  EXPECT_EQ(call(uicmd::setmapnamestring, {str("mp_nowhere")}), "ok");
  EXPECT_EQ(s().type, 1) << "the element is left as it was";
  // The map is found without regard to case, but the config string keeps the spelling the script
  // passed.
  EXPECT_EQ(call(uicmd::setmapnamestring, {str("MP_Ruins")}), "ok");
  EXPECT_EQ(s().type, 4);
  EXPECT_EQ(netsv::config_string(f.run.server(), 17), "MP_Ruins");

  f.player(3);
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  // An entity that is no client still returns "ok" and changes nothing, so the type stays at the 4
  // left by the map name.
  EXPECT_EQ(call(uicmd::setplayernamestring, {f.entity(model)}), "ok");
  EXPECT_EQ(s().type, 4);
  EXPECT_EQ(call(uicmd::setplayernamestring, {f.entity(3)}), "ok");
  EXPECT_EQ(s().type, 3);
  EXPECT_EQ(s().value, 3.0f);
  const auto console = f.run.console();
  EXPECT_NE(std::ranges::find(console, "Invalid map name passed to hudelem setmapnamestring(), map not found"),
            console.end());
  EXPECT_NE(std::ranges::find(console, "Invalid entity passed to hudelem setplayernamestring(), entity is not a client"),
            console.end());

  EXPECT_EQ(call(uicmd::settargetent, {f.entity(3)}), "ok");
  EXPECT_EQ(s().target_entity, 3);
  EXPECT_EQ(call(uicmd::settargetent, {testing::integer(3)}), "type int is not an entity");
  EXPECT_EQ(call(uicmd::cleartargetent, {}), "ok");
  // Clearing stores the kNoEntity marker; 0 would not do, as it is itself an entity number.
  EXPECT_EQ(s().target_entity, kNoEntity);
}

// The one removal of localized strings within a map: the texts after the element's own go, and later
// texts take their places again.
TEST_F(HudMethods, ClearingTextAfterAnElementFreesTheLaterPositions) {
  EXPECT_EQ(call(uicmd::clearalltextafterhudelem, {}),
            "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.");
  const std::uint16_t second = f.new_hud();
  EXPECT_EQ(call(uicmd::settext, {str("first")}), "ok");
  EXPECT_EQ(f.hud(uicmd::settext, second, {str("second")}), "ok");
  EXPECT_EQ(f.hud(uicmd::settext, second, {str("third")}), "ok");
  // The element refers to text 1, so texts 2 and 3, both set through the second element, are
  // dropped. Text n lies at config string 309 + n, hence "first" at 310 and an empty 311.
  EXPECT_EQ(call(uicmd::clearalltextafterhudelem, {}), "ok");
  EXPECT_EQ(netsv::config_string(f.run.server(), 310), "first");
  EXPECT_EQ(netsv::config_string(f.run.server(), 311), "");
  // The next new text takes index 2 again, which shows that the positions were freed and not just
  // blanked.
  EXPECT_EQ(f.hud(uicmd::settext, second, {str("again")}), "ok");
  EXPECT_EQ(f.state(second).text, 2);
  EXPECT_EQ(netsv::config_string(f.run.server(), 311), "again");
}

TEST_F(HudMethods, AScriptDrivesAnElementEndToEnd) {
  // The script calls fadeovertime before it writes alpha. That order makes from_color the opaque
  // white default and leaves alpha 0 as the target; swapped, the fade would start from
  // transparent.
  UiFixture g(R"(
    main() {
      e = newhudelem();
      e.x = 320; e.alignx = "center"; e.fontscale = 1.4; e.label = &"MP_TIME_LEFT";
      e settimer(90);
      e fadeovertime(0.5); e.alpha = 0;
      return e;
    }
  )");
  g.run.server().level.level_time = 1000;
  ASSERT_TRUE(g.run.call("main")) << g.run.errors.front();
  const net::HudElemState& e = g.state(0);
  EXPECT_EQ(e.type, 7);
  // 1000 of level time plus 90 seconds gives 91000.
  EXPECT_EQ(e.time, 91000);
  EXPECT_EQ(e.x, 320.0f);
  // The horizontal alignment sits above the two bits of the vertical one, so "center" is 1 shifted
  // by 2.
  EXPECT_EQ(e.align, 1 << 2);
  EXPECT_EQ(e.fade_time, 500);
  EXPECT_EQ(e.color >> 24, 0u);
  EXPECT_EQ(e.from_color, 0xFFFF'FFFFu);
  EXPECT_EQ(netsv::config_string(g.run.server(), 309 + e.label), "&MP_TIME_LEFT");
}

}  // namespace
}  // namespace server::script
