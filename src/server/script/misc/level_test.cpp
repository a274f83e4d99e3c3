// Administration, level flow, team, vote, minimap and client-name builtins, called as the VM calls them;
// the frame's end shows what they asked for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/game/testing/players.h"
#include "server/script/misc/level_hooks.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"

namespace server::script {
namespace {

using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;
using testing::str;
using testing::num;
using testing::integer;

// Lists two maps by hand, since the map builtins look names up in this list. No map is actually
// loaded by it.
struct LevelFixture : ::testing::Test {
  LevelFixture() : run("main() {}") {
    run.server().map_names = {"mp_ruins", "mp_harbor"};
  }
  // Turns every outcome into one text to compare: the error, the int in decimal, or "ok" for a
  // result of any other kind.
  std::string call(FunctionHandler handler, std::vector<Value> args = {}) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    if (!result) return result.error();
    if (result->kind() == gsc::ValueKind::Int) return fmt::format("{}", result->as_int());
    return "ok";
  }
  ScriptRunner run;
};

// The map request is held until the frame ends, and only one can be pending at a time.
TEST_F(LevelFixture, MapChangesRunAsGivenOnce) {
  EXPECT_EQ(call(misc::map, {}), "ok");
  EXPECT_EQ(call(misc::map, {str("mp_nowhere")}), "ok");  // not listed: nothing, no error
  EXPECT_FALSE(run.server().level.pending_map_change);
  // The lookup ignores case, but the command at the frame's end carries the name as the script
  // spelled it. The second argument, 1, turns the persistence on.
  EXPECT_EQ(call(misc::map, {str("MP_Harbor"), integer(1)}), "ok");
  EXPECT_TRUE(run.server().keep_data);
  EXPECT_EQ(call(misc::map, {str("mp_ruins")}), "map already called");
  EXPECT_EQ(run.frame_end_commands(), std::vector<std::string>{"map MP_Harbor"});
  // The frame end above used up the pending change, so this call is not stopped by "map already
  // called" and reaches the check of its second argument.
  EXPECT_EQ(call(misc::map, {str("mp_ruins"), str("yes")}), "type string is not an int");
  EXPECT_EQ(call(misc::map, {integer(3)}), "type int is not a string");
}

// Only client 3 is in the game, so every other number must be accepted quietly and queue nothing.
TEST_F(LevelFixture, KickAndBanDisconnectOnlyRealClients) {
  place_player(run.fixture, 3, {});
  // The queue holds 16-bit numbers, so the range has to be checked on the full int: 70000 cut to
  // 16 bits would read 4464, and -1 would read 65535, which is tried here as well.
  for (const std::int32_t number : {-1, 70000, 65535, 64, 63}) EXPECT_EQ(call(misc::kick, {integer(number)}), "ok");
  EXPECT_EQ(call(misc::kick, {}), "ok");
  EXPECT_TRUE(run.server().level.pending_disconnects.empty());
  EXPECT_EQ(call(misc::kick, {str("3")}), "type string is not an int");
  // A ban queues the same disconnect as a kick and logs that it does no more than that. The events
  // are captured around this one call, so exactly one is expected.
  const auto events = logging::capture_events([&] { EXPECT_EQ(call(misc::ban, {integer(3)}), "ok"); });
  EXPECT_EQ(run.server().level.pending_disconnects, std::vector<std::uint16_t>{3});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "script ban disconnects only");
}

// Shows that the requests only take effect at the frame's end, and that the persistence belongs to
// the last call and not to a particular request.
TEST_F(LevelFixture, ExitAndRestartAtTheFrameEnd) {
  EXPECT_EQ(call(misc::exitlevel, {integer(1)}), "ok");
  EXPECT_EQ(call(misc::exitlevel, {}), "ok");
  EXPECT_FALSE(run.server().keep_data);
  // Read before the frame end, because the rotation itself counts the round.
  const std::uint64_t rounds = run.server().level.counters.rounds;
  EXPECT_EQ(run.frame_end_commands(), std::vector<std::string>{"map_rotate"});
  EXPECT_EQ(run.server().level.counters.rounds, rounds + 1);

  EXPECT_EQ(call(misc::map_restart, {integer(1)}), "ok");
  EXPECT_TRUE(run.server().keep_data);
  // Both requests now stand in the same frame. The rotation is issued first although the restart
  // was asked for first, and the later argument, 0, overrides the 1 given with the restart.
  EXPECT_EQ(call(misc::exitlevel, {integer(0)}), "ok");
  EXPECT_FALSE(run.server().keep_data);
  EXPECT_EQ(run.frame_end_commands(), (std::vector<std::string>{"map_rotate", "fast_restart"}));

  // A bad persist value fails after the request stands, and leaves the persistence alone.
  run.server().keep_data = true;
  EXPECT_EQ(call(misc::map_restart, {str("x")}), "type string is not an int");
  EXPECT_TRUE(run.server().keep_data);
  // Only the restart appears, so the rotation of the previous frame was cleared once it had been
  // issued.
  EXPECT_EQ(run.frame_end_commands(), std::vector<std::string>{"fast_restart"});
}

