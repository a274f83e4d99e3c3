/*
 * Checks the kick spring and the two eye offsets against hand-worked numbers. A frame of 0.005 s
 * is used where a single sub-step is wanted, and the kick cases compare angles, velocities and the
 * returned count.
 */
#include "client/netplay/kick.h"

#include <gtest/gtest.h>

namespace netplay {
namespace {

TEST(Kick, ReturnsToRestWithoutOvershoot) {
  Kick kick;
  kick.angles[0] = 3;
  float previous = 3;
  bool slowed = false;
  for (int frame = 0; frame < 200; ++frame) {
    advance_kick(kick, 0.005f, kKickCentring);
    ASSERT_GE(kick.angles[0], 0) << frame;
    ASSERT_LE(kick.angles[0], previous) << frame;
    // One sub-step gives a velocity of -0.005 * 2400 = -12, so the spring's step is 0.005 * 12 =
    // 0.06 degrees, which the return share cuts to 0.0036.
    if (frame == 0) slowed = kick.angles[0] == 3 - 0.005f * 12 * kKickReturnShare;
    previous = kick.angles[0];
  }
  EXPECT_TRUE(slowed) << "the first step moves 6% of the spring's step";
  EXPECT_EQ(kick, Kick{});
}

TEST(Kick, Cases) {
  struct Case {
    const char* name;
    Kick start;
    float dt;
    float centring;
    Kick end;
    int steps;
  };
  // In the first case the angle starts at 0, so no centring applies: 0.005 * 2800 = 14, held at
  // 10. Sub-steps are counted even at rest.
  const Case cases[] = {
      {"an impulse past the limit stops there", {{0, 0, 0}, {2800, 0, 0}}, 0.005f, kKickCentring, {{10, 0, 0}, {0, 0, 0}}, 1},
      {"negative limit", {{0, -9, 0}, {0, -400, 0}}, 0.005f, 0, {{0, -10, 0}, {0, 0, 0}}, 1},
      {"at rest nothing moves", {}, 0.0125f, kKickCentring, {}, 3},
      {"no time no step", {{1, 0, 0}, {0, 0, 0}}, 0, kKickCentring, {{1, 0, 0}, {0, 0, 0}}, 0},
      {"a crossing settles on 0", {{0, 0, 0.001f}, {0, 0, -1000}}, 0.005f, 0, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kick kick = c.start;
    EXPECT_EQ(advance_kick(kick, c.dt, c.centring), c.steps);
    EXPECT_EQ(kick, c.end);
  }
}

TEST(Kick, FrameSplitsIntoSubSteps) {
  // Velocity only, no centring: each sub-step moves by its length times the velocity.
  Kick kick;
  kick.velocity[1] = 100;
  EXPECT_EQ(advance_kick(kick, 0.0125f, 0), 3);
  EXPECT_FLOAT_EQ(kick.angles[1], 1.25f);
  // NaN fails the loop's left > 0 test, so no sub-step runs.
  EXPECT_EQ(advance_kick(kick, std::numeric_limits<float>::quiet_NaN(), 0), 0);
}

TEST(LandingDip, EasesInAndOut) {
  struct Case {
    std::int32_t elapsed;
    float factor;
  };
  // 50 ms gives 0.5 * (2 - 0.5) = 0.75; 300 ms is half of the way out and gives the same.
  const Case cases[] = {{0, 0}, {50, 0.75f}, {100, 1}, {300, 0.75f}, {500, 0}, {900, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_FLOAT_EQ(landing_dip_factor(c.elapsed), c.factor);
  }
}

TEST(StepSmoothing, FadesOver100Ms) {
  struct Case {
    std::int32_t elapsed;
    float offset;
  };
  const Case cases[] = {{-1, 0}, {0, 18}, {25, 13.5f}, {99, 0.18f}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_NEAR(step_smoothing_offset(18, c.elapsed), c.offset, 1e-5f);
  }
}

}  // namespace
}  // namespace netplay
