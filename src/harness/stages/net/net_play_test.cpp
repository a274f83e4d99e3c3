/*
 * Checks three groups of helpers: number text, the spawned test on a client slot, and ranks over
 * samples that may hold NaN. The spawn table opens with two rows that pass and then changes one
 * field in each further row, so a failing row points at the condition that was lost. The rank test
 * sorts first and asks for ranks afterwards, because a rank is read by index out of the sorted
 * values.
 */
#include "harness/stages/net/net_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "server/core/client.h"
#include "server/core/server.h"

namespace harness::stages {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NetPlayText, PositionsKeepAPointAndYawsDoNot) {
  EXPECT_EQ(position_text({12.5f, -40.0f, 8.125f}), "[12.5, -40.0, 8.125]");
  EXPECT_EQ(position_text({0, 0, 0}), "[0.0, 0.0, 0.0]");
  EXPECT_EQ(position_text({0.1f, 1e6f, -3}), "[0.1, 1000000.0, -3.0]");
  EXPECT_EQ(float_text(90), "90");
  EXPECT_EQ(float_text(22.5f), "22.5");
}

// A player in the game is playing, on a team and moving normally: a dead, spectating, team-less or frozen
// player, or a slot not yet in game, is not.
TEST(NetPlaySpawn, ASpawnedPlayerPlaysOnATeamAndMovesNormally) {
  struct Case {
    const char* what;
    std::uint8_t connection;
    std::uint8_t session;
    std::uint8_t team;
    std::uint8_t move_type;
    bool spawned;
  };
  using G = server::GameClient;
  const Case cases[] = {
      {"axis, playing", G::kInGame, G::kPlaying, G::kTeamAxis, 0, true},
      {"allies, playing", G::kInGame, G::kPlaying, G::kTeamAllies, 0, true},
      {"dead", G::kInGame, G::kDead, G::kTeamAxis, 0, false},
      {"spectating", G::kInGame, G::kSpectator, G::kTeamAllies, 0, false},
      {"spectator team", G::kInGame, G::kPlaying, G::kTeamSpectator, 0, false},
      {"no team", G::kInGame, G::kPlaying, G::kTeamNone, 0, false},
      {"free-flying", G::kInGame, G::kPlaying, G::kTeamAxis, 4, false},
      {"still connecting", G::kConnecting, G::kPlaying, G::kTeamAxis, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new server, so nothing set by one row carries into the next. With two slots,
    // index 1 is the last valid one and index 2 lies just past the end.
    server::Server server;
    server.level.clients.resize(2);
    G& client = server.level.clients[1];
    client.connection_state = c.connection;
    client.session_state = c.session;
    client.team = c.team;
    client.ps.move_type = c.move_type;
    EXPECT_EQ(is_spawned(server, 1), c.spawned);
    EXPECT_FALSE(is_spawned(server, 2)) << "no such slot";
  }
}

TEST(NetPlayRanks, SortsNaNLastAndPicksTheRoundedIndex) {
  std::vector<float> values = {3, kNaN, 1, 2, kNaN, 0.5f};
  sort_nan_last(values);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ((std::vector<float>(values.begin(), values.begin() + 4)), (std::vector<float>{0.5f, 1, 2, 3}));
  // NaN is unequal even to itself, so the tail needs isnan instead of a vector comparison.
  EXPECT_TRUE(std::isnan(values[4]) && std::isnan(values[5]));
  // round(0.5 × 5) = 3 (halves away from zero), round(0.95 × 5) = 5.
  EXPECT_EQ(nearest_rank(values, 0.5), 3);
  // NaN samples keep their place in the count: index 5 of six falls in the NaN tail.
  EXPECT_TRUE(std::isnan(nearest_rank(values, 0.95)));
  EXPECT_TRUE(std::isnan(nearest_rank({}, 0.5)));
  const std::vector<float> one = {7};
  EXPECT_EQ(nearest_rank(one, 0.95), 7);
}

}  // namespace
}  // namespace harness::stages
