// Every builtin of the UI family against the arguments a script may get wrong: none at all, each of the
// wrong kinds, a dead element or a self of another kind. Each answers with its own text and changes nothing.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "net/field_tables.h"
#include "net/testing/field.h"

#include "server/script/testing/ui_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::UiFixture;
using testing::vec;

// What a row's method is called on. Hud means the fixture's element; a method row with another
// value runs on entity 0, the placed player. Function rows take no self, so None is only a label
// for them.
enum class Self : std::uint8_t { None, Hud, Player };

// One call and the exact answer expected from it.
struct Row {
  // A label for the failure trace, never looked up, which is why entries such as "setshader width"
  // can name the argument under test.
  std::string_view name;
  // The alternative held decides the calling form: a function handler takes no self, a method
  // handler takes an object number and a kind.
  std::variant<FunctionHandler, MethodHandler> handler;
  Self self;
  std::vector<Value> args;
  // Compared character for character, so a usage text that ends in a newline must end in one here
  // too. "ok" marks a call that is meant to succeed.
  std::string_view result;
};

// The answer of the builtins that fail on reading a missing first argument, as opposed to those
// that answer with a usage text of their own.
constexpr std::string_view kParam1 = "parameter 1 does not exist";

// Gives each test a fresh map with one player and one HUD element. Rows within a test share that
// element, so what a successful row changes stays in place for the rows after it.
struct CallTable : ::testing::Test {
  CallTable() {
    // Player 0 has to exist before any row runs, since player methods are called on entity 0 and
    // WrongKinds passes that entity as an argument.
    f.player(0);
    slot = f.new_hud();
  }
  std::string run(const Row& row) {
    // get_if gives null when the row holds a method handler, so the std::get below is reached only
    // when it cannot throw.
    if (const auto* function = std::get_if<FunctionHandler>(&row.handler)) return f.function(*function, row.args);
    const MethodHandler method = std::get<MethodHandler>(row.handler);
    if (row.self == Self::Hud) return f.hud(method, slot, row.args);
    // Object number 0 with kind 0 is the entity of the player placed by the constructor.
    return f.method(method, 0, 0, row.args);
  }
  // Runs the rows in order. Each must give its expected answer, and a row expected to be refused
  // must also leave the element, objective 0 and the command queue as they were.
  void check(std::span<const Row> rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // The snapshot is taken anew for each row, so the effects of an earlier successful row
      // belong to the baseline and are not blamed on a later one.
      const net::HudElemState before = f.state(slot);
      const auto objectives = f.run.server().level.objectives;
      const std::size_t queued = f.run.server().ui.command_queue.size();
      EXPECT_EQ(run(row), row.result);
      // Success is judged by the expected text, because outcome() turns an int result into its
      // digits. A row expecting some other number, say "7", would be treated as a refusal and held
      // to the unchanged checks.
      if (row.result == "ok" || row.result == "0" || row.result == "1") continue;
      // Compares the element field by field through the network field table, so a handler that
      // stored a first argument before rejecting a later one is caught here.
      EXPECT_TRUE(net::testing::same_rows(net::field::hud_elem_fields(), before, f.state(slot))) << "a refused call changes nothing";
      // Looking at objective 0 is enough for these tables: wherever an objective row passes a
      // valid index, that index is 0.
      EXPECT_EQ(f.run.server().level.objectives[0].state, objectives[0].state);
      // Only the length is compared, which shows that a refused call queued no command for
      // clients.
      EXPECT_EQ(f.run.server().ui.command_queue.size(), queued);
    }
  }
  // Declared before slot and built before the constructor body, which already needs the running
  // map to place the player and make the element.
  UiFixture f;
  std::uint16_t slot = 0;
};

