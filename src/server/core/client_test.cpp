/*
 * Checks client records, spawning and following against a started map whose level time is 5000.
 * The fixture's game stands in for the real one: it writes its calls down as text, which the tests
 * search, and lets a test supply the trace result. Expected times and positions therefore follow
 * directly from the numbers set in each test.
 */
#include "server/core/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using testing::ServerFixture;
using ::testing::Contains;
using ::testing::Not;

struct ClientFixture : ServerFixture {
  ClientFixture() {
    start_map();
    server->level.level_time = 5000;
  }
  GameClient& playing(std::uint16_t n) {
    GameClient& c = client_in_game(n);
    c.session_state = GameClient::kPlaying;
    // All three team bits are granted, so the target's team does not matter until a test narrows
    // them.
    c.spectate_permissions = GameClient::kWatchAllies | GameClient::kWatchAxis | GameClient::kWatchNone;
    return c;
  }
};

TEST(ClientRecord, Defaults) {
  const GameClient c = client::new_record(4, true, "Bot4");
  EXPECT_EQ(c.connection_state, GameClient::kConnecting);
  EXPECT_EQ(c.session_state, GameClient::kSpectator);
  EXPECT_EQ(c.team, GameClient::kTeamNone);
  EXPECT_TRUE(c.bot);
  EXPECT_EQ(c.name, "Bot4");
  EXPECT_EQ(c.head_icon_team, "none");
  EXPECT_EQ(c.max_health, 100);
  EXPECT_EQ(c.followed_client, -1);
  EXPECT_EQ(c.inactivity_deadline, 60000);
  EXPECT_EQ(c.ps.client_num, 4);
  EXPECT_EQ(c.ps.move_type, static_cast<std::uint8_t>(PlayerType::Spectator));
  EXPECT_EQ(c.ps.death_yaw, 999);
  EXPECT_EQ(c.ps.gravity, 800);
  EXPECT_FALSE(client::new_record(0, false, "").bot);
}

TEST(Spawn, InactivityDeadlineFromTheCvar) {
  // At level time 5000, "0" falls back to the default 60000 and gives 65000, and "30" gives 5000 +
  // 30000. The largest setting would overflow and has to stop at the 32-bit maximum.
  for (const auto& [setting, deadline] : {std::pair{"0", 65000}, std::pair{"30", 35000}, std::pair{"2147483647", 2147483647}}) {
    ClientFixture f;
    cvar::set(f.server->cvars, "g_inactivity", setting);
    f.playing(0);
    client::spawn(*f.server, 0, {1, 2, 3}, {0, 90, 0});
    EXPECT_EQ(f.server->level.clients[0].inactivity_deadline, deadline) << setting;
  }
}

TEST(Spawn, ResetsThePlayerAndCountsRespawns) {
  ClientFixture f;
  GameClient& c = f.playing(2);
  // 0x40 is outside the kept bits and must vanish, while 0x2 must flip to clear.
  c.ps.player_flags = 0x100000u | 0x2u | 0x40u;
  c.noclip = true;
  c.turret_use = 1;
  c.turret_entity = 300;
  c.command.buttons = 9;
  // A held command would replace c.command in the spawn, and the buttons set above would be lost.
  c.held_command.reset();
  client::spawn(*f.server, 2, {10, 20, 30}, {0, 90, 0});
  EXPECT_EQ(c.spawn_count, 1);
  EXPECT_EQ(c.ps.player_flags, 0x100000u);
  EXPECT_EQ(c.ps.move_flags, 0x400u);
  EXPECT_EQ(c.ps.origin[2], 30.0f);
  EXPECT_EQ(c.ps.move_type, 0);
  EXPECT_EQ(c.ps.command_time, 4900);
  EXPECT_EQ(c.previous_buttons, 9u);
  EXPECT_EQ(c.command.time, 5000);
  EXPECT_EQ(c.turret_use, 0);
  EXPECT_FALSE(c.noclip);
  EXPECT_EQ(c.spawn_time, 5000);
  // Held by reference, so the checks after the second spawn see the updated entity.
  const GameEntity& body = f.server->level.entities[2];
  EXPECT_EQ(body.contents, client::kBodyContents);
  EXPECT_EQ(body.maxs, client::kPlayerMaxs);
  EXPECT_TRUE(body.teleport_toggle);
  EXPECT_EQ(f.server->level.counters.spawns, 1u);
  EXPECT_EQ(f.server->level.counters.respawns, 0u);
  EXPECT_THAT(f.game->calls, Contains("release_turret_user 300"));
  EXPECT_THAT(f.game->calls, Contains("link 2"));
  EXPECT_THAT(f.game->calls, Contains("client_think 2 t=5000 b=9"));

  client::spawn(*f.server, 2, {10, 20, 30}, {0, 90, 0});
  EXPECT_EQ(f.server->level.counters.spawns, 2u);
  EXPECT_EQ(f.server->level.counters.respawns, 1u);
  // The teleport bit was clear after the first spawn, so the second one sets it again.
  EXPECT_EQ(c.ps.player_flags, 0x100002u);
  EXPECT_FALSE(body.teleport_toggle);
}

