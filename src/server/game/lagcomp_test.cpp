/*
 * Checks the position history and the rewind built on it. The fixture starts a map with two
 * players; sample() sets the level time and client 1's x and records both clients, so tests choose
 * times and positions that make the interpolated results whole numbers.
 */
#include "server/game/lagcomp.h"

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/testing/players.h"

namespace server::lagcomp {
namespace {

using server::testing::ServerFixture;
using game::testing::place_player;

struct LagFixture : ::testing::Test {
  LagFixture() {
    f.start_map();
    place_player(f, 0, {});
    place_player(f, 1, {});
  }
  // A sample of client 1 at x at that level time.
  void sample(std::int32_t time, float x) {
    f.server->level.level_time = time;
    f.server->level.clients[1].ps.origin[0] = x;
    record(*f.server, history);
  }
  ServerFixture f;
  LagHistory history;
};

TEST_F(LagFixture, PositionsBetweenSamplesAreInterpolated) {
  sample(1000, 0);
  sample(1050, 100);
  struct Case {
    std::int32_t t;
    std::optional<float> x;
  };
  // 999 is older than the first sample and has no answer, while 1200 is newer than the last and
  // gets its position.
  for (const Case c : {Case{1025, 50.0f}, Case{1000, 0.0f}, Case{999, std::nullopt}, Case{1200, 100.0f},
                       Case{1050, 100.0f}}) {
    const auto p = position_at(history, 1, c.t);
    ASSERT_EQ(p.has_value(), c.x.has_value()) << c.t;
    if (p) {
      EXPECT_EQ((*p)[0], *c.x) << c.t;
    }
  }
  EXPECT_FALSE(position_at(history, 9, 1000)) << "no ring";
}

TEST_F(LagFixture, OneSamplePerLevelTimeAndAtMostThirtyTwo) {
  sample(1000, 0);
  sample(1000, 5);
  EXPECT_EQ(history.rings[1].count, 1u);
  for (int i = 1; i <= 40; ++i) sample(1000 + i * 50, static_cast<float>(i));
  EXPECT_EQ(history.rings[1].count, 32u);
  // There are 41 distinct times, 1000 to 3000; 32 fit, so the first 9 are gone.
  EXPECT_EQ(history.rings[1].at(0).time, 1000 + 9 * 50) << "the oldest are dropped";
}

TEST_F(LagFixture, DeathAndSpectatingEmptyTheRing) {
  sample(1000, 0);
  f.server->level.clients[1].ps.move_type = 7;
  sample(1050, 0);
  EXPECT_EQ(history.rings[1].count, 0u);
  f.server->level.clients[1].ps.move_type = 0;
  f.server->level.clients[1].session_state = GameClient::kSpectator;
  sample(1100, 0);
  EXPECT_EQ(history.rings[1].count, 0u);
}

TEST_F(LagFixture, RewindWindowAndRestore) {
  cvar::set(f.server->cvars, "sv_fps", "20");
  sample(1000, 0);
  sample(1400, 400);
  sample(1451, 451);
  std::vector<MovedClient> moved;
  struct Case {
    std::int32_t age;
    bool rewound;
  };
  // At 20 frames a second the window runs from 51 to 400 ms, both ends included.
  for (const Case c : {Case{50, false}, Case{51, true}, Case{400, true}, Case{401, false}}) {
    f.server->level.level_time = 1451;
    rewind(*f.server, history, 1451 - c.age, moved);
    EXPECT_EQ(!moved.empty(), c.rewound) << c.age;
    restore(*f.server, moved);
  }

  // Set by hand so that restore has a known value to bring back.
  f.server->level.entities[1].origin = {451, 0, 0};
  rewind(*f.server, history, 1200, moved);
  ASSERT_EQ(moved.size(), 2u) << "every client in play with samples, the shooter too";
  EXPECT_EQ(moved[1].client, 1);
  // 1200 lies halfway between the samples at 1000 and 1400, so x is halfway from 0 to 400.
  EXPECT_EQ(f.server->level.entities[1].origin[0], 200.0f);
  restore(*f.server, moved);
  EXPECT_EQ(f.server->level.entities[1].origin[0], 451.0f);

  cvar::set(f.server->cvars, "g_antilag", "0");
  rewind(*f.server, history, 1200, moved);
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace server::lagcomp