// With an empty argument list a builtin answers in one of three ways: the missing-parameter text,
// a text of its own, or "ok" when it needs nothing.
TEST_F(CallTable, NoArguments) {
  // Order matters for clearalltextafterhudelem: it is refused because the element has no text, and
  // the settext row before it was refused as well. The successful rows stand last, with reset at
  // the very end.
  const Row rows[] = {
      {"newclienthudelem", uicmd::newclienthudelem, Self::None, {}, kParam1},
      {"newteamhudelem", uicmd::newteamhudelem, Self::None, {}, kParam1},
      {"settext", uicmd::settext, Self::Hud, {}, kParam1},
      {"setvalue", uicmd::setvalue, Self::Hud, {}, kParam1},
      {"setplayernamestring", uicmd::setplayernamestring, Self::Hud, {}, kParam1},
      {"setmapnamestring", uicmd::setmapnamestring, Self::Hud, {}, kParam1},
      {"setgametypestring", uicmd::setgametypestring, Self::Hud, {}, kParam1},
      {"setshader", uicmd::setshader, Self::Hud, {},
       "USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);"},
      {"settimer", uicmd::settimer, Self::Hud, {}, "USAGE: <hudelem> setTimer(time_in_seconds);\n"},
      {"settimerup", uicmd::settimerup, Self::Hud, {}, "USAGE: <hudelem> setTimerUp(time_in_seconds);\n"},
      {"settenthstimer", uicmd::settenthstimer, Self::Hud, {}, "USAGE: <hudelem> setTenthsTimer(time_in_seconds);\n"},
      {"setclockup", uicmd::setclockup, Self::Hud, {},
       "USAGE: <hudelem> setClockUp(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n"},
      {"setwaypoint", uicmd::setwaypoint, Self::Hud, {}, kParam1},
      {"settargetent", uicmd::settargetent, Self::Hud, {}, kParam1},
      {"fadeovertime", uicmd::fadeovertime, Self::Hud, {}, kParam1},
      {"moveovertime", uicmd::moveovertime, Self::Hud, {}, kParam1},
      {"scaleovertime", uicmd::scaleovertime, Self::Hud, {}, "hudelem scaleOverTime(time_in_seconds, new_width, new_height)"},
      {"setpulsefx", uicmd::setpulsefx, Self::Hud, {},
       "USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n"},
      {"clearalltextafterhudelem", uicmd::clearalltextafterhudelem, Self::Hud, {},
       "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem."},
      {"clientannouncement", uicmd::clientannouncement, Self::None, {}, kParam1},
      {"setexpfog", uicmd::setexpfog, Self::None, {},
       "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, "
       "<transition time>)"},
      {"setwinningteam", uicmd::setwinningteam, Self::None, {}, kParam1},
      {"setwinningplayer", uicmd::setwinningplayer, Self::None, {}, kParam1},
      {"setclientdvar", uicmd::setclientdvar, Self::Player, {}, kParam1},
      {"openmenu", uicmd::openmenu, Self::Player, {}, kParam1},
      {"openmenunomouse", uicmd::openmenunomouse, Self::Player, {}, kParam1},
      {"objective_add", uicmd::objective_add, Self::None, {},
       "objective_add needs at least the first two parameters out of its parameter list of: index state [string] "
       "[position]\n"},
      {"objective_delete", uicmd::objective_delete, Self::None, {}, kParam1},
      {"objective_state", uicmd::objective_state, Self::None, {}, kParam1},
      {"objective_icon", uicmd::objective_icon, Self::None, {}, kParam1},
      {"objective_position", uicmd::objective_position, Self::None, {}, kParam1},
      {"objective_onentity", uicmd::objective_onentity, Self::None, {}, kParam1},
      {"objective_team", uicmd::objective_team, Self::None, {}, kParam1},
      // Nothing to read, nothing missing.
      {"cleartargetent", uicmd::cleartargetent, Self::Hud, {}, "ok"},
      {"iprintln", uicmd::iprintln, Self::None, {}, "ok"},
      {"announcement", uicmd::announcement, Self::None, {}, "ok"},
      {"clientprint", uicmd::clientprint, Self::None, {}, "ok"},
      {"iprintlnbold method", uicmd::iprintlnbold_method, Self::Player, {}, "ok"},
      {"sayteam", uicmd::sayteam, Self::Player, {}, "ok"},
      {"setclientdvars", uicmd::setclientdvars, Self::Player, {}, "ok"},
      {"closemenu", uicmd::closemenu, Self::Player, {}, "ok"},
      {"objective_current", uicmd::objective_current, Self::None, {}, "ok"},
      {"reset", uicmd::reset, Self::Hud, {}, "ok"},
  };
  check(rows);
}

