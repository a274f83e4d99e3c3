#include "sim/pm/damage_kick.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim::pm {
namespace {

// A view already following client 3.
WeaponViewState following(const state::PlayerState& ps) {
  WeaponViewState view;
  view.client_num = 7;
  damage_kick(view, ps);
  return view;
}

state::PlayerState hit_player() {
  state::PlayerState ps;
  ps.client_num = 3;
  ps.command_time = 5000;
  return ps;
}

void hit(state::PlayerState& ps, std::uint32_t amount, DamageDirection dir) {
  ps.damage_amount = amount;
  ps.damage_event = static_cast<std::uint8_t>(ps.damage_event + 1);
  set_damage_direction(ps, dir);
}

TEST(DamageKick, KickAngleClamps) {
  struct Case {
    std::int32_t amount;
    float angle;
  };
  const Case cases[] = {{3, 5}, {25, 5}, {50, 10}, {127, 25.4f}, {450, 90}, {500, 90}, {-20, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_FLOAT_EQ(damage_kick_angle(c.amount), c.angle);
  }
}

TEST(DamageKick, DirectionBytes) {
  struct Case {
    const char* name;
    std::optional<Vec3> direction;
    std::uint8_t pitch;
    std::uint8_t yaw;
  };
  const Case cases[] = {
      {"none", std::nullopt, 255, 255},
      {"straight above", Vec3{0, 0, 1}, 192, 0},
      {"straight below", Vec3{0, 0, -1}, 64, 0},
      {"zero vector counts as below", Vec3{0, 0, 0}, 64, 0},
      {"ahead", Vec3{1, 0, 0}, 0, 0},
      {"left (+y)", Vec3{0, 1, 0}, 0, 64},
      {"behind", Vec3{-1, 0, 0}, 0, 128},
      {"right (-y)", Vec3{0, -1, 0}, 0, 192},
      {"up and ahead", Vec3{1, 0, 1}, 224, 0},
      {"just below a whole turn rounds to the top byte", Vec3{1, -0.001f, 0.001f}, 255, 255},
      {"NaN", Vec3{NAN, 1, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DamageDirection bytes = encode_damage_direction(c.direction);
    EXPECT_EQ(bytes.pitch, c.pitch);
    EXPECT_EQ(bytes.yaw, c.yaw);
  }
  // A real direction that encodes to (255, 255) reads back as none: the wire has no room to tell them apart.
  EXPECT_FALSE(damage_direction(encode_damage_direction(Vec3{1, -0.001f, 0.001f})));
}

TEST(DamageKick, DirectionDecodesWithTheWireScale) {
  EXPECT_FALSE(damage_direction({255, 255}));
  const std::optional<Vec3> ahead = damage_direction({0, 0});
  ASSERT_TRUE(ahead);
  EXPECT_FLOAT_EQ((*ahead)[0], 1);
  // Yaw byte 64 is 64 / 255 of a turn, a little past the 90 degrees it was encoded from.
  const std::optional<Vec3> left = damage_direction({0, 64});
  ASSERT_TRUE(left);
  const float yaw = 64.0f / 255.0f * 360.0f;
  EXPECT_NEAR((*left)[0], std::cos(yaw * 3.14159265 / 180), 1e-6);
  EXPECT_NEAR((*left)[1], std::sin(yaw * 3.14159265 / 180), 1e-6);
  EXPECT_FALSE(!damage_direction({255, 0})) << "one byte of 255 is a direction";
}

TEST(DamageKick, ANewViewedPlayerRestartsWithoutAKick) {
  state::PlayerState ps = hit_player();
  hit(ps, 50, {});
  WeaponViewState view;
  view.client_num = 7;
  view.kick_start = 100;
  view.idle_scale = 0.3f;
  view.idle_clock = 999;
  view.time_valid = 1;
  damage_kick(view, ps);
  EXPECT_EQ(view.client_num, 3);
  EXPECT_EQ(view.kick_start, 0);
  EXPECT_EQ(view.idle_scale, 1);
  EXPECT_EQ(view.idle_clock, 0);
  EXPECT_EQ(view.time_valid, 0);
  EXPECT_TRUE(view.damage_seen);
  EXPECT_EQ(view.last_damage_count, ps.damage_event);

  // Seeing the same count again does nothing either.
  damage_kick(view, ps);
  EXPECT_EQ(view.kick_start, 0);
}

TEST(DamageKick, TwoHitsBetweenUpdatesKickOnceFromTheLatest) {
  state::PlayerState ps = hit_player();
  WeaponViewState view = following(ps);
  hit(ps, 100, {});
  hit(ps, 50, {});
  damage_kick(view, ps);
  EXPECT_EQ(view.kick_start, 5000);
  EXPECT_FLOAT_EQ(view.kick_pitch, -10) << "no direction kicks straight up";
  EXPECT_EQ(view.kick_yaw, 0);

  // A count change with no amount starts nothing, but the count is taken.
  view.kick_start = 0;
  hit(ps, 0, {});
  damage_kick(view, ps);
  EXPECT_EQ(view.kick_start, 0);
  EXPECT_EQ(view.last_damage_count, ps.damage_event);

  // Command time 0 still starts a kick: 0 means none.
  ps.command_time = 0;
  hit(ps, 50, {});
  damage_kick(view, ps);
  EXPECT_EQ(view.kick_start, 1);
}

TEST(DamageKick, KickFollowsTheSideOfTheHit) {
  state::PlayerState ps = hit_player();
  WeaponViewState view = following(ps);

  // Facing the source.
  hit(ps, 100, {0, 0});
  damage_kick(view, ps);
  EXPECT_FLOAT_EQ(view.kick_pitch, 20);
  EXPECT_NEAR(view.kick_yaw, 0, 1e-5f);

  // Facing +y, the source along +x lies to the right.
  ps.view_angles[1] = 90;
  hit(ps, 100, {0, 0});
  damage_kick(view, ps);
  EXPECT_NEAR(view.kick_pitch, 0, 1e-5f);
  EXPECT_FLOAT_EQ(view.kick_yaw, -20);
}

}  // namespace
}  // namespace sim::pm