TEST_F(LevelFixture, MapsAndGametypes) {
  EXPECT_EQ(call(misc::mapexists, {str("MP_RUINS")}), "1");
  EXPECT_EQ(call(misc::mapexists, {str("mp_ruin")}), "0");
  EXPECT_EQ(call(misc::isvalidgametype, {str("dm")}), "0");
  // "_utility" is registered in the same way as "dm", yet must not pass as a gametype below; being
  // in the registry is not enough.
  testkit::RegistryFiller(run.registry, content::zone_tag::kCommon).gametype("dm").gametype("_utility");
  // A gametype that comes with the map's own zone counts just like one from the common zone.
  testkit::RegistryFiller(run.registry, content::zone_tag::kMap).gametype("sd").finish_map("mp_ruins");
  for (const std::string_view name : {"dm", "DM", "sd"}) EXPECT_EQ(call(misc::isvalidgametype, {str(name)}), "1") << name;
  for (const std::string_view name : {"_utility", "war", "", "../dm"}) {
    EXPECT_EQ(call(misc::isvalidgametype, {str(name)}), "0") << name;
  }
}

// The scores accept negative numbers, and team names are matched with their case. "none" is
// refused for scores but has a radar entry of its own.
TEST_F(LevelFixture, TeamScoresAndRadar) {
  EXPECT_EQ(call(misc::setteamscore, {str("axis"), integer(7)}), "ok");
  EXPECT_EQ(call(misc::setteamscore, {str("allies"), integer(-2)}), "ok");
  EXPECT_EQ(call(misc::getteamscore, {str("axis")}), "7");
  EXPECT_EQ(call(misc::getteamscore, {str("allies")}), "-2");
  EXPECT_EQ(call(misc::getteamscore, {str("spectator")}), "team 'spectator' is not allies or axis");
  EXPECT_EQ(call(misc::getteamscore, {str("Axis")}), "team 'Axis' is not allies or axis");
  EXPECT_EQ(call(misc::getteamscore, {str("none")}), "team 'none' is not allies or axis");
  // The score is read before the team.
  EXPECT_EQ(call(misc::setteamscore, {str("axis"), str("ten")}), "type string is not an int");
  // Both arguments are wrong here, and the error about the int shows which one is read first.
  EXPECT_EQ(call(misc::setteamscore, {str("spectator"), str("ten")}), "type string is not an int");

  EXPECT_EQ(call(misc::setteamradar, {str("none"), integer(5)}), "ok");
  EXPECT_EQ(call(misc::getteamradar, {str("none")}), "1");
  // Turning the radar on for "none" must not turn it on for a real team.
  EXPECT_EQ(call(misc::getteamradar, {str("axis")}), "0");
  EXPECT_EQ(call(misc::getteamradar, {str("Allies")}), "team 'Allies' is not none, allies or axis");
  EXPECT_EQ(call(misc::setteamradar, {str("Allies"), str("on")}), "type string is not an int");
}

TEST_F(LevelFixture, MinimapFollowsTheNorthYaw) {
  // At yaw 90 north points along +y, so the upper-left corner (0, 1000) lies north and west of
  // (1000, 0), and both sides come out at 1000. The sine and cosine are rounded, hence the
  // tolerance.
  run.server().level.north_yaw = 90.0f;
  EXPECT_EQ(call(misc::setminimap, {str("compass_map"), integer(0), integer(1000), integer(1000), integer(0)}), "ok");
  // A reference into the level, so it shows the area as it is at the time of each check.
  const MinimapArea& area = run.server().level.minimap_area;
  EXPECT_TRUE(area.valid);
  EXPECT_NEAR(area.width, 1000.0f, 1e-3f);
  EXPECT_NEAR(area.height, 1000.0f, 1e-3f);
  EXPECT_EQ(netsv::config_string(run.server(), 823), "\"compass_map\" 0 1000 1000 0");

  constexpr std::string_view kCorners =
      "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of "
      "the northyaw";
  // The same corners the other way round give a width and height of about -1000, which is refused.
  EXPECT_EQ(call(misc::setminimap, {str("swapped"), integer(1000), integer(0), integer(0), integer(1000)}), kCorners);
  // Every comparison with NaN is false, so a test for "less than zero" would let it through; the
  // builtin asks for "at least zero" and refuses otherwise.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(call(misc::setminimap, {str("nan"), num(nan), integer(0), integer(0), integer(1000)}), kCorners);
  EXPECT_EQ(netsv::config_string(run.server(), 823), "\"compass_map\" 0 1000 1000 0");  // failures change nothing
  EXPECT_EQ(call(misc::setminimap, {str("m"), integer(0), integer(0), integer(0)}), "Expecting 5 arguments");

  run.server().level.north_yaw = 0.0f;
  // At yaw 0 both corners have the same x, so the height is 0, which is still accepted. The small
  // y also shows that numbers are published without an exponent: 1e-5 becomes 0.00001.
  EXPECT_EQ(call(misc::setminimap, {str("m"), num(0.5f), num(1e-5f), num(0.5f), num(-1024.0f)}), "ok");
  EXPECT_EQ(netsv::config_string(run.server(), 823), "\"m\" 0.5 0.00001 0.5 -1024");

  EXPECT_EQ(call(misc::setmapcenter, {Value::make_vector(1024.0f, -0.5f, 3.0f)}), "ok");
  EXPECT_EQ(run.server().level.map_center, "1024 -0.5 3");
  EXPECT_EQ(call(misc::setmapcenter, {integer(1)}), "type int is not a vector");
}

