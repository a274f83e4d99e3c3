/*
 * Checks the helicopter camera: where it puts the player, when it leaves everyone alone, and that
 * both ways of advancing the server run it. The position tests call the function directly on a
 * prepared level, while the last one goes through the frame stepping and the run loop.
 */
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using testing::ServerFixture;

// A started map with client 2 in the game and a helicopter at heading 0, followed from 400 units.
// Each test changes only what it needs.
struct ChaseView : ::testing::Test {
  ChaseView() {
    f.start_map();
    f.client_in_game(2);
    GameEntity heli = game::new_entity(EntityKind::General, "script_vehicle");
    heli.is_helicopter = true;
    heli.origin = {1000.0f, 2000.0f, 3000.0f};
    heli.angles = {0.0f, 0.0f, 0.0f};
    heli_slot = *game::spawn_entity(f.server->level, heli);
    f.server->heli_view = {.mode = 1, .slot = 2, .distance = 400.0f};
  }
  ServerFixture f;
  std::uint16_t heli_slot = 0;
};

TEST_F(ChaseView, BehindAndBelowLookingUp) {
  GameClient& client = f.server->level.clients[2];
  client.command.angles[1] = 16384;  // the player's own yaw, 90 degrees: the deltas make up for it
  follow_helicopter(*f.server);
  // 400 units out at a bearing of 130 degrees from the helicopter, facing -50 degrees back at it.
  const float bearing = 130.0f * 0.017453292f;
  // The camera faces -50 degrees, so it stands on the opposite bearing, -50 + 180 = 130.
  EXPECT_NEAR(client.origin[0], 1000.0f + 400.0f * std::cos(bearing), 0.01f);
  EXPECT_NEAR(client.origin[1], 2000.0f + 400.0f * std::sin(bearing), 0.01f);
  EXPECT_FLOAT_EQ(client.origin[2], 2880.0f);
  EXPECT_NEAR(client.view_angles[1], -50.0f, 1e-3f);
  EXPECT_NEAR(client.view_angles[0], -std::atan2(60.0f, 400.0f) * 57.29578f, 1e-3f);
  EXPECT_LT(client.view_angles[0], 0.0f);
  // The command angle 16384 is a quarter of 65536, or 90 degrees; the delta must bring it to -50,
  // and -50 - 90 = -140.
  EXPECT_NEAR(client.ps.delta_angles[1], -140.0f, 1e-3f);
  EXPECT_FLOAT_EQ(client.ps.origin[2], 2880.0f);
  EXPECT_FLOAT_EQ(client.ps.velocity[0], 0.0f);
  EXPECT_TRUE(client.noclip);
  EXPECT_EQ(client.ps.player_flags, 2u);
  const GameEntity& body = f.server->level.entities[2];
  EXPECT_EQ(body.origin, client.origin);
  EXPECT_TRUE(body.teleport_toggle);
  EXPECT_NEAR(body.angles[1], -50.0f, 1e-3f);
  EXPECT_EQ(f.game->linked.count(2), 1u);

  follow_helicopter(*f.server);
  EXPECT_EQ(client.ps.player_flags, 0u);  // a toggle, not a set
}

TEST_F(ChaseView, NothingMovesWithoutHelicopterModeOrSlot) {
  const GameClient& client = f.server->level.clients[2];
  f.server->heli_view.mode = 2;
  follow_helicopter(*f.server);
  EXPECT_EQ(client.origin, (Vec3{}));
  f.server->heli_view.mode = 1;
  // The mode is valid again, so only the missing helicopter can stop the move.
  f.server->level.entities[heli_slot].is_helicopter = false;
  follow_helicopter(*f.server);
  EXPECT_EQ(client.origin, (Vec3{}));
  EXPECT_FALSE(client.noclip);
  f.server->level.entities[heli_slot].is_helicopter = true;
  // The number of clients is the first slot out of range.
  f.server->heli_view.slot = static_cast<std::uint16_t>(f.server->level.clients.size());
  follow_helicopter(*f.server);
  for (const GameClient& each : f.server->level.clients) EXPECT_FALSE(each.noclip);
}

TEST_F(ChaseView, FrameSteppingAndTheRunLoopPlaceThePlayer) {
  run_frames(*f.server, 1);
  EXPECT_TRUE(f.server->level.clients[2].noclip);
  // Cleared so that only a new placement by the run loop can set it again.
  f.server->level.clients[2].noclip = false;
  run_for(*f.server, std::chrono::milliseconds(f.server->frame_length));
  EXPECT_TRUE(f.server->level.clients[2].noclip);
}

}  // namespace
}  // namespace server
