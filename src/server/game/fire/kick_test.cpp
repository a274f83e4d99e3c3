#include "server/game/fire/kick.h"

#include <gtest/gtest.h>

namespace server::weapon {
namespace {

// Each group's pairs sit in their own decade so that a result shows which group it came from.
KickRanges ranges() {
  KickRanges r;
  r.groups[0] = {1, 2, 3, 4};      // fully aimed: A and B
  r.groups[1] = {11, 12, 13, 14};  // not fully aimed
  r.groups[2] = {21, 22, 23, 24};  // aiming: C and D
  r.groups[3] = {31, 32, 33, 34};  // hip
  r.aiming_percent = 50.0f;
  r.hip_percent = 200.0f;
  return r;
}

TEST(ViewKick, GroupsByAimAndScaleBySwitch) {
  struct Case {
    float aim;
    std::int32_t scale_switch;
    std::array<float, 5> kick;
  };
  // Fractions of 0.5 take each pair's middle.
  const Case cases[] = {
      {0.0f, 0, {31.5f, 33.5f, -11.5f, 13.5f, -6.75f}},      // hip, not fully aimed, percentages ignored
      {0.5f, 0, {21.5f, 23.5f, -11.5f, 13.5f, -6.75f}},      // the aiming C/D with the not-fully-aimed A/B
      {1.0f, 0, {21.5f, 23.5f, -1.5f, 3.5f, -1.75f}},        // fully aimed
      {1.0f, 1, {10.75f, 11.75f, -0.75f, 1.75f, -0.875f}},   // 50 %: halved
      {0.5f, 1, {43.0f, 47.0f, -23.0f, 27.0f, -13.5f}},      // the hip percentage when not fully aimed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.aim << " " << c.scale_switch);
    KickRandom random{{0.5f, 0.5f, 0.5f, 0.5f}, 4};
    EXPECT_EQ(view_kick(ranges(), c.aim, c.scale_switch, random), c.kick);
  }
}

TEST(ViewKick, DrawsInOrderAndWithoutValuesTakesTheMinimums) {
  KickRandom random{{0.0f, 1.0f, 0.0f, 1.0f}, 4};
  EXPECT_EQ(view_kick(ranges(), 1.0f, 0, random), (std::array<float, 5>{21, 24, -1, 4, -2}));
  KickRandom none;
  EXPECT_EQ(view_kick(ranges(), 1.0f, 0, none), (std::array<float, 5>{21, 23, -1, 3, -1.5f}));
  KickRandom two{{0.25f, 0.75f}, 2};
  EXPECT_EQ(two.draw(), 0.25f);
  EXPECT_EQ(two.draw(), 0.75f);
  EXPECT_EQ(two.draw(), 0.25f) << "the window starts again";
}

}  // namespace
}  // namespace server::weapon
