#include "client/viewmodel/params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sim/weapon/info.h"
#include "testkit/weapon/weapon_records.h"

namespace viewmodel {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::weapon::WeaponViewDef;
using sim::weapon::WeaponViewParams;

// Filled with garbage first, so a field the copy forgets shows.
WeaponViewDef stale() {
  WeaponViewDef view;
  view.params.spring_pull = {7, 7};
  view.params.idle_rate = {7, 7};
  view.params.pos_move_threshold = {7, 7, 7};
  view.params.fade_time = 7;
  view.params.ads_view_values = true;
  view.params.aim_idle_sway = true;
  view.shock_sway_scale = 7;
  return view;
}

TEST(ViewModelParams, AnAllZeroRecordGivesZerosAndBothFlagsClear) {
  const assets::zone::ZoneWeaponDef zero{};
  WeaponViewDef view = stale();
  copy_weapon_params(view, zero);
  WeaponViewDef expected;
  expected.shock_sway_scale = 0;  // copied unchanged, not defaulted to 1
  EXPECT_EQ(view, expected);
  EXPECT_FALSE(view.params.ads_view_values);
  EXPECT_FALSE(view.params.aim_idle_sway);
}

TEST(ViewModelParams, AnyNonzeroFlagWordReadsTrue) {
  struct Case {
    std::uint32_t word;
    bool set;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {static_cast<std::uint32_t>(-1), true}, {0x80000000u, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    for (int flag = 0; flag < 2; ++flag) {
      SCOPED_TRACE(flag);
      testkit::WeaponRecord record("w");
      (flag == 0 ? roles::ads_view_values(record.numbers()) : roles::aim_idle_sway(record.numbers())) = c.word;
      WeaponViewDef view;
      copy_weapon_params(view, record.record());
      EXPECT_EQ(flag == 0 ? view.params.ads_view_values : view.params.aim_idle_sway, c.set);
      EXPECT_FALSE(flag == 0 ? view.params.aim_idle_sway : view.params.ads_view_values);
    }
  }
}

// The view model and the converted weapon definition read the same record the same way, and building the
// view model again gives the same record; a non-finite value reads 0 on both sides.
TEST(ViewModelParams, MatchesTheWeaponDefinitionAndRebuildsIdentically) {
  testkit::WeaponRecord rifle = testkit::rifle();
  rifle.shock_sway_scale(0.25f);
  roles::view_pair(rifle.numbers(), roles::ViewPair::SwayLerp, true) = std::numeric_limits<float>::infinity();
  WeaponViewDef first = stale();
  WeaponViewDef again = stale();
  copy_weapon_params(first, rifle.record());
  copy_weapon_params(again, rifle.record());
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, sim::weapon::weapon_info::convert_weapon_def(rifle.record()).view);
  EXPECT_NE(first.params, WeaponViewParams{});  // the rifle has view values to copy
  EXPECT_EQ(first.shock_sway_scale, 0.25f);
  EXPECT_EQ(first.params.sway_lerp.aimed, 0.0f);
  EXPECT_TRUE(first.params.ads_view_values);
}

}  // namespace
}  // namespace viewmodel