// Type errors read "type <given> is not <wanted>": a width of 1.5 gives "type float is not an
// int". Conversion goes one way, since an int is accepted where a float is wanted but a float is
// refused where an int is wanted.
TEST_F(CallTable, WrongKinds) {
  // A valid entity argument. In the clientprint row it satisfies the first parameter, so the error
  // must come from the int in second place.
  const Value player = f.entity(0);
  // Serves both ways: a wrong kind in most rows that use it, but a valid position in the
  // "objective_add icon" row, which lets the call get as far as the icon.
  const Value origin = vec(1, 2, 3);
  // Arguments ahead of the bad one have acceptable kinds, so the text shows which parameter was
  // rejected. In "setclock total", for example, the int time passes and the vector after it gives
  // "type vector is not a float". The iprintln row is the exception: it takes an entity without a
  // player, a player and an int, and still succeeds.
  const Row rows[] = {
      {"newclienthudelem", uicmd::newclienthudelem, Self::None, {str("me")}, "type string is not an entity"},
      {"newteamhudelem", uicmd::newteamhudelem, Self::None, {integer(1)}, "type int is not a string"},
      {"setvalue", uicmd::setvalue, Self::Hud, {str("1")}, "type string is not a float"},
      {"setplayernamestring", uicmd::setplayernamestring, Self::Hud, {integer(0)}, "type int is not an entity"},
      {"setmapnamestring", uicmd::setmapnamestring, Self::Hud, {origin}, "type vector is not a string"},
      {"setgametypestring", uicmd::setgametypestring, Self::Hud, {integer(1)}, "type int is not a string"},
      {"setshader name", uicmd::setshader, Self::Hud, {integer(1)}, "type int is not a string"},
      {"setshader width", uicmd::setshader, Self::Hud, {str("w"), num(1.5f), integer(1)}, "type float is not an int"},
      {"setshader height", uicmd::setshader, Self::Hud, {str("w"), integer(1), str("1")}, "type string is not an int"},
      {"settimer", uicmd::settimer, Self::Hud, {Value()}, "type undefined is not a float"},
      {"setclock time", uicmd::setclock, Self::Hud, {str("1"), integer(1), str("m")}, "type string is not a float"},
      {"setclock total", uicmd::setclock, Self::Hud, {integer(1), origin, str("m")}, "type vector is not a float"},
      {"setclock material", uicmd::setclock, Self::Hud, {integer(1), integer(1), integer(3)}, "type int is not a string"},
      {"setclock size", uicmd::setclock, Self::Hud, {integer(1), integer(1), str("m"), integer(1), num(2)},
       "type float is not an int"},
      {"setwaypoint", uicmd::setwaypoint, Self::Hud, {num(1)}, "type float is not an int"},
      {"setwaypoint material", uicmd::setwaypoint, Self::Hud, {integer(1), integer(2)}, "type int is not a string"},
      {"settargetent", uicmd::settargetent, Self::Hud, {origin}, "type vector is not an entity"},
      {"fadeovertime", uicmd::fadeovertime, Self::Hud, {origin}, "type vector is not a float"},
      {"moveovertime", uicmd::moveovertime, Self::Hud, {str("1")}, "type string is not a float"},
      {"scaleovertime", uicmd::scaleovertime, Self::Hud, {integer(1), num(2.5f), integer(1)}, "type float is not an int"},
      {"setpulsefx", uicmd::setpulsefx, Self::Hud, {integer(1), integer(2), str("3")}, "type string is not an int"},
      {"iprintln", uicmd::iprintln, Self::None, {f.entity(5) /* nobody */, player, integer(1)}, "ok"},
      {"clientannouncement", uicmd::clientannouncement, Self::None, {integer(0)}, "type int is not an entity"},
      {"clientprint", uicmd::clientprint, Self::None, {player, integer(1)}, "type int is not a string"},
      {"setexpfog", uicmd::setexpfog, Self::None,
       {integer(0), integer(1), integer(0), origin, integer(0), integer(0)}, "type vector is not a float"},
      {"setwinningteam", uicmd::setwinningteam, Self::None, {integer(1)}, "type int is not a string"},
      {"setwinningplayer", uicmd::setwinningplayer, Self::None, {str("me")}, "type string is not an entity"},
      {"setclientdvar", uicmd::setclientdvar, Self::Player, {integer(1), str("x")}, "type int is not a string"},
      {"setclientdvars", uicmd::setclientdvars, Self::Player, {origin, str("x")}, "type vector is not a string"},
      {"openmenu", uicmd::openmenu, Self::Player, {integer(1)}, "type int is not a string"},
      {"objective_add index", uicmd::objective_add, Self::None, {str("0"), str("active")}, "type string is not an int"},
      {"objective_add state", uicmd::objective_add, Self::None, {integer(0), integer(1)}, "type int is not a string"},
      {"objective_add position", uicmd::objective_add, Self::None, {integer(0), str("active"), integer(1)},
       "type int is not a vector"},
      {"objective_add icon", uicmd::objective_add, Self::None, {integer(0), str("active"), origin, integer(1)},
       "type int is not a string"},
      {"objective_delete", uicmd::objective_delete, Self::None, {num(0)}, "type float is not an int"},
      {"objective_state", uicmd::objective_state, Self::None, {integer(0), integer(1)}, "type int is not a string"},
      {"objective_icon", uicmd::objective_icon, Self::None, {integer(0), origin}, "type vector is not a string"},
      {"objective_position", uicmd::objective_position, Self::None, {integer(0), integer(1)}, "type int is not a vector"},
      {"objective_onentity", uicmd::objective_onentity, Self::None, {integer(0), origin}, "type vector is not an entity"},
      {"objective_team", uicmd::objective_team, Self::None, {integer(0), integer(2)}, "type int is not a string"},
      {"objective_current", uicmd::objective_current, Self::None, {integer(0), str("1")}, "type string is not an int"},
  };
  // Rows such as "setclock size", where four good arguments come before the bad one, also prove
  // that nothing is stored until the arguments have been read.
  check(rows);
}

