#include "server/game/random.h"

#include <gtest/gtest.h>

namespace server::game {
namespace {

TEST(LevelRandom, AFreshStateDrawsTheKnownSequence) {
  LevelState fresh;
  EXPECT_EQ(random_float(fresh), 23025.0f / 32768.0f);
  LevelState other;
  EXPECT_EQ(random_melee_bonus(other), 2);
  LevelState kick;
  const float k = random_kick_fraction(kick);
  EXPECT_GE(k, 0.0f);
  EXPECT_LT(k, 0.5f);

  // The three readings share one state, advancing it once each, in call order.
  LevelState a;
  LevelState b;
  random_step(a);
  random_float(b);
  EXPECT_EQ(a.random_state, b.random_state);
}

}  // namespace
}  // namespace server::game