TEST(Spawn, ASpectatorStaysOutOfTheWorld) {
  ClientFixture f;
  f.client_in_game(1).session_state = GameClient::kSpectator;
  // Forgets the calls made during setup, so the checks below see only those of the spawn.
  f.game->calls.clear();
  client::spawn(*f.server, 1, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(f.server->level.entities[1].contents, 0u);
  EXPECT_THAT(f.game->calls, Contains("unlink 1"));
  EXPECT_THAT(f.game->calls, Not(Contains("link 1")));
  // A slot beyond the clients does nothing.
  client::spawn(*f.server, 200, {0, 0, 0}, {0, 0, 0});
}

TEST(Spawn, ViewAnglesBecomeDeltasAgainstTheCommand) {
  ClientFixture f;
  GameClient& c = f.playing(0);
  c.command.angles[1] = 16384;  // 90 degrees
  // The spawn copies the held command over the current one, so the angle has to be in both.
  c.held_command = c.command;
  client::spawn(*f.server, 0, {0, 0, 0}, {10, 270, 0});
  EXPECT_FLOAT_EQ(c.ps.delta_angles[0], 10.0f);
  // 270 - 90 is exactly half a turn, which the wrap maps to -180 and not to 180.
  EXPECT_FLOAT_EQ(c.ps.delta_angles[1], -180.0f);
  EXPECT_FLOAT_EQ(c.ps.view_angles[1], 270.0f);
  EXPECT_EQ(f.server->level.entities[0].angles, (Vec3{0, 270, 0}));
}

TEST(Follow, CyclesThroughThePlayersItMayWatch) {
  ClientFixture f;
  for (std::uint16_t n = 0; n < 4; ++n) f.playing(n);
  f.server->level.clients[0].followed_client = 2;
  EXPECT_EQ(client::follow_cycle(*f.server, 0, +1), 3);
  // The call above stored 3, so the start is set back to 2 to test the other direction.
  f.server->level.clients[0].followed_client = 2;
  EXPECT_EQ(client::follow_cycle(*f.server, 0, -1), 1);
  EXPECT_EQ(f.server->level.clients[0].followed_client, 1);

  // Only the allies may be watched, and only client 3 plays for them.
  f.server->level.clients[0].spectate_permissions = GameClient::kWatchAllies;
  f.server->level.clients[3].team = GameClient::kTeamAllies;
  // The search starts from 1: client 2 has no team and is refused, then 3 is accepted.
  EXPECT_EQ(client::follow_cycle(*f.server, 0, +1), 3);
  // Nobody else qualifies, so the search falls back to the client already followed.
  EXPECT_EQ(client::follow_cycle(*f.server, 0, +1), 3);
  f.server->level.clients[3].session_state = GameClient::kDead;
  // With client 3 dead even the fallback fails, and the result is nobody.
  EXPECT_EQ(client::follow_cycle(*f.server, 0, -1), -1);
}

TEST(Follow, LeavingPutsTheSpectatorShortOfTheWall) {
  ClientFixture f;
  GameClient& watched = f.playing(1);
  watched.ps.origin[0] = 100.0f;
  watched.ps.view_height = 60.0f;
  watched.ps.view_angles[1] = 0.0f;  // facing +x: behind is -x
  GameClient& spectator = f.client_in_game(0);
  spectator.followed_client = 1;
  // No such player is needed; the value only has to differ from -1 to show that it is cleared.
  spectator.second_followed = 7;
  // A wall 10 units behind the eye.
  f.game->trace = [](const Vec3& start, const Vec3& end) { return 10.0f / std::abs(end[0] - start[0]); };
  // The end point is 40 behind the eye, so the trace returns 10 / 40 = 0.25, and x ends at 100 -
  // 10 = 90.
  client::stop_following(*f.server, 0);
  EXPECT_EQ(spectator.followed_client, -1);
  EXPECT_EQ(spectator.second_followed, -1);
  EXPECT_FLOAT_EQ(spectator.ps.origin[0], 90.0f);
  EXPECT_FLOAT_EQ(spectator.ps.origin[2], 62.5f);  // a quarter of the 10 units up
  EXPECT_EQ(f.server->level.entities[0].origin, spectator.origin);
  // The watched pitch of 0 plus the 15 degrees added on leaving.
  EXPECT_FLOAT_EQ(spectator.ps.view_angles[0], 15.0f);

  // Nothing in the way: 40 back and 10 up.
  f.game->trace = nullptr;
  // The first call cleared the followed client. Without setting it again the second call would
  // return early and move nothing.
  spectator.followed_client = 1;
  client::stop_following(*f.server, 0);
  EXPECT_FLOAT_EQ(spectator.ps.origin[0], 60.0f);
  EXPECT_FLOAT_EQ(spectator.ps.origin[2], 70.0f);
}

}  // namespace
}  // namespace server
