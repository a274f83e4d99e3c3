// Script menus, the exponential fog and the winner.
#include <limits>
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
namespace command = net::ui::command;

// Calls the menu, fog and winner handlers through the fixture and checks the returned text
// together with what the clients or config strings then hold. Menu commands are collected per
// client after all the calls, so their order is checked too, and notices are read from the
// console. Fog and winner each live in one config string that keeps the last accepted value; the
// later tests use this to show that a refused call writes nothing.
TEST(ScriptMenus, MenusGoToTheirPlayerWhetherPrecachedOrNot) {
  UiFixture f;
  f.player(0);
  f.player(1, {.bot = true});
  f.player(2);
  f.run.server().level.clients[2].connection_state = GameClient::kConnecting;
  ASSERT_TRUE(netsv::precache(f.run.server(), PrecacheKind::ScriptMenus, "MENU_A"));

  EXPECT_EQ(f.method(uicmd::openmenu, 0, 0, {str("menu_a")}), "1");
  EXPECT_EQ(f.method(uicmd::openmenunomouse, 0, 0, {str("menu_b")}), "1");
  EXPECT_EQ(f.method(uicmd::openmenu, 1, 0, {str("menu_a")}), "1") << "a bot is told nothing, yet the menu is open";
  EXPECT_EQ(f.method(uicmd::openmenu, 2, 0, {str("menu_a")}), "0") << "not in game yet";
  EXPECT_EQ(f.method(uicmd::closemenu, 0, 0, {}), "ok");
  EXPECT_EQ(f.method(uicmd::closeingamemenu, 0, 0, {}), "ok");
  EXPECT_EQ(f.method(uicmd::closemenu, 1, 0, {}), "ok");
  EXPECT_EQ(f.method(uicmd::openmenu, 0, 0, {}), "parameter 1 does not exist");
  EXPECT_EQ(f.method(uicmd::closemenu, 2048, 1, {}), "not an entity");

  const auto views = f.views();
  // The client is sent the name as the script wrote it, not the registered "MENU_A". The second
  // argument is "1" with the mouse and "0" without. The failed open without a name adds no
  // command.
  EXPECT_EQ(views.at(0).texts, (std::vector<std::string>{"openmenu \"menu_a\" \"1\"", "openmenu \"menu_b\" \"0\"",
                                                         "closemenu \"\"", "closeingame"}));
  EXPECT_TRUE(views.at(2).texts.empty());
  const auto console = f.run.console();
  EXPECT_EQ(std::ranges::count(console, std::string("openmenu: menu 'menu_b' was not precached")), 1);
  // "menu_a" matches the registered "MENU_A" without regard to case, so no notice may mention it.
  EXPECT_EQ(std::ranges::count_if(console, [](const std::string& l) { return l.find("menu_a") != std::string::npos; }), 0);
}

// Each argument is refused both for an ordinary value out of range and for a NaN or an infinity,
// at least one of which is tried for each kind of check.
TEST(ScriptMenus, FogTextHoldsSixFiniteNumbers) {
  UiFixture f;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> v;
    std::string_view result;
  };
  // Only the first row is accepted. The config string is read after the whole loop, so it must
  // still hold that row's numbers despite the eight refusals.
  const Case cases[] = {
      {{0, 1000, 0.5f, 0.5f, 0.5f, 2.5f}, "ok"},
      {{-1, 1000, 1, 1, 1, 0}, "setExpFog: startDist must be greater or equal to 0"},
      {{inf, 1000, 1, 1, 1, 0}, "setExpFog: startDist must be greater or equal to 0"},
      {{0, 0, 1, 1, 1, 0}, "setExpFog: halfwayDist must be greater than 0"},
      {{0, nan, 1, 1, 1, 0}, "setExpFog: halfwayDist must be greater than 0"},
      {{0, 500, 1.5f, 1, 1, 0}, "setExpFog: red/green/blue color components must be in the range [0, 1]"},
      {{0, 500, 1, 1, nan, 0}, "setExpFog: red/green/blue color components must be in the range [0, 1]"},
      {{0, 500, 1, 1, 1, -0.5f}, "setExpFog: transition time must be >= 0 seconds"},
      {{0, 500, 1, 1, 1, inf}, "setExpFog: transition time must be >= 0 seconds"},
  };
  for (const Case& c : cases) {
    std::vector<Value> args;
    for (const float x : c.v) args.push_back(num(x));
    EXPECT_EQ(f.function(uicmd::setexpfog, args), c.result);
  }
  // The second number is the density, ln 2 / 1000, not the distance passed in, and 2.5 seconds
  // appear as 2500 milliseconds.
  EXPECT_EQ(netsv::config_string(f.run.server(), 9), "0 0.0006931472 0.5 0.5 0.5 2500");
  // Five arguments fail the count before any is read; the next call has six and fails on the type
  // of the last one instead.
  EXPECT_EQ(f.function(uicmd::setexpfog, {integer(1), integer(2), integer(0), integer(1), integer(0)}),
            "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, "
            "<transition time>)");
  EXPECT_EQ(f.function(uicmd::setexpfog, {integer(1), integer(2), integer(0), integer(1), integer(0), str("3")}),
            "type string is not a float");
  EXPECT_EQ(f.function(uicmd::setexpfog, {integer(100), integer(2), integer(0), integer(1), integer(0), num(0.0005f)}),
            "ok");
  // ln 2 / 2 = 0.3465736, and a transition of half a millisecond rounds up to 1.
  EXPECT_EQ(netsv::config_string(f.run.server(), 9), "100 0.3465736 0 1 0 1");
}

// Teams are written as 0 or a negative number and entities as their number plus 1, so the two can
// share one config string without clashing.
TEST(ScriptMenus, TheWinnerIsATeamOrAnEntity) {
  UiFixture f;
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  struct Case {
    std::string_view team;
    std::string_view result;
    std::string_view text;
  };
  // The order of rows matters: "Axis" is refused for its capital letter, so the string must still
  // show the 0 written by "none".
  const Case cases[] = {
      {"axis", "ok", "\\winner\\-1"},
      {"allies", "ok", "\\winner\\-2"},
      {"none", "ok", "\\winner\\0"},
      {"Axis", "Illegal team string 'Axis'. Must be allies, axis, or none.", "\\winner\\0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.function(uicmd::setwinningteam, {str(c.team)}), c.result);
    EXPECT_EQ(netsv::config_string(f.run.server(), 19), c.text);
  }
  f.player(4);
  EXPECT_EQ(f.function(uicmd::setwinningplayer, {f.entity(4)}), "ok");
  // Entity 4 is stored as 5.
  EXPECT_EQ(netsv::config_string(f.run.server(), 19), "\\winner\\5");
  // This entity is not a client, yet it is accepted as the winner, since the handler asks only for
  // an entity.
  EXPECT_EQ(f.function(uicmd::setwinningplayer, {f.entity(model)}), "ok");
  EXPECT_EQ(netsv::config_string(f.run.server(), 19), fmt::format("\\winner\\{}", model + 1));
  EXPECT_EQ(f.function(uicmd::setwinningplayer, {str("me")}), "type string is not an entity");
}

}  // namespace
}  // namespace server::script