// Three clients cover the cases of the update: client 0 is in the game with a new name waiting,
// client 1 has one but is still connecting, and client 2 is in the game without one. Only client 0
// may change.
TEST_F(LevelFixture, ManualNamesWaitForTheUpdate) {
  place_player(run.fixture, 0, {});
  run.server().level.clients[0].name = "old";
  run.server().level.clients[0].pending_name = "new";
  run.server().level.clients[1].connection_state = GameClient::kConnecting;
  run.server().level.clients[1].name = "joining";
  run.server().level.clients[1].pending_name = "renamed";
  place_player(run.fixture, 2, {});
  run.server().level.clients[2].name = "kept";  // never renamed: no pending name

  // Tried before any mode is set: the server starts out in automatic mode, where the update is an
  // error.
  EXPECT_EQ(call(misc::updateclientnames), "Only works in [manual_change] mode");
  EXPECT_EQ(call(misc::setclientnamemode, {str("Manual_Change")}), "Unknown mode");
  EXPECT_EQ(call(misc::setclientnamemode, {str("manual_change")}), "ok");
  EXPECT_EQ(call(misc::updateclientnames), "ok");
  EXPECT_EQ(run.server().level.clients[0].name, "new");
  EXPECT_EQ(run.server().level.clients[1].name, "joining");
  EXPECT_EQ(run.server().level.clients[2].name, "kept");
  EXPECT_EQ(call(misc::setclientnamemode, {str("auto_change")}), "ok");
  EXPECT_FALSE(run.server().manual_name_mode);
}

TEST_F(LevelFixture, VotesAndTheGameEndTime) {
  // None of the four needs its argument: a bare call succeeds and, as the next check shows,
  // publishes nothing.
  for (const FunctionHandler handler : {misc::setvotestring, misc::setvotetime, misc::setvoteyescount, misc::setvotenocount}) {
    EXPECT_EQ(call(handler), "ok");
  }
  for (const std::uint16_t index : {13, 14, 15, 16}) EXPECT_EQ(netsv::config_string(run.server(), index), "") << index;
  EXPECT_EQ(call(misc::setvotestring, {str("map mp_harbor")}), "ok");
  EXPECT_EQ(call(misc::setvotetime, {integer(30000)}), "ok");
  EXPECT_EQ(call(misc::setvoteyescount, {integer(3)}), "ok");
  EXPECT_EQ(call(misc::setvotenocount, {integer(2)}), "ok");
  // A failed call must keep the old value; the string at 13 is checked afterwards and still has
  // the 30000.
  EXPECT_EQ(call(misc::setvotetime, {num(1.5f)}), "type float is not an int");
  EXPECT_EQ(netsv::config_string(run.server(), 14), "map mp_harbor");
  // The vote time is published together with the server id, while the two counts stand alone.
  EXPECT_EQ(netsv::config_string(run.server(), 13), fmt::format("30000 {}", run.server().server_id));
  EXPECT_EQ(netsv::config_string(run.server(), 15), "3");
  EXPECT_EQ(call(misc::setgameendtime, {integer(123456)}), "ok");
  EXPECT_EQ(netsv::config_string(run.server(), 16), "2");
  EXPECT_EQ(netsv::config_string(run.server(), 11), "123456");
}

// Sounds are found in the common zone and in the map's zone, again without regard to case.
TEST_F(LevelFixture, SoundAliasesAndAssignedTeams) {
  testkit::RegistryFiller(run.registry, content::zone_tag::kCommon).sound("weap_fire");
  testkit::RegistryFiller(run.registry, content::zone_tag::kMap).sound("amb_harbor").finish_map("mp_harbor");
  EXPECT_EQ(call(misc::soundexists, {str("AMB_harbor")}), "1");
  EXPECT_EQ(call(misc::soundexists, {str("weap_fire")}), "1");
  EXPECT_EQ(call(misc::soundexists, {str("weap_reload")}), "0");
  place_player(run.fixture, 0, {});
  // A player who has just been placed has no assigned team yet and gives 0. The plain number 0 is
  // no substitute for the entity and is refused by its type.
  EXPECT_EQ(call(misc::getassignedteam, {game::entity_value(run.vm(), 0)}), "0");
  EXPECT_EQ(call(misc::getassignedteam, {integer(0)}), "type int is not an entity");
}

}  // namespace
}  // namespace server::script
