// Every level builtin called from a script through the registry with missing and wrongly typed
// arguments: the thread dies with the reader's or the builtin's own text, and nothing else breaks.
#include <string>

#include <gtest/gtest.h>

#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

// Each row is a script expression run on its own through testing::evaluate. Where several
// arguments are missing, the expected text also pins which one is read first: setteamscore()
// complains about parameter 2, not parameter 1.
TEST(LevelCallTable, MissingAndWrongArguments) {
  struct Case {
    std::string_view expr;
    std::string_view result;  // the error text, or "ok"
  };
  // Rows that expect "ok" pin calls that tolerate absent or surplus arguments, such as musicstop()
  // and ambientstop("x"). An optional argument can still be typed: map() passes while map(7)
  // fails. setminimap() reports its count before looking at types. The getent("a", "b") inside
  // setdvar matches nothing and so supplies an undefined value. The precache rows that mention
  // wait statements run with the precache window already closed, yet precacheitem("none_mp")
  // answers with its own unknown item text.
  const Case cases[] = {
      {"musicplay()", "parameter 1 does not exist"},
      {"musicplay(1)", "type int is not a string"},
      {"musicstop()", "ok"},
      {"soundfade()", "parameter 1 does not exist"},
      {"ambientplay((1, 2, 3))", "type vector is not a string"},
      {"ambientstop(\"x\")", "ok"},
      {"kick()", "ok"},
      {"ban(1.5)", "type float is not an int"},
      {"map()", "ok"},
      {"map(7)", "type int is not a string"},
      {"soundexists()", "parameter 1 does not exist"},
      {"getassignedteam()", "parameter 1 does not exist"},
      {"getassignedteam(\"x\")", "type string is not an entity"},
      {"setgameendtime()", "parameter 1 does not exist"},
      {"setvotestring(1)", "type int is not a string"},
      {"setvotenocount(\"x\")", "type string is not an int"},
      {"exitlevel(\"x\")", "type string is not an int"},
      {"map_restart()", "ok"},
      {"mapexists()", "parameter 1 does not exist"},
      {"isvalidgametype(1)", "type int is not a string"},
      {"setteamscore()", "parameter 2 does not exist"},
      {"getteamscore()", "parameter 1 does not exist"},
      {"setteamradar(\"axis\")", "parameter 2 does not exist"},
      {"getteamradar(0)", "type int is not a string"},
      {"setminimap()", "Expecting 5 arguments"},
      {"setminimap(1, 2, 3, 4, 5)", "type int is not a string"},
      {"setminimap(\"m\", 2, 3, \"4\", 5)", "type string is not a float"},
      {"setmapcenter()", "parameter 1 does not exist"},
      {"setclientnamemode()", "parameter 1 does not exist"},
      {"updateclientnames()", "Only works in [manual_change] mode"},
      {"getdvar()", "parameter 1 does not exist"},
      {"setdvar()", "parameter 1 does not exist"},
      {"setdvar(\"x\", getent(\"a\", \"b\"))", "type undefined is not a string"},
      {"makedvarserverinfo()", "parameter 1 does not exist"},
      {"setarchive()", "parameter 1 does not exist"},
      {"logprint()", "ok"},
      {"logstring()", "parameter 1 does not exist"},
      {"precachemodel()", "parameter 1 does not exist"},
      {"precacheshader(\"x\")",
       "precacheShader must be called before any wait statements in the gametype or level script\n"},
      {"precachestring()", "parameter 1 does not exist"},
      {"precachestring((0, 0, 0))", "type vector is not a localized string"},
      {"precacheitem()", "parameter 1 does not exist"},
      {"precacheitem(\"none_mp\")", "unknown item 'none_mp'"},
      {"precacheturret(\"x\")", "precacheTurret must be called before any wait statements in the level script\n"},
      {"precacheshellshock(\"x\")",
       "precacheShellShock must be called before any wait statements in the gametype or level script\n"},
      {"precachemenu(1)", "type int is not a string"},
      {"precachestatusicon()", "parameter 1 does not exist"},
      {"tablelookup()", "parameter 1 does not exist"},
      {"tablelookupistring(\"t\", \"0\")", "type string is not an int"},
      {"spawn()", "parameter 1 does not exist"},
      {"spawn(\"script_model\")", "parameter 2 does not exist"},
      {"getent()", "parameter 1 does not exist"},
      {"getentarray()", "ok"},
      {"spawnplane()", "parameter 1 does not exist"},
      {"spawnturret(\"misc_turret\", (0, 0, 0))", "parameter 3 does not exist"},
      {"spawnhelicopter()", "parameter 1 does not exist"},
      {"addtestclient()", "ok"},
  };
  for (const Case& c : cases) {
    // Traces the expression and not the expected text, because many rows share a text such as
    // "parameter 1 does not exist" and would be indistinguishable in a failure.
    SCOPED_TRACE(c.expr);
    const auto value = testing::evaluate(c.expr);
    // Only success or failure is compared. A returned value of whatever kind becomes "ok", so a
    // row says nothing about what the builtin returned. The error text must match exactly,
    // including the final line feed that some of the precache texts carry.
    EXPECT_EQ(value ? std::string("ok") : value.error(), c.result);
  }
}

}  // namespace
}  // namespace server::script
