/*
 * Drives the weapon view command by command on a small client and checks the record it leaves: the
 * aim, its valid flag, the idle clock and the sway state. Several tests spend a first command at
 * 1000 ms just to set the starting time, then look at what a later command adds. The aim is read
 * through weapon_aim, which can refuse it, and through composed_aim, which gives the raw angles.
 * One long random run folds aim and view state into a single hash, and the last test takes the
 * angle composition by itself.
 */
#include "server/game/weapon_view.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "server/game/angles.h"
#include "testkit/pm/view_weapon.h"

namespace server::game {
namespace {

// The client keeps its weapon view record between runs, so the runs of one fixture build on each
// other; a case that needs a fresh record makes its own fixture.
struct ViewFixture {
  ViewFixture() {
    client.ps.command_time = 1000;
    client.ps.idle_sway_factor = 1.0f;  // the idle scale
    weapon.params.aim_idle_sway = true;
  }
  // The two times are separate inputs: the idle clock moves by the difference between command
  // times, while frame_ms feeds the sway and the view model, so the default 50 need not match the
  // step in time.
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
  // A null weapon returns before the time step is taken, so last_time stays 1000 although the
  // command time is now 1500.
  update_weapon_view(f.client, nullptr, 50, f.move);
  EXPECT_EQ(f.client.weapon_view.aim_valid, 0);
  EXPECT_EQ(f.client.weapon_view.view.last_time, 1000);
  EXPECT_EQ(f.client.weapon_view.view.idle_clock, clock);
}

// Finite weapon values can still overflow: an idle amount at the top of the float range, a large idle-sway
// factor and a full aim make the idle offset infinite. Such an aim is not handed to fire.
TEST(WeaponView, AnAimThatOverflowsIsNotValid) {
  ViewFixture f;
  f.weapon.params.idle_amplitude = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  f.client.ps.ads_fraction = 1.0f;
  f.run(1000);
  EXPECT_EQ(f.client.weapon_view.aim_valid, 1) << "the idle clock has not moved yet";
  f.client.ps.idle_sway_factor = 255.0f;
  f.run(1050);
  // An update with a weapon sets aim_valid to 1 even here; the overflow shows only in the composed
  // angles, and weapon_aim turns it into none.
  EXPECT_FALSE(std::isfinite(composed_aim(f.client.weapon_view)[0]));
  EXPECT_EQ(weapon_aim(f.client.weapon_view), std::nullopt);
}

TEST(WeaponView, TheFirstCommandTakesItsTimeAndLongGapsCountAFifthOfASecond) {
  ViewFixture f;
  f.run(1000);
  EXPECT_EQ(f.client.weapon_view.view.time_valid, 1u);
  EXPECT_EQ(f.client.weapon_view.view.idle_clock, 0.0);
  f.run(1050);
  EXPECT_NEAR(f.client.weapon_view.view.idle_clock, 50.0, 1e-3);
  // 5000 ms have passed but count as 200, so the clock goes from 50 to 250.
  f.run(6050);
  EXPECT_NEAR(f.client.weapon_view.view.idle_clock, 250.0, 1e-3);
  // A command that is not newer leaves the idle motion but still aims.
  f.client.weapon_view.aim_valid = 0;
  // 6000 lies before the stored 6050, so the step adds nothing and last_time stays. The flag was
  // cleared by hand to show that the rest of the update still runs and sets it.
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
  // Without blend and with a zero hip amplitude the rates are left aside and 100 ms count as 100.
  // With an amplitude of 2 the hip rate applies: 100 * 0.5 = 50. With blend, half aimed, the rate
  // is midway between 0.5 and 2.0: 100 * 1.25 = 125.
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
  // Each 5000 ms gap counts as 0.2 s and lowers the factor by 0.1, which is 0.5 per second. It
  // stops at 0.4, the second stance factor, rather than stepping past it.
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
  // Halfway through the 3 s the smoothstep gives 0.5, so the scale is 1 + 0.5 * (3 - 1) = 2.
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
  // The first row meets all three conditions and shows the 5 degrees; each other row breaks just
  // one of them (not aimed, idle sway on, no blend) and the pitch stays 0.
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
    ASSERT_TRUE(weapon_aim(f.client.weapon_view));
    const Vec3 aim = *weapon_aim(f.client.weapon_view);
    EXPECT_NEAR(aim[0], c.pitch, 1e-3f) << c.blend << c.idle << c.ads;
    EXPECT_NEAR(aim[1], 30.0f, 1e-3f);
  }
}

// The aim and the view state after a long run of varied commands, folded into one number: every change made
// for speed must leave it as it was. Weapons with and without blend, idle sway and springs, every stance,
// leans, hits, shell shock, turns large and small, stalls, repeated and stale times.
TEST(WeaponView, TheSameBitsAsEverOverVariedCommands) {
  std::mt19937 random(125);
  // The top 24 bits fit a float exactly, so no rounding can reach 1. The standard fixes the output
  // of mt19937 but not that of its distributions, hence the scaling by hand.
  const auto unit = [&] { return static_cast<float>(random() >> 8) * 0x1p-24f; };  // [0, 1), the same everywhere
  const auto between = [&](float lo, float hi) { return lo + (hi - lo) * unit(); };
  std::uint64_t hash = 0xcbf29ce484222325;
  const auto fold_bits = [&hash](std::uint64_t v) { hash = (hash ^ v) * 0x100000001b3; };
  // Folding the bits and not the value tells -0.0 from 0.0 and also takes in infinities and NaNs.
  const auto fold = [&](float v) { fold_bits(std::bit_cast<std::uint32_t>(v)); };
  // The low three bits of the kind choose blend, idle sway and spring pushes, which gives all
  // eight combinations. Each kind starts from a fresh record, but the random sequence runs on
  // across them.
  for (int weapon_kind = 0; weapon_kind < 8; ++weapon_kind) {
    ViewFixture f;
    f.weapon = testkit::swaying_view_weapon();
    sim::pm::WeaponViewParams& p = f.weapon.params;
    p.ads_view_values = (weapon_kind & 1) != 0;
    p.aim_idle_sway = (weapon_kind & 2) != 0;
    p.idle_rate = {1, 1.5f};
    p.idle_stance_factor = {0.6f, 0.3f};
    p.sway_lerp = {6, 8};
    p.sway_hor_scale = {0.5f, 0.2f};
    p.sway_vert_scale = {0.4f, 0.1f};
    p.ads_bob_scale = 0.7f;
    p.ads_bob_factor = 0.4f;
    std::int32_t time = 1000;
    for (int command = 0; command < 1500; ++command) {
      sim::state::PlayerState& ps = f.client.ps;
      const std::uint32_t pick = random();
      const std::int32_t steps[] = {0, -5, 600, static_cast<std::int32_t>(pick >> 27)};  // repeated, stale, a stall
      // Values 0, 1 and 2 of the low three bits pick the special steps; 3 to 7 all fall to the
      // last entry, an ordinary step of 0 to 31 ms.
      time += steps[std::min(pick & 7, 3u)];
      ps.ads_fraction = (pick & 0x30) == 0 ? 0.0f : (pick & 0x30) == 0x10 ? 1.0f : unit();
      const bool big_turn = (pick & 0x40) != 0;
      ps.view_angles[0] = big_turn ? between(-89, 89) : ps.view_angles[0] + between(-2, 2);
      ps.view_angles[1] = big_turn ? between(-720, 720) : ps.view_angles[1] + between(-3, 3);
      ps.view_angles[2] = (pick & 0x80) != 0 ? between(-10, 10) : 0.0f;
      // Bits 10 and 11 of pick become flags 0x4 and 0x8. Both can be set at once, and then the
      // height for 0x8 wins. The same two bits decide the lean and the idle factor below.
      ps.player_flags = (pick >> 8) & 0xc;
      ps.view_height_target = (ps.player_flags & 0x8) != 0 ? 11 : (ps.player_flags & 0x4) != 0 ? 40 : 60;
      ps.view_height = static_cast<float>(ps.view_height_target);
      ps.lean = (pick & 0x400) != 0 ? between(-1, 1) : 0.0f;
      ps.bob_cycle = static_cast<std::uint8_t>(pick >> 12);
      ps.velocity[0] = between(-250, 250);
      ps.velocity[1] = between(-250, 250);
      ps.idle_sway_factor = (pick & 0x800) != 0 ? between(0, 2) : 1.0f;
      if ((pick & 0x3000) == 0x3000) {
        ps.damage_event = static_cast<std::uint8_t>(ps.damage_event + 1);
        ps.damage_amount = pick >> 25;
        ps.damage_dir[0] = static_cast<std::uint8_t>(pick >> 3);
        ps.damage_dir[1] = static_cast<std::uint8_t>(pick >> 11);
      }
      // The end lies up to 4095 ms ahead, so the scale is met both in its full range beyond 3 s
      // and on the way down; on other commands the old end stays and runs out.
      if ((pick & 0x4000) != 0) f.client.shellshock_end = time + static_cast<std::int32_t>(pick >> 20);
      if ((weapon_kind & 4) != 0 && command % 40 == 0) {
        // Braces evaluate left to right, so the two draws keep their order. Adding, dropping or
        // swapping a draw shifts the values that follow and with them the hash.
        f.client.weapon_view.sway.spring_speed = {between(-60, 60), between(-60, 60)};  // a push
      }
      f.run(time, static_cast<std::int32_t>((pick >> 15) % 201));
      const WeaponViewRecord& r = f.client.weapon_view;
      // The composed aim is folded even when weapon_aim refuses it, so the bits count in both
      // cases.
      const Vec3 aim = composed_aim(r);
      fold_bits(weapon_aim(r) ? 1u : 0u);
      for (const float v : aim) fold(v);
      for (const float v : r.sway.spring_position) fold(v);
      for (const float v : r.sway.sway_angles) fold(v);
      for (const float v : r.sway.move_angles) fold(v);
      fold(r.sway.idle_scale);
      fold_bits(static_cast<std::uint32_t>(r.sway.idle_clock));
      fold_bits(std::bit_cast<std::uint64_t>(r.view.idle_clock));
    }
  }
  EXPECT_EQ(hash, 0xe79e2d06039dab97u);
}

TEST(ComposeAngles, WithoutASecondSetTheFirstComesBackBitForBit) {
  const sim::orient::Vec3 a{-0.0f, 400.5f, 1e-30f};
  const sim::orient::Vec3 back = compose_angles(a, std::nullopt);
  // memcmp is needed because == takes -0.0 and 0.0 as equal. 400.5 must likewise come back without
  // being wrapped into a single turn.
  EXPECT_EQ(std::memcmp(back.data(), a.data(), sizeof a), 0);
  const sim::orient::Vec3 turned = compose_angles({0, 90, 0}, sim::orient::Vec3{0, 45, 0});
  EXPECT_NEAR(turned[1], 135.0f, 1e-4f);
  const sim::orient::Vec3 pitched = compose_angles({0, 90, 0}, sim::orient::Vec3{10, 0, 0});
  EXPECT_NEAR(pitched[0], 10.0f, 1e-4f);
  EXPECT_NEAR(pitched[1], 90.0f, 1e-4f);
}

}  // namespace
}  // namespace server::game
