/*
 * Checks the animation name tables from the outside: numbers to ids and back for the legs and
 * torso tables, lookup by exact bytes, the lookup order, the animations that do not move, and the
 * rows of the legs sets. Each test calls the lookup functions directly and shares no state with
 * the others, so they can run in any order. The number loops cover the tables through their size
 * constants, while literal names and counts pin the contents, so an edit to the tables may have to
 * be matched here.
 */
#include "sim/playeranim/names.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace sim::playeranim {
namespace {

TEST(AnimNumbers, NumbersGoToTheirNamesAndBack) {
  for (std::uint32_t n = 1; n <= kLegsNumbers; ++n) {
    const AnimId id = legs_anim_of_number(n);
    ASSERT_NE(id, AnimId::kNone) << n;
    EXPECT_EQ(legs_number_of(id), n);
    // A name belongs to one of the two tables, so its number in the other must be 0.
    EXPECT_EQ(torso_number_of(id), 0) << anim_name(id);
  }
  for (std::uint32_t n = 1; n <= kTorsoNumbers; ++n) {
    const AnimId id = torso_anim_of_number(n);
    ASSERT_NE(id, AnimId::kNone) << n;
    EXPECT_EQ(torso_number_of(id), n);
    EXPECT_EQ(legs_number_of(id), 0) << anim_name(id);
  }
  // Both tables share these probes, so each check is guarded by its own table's size: 42 is a
  // valid torso number. 4000000000 does not fit a signed 32-bit int, so a signed range check would
  // see it as negative and let it past the upper bound.
  for (const std::uint32_t n : {0u, 42u, 65u, 255u, 4000000000u}) {
    SCOPED_TRACE(n);
    if (n > kLegsNumbers || n == 0) {
      EXPECT_EQ(legs_anim_of_number(n), AnimId::kNone);
    }
    if (n > kTorsoNumbers || n == 0) {
      EXPECT_EQ(torso_anim_of_number(n), AnimId::kNone);
    }
  }
}

TEST(AnimNumbers, SpotChecksAgainstTheTables) {
  struct Case {
    std::string_view name;
    std::uint8_t legs;
    std::uint8_t torso;
  };
  const Case cases[] = {
      {"pb_runjump_takeoff", 1, 0},        {"pb_crouch2prone", 8, 0},       {"mp_mantle_up_57", 9, 0},
      {"player_mantle_over_low", 18, 0},   {"pb_stand_death_neckdeath", 19, 0},
      {"pb_crouchrun_death_crumple", 36, 0}, {"pb_laststand_death", 41, 0},
      {"pb_crouch_grenade_throw", 0, 1},   {"pb_stand_grenade_throw", 0, 2}, {"pt_laststand_fire", 0, 3},
      {"pt_reload_stand_rifle", 0, 52},    {"pt_flinch_right", 0, 64},
      // Other names travel as 0.
      {"pb_stand_alert", 0, 0},            {"pb_sprint_RPG", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = find_anim(c.name);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(anim_name(*id), c.name);
    EXPECT_EQ(legs_number_of(*id), c.legs);
    EXPECT_EQ(torso_number_of(*id), c.torso);
  }
  EXPECT_EQ(legs_number_of(AnimId::kNone), 0);
  EXPECT_EQ(torso_number_of(AnimId::kNone), 0);
}

TEST(AnimNames, LookupIsByExactBytes) {
  EXPECT_TRUE(find_anim("pb_sprint_RPG").has_value());
  EXPECT_FALSE(find_anim("pb_sprint_rpg").has_value());
  EXPECT_FALSE(find_anim("PB_SPRINT").has_value());
  EXPECT_FALSE(find_anim("").has_value());
  EXPECT_FALSE(find_anim("mp_mantle_root").has_value());
}

TEST(AnimNames, LookupOrderIsTheSortedBodyNamesThenTheOverlays) {
  const auto order = lookup_order();
  // 173 body names followed by 64 overlays make 237.
  ASSERT_EQ(order.size(), 237u);
  std::vector<std::string> body;
  for (std::size_t i = 0; i < 173; ++i) body.emplace_back(anim_name(order[i]));
  EXPECT_TRUE(std::is_sorted(body.begin(), body.end()));
  // A sorted range may still hold equal neighbours; the size of the set shows that no body name
  // occurs twice.
  EXPECT_EQ(std::set<std::string>(body.begin(), body.end()).size(), 173u);
  // Torso numbers start at 1, so order[173] is number 1 and order[236] is number 64.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(order[173 + i], torso_anim_of_number(static_cast<std::uint32_t>(i + 1)));
  for (const AnimId id : order.first(173)) EXPECT_TRUE(is_required(id)) << anim_name(id);
  for (const AnimId id : order.last(64)) EXPECT_FALSE(is_required(id)) << anim_name(id);
}

TEST(AnimNames, TheTwentyThreeStillNamesAndTheMantlesNeverMove) {
  std::vector<std::string_view> still;
  for (std::size_t i = 0; i < kAnimCount; ++i) {
    const AnimId id = anim_at(i);
    // The substring matches both the mp_mantle_ and the player_mantle_ names, which leaves the
    // other still animations to count.
    if (never_moves(id) && anim_name(id).find("mantle_") == std::string_view::npos) still.push_back(anim_name(id));
  }
  EXPECT_EQ(still.size(), 23u);
  EXPECT_NE(std::find(still.begin(), still.end(), "pb_prone_death_quickdeath"), still.end());
  EXPECT_NE(std::find(still.begin(), still.end(), "pb_death_run_back"), still.end());
  EXPECT_TRUE(never_moves(*find_anim("mp_mantle_up_57")));
  EXPECT_TRUE(never_moves(*find_anim("player_mantle_over_low")));
  EXPECT_FALSE(never_moves(*find_anim("pb_combatrun_forward_loop")));
  EXPECT_FALSE(never_moves(*find_anim("pb_runjump_takeoff")));
}

TEST(AnimNames, LegsSetsFollowTheirRows) {
  EXPECT_EQ(anim_name(legs_set_anim(5, 0)), "pb_stand_alert");
  EXPECT_EQ(anim_name(legs_set_anim(5, 1)), "pb_crouch_bombplant");
  EXPECT_EQ(anim_name(legs_set_anim(2, 30)), "pb_sprint_RPG");
  EXPECT_EQ(anim_name(legs_set_anim(3, 21)), "pb_hold_run_right");
  EXPECT_EQ(anim_name(legs_set_anim(6, 13)), "pb_crouch_shoot_run_right");
  // Running prone is crawling.
  for (std::size_t row = 26; row < 30; ++row) EXPECT_EQ(legs_set_anim(3, row), legs_set_anim(3, row - 12));
  EXPECT_EQ(anim_name(legs_set_anim(4, 27)), "pb_prone_grenade_crawl_back");
  // Set 7 and row 31 lie one past the highest set and row used above; both must give kNone.
  EXPECT_EQ(legs_set_anim(7, 0), AnimId::kNone);
  EXPECT_EQ(legs_set_anim(0, 31), AnimId::kNone);
}

}  // namespace
}  // namespace sim::playeranim
