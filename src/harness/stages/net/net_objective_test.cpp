/*
 * Checks the objective stage's helpers one at a time on hand-built values: trigger and zone
 * lookup, the head icon's lookup and verdict, the choice of planter and the team names. In the
 * lookup cases an entity's index in the vector is the slot number expected back, so the order of
 * the push_back calls is part of each expectation. Only the teleport case starts a server with a
 * map.
 */
#include "harness/stages/net/net_objective.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/session.h"
#include "server/core/client.h"
#include "server/core/game.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"

namespace harness::net_objective {
namespace {

// The default height of 0 lies inside the switched-on range, so a caller passes z only when the
// height itself is under test.
server::GameEntity trigger(std::string_view classname, std::optional<std::string> name, std::uint8_t team, float z = 0) {
  server::GameEntity e = server::game::new_entity(server::EntityKind::Trigger, classname);
  e.state = server::GameEntity::kInUse;
  e.targetname = std::move(name);
  e.trigger.team = team;
  e.origin = {0, 0, z};
  return e;
}

TEST(ObjectiveTriggers, TheFirstSwitchedOnTriggerOfTheClassNameAndTeam) {
  std::vector<server::GameEntity> entities;
  entities.push_back(trigger("trigger_multiple", "sd_bomb_pickup_trig", 0, 10000));  // 0: switched off
  entities.push_back(trigger("trigger_use_touch", "sd_bomb_pickup_trig", 0));         // 1: another class
  entities.push_back(trigger("trigger_multiple", "sd_bomb", 0));                     // 2: a name too short
  entities.push_back(trigger("trigger_multiple", std::nullopt, 0));                  // 3: no name
  entities.push_back(trigger("trigger_multiple", "sd_bomb_pickup_trig", 2));         // 4
  // Just above the exclusive lower bound of -1000, so this slot counts and is found ahead of the
  // equally fitting slot 6.
  entities.push_back(trigger("trigger_use_touch", "defuse", 1, -999));               // 5
  entities.push_back(trigger("trigger_use_touch", "defuse", 1));                     // 6
  server::GameEntity freed = trigger("trigger_use_touch", "x", 2);
  freed.state = server::GameEntity::kFree;
  entities.push_back(std::move(freed));                                              // 7: free
  // Just below the exclusive upper bound of 5000. The free slot 7 has the same class and team and
  // must be passed over to get here.
  entities.push_back(trigger("trigger_use_touch", "y", 2, 4999));                    // 8
  struct Case {
    const char* classname;
    std::optional<std::string_view> prefix;
    std::uint8_t team;
    std::optional<std::uint16_t> found;
  };
  // Without a prefix slot 2 is the first match, since 0 is too high and 1 has another class. With
  // "sd_bomb_pickup" slots 2 and 3 drop out as well and 4 is left, but it belongs to team 2, so
  // asking for team 1 finds nothing.
  const Case cases[] = {
      {"trigger_multiple", "sd_bomb_pickup", kAnyTeam, 4},
      {"trigger_multiple", "sd_bomb_pickup", 1, std::nullopt},
      {"trigger_multiple", std::nullopt, kAnyTeam, 2},
      {"trigger_use_touch", std::nullopt, 1, 5},
      {"trigger_use_touch", std::nullopt, 2, 8},
      {"trigger_radius", std::nullopt, kAnyTeam, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classname);
    EXPECT_EQ(find_trigger(entities, c.classname, c.prefix, c.team), c.found);
  }
  // The pickup switched off by the scripts before the stage looks is missing.
  entities[4].origin[2] = 5000;
  // A height of exactly 5000 is already off, and no other slot can stand in for slot 4.
  EXPECT_EQ(find_trigger(entities, "trigger_multiple", "sd_bomb_pickup", kAnyTeam), std::nullopt);
  entities[4].origin[2] = -1000;
  EXPECT_EQ(find_trigger(entities, "trigger_multiple", "sd_bomb_pickup", kAnyTeam), std::nullopt);
}

TEST(ObjectiveTriggers, TheZoneIsTheFirstTeamsUseTriggerNamedBombzone) {
  std::vector<server::GameEntity> entities;
  entities.push_back(trigger("trigger_use_touch", "bombzone_b", 0));          // no team: passed over
  entities.push_back(trigger("trigger_use_touch", "bombzone_a", 2, -1000));   // lowered out of the map
  entities.push_back(trigger("trigger_multiple", "bombzone_a", 2));
  entities.push_back(trigger("trigger_use_touch", "zone", 2));
  EXPECT_EQ(find_zone(entities), std::nullopt);
  // Zones have only a lower height limit, so 9000 passes here although find_trigger would reject
  // it.
  entities.push_back(trigger("trigger_use_touch", "bombzone_c", 1, 9000));    // raised: still a zone
  entities.push_back(trigger("trigger_use_touch", "bombzone_a", 2));
  // Slots 4 and 5 both qualify. The lower slot wins, and its team 1 comes back with it.
  EXPECT_EQ(find_zone(entities), (Zone{4, 1}));
}

TEST(ObjectiveHeadIcon, AnEmptyNameWaitsAndAnotherNameFails) {
  // Neither an arrival nor a failure means that the wait goes on.
  EXPECT_FALSE(check_head_icon(std::nullopt).arrived);
  EXPECT_FALSE(check_head_icon(std::nullopt).failure);
  EXPECT_FALSE(check_head_icon("").arrived);
  EXPECT_FALSE(check_head_icon("").failure);
  EXPECT_TRUE(check_head_icon("waypoint_bomb").arrived);
  const IconCheck other = check_head_icon("headicon_dead");
  EXPECT_FALSE(other.arrived);
  EXPECT_EQ(other.failure, R"(the client saw head icon "headicon_dead", not "waypoint_bomb")");
}

TEST(ObjectiveSides, ClientZeroPlantsWheneverItIsOnTheZonesTeam) {
  using Teams = std::array<std::optional<std::uint8_t>, 2>;
  // With both clients on the zone's team the lower index is taken. An empty team, as in the third
  // check, stands for a client that is not spawned.
  EXPECT_EQ(planter(Teams{2, 2}, 2), 0);
  EXPECT_EQ(planter(Teams{1, 2}, 2), 1);
  EXPECT_EQ(planter(Teams{std::nullopt, 2}, 2), 1);
  EXPECT_EQ(planter(Teams{1, 1}, 2), std::nullopt);
}

TEST(ObjectiveTexts, TeamNames) {
  // A number without a team of its own, such as 9, reads the same as team 0.
  const std::pair<std::uint8_t, std::string_view> names[] = {
      {0, "none"}, {1, "axis"}, {2, "allies"}, {3, "spectator"}, {9, "none"}};
  for (const auto& [team, name] : names) EXPECT_EQ(team_name(team), name);
}

TEST(ObjectiveHeadIcon, NoneWithoutAGameStateAnEntityOrAnIcon) {
  NetStageClient viewer;  // never connected: no game state
  net::SnapshotFrame frame;
  net::EntityState carrier{};
  carrier.number = 4;
  carrier.name_index = 3;
  frame.entities.push_back(carrier);
  EXPECT_EQ(seen_head_icon(4, viewer, frame), std::nullopt);

  auto session = std::make_unique<net::ClientSession>(
      net::session::new_client_session(net::Address::v4({127, 0, 0, 1}, 28960), 1));
  // The list must reach past index 2005, which the next line writes.
  session->game_state.config_strings.resize(2300);
  // An entity's name_index counts from config string 2002, so the carrier's 3 leads to entry 2005.
  session->game_state.config_strings[2002 + 3] = "waypoint_bomb";
  viewer.connection.state = net::connection::Connected{std::move(session)};
  EXPECT_EQ(seen_head_icon(4, viewer, frame), "waypoint_bomb");
  EXPECT_EQ(seen_head_icon(5, viewer, frame), std::nullopt);
  // Index 0 means that the entity carries no icon, so it is not looked up as entry 2002.
  frame.entities[0].name_index = 0;
  EXPECT_EQ(seen_head_icon(4, viewer, frame), std::nullopt);
}

// A player already at the spot keeps standing where he is, so the scripts' use timers run on.
TEST(ObjectiveMoves, OnlyAPlayerFurtherThan24UnitsAcrossTheGroundIsTeleported) {
  server::testing::ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  server::GameClient& client = f.server->level.clients[0];
  const auto at = [&] { return sim::Vec3{client.ps.origin[0], client.ps.origin[1], client.ps.origin[2]}; };
  client.ps.origin[0] = client.ps.origin[1] = 100;
  // The offset of 16 by 16 gives the square root of 512, about 22.6, which is under 24. The 60
  // units of height do not count, and the player's own height stays as it was.
  move_near(*f.server, 0, {116, 116, 60});  // 22.6 across, far above
  EXPECT_EQ(at(), (sim::Vec3{100, 100, 0}));
  // 25 units along one axis is past the limit, so the player lands exactly on the spot.
  move_near(*f.server, 0, {125, 100, 0});
  EXPECT_EQ(at(), (sim::Vec3{125, 100, 0}));
}

}  // namespace
}  // namespace harness::net_objective
