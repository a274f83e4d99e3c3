/*
 * Checks what detail::copy_weapon_move leaves in the context's weapon_move. The fixture builds a
 * table of a rifle and a grenade whose aiming values differ, then points a context at that table
 * and at its own inventory. The tests change at most one input, the offhand flag or the settings,
 * make the copy and compare the result with the rifle's or the grenade's numbers.
 */
#include <memory>

#include <gtest/gtest.h>

#include "sim/pm/detail/step.h"
#include "sim/state/inventory.h"
#include "sim/weapon/table.h"

namespace sim::pm {
namespace {

struct WeaponMoveFixture : testing::Test {
  WeaponMoveFixture() {
    weapon::WeaponDef rifle;
    rifle.name = "a_rifle_mp";
    rifle.clip_name = "a_rifle_clip";
    rifle.hip_move_speed_scale = 0.9f;
    rifle.ads_move_speed_scale = 0.5f;
    rifle.sprint_duration_scale = 1.25f;
    rifle.ads_in_rate = 0.01f;
    rifle.ads_reload_lead_time = 200;
    rifle.fire_freezes_move = true;
    rifle.move_flag = true;
    rifle.steady_aim = true;
    rifle.ads_capable = true;
    weapon::WeaponDef grenade;
    grenade.name = "b_grenade_mp";
    grenade.ads_in_rate = 0.5f;
    grenade.ads_fire_only = true;
    grenade.segmented_reload = true;
    auto built = weapon::weapon_table::build({rifle, grenade});
    EXPECT_TRUE(built.has_value());
    if (built) table = std::move(*built);

    PlayerState ps;
    ps.weapon = 1;
    ps.offhand_weapon = 2;
    move = new_move(ps, std::make_shared<const MoveParams>());
    // The context gets plain pointers to members of this fixture, so table and inventory have to
    // live as long as move is used.
    move.weapons = &table;
    move.inventory = &inventory;
    // Without settings copy_weapon_move returns at once, so the fixture has to fill them in.
    move.weapon_settings = weapon_settings_of(*move.params);
    inventory.clip[table.def(1).clip_index] = 17;
  }
  weapon::WeaponTable table;
  state::Inventory inventory;
  MoveContext move;
};

TEST_F(WeaponMoveFixture, CurrentWeaponLendsSpeedsClipAndAiming) {
  detail::copy_weapon_move(move);
  const WeaponMove& m = move.weapon_move;
  EXPECT_EQ(m.hip_speed_scale, 0.9f);
  EXPECT_EQ(m.ads_speed_scale, 0.5f);
  EXPECT_EQ(m.sprint_duration_scale, 1.25f);
  EXPECT_EQ(m.clip_rounds, 17);
  EXPECT_EQ(m.ads_in_rate, 0.01f);
  EXPECT_EQ(m.ads_reload_lead_time, 200);
  EXPECT_TRUE(m.fire_freezes_move && m.no_prone && m.steady_aim && m.ads_capable && m.present);
  EXPECT_FALSE(m.ads_fire_only || m.segmented_reload);
}

TEST_F(WeaponMoveFixture, OffhandInHandLendsItsAimingOnly) {
  // Bit 0x2 is the one copy_weapon_move tests to pick offhand_weapon 2 over weapon 1.
  move.player_state.weapon_flags = 0x2;
  detail::copy_weapon_move(move);
  const WeaponMove& m = move.weapon_move;
  EXPECT_EQ(m.ads_in_rate, 0.5f);
  EXPECT_TRUE(m.ads_fire_only && m.segmented_reload);
  EXPECT_FALSE(m.steady_aim || m.ads_capable);
  // Speeds, clip and the movement flags stay the current weapon's.
  EXPECT_EQ(m.hip_speed_scale, 0.9f);
  EXPECT_EQ(m.clip_rounds, 17);
  EXPECT_TRUE(m.fire_freezes_move && m.no_prone);
}

TEST_F(WeaponMoveFixture, NothingWithoutWeaponSettings) {
  move.weapon_settings.reset();
  detail::copy_weapon_move(move);
  // The rifle's scale is 0.9, so 1.0 here shows that the copy returned before its first
  // assignment.
  EXPECT_EQ(move.weapon_move.hip_speed_scale, 1.0f);
  EXPECT_EQ(move.weapon_move.clip_rounds, 0);
}

}  // namespace
}  // namespace sim::pm
