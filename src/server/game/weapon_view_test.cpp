#include "server/game/weapon_view.h"
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/angles.h"

namespace server::game {
namespace {

struct ViewFixture {
  ViewFixture() {
    client.ps.command_time = 1000;
    client.ps.misc_float_7 = 1.0f;  // the idle scale
    weapon.params.aim_idle_sway = true;
  }
  void run(std::int32_t time, std::int32_t frame_ms = 50) {
    client.ps.command_time = time;
    update_weapon_view(client, &weapon, frame_ms, move);
  }
  GameClient client;
  WeaponViewDef weapon;
  sim::pm::MoveParams move;
};

TEST(WeaponView, WithoutAWeaponTheAimIsInvalidAndNothingMoves) {
  ViewFixture f;
  f.run(1000);
  ASSERT_EQ(f.client.weapon_view.aim_valid, 1);
  const double clock = f.client.weapon_view.view.idle_clock;
  f.client.ps.command_time = 1500;
  update_weapon_view(f.client, nullptr, 50, f.move);
  EXPECT_EQ(f.client.weapon_view.aim_valid, 0);
  EXPECT_EQ(f.client.weapon_view.view.last_time, 1000);
  EXPECT_EQ(f.client.weapon_view.view.idle_clock, clock);
}

// Finite weapon values can still overflow: an idle amount at the top of the float range, a full damage
// blend and a full aim make the idle offset infinite. Such an aim is not handed to fire.
TEST(WeaponView, AnAimThatOverflowsIsNotValid) {
  ViewFixture f;
  f.weapon.params.idle_amplitude = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  f.client.ps.ads_fraction = 1.0f;
  f.run(1000);
  EXPECT_EQ(f.client.weapon_view.aim_valid, 1) << "the idle clock has not moved yet";
  f.client.ps.misc_float_7 = 255.0f;
  f.run(1050);
  EXPECT_FALSE(std::isfinite(f.client.weapon_view.aim_angles[0]));
  EXPECT_EQ(f.client.weapon_view.aim_valid, 0);
}

TEST(WeaponView, TheFirstCommandTakesItsTimeAndLongGapsCountAFifthOfASecond) {
  ViewFixture f;
  f.run(1000);
  EXPECT_EQ(f.client.weapon_view.view.time_valid, 1u);
  EXPECT_EQ(f.client.weapon_view.view.idle_clock, 0.0);
  f.run(1050);
  EXPECT_NEAR(f.client.weapon_view.view.idle_clock, 50.0, 1e-3);
  f.run(6050);
  EXPECT_NEAR(f.client.weapon_view.view.idle_clock, 250.0, 1e-3);
  // A command that is not newer leaves the idle motion but still aims.
  f.client.weapon_view.aim_valid = 0;
  f.run(6000);
  EXPECT_NEAR(f.client.weapon_view.view.idle_clock, 250.0, 1e-3);
  EXPECT_EQ(f.client.weapon_view.view.last_time, 6050);
  EXPECT_EQ(f.client.weapon_view.aim_valid, 1);
}

TEST(WeaponView, IdleAmountsFollowTheBlendFlag) {
  struct Case {
    bool blend;
    float base;
    float ads;
    double advance;  // per 0.1 s
  };
  const Case cases[] = {{false, 0, 0, 100}, {false, 2, 0, 50}, {true, 0, 0.5f, 125}};
  for (const Case& c : cases) {
    ViewFixture f;
    f.weapon.params.ads_view_values = c.blend;
    f.weapon.params.idle_amplitude.hip = c.base;
    f.weapon.params.idle_rate = {0.5f, 2.0f};
    f.client.ps.ads_fraction = c.ads;
    f.run(1000);
    f.run(1100);
    EXPECT_NEAR(f.client.weapon_view.view.idle_clock, c.advance, 1e-3) << c.blend << " " << c.base;
  }
}

TEST(WeaponView, AProneAimedPlayerEasesTheIdleFactorTowardTheProneFactor) {
  ViewFixture f;
  f.weapon.params.idle_stance_factor = {0.7f, 0.4f};
  f.client.ps.player_flags = 0x8;
  f.client.ps.ads_fraction = 1.0f;
  f.run(1000);
  const float steps[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.4f};
  std::int32_t t = 1000;
  for (const float expected : steps) {
    t += 5000;
    f.run(t);
    EXPECT_NEAR(f.client.weapon_view.view.idle_scale, expected, 1e-5f);
  }
}

TEST(WeaponView, ShellShockScalesTheSwayByASmoothstep) {
  EXPECT_EQ(shock_sway_scale(0, 3.0f), 1.0f);
  EXPECT_EQ(shock_sway_scale(-10, 3.0f), 1.0f);
  EXPECT_FLOAT_EQ(shock_sway_scale(1500, 3.0f), 2.0f);
  EXPECT_FLOAT_EQ(shock_sway_scale(3000, 3.0f), 3.0f);
  EXPECT_FLOAT_EQ(shock_sway_scale(60000, 3.0f), 3.0f);
}

TEST(WeaponView, TheAimedViewModelOffsetCountsOnlyForABlendedWeaponWithoutIdleSway) {
  struct Case {
    bool blend;
    bool idle;
    float ads;
    float pitch;
  };
  const Case cases[] = {{true, false, 1.0f, 5.0f}, {true, false, 0.0f, 0.0f}, {true, true, 1.0f, 0.0f},
                        {false, false, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    ViewFixture f;
    f.weapon.params.ads_view_values = c.blend;
    f.weapon.params.aim_idle_sway = c.idle;
    f.weapon.params.ads_pitch_offset = 5.0f;
    f.client.ps.ads_fraction = c.ads;
    f.client.ps.view_angles[1] = 30.0f;
    f.run(1000, 0);
    ASSERT_EQ(f.client.weapon_view.aim_valid, 1);
    const Vec3 aim = f.client.weapon_view.aim_angles;
    EXPECT_NEAR(aim[0], c.pitch, 1e-3f) << c.blend << c.idle << c.ads;
    EXPECT_NEAR(aim[1], 30.0f, 1e-3f);
  }
}

TEST(ComposeAngles, WithoutASecondSetTheFirstComesBackBitForBit) {
  const orient::Vec3 a{-0.0f, 400.5f, 1e-30f};
  const orient::Vec3 back = compose_angles(a, std::nullopt);
  EXPECT_EQ(std::memcmp(back.data(), a.data(), sizeof a), 0);
  const orient::Vec3 turned = compose_angles({0, 90, 0}, orient::Vec3{0, 45, 0});
  EXPECT_NEAR(turned[1], 135.0f, 1e-4f);
  const orient::Vec3 pitched = compose_angles({0, 90, 0}, orient::Vec3{10, 0, 0});
  EXPECT_NEAR(pitched[0], 10.0f, 1e-4f);
  EXPECT_NEAR(pitched[1], 90.0f, 1e-4f);
}

}  // namespace
}  // namespace server::game
