#include "sim/pm/view_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/weapon/events.h"

namespace sim::pm {
namespace {

struct Frame {
  state::PlayerState ps;
  WeaponViewParams params;
  skel::BobTable bob;
  ViewModelState state;

  ViewModelContext context(float speed, float dt, std::int32_t now = 0) const {
    return {ps, params, bob, speed, dt, now};
  }
};

TEST(ViewModel, KickCurve) {
  struct Case {
    float elapsed;
    float stretch;
    float share;
  };
  const Case cases[] = {
      {0, 0.5f, 0},     {25, 0.5f, 0.75f}, {50, 0.5f, 1},    {150, 0.5f, 0.25f}, {250, 0.5f, 0},
      {400, 0.5f, 0},   {50, 1, 0.75f},    {100, 1, 1},      {300, 1, 0.25f},    {500, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed << " ms at " << c.stretch);
    EXPECT_FLOAT_EQ(damage_kick_curve(c.elapsed, c.stretch), c.share);
  }
}

TEST(ViewModel, KickAddsToTheAnglesByTheAimWeight) {
  Frame f;
  f.params.idle_amplitude.hip = 1e-30f;  // no idle sway to speak of
  ViewModelContext context = f.context(0, 0, 1025);
  context.kick_start = 1000;
  context.kick_pitch = 8;
  context.kick_yaw = 4;
  const Vec3 angles = view_model_angles(f.state, context);
  // At ads 0 the weight is 0.5 and the curve 0.75 at 25 ms.
  EXPECT_NEAR(angles[0], 8 * 0.375f * 0.5f, 1e-5f);
  EXPECT_NEAR(angles[1], -4 * 0.375f, 1e-5f);
  EXPECT_NEAR(angles[2], 4 * 0.375f * 0.5f, 1e-5f);
}

TEST(ViewModel, SpringStep) {
  struct Case {
    const char* name;
    float position, speed;
    bool settled;
    float next_position, next_speed;
  };
  // Limit 10, pull 100, speed limit 50, damping 2, friction 4, step 0.01.
  const Case cases[] = {
      {"near rest settles to exactly 0", 0.2f, 0.5f, true, 0, 0},
      {"pulled back, damped, then slowed by friction", 5, 0, false, 5, -0.94f},
      {"held at the limit, losing its outward speed", 9.9f, 20, false, 10, -0.94f},
      {"speed limited", 2, 200, false, 4, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float x = c.position;
    float v = c.speed;
    EXPECT_EQ(spring_step(x, v, 10, 100, 50, 2, 4, 0.01f), c.settled);
    EXPECT_FLOAT_EQ(x, c.next_position);
    EXPECT_NEAR(v, c.next_speed, 1e-4f);
  }
}

TEST(ViewModel, SpringsSettleAndTheirTimeIsBounded) {
  Frame f;
  f.params.ads_view_values = true;
  f.params.spring_pull = {100, 100};
  f.params.spring_speed_limit = {100, 100};
  f.params.spring_damping = {5, 5};
  f.params.spring_friction = {1, 1};
  f.params.spring_limit = {10, 10};

  f.state.spring_position = {6, -3};
  for (int frame = 0; frame < 100; ++frame) view_model_angles(f.state, f.context(0, 0.05f));
  EXPECT_EQ(f.state.spring_position, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(f.state.spring_speed, (std::array<float, 2>{0, 0}));

  // A stall of an hour runs no more than the server's 0.2 s, and a NaN frame time none at all.
  Frame stalled = f;
  Frame bounded = f;
  stalled.state.spring_position = bounded.state.spring_position = {6, -3};
  view_model_angles(stalled.state, stalled.context(0, 3600));
  view_model_angles(bounded.state, bounded.context(0, 0.2f));
  EXPECT_EQ(stalled.state.spring_position, bounded.state.spring_position);
  EXPECT_EQ(stalled.state.spring_speed, bounded.state.spring_speed);

  Frame broken = f;
  broken.state.spring_position = {6, -3};
  broken.state.move_angles = {1, 2, 3};
  for (const float dt : {NAN, INFINITY}) view_model_angles(broken.state, broken.context(0, dt));
  EXPECT_EQ(broken.state.spring_position, (std::array<float, 2>{6, -3}));
  EXPECT_EQ(broken.state.move_angles, (Vec3{1, 2, 3}));
}

TEST(ViewModel, MoveAnglesApproachWithoutOvershootAndFadeWhileAiming) {
  Frame f;
  f.ps.speed = 190;
  f.params.idle_amplitude.hip = 1e-30f;
  f.params.angle_move_threshold = {100, 100, 100};
  f.params.angle_move_offset[0] = {2, -4, 1};
  f.params.angle_move_rate = {1, 1};

  // Target at full speed is (2, -4, 1); a rate of 1 at 0.5 s moves half way, but at least 0.05.
  view_model_angles(f.state, f.context(190, 0.5f));
  EXPECT_FLOAT_EQ(f.state.move_angles[0], 1);
  EXPECT_FLOAT_EQ(f.state.move_angles[1], -2);
  EXPECT_FLOAT_EQ(f.state.move_angles[2], 0.5f);
  for (int i = 0; i < 200; ++i) view_model_angles(f.state, f.context(190, 0.5f));
  EXPECT_EQ(f.state.move_angles, (Vec3{2, -4, 1})) << "lands on the target, never past it";

  // Half speed above the threshold halves the target; no time, no movement.
  const Vec3 before = f.state.move_angles;
  view_model_angles(f.state, f.context(145, 0));
  EXPECT_EQ(f.state.move_angles, before);

  // Reloading drops the move angles.
  f.ps.weapon_state = static_cast<std::uint8_t>(weapon::WeaponState::Reloading);
  view_model_angles(f.state, f.context(190, 100));
  EXPECT_EQ(f.state.move_angles, (Vec3{0, 0, 0}));
  f.ps.weapon_state = 0;

  // From half way into the sight the move angles add nothing.
  f.state.move_angles = {2, -4, 1};
  f.ps.ads_fraction = 0.5f;
  f.params.angle_move_rate = {0, 0};
  const Vec3 aimed = view_model_angles(f.state, f.context(190, 0));
  EXPECT_NEAR(aimed[0], 0, 1e-5f);
  EXPECT_NEAR(aimed[1], 0, 1e-5f);
  f.ps.ads_fraction = 0.25f;
  const Vec3 half = view_model_angles(f.state, f.context(190, 0));
  EXPECT_NEAR(half[0], 1, 1e-5f);
  EXPECT_NEAR(half[1], -2, 1e-5f);
}

TEST(ViewModel, IdleSwayFallsBackToEightyAtRateOne) {
  Frame f;  // no aimed values, hip amplitude 0
  view_model_angles(f.state, f.context(0, 1.0f));
  EXPECT_EQ(f.state.idle_clock, 1000);
  const Vec3 angles = view_model_angles(f.state, f.context(0, 1.0f));
  EXPECT_EQ(f.state.idle_clock, 2000);
  EXPECT_NEAR(angles[0], 80 * std::sin(2.0) * 0.01, 1e-5);
  EXPECT_NEAR(angles[1], 80 * std::sin(1.4) * 0.01, 1e-5);
  EXPECT_NEAR(angles[2], 80 * std::sin(1.0) * 0.01, 1e-5);
}

TEST(ViewModel, BobFollowsTheCycleAndShrinksWhenAimed) {
  state::PlayerState ps;
  ps.bob_cycle = 64;
  WeaponViewParams params;
  skel::BobTable bob;
  bob.standing = {0.5f, 0.5f};
  bob.sprinting = {1, 1};
  const Vec3 walking = bob_angles(ps, 100, params, bob, true);
  EXPECT_NE(walking[1], 0);
  EXPECT_LE(walking[2], 0) << "roll only goes down";
  EXPECT_LE(std::fabs(walking[1]), 10);

  ps.move_flags = 0x8000;  // sprinting
  const Vec3 sprinting = bob_angles(ps, 100, params, bob, true);
  EXPECT_NE(sprinting[1], walking[1]);
  ps.move_flags = 0;

  params.ads_bob_factor = 0.5f;
  ps.ads_fraction = 1;
  const Vec3 aimed = bob_angles(ps, 100, params, bob, true);
  EXPECT_FLOAT_EQ(aimed[1], walking[1] * 0.5f);
  params.aim_idle_sway = true;
  EXPECT_EQ(bob_angles(ps, 100, params, bob, true), (Vec3{0, 0, 0}));
  EXPECT_FLOAT_EQ(bob_angles(ps, 100, params, bob, false)[1], walking[1] * 0.5f);
}

// The bob's sines come from a table by cycle: every cycle must give the bits of the direct evaluation, so
// server and client, and builds with and without the table, agree.
TEST(ViewModel, BobOfEveryCycleIsTheDirectEvaluation) {
  constexpr float kPi = 3.14159265358979323846f;
  const auto sin_f = [](float x) { return static_cast<float>(std::sin(static_cast<double>(x))); };
  state::PlayerState ps;
  ps.ads_fraction = 0.25f;
  WeaponViewParams params;
  params.ads_bob_factor = 0.5f;
  skel::BobTable bob;
  bob.standing = {0.4f, 0.6f};
  for (int cycle = 0; cycle < 256; ++cycle) {
    SCOPED_TRACE(cycle);
    ps.bob_cycle = static_cast<std::uint8_t>(cycle);
    float c = static_cast<float>(ps.bob_cycle) / 255.0f * (2 * kPi);
    c += 2 * kPi;
    c += kPi / 4;
    c += 2 * kPi;
    const float s = 90.0f * 0.16f;
    const float roll = std::min(sin_f(c - 0.15f * kPi) * std::min(1.5f * s * 0.4f, 10.0f), 0.0f);
    const float pitch = (sin_f(2 * c) + 0.2f * sin_f(4 * c + kPi / 2)) * -0.75f * std::min(0.6f * s, 10.0f);
    const float yaw = -std::min(0.4f * s, 10.0f) * sin_f(c);
    const float keep = 1 - (1 - params.ads_bob_factor) * ps.ads_fraction;
    const Vec3 expected{pitch * keep, yaw * keep, roll * keep};
    const Vec3 got = bob_angles(ps, 90.0f, params, bob, true);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got[0] << " " << got[1] << " " << got[2];
  }
}

// A caller that does not use the angles only advances the state: it must end in the very state the full
// evaluation leaves, command after command, through moves, stances, aiming and kicked springs.
TEST(ViewModel, AdvancingWithoutTheAnglesLeavesTheSameState) {
  Frame f;
  f.params.ads_view_values = true;
  f.params.spring_pull = {400, 300};
  f.params.spring_speed_limit = {200, 150};
  f.params.spring_damping = {4, 6};
  f.params.spring_friction = {1, 2};
  f.params.spring_limit = {8, 8};
  f.params.idle_amplitude = {10, 4};
  f.params.idle_rate = {1, 0.5f};
  f.params.idle_stance_factor = {0.6f, 0.3f};
  f.params.angle_move_offset = {Vec3{-1.5f, 2, 3}, Vec3{-1, 1.5f, 2}, Vec3{-0.5f, 1, 1}};
  f.params.angle_move_threshold = {50, 40, 20};
  f.params.angle_move_rate = {6, 4};
  ViewModelState full;
  ViewModelState advanced;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    f.ps.ads_fraction = static_cast<float>(i % 10) * 0.1f;
    f.ps.player_flags = i < 15 ? 0 : i < 30 ? 0x4 : 0x8;
    f.ps.view_height = i < 30 ? 60.0f : 11.0f;
    if (i % 7 == 0) full.spring_speed = advanced.spring_speed = {60, -45};
    const ViewModelContext context = f.context(static_cast<float>(i * 7 % 190), i % 5 == 0 ? 0.0f : 0.016f * (i % 4));
    view_model_angles(full, context);
    advance_view_model(advanced, context);
    ASSERT_EQ(std::memcmp(&full, &advanced, sizeof full), 0);
  }
  EXPECT_NE(full.idle_clock, 0);
  EXPECT_NE(full.move_angles[1], 0.0f);
}

TEST(ViewModel, PositionLeansUntilFullyAimedAndFadesStanceOffsets) {
  Frame f;
  f.ps.lean = 1;
  f.ps.ads_fraction = 0.75f;
  const Vec3 leaning = view_model_position(f.state, f.context(0, 0.1f));
  // The right axis of a roll of -2 is tilted; a quarter of 1.6 along it remains.
  const skel::Axes axes = skel::angle_vectors({0, 0, -2});
  EXPECT_FLOAT_EQ(leaning[1], axes.right[1] * 0.25f * 1.6f);
  f.ps.ads_fraction = 1;
  EXPECT_EQ(view_model_position(f.state, f.context(0, 0.1f)), (Vec3{0, 0, 0}));

  // Crouched in a timed state, the crouch offset fades out between 0.1 and 0.3 of the fade time.
  Frame c;
  c.ps.view_height_target = 40;
  c.ps.weapon_state = static_cast<std::uint8_t>(weapon::WeaponState::Timed25);
  c.params.fade_time = 1000;
  c.params.crouch_offset = {0, 0, -4};
  c.params.pos_move_rate = {1e9f, 1e9f};  // lands on the target at once
  struct Case {
    std::int32_t weapon_time;
    float z;
  };
  for (const Case& k : {Case{50, -4}, Case{200, -2}, Case{300, 0}, Case{900, 0}}) {
    SCOPED_TRACE(k.weapon_time);
    c.ps.weapon_time = k.weapon_time;
    EXPECT_NEAR(view_model_position(c.state, c.context(0, 0.1f))[2], k.z, 1e-4f);
  }
  // A weapon without a fade time does not divide its way into NaN.
  c.params.fade_time = 0;
  c.ps.weapon_time = 0;
  EXPECT_FALSE(std::isnan(view_model_position(c.state, c.context(0, 0.1f))[2]));
}

}  // namespace
}  // namespace sim::pm
