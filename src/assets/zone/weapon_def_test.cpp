#include "assets/zone/weapon_def.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace assets::zone {
namespace {

namespace roles = weapon_roles;

// Every 32-bit role the simulation reads is a member of its own: writing each in turn leaves the others.
TEST(WeaponRoles, NoTwoRolesShareAField) {
  using StateTime = roles::StateTime;
  std::vector<std::function<std::uint32_t&(ZoneWeaponNumbers&)>> fields = {
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::shared_ammo_cap(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::reload_amount(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::reload_start_add(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_damage(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::fire_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_charge_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::detonate_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_in_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_out_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_reload_lead_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::spread_recovery_ads(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::spread_recovery_hip(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::segmented_reload(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_fire_only(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::throw_while_held(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::cookable(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::remote_detonate(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::steady_aim(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_capable(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::no_empty_ads(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_during_rechamber(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::fire_freezes_move(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::move_flag(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.start_ammo; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.max_ammo; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.clip_size; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.clip_only; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.bolt_action; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.timed_detonation; },
  };
  for (std::size_t k = 0; k < 4; ++k) {
    fields.push_back([k](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::carried_flag(n, k); });
  }
  for (std::size_t t = 0; t < roles::kStateTimeCount; ++t) {
    fields.push_back([t](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::state_time(n, t); });
  }
  ZoneWeaponNumbers numbers;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i](numbers) = static_cast<std::uint32_t>(i + 1);
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i](numbers), i + 1) << "role " << i;
  EXPECT_EQ(roles::state_time(numbers, StateTime::Fire), numbers.fire_time);

  // The floats likewise.
  ZoneWeaponNumbers floats;
  roles::hip_spread_values(floats).fill(2.0f);
  roles::move_scales(floats).fill(3.0f);
  EXPECT_EQ(roles::hip_spread_values(floats)[6], 2.0f);
  EXPECT_EQ(roles::move_scales(floats)[0], 3.0f);
  EXPECT_EQ(floats.hip_spread_max_prone, 0.0f);
}

TEST(WeaponRoles, NamesAreTheirOwnReferences) {
  ZoneWeaponRefs refs;
  roles::alt_weapon_name(refs) = std::make_shared<const std::string>("alt");
  roles::shared_ammo_cap_name(refs) = std::make_shared<const std::string>("pool");
  roles::melee_raise(refs) = std::make_shared<const std::string>("raise");
  EXPECT_EQ(*roles::alt_weapon_name(refs), "alt");
  EXPECT_EQ(*roles::shared_ammo_cap_name(refs), "pool");
  EXPECT_FALSE(refs.name || refs.ammo_name || refs.clip_name);
}

}  // namespace
}  // namespace assets::zone
