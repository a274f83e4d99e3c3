/*
 * Runs the aim-spread phase for a single 50 ms sub-step and checks the spread and override mode it
 * leaves. one_gun supplies a table with round rates, SpreadSetup names what a case changes, and
 * after_update turns both into a move context and returns the resulting player state.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "sim/pm/detail/step.h"
#include "sim/weapon/table.h"

namespace sim::pm {
namespace {

weapon::WeaponTable one_gun(float decay_rate) {
  weapon::WeaponDef gun;
  gun.name = "gun_mp";
  gun.hip_spread_decay_rate = decay_rate;
  gun.hip_spread_prone_decay_scale = 2;
  gun.hip_spread_duck_decay_scale = 1.5f;
  gun.hip_spread_stand_min = 2;
  gun.hip_spread_stand_max = 8;
  gun.hip_spread_prone_min = 1;
  gun.hip_spread_prone_max = 3;
  gun.hip_spread_turn_add = 10;
  gun.hip_spread_move_add = 1;
  auto table = weapon::weapon_table::build({gun});
  EXPECT_TRUE(table.has_value());
  // A failed build is already recorded above; the empty table avoids dereferencing a result that
  // holds none.
  return table ? std::move(*table) : weapon::WeaponTable{};
}

struct SpreadSetup {
  float aim_spread = 200;
  // 1022 counts as standing on something; 1023 is what the phase reads as airborne. Designated
  // initializers must follow the order of these fields, so reordering them breaks the cases.
  std::uint16_t ground = 1022;
  std::uint32_t entity_flags = 0;
  float ads = 0;
  std::uint32_t yaw_units = 0;  // the command's yaw; the previous command's is 0
  std::int8_t forward = 0;
  std::uint8_t override_mode = 0;
};

PlayerState after_update(const weapon::WeaponTable& table, const SpreadSetup& s, bool with_settings = true) {
  PlayerState ps;
  ps.weapon = 1;
  ps.aim_spread = s.aim_spread;
  ps.ground_entity = s.ground;
  ps.player_flags = s.entity_flags;
  ps.ads_fraction = s.ads;
  ps.velocity[0] = 190;
  // Equal to the velocity, so running adds 190 * 1 / 190 = 1 full spread per second, or 255 * 0.05
  // = 12.75 in this sub-step.
  ps.speed = 190;
  ps.spread_override_mode = s.override_mode;
  ps.spread_override = 10;
  const auto params = std::make_shared<const MoveParams>();
  MoveContext move = new_move(ps, params);
  move.weapons = &table;
  if (with_settings) move.weapon_settings = weapon_settings_of(*params);
  move.cmd.angles[1] = s.yaw_units;
  move.cmd.forward_move = s.forward;
  StepFrame frame;
  frame.frame_time = 0.05f;
  frame.msec = 50;
  detail::aim_spread_update(move, frame);
  return move.player_state;
}

TEST(AimSpreadUpdate, DecaysGrowsAndClamps) {
  const weapon::WeaponTable table = one_gun(1);  // the full spread in one second
  struct Case {
    const char* what;
    SpreadSetup setup;
    float spread;
  };
  // Decay at rate 1 is 255 * 0.05 = 12.75, times 2 prone and 1.5 crouched. Growth replaces decay
  // instead of being netted against it: airborne adds 255 * 2.56 * 0.05 = 32.64. A quarter turn
  // gives 0.1 * 90 / 0.05 = 180 per second, far past the clamp at 255.
  const Case cases[] = {
      {"standing decay", {}, 200 - 12.75f},
      {"prone decays at its own rate", {.entity_flags = 0x8}, 200 - 25.5f},
      {"crouched likewise", {.entity_flags = 0x4}, 200 - 19.125f},
      {"airborne grows", {.ground = 1023}, 200 + 32.64f},
      {"fully aimed only decays, halved in the air", {.ground = 1023, .ads = 1}, 200 - 6.375f},
      {"aim 0.99 still grows in the air", {.ground = 1023, .ads = 0.99f}, 200 + 32.64f},
      {"running past the threshold grows", {.forward = 127}, 200 + 12.75f},
      {"turning a quarter turn saturates", {.yaw_units = 16384}, 255},
      {"a turn across the wrap is short", {.aim_spread = 0, .yaw_units = 65535}, 255 * 0.05f * 0.1f * 360 / 65536 / 0.05f},
      {"never below 0", {.aim_spread = 5}, 0},
      {"not a number becomes 0", {.aim_spread = std::numeric_limits<float>::quiet_NaN()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(after_update(table, c.setup).aim_spread, c.spread, 1e-3f);
  }
}

TEST(AimSpreadUpdate, HighestOverrideDecaysInItsOwnRange) {
  // Override 10 over the standing range 2 to 8: g = 4/3.
  const weapon::WeaponTable table = one_gun(1);
  // The decay is divided by g: 250 - 9.5625 = 240.4375, and times 4/3 that is about 320.6, not
  // below 255, so the override stays. From 200 it comes to about 253.9, which fits, so the value
  // is rescaled and the mode cleared.
  PlayerState ps = after_update(table, {.aim_spread = 250, .override_mode = 2});
  EXPECT_NEAR(ps.aim_spread, 250 - 12.75f * 0.75f, 1e-3f);
  EXPECT_EQ(ps.spread_override_mode, 2) << "still above the normal range";
  ps = after_update(table, {.aim_spread = 200, .override_mode = 2});
  EXPECT_NEAR(ps.aim_spread, (200 - 12.75f * 0.75f) * 4 / 3, 1e-3f);
  EXPECT_EQ(ps.spread_override_mode, 0);
}

TEST(AimSpreadUpdate, WithoutDecayRateEverySubStepStartsLow) {
  const weapon::WeaponTable table = one_gun(0);
  // Airborne growth is skipped on this path, and 255 - 255 = 0 ends the override at once.
  const PlayerState ps = after_update(table, {.aim_spread = 255, .ground = 1023, .override_mode = 2});
  EXPECT_EQ(ps.aim_spread, 0);
  EXPECT_EQ(ps.spread_override_mode, 0);
}

TEST(AimSpreadUpdate, NothingWithoutWeaponSettings) {
  const weapon::WeaponTable table = one_gun(1);
  // In the air the spread would grow, so an unchanged 200 shows the phase returned early.
  EXPECT_EQ(after_update(table, {.ground = 1023}, false).aim_spread, 200);
}

}  // namespace
}  // namespace sim::pm