// Here the arguments are acceptable and the self is wrong, so the refusal can only come from the
// check on self. HUD methods are tried first, then player methods.
TEST_F(CallTable, DeadElementsAndOtherSelves) {
  // An entity that is not a player, kept for the second half of the test; its number appears in
  // the expected error text.
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  const std::vector<Value> no_args;
  // Has no self or result column, because each row is called on three wrong selves and the answer
  // is the same for all three.
  struct MethodRow {
    std::string_view name;
    MethodHandler handler;
    std::vector<Value> args;
  };
  // Destroy is in the table too: destroying an element that is already gone must be refused like
  // any other method.
  const MethodRow rows[] = {
      {"settext", uicmd::settext, {str("x")}},
      {"setvalue", uicmd::setvalue, {integer(1)}},
      {"setplayernamestring", uicmd::setplayernamestring, {f.entity(0)}},
      {"setmapnamestring", uicmd::setmapnamestring, {str("mp_ruins")}},
      {"setgametypestring", uicmd::setgametypestring, {str("war")}},
      {"setshader", uicmd::setshader, {str("white")}},
      {"settimer", uicmd::settimer, {integer(1)}},
      {"settimerup", uicmd::settimerup, {integer(1)}},
      {"settenthstimer", uicmd::settenthstimer, {integer(1)}},
      {"settenthstimerup", uicmd::settenthstimerup, {integer(1)}},
      {"setclock", uicmd::setclock, {integer(1), integer(1), str("m")}},
      {"setclockup", uicmd::setclockup, {integer(1), integer(1), str("m")}},
      {"setwaypoint", uicmd::setwaypoint, {integer(1)}},
      {"settargetent", uicmd::settargetent, {f.entity(0)}},
      {"cleartargetent", uicmd::cleartargetent, {}},
      {"fadeovertime", uicmd::fadeovertime, {integer(1)}},
      {"moveovertime", uicmd::moveovertime, {integer(1)}},
      {"scaleovertime", uicmd::scaleovertime, {integer(1), integer(1), integer(1)}},
      {"setpulsefx", uicmd::setpulsefx, {integer(1), integer(1), integer(1)}},
      {"clearalltextafterhudelem", uicmd::clearalltextafterhudelem, {}},
      {"reset", uicmd::reset, {}},
      {"destroy", uicmd::destroy, {}},
  };
  // The element has to be dead before the loop starts. A failure here ends the test, since the
  // refusals below would mean nothing on a live element.
  ASSERT_EQ(f.hud(uicmd::destroy, slot, {}), "ok");
  // Taken after the destroy, so the baseline is the state of the dead slot and not that of the
  // element that lived there.
  const net::HudElemState kept = f.state(slot);
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The slot number and the kind are still right; only the element behind them is gone.
    EXPECT_EQ(f.hud(row.handler, slot, row.args), "not a hud element");
    EXPECT_EQ(f.method(row.handler, 0, 0, row.args), "not a hud element") << "a player is no element";
    // Bypasses hud() to form the object number directly: slot 1000 with the HUD kind must give the
    // same text as a dead slot.
    EXPECT_EQ(f.method(row.handler, kHudObjectBase + 1000, kHudObjectKind, row.args), "not a hud element");
  }
  // One comparison after the loop covers all 66 calls, 22 rows on three selves each, so a failure
  // here does not name the row that wrote to the slot.
  EXPECT_TRUE(net::testing::same_rows(net::field::hud_elem_fields(), kept, f.state(slot)));

  // Player methods on an element, a script model and a free client slot.
  struct PlayerRow {
    // As above, the name only labels the trace.
    std::string_view name;
    MethodHandler handler;
    std::vector<Value> args;
  };
  // The empty argument lists are deliberate: they keep argument errors out of the way, so that the
  // self is what gets refused.
  const PlayerRow player_rows[] = {
      {"iprintln", uicmd::iprintln_method, {}},         {"iprintlnbold", uicmd::iprintlnbold_method, {}},
      {"sayall", uicmd::sayall, {}},                    {"sayteam", uicmd::sayteam, {}},
      {"setclientdvar", uicmd::setclientdvar, {str("a"), str("b")}},
      {"setclientdvars", uicmd::setclientdvars, {}},    {"openmenu", uicmd::openmenu, {str("m")}},
      {"openmenunomouse", uicmd::openmenunomouse, {str("m")}},
      {"closemenu", uicmd::closemenu, {}},              {"closeingamemenu", uicmd::closeingamemenu, {}},
  };
  for (const PlayerRow& row : player_rows) {
    SCOPED_TRACE(row.name);
    // hud() passes the HUD kind, so the call is turned down as no entity at all, before the
    // question of a player arises.
    EXPECT_EQ(f.hud(row.handler, slot, row.args), "not an entity");
    // Kind 0 makes this a real entity, so the refusal moves on to "is not a player" and names the
    // number; that number is chosen at run time, hence the formatting.
    EXPECT_EQ(f.method(row.handler, model, 0, row.args), fmt::format("entity {} is not a player", model));
    // Only player 0 was placed, so 5 is a client number with nobody in it, and it gets the same
    // wording as the model.
    EXPECT_EQ(f.method(row.handler, 5, 0, row.args), "entity 5 is not a player");
  }
  // Holds for the whole test: neither the setup nor any refused call, on elements or on players,
  // may have queued a command for clients.
  EXPECT_TRUE(f.run.server().ui.command_queue.empty());
}

}  // namespace
}  // namespace server::script
