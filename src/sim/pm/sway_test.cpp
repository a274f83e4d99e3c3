#include "sim/pm/sway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::pm {
namespace {

WeaponViewParams sway_params() {
  WeaponViewParams params;
  params.sway_max = {10, 2};
  params.sway_lerp = {5, 5};
  params.sway_pitch_scale = {0.5f, 0.5f};
  params.sway_yaw_scale = {0.5f, 0.5f};
  params.sway_hor_scale = {0.2f, 0.2f};
  params.sway_vert_scale = {0.1f, 0.1f};
  return params;
}

TEST(TurningSway, RatesAreClampedAndOffsetsEaseTowardThem) {
  const WeaponViewParams params = sway_params();
  ViewModelState state;
  state::PlayerState ps;
  ps.view_angles[1] = 3;  // 3 degrees in 50 ms: a rate of 1 per 1/60 s
  view_sway(state, ps, params, 1, 50);
  // Targets 0.2 (horizontal) and 0.5 (yaw angle), a quarter of the way there at 5 per second.
  EXPECT_FLOAT_EQ(state.sway_offset[0], 0.25f * 0.2f);
  EXPECT_FLOAT_EQ(state.sway_angles[1], 0.25f * 0.5f);
  EXPECT_EQ(state.sway_offset[1], 0);
  EXPECT_EQ(state.last_view_angles[1], 3);

  // A whip turn is held at the largest rate, and the turn is measured the short way round.
  ViewModelState whip;
  whip.last_view_angles[1] = 350;
  ps.view_angles[1] = 170;  // -180: the short way is back
  view_sway(whip, ps, params, 1, 50);
  EXPECT_FLOAT_EQ(whip.sway_offset[0], 0.25f * 0.2f * -10);

  // Close to the target the offset lands on it.
  ViewModelState near;
  near.sway_offset[0] = 0.2f - 0.0005f;
  ps.view_angles[1] = 3;
  view_sway(near, ps, params, 1, 50);
  EXPECT_FLOAT_EQ(near.sway_offset[0], 0.2f);
}

TEST(TurningSway, AimedIdleSwayWeaponsFreezeTheSwayAndKeepTheLastView) {
  WeaponViewParams params = sway_params();
  params.ads_view_values = true;
  params.aim_idle_sway = true;
  ViewModelState state;
  state::PlayerState ps;
  ps.ads_fraction = 0.5f;
  ps.view_angles[1] = 90;
  view_sway(state, ps, params, 1, 50);
  EXPECT_EQ(state.last_view_angles[1], 0) << "the turn while aimed waits for the scope to close";
  ps.ads_fraction = 0;
  view_sway(state, ps, params, 1, 50);
  // The whole turn arrives at once, clamped by the largest rate.
  EXPECT_FLOAT_EQ(state.sway_offset[0], 0.25f * 0.2f * 10);
  // No time, no sway.
  ViewModelState idle;
  view_sway(idle, ps, params, 1, 0);
  EXPECT_EQ(idle.last_view_angles[1], 0);
}

TEST(TurningSway, SwayAnglesWrapTowardTheShortWay) {
  WeaponViewParams params = sway_params();
  params.sway_yaw_scale = {170, 170};
  params.sway_lerp = {10, 10};  // half way in 50 ms
  ViewModelState state;
  state.sway_angles[1] = 170;
  state::PlayerState ps;
  ps.view_angles[1] = -3;  // a yaw rate of -1: target -170
  view_sway(state, ps, params, 1, 50);
  // -170 is taken as +190, 20 ahead rather than 340 back: half way is 180, stored wrapped.
  EXPECT_FLOAT_EQ(state.sway_angles[1], -180);
}

TEST(AimOffset, KickRisesAndFallsOverHalfASecond) {
  WeaponViewState view;
  view.kick_start = 1000;
  view.kick_pitch = 10;
  view.kick_yaw = -4;
  state::PlayerState ps;
  WeaponViewParams params;
  struct Case {
    std::int32_t time;
    float share;
  };
  for (const Case& c : {Case{1000, 0}, Case{1050, 0.75f}, Case{1100, 1}, Case{1300, 0.25f}, Case{1500, 0}}) {
    SCOPED_TRACE(c.time);
    ps.command_time = c.time;
    const Vec3 offset = idle_and_kick_offset(view, ps, params);
    EXPECT_FLOAT_EQ(offset[0], 10 * c.share);
    EXPECT_EQ(offset[1], 0);
    EXPECT_FLOAT_EQ(offset[2], -4 * c.share);
  }
  view.kick_start = 0;
  ps.command_time = 1050;
  EXPECT_EQ(idle_and_kick_offset(view, ps, params), (Vec3{0, 0, 0}));
}

TEST(AimOffset, IdleSwayOfAnAimedWeapon) {
  WeaponViewState view;
  view.idle_clock = 1500;
  view.idle_scale = 0.5f;
  state::PlayerState ps;
  ps.idle_sway_factor = 2;
  ps.ads_fraction = 1;
  WeaponViewParams params;
  params.aim_idle_sway = true;  // hip amplitude 0: 80
  const float amplitude = 2 * 1 * 0.5f * 80 * 0.01f;
  const Vec3 offset = idle_and_kick_offset(view, ps, params);
  EXPECT_FLOAT_EQ(offset[0], static_cast<float>(std::sin(1.5)) * amplitude);
  EXPECT_FLOAT_EQ(offset[1], static_cast<float>(std::sin(1.05)) * amplitude);
  ps.ads_fraction = 0;
  EXPECT_EQ(idle_and_kick_offset(view, ps, params), (Vec3{0, 0, 0}));
}

TEST(AimOffset, AimedBob) {
  state::PlayerState ps;
  ps.bob_cycle = 40;
  WeaponViewParams params;
  params.ads_bob_scale = 1;
  skel::BobTable bob;
  bob.standing = {0.1f, 0.1f};
  EXPECT_EQ(bob_offset(ps, 200, params, bob), (Vec3{0, 0, 0})) << "not aiming";

  ps.ads_fraction = 1;
  const Vec3 aimed = bob_offset(ps, 200, params, bob);
  EXPECT_NE(aimed[0], 0);
  EXPECT_NE(aimed[1], 0);
  // min(a × speed, 45) caps the sway.
  const Vec3 fast = bob_offset(ps, 1000, params, bob);
  const Vec3 faster = bob_offset(ps, 5000, params, bob);
  EXPECT_EQ(fast, faster);

  ps.player_flags = 0x200;  // mounted
  EXPECT_EQ(bob_offset(ps, 200, params, bob), (Vec3{0, 0, 0}));

  WeaponViewState view;
  ps.player_flags = 0;
  EXPECT_EQ(view_offset_total(view, ps, params, bob, 200), aimed);
}

// Its sines come from a table by cycle; every cycle gives the bits of the direct evaluation.
TEST(AimOffset, AimedBobOfEveryCycleIsTheDirectEvaluation) {
  constexpr float kPi = 3.14159265358979323846f;
  const auto sin_f = [](float x) { return static_cast<float>(std::sin(static_cast<double>(x))); };
  state::PlayerState ps;
  ps.ads_fraction = 0.75f;
  WeaponViewParams params;
  params.ads_bob_scale = 0.3f;
  skel::BobTable bob;
  bob.standing = {0.1f, 0.2f};
  for (int cycle = 0; cycle < 256; ++cycle) {
    SCOPED_TRACE(cycle);
    ps.bob_cycle = static_cast<std::uint8_t>(cycle);
    float c = static_cast<float>(ps.bob_cycle) / 255.0f * (2 * kPi);
    c += 2 * kPi;
    const float speed = 150;
    Vec3 expected{};
    expected[0] += (sin_f(2 * c) + 0.2f * sin_f(4 * c + kPi / 2)) * -0.75f * std::min(0.2f * speed, 45.0f) *
                   ps.ads_fraction * params.ads_bob_scale;
    expected[1] -= ps.ads_fraction * params.ads_bob_scale * sin_f(c) * std::min(0.1f * speed, 45.0f);
    const Vec3 got = bob_offset(ps, speed, params, bob);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got[0] << " " << got[1];
  }
}

}  // namespace
}  // namespace sim::pm
