#include "client/netplay/lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay {
namespace {

TEST(WeaponLookups, OneBasedAndNoneOutsideTheList) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller filler(registry, content::zone_tag::kCommon);
  // A weapon called "none" is there to be found by mistake.
  for (const char* name : {"pistol_mp", "rifle_mp", "none"}) filler.weapon(testkit::rifle(name).record());
  const auto zone = std::vector{testkit::rifle("rifle_mp").shared(), testkit::rifle("pistol_mp").shared()};
  const sim::weapon::WeaponTable table = *sim::weapon::weapon_table::build_from_list(zone);
  const std::vector<std::string> names = {"rifle_mp", "pistol_mp", "lost_mp"};

  struct Case {
    std::uint16_t index;
    const char* by_table;  // nullptr: none
    const char* by_name;
  };
  const Case cases[] = {
      {0, nullptr, nullptr},
      {1, "pistol_mp", "rifle_mp"},  // the table is sorted by name
      {2, "rifle_mp", "pistol_mp"},
      {3, nullptr, nullptr},         // past the table; the list's last names no loaded weapon
      {4, nullptr, nullptr},
      {65535, nullptr, nullptr},
  };
  const auto name_of = [](const WeaponAsset& weapon) {
    return weapon && weapon->refs.name ? *weapon->refs.name : std::string("(none)");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(name_of(weapon_by_table_index(table, registry, c.index)), c.by_table ? c.by_table : "(none)");
    EXPECT_EQ(name_of(weapon_by_name_index(names, registry, c.index)), c.by_name ? c.by_name : "(none)");
  }
  // The list's length gives its last entry.
  const std::vector<std::string> two = {"rifle_mp", "pistol_mp"};
  EXPECT_EQ(name_of(weapon_by_name_index(two, registry, 2)), "pistol_mp");
}

TEST(TraceFraction, StopsTheBoxOnTheFloor) {
  auto world = sim::world::new_world(std::make_shared<const assets::zone::Clipmap>(testkit::box_room().build()));
  ASSERT_TRUE(world);
  // From 100 up to 100 down: a box of half-size 4 stops with its bottom on the floor at z = 0.
  EXPECT_NEAR(trace_fraction(*world, 4, sim::cm::kNoEntity, {0, 0, 100}, {0, 0, -100}), 96.0f / 200.0f, 0.01f);
  EXPECT_NEAR(trace_fraction(*world, 16, sim::cm::kNoEntity, {0, 0, 100}, {0, 0, -100}), 84.0f / 200.0f, 0.01f);
  EXPECT_EQ(trace_fraction(*world, 4, sim::cm::kNoEntity, {0, 0, 100}, {50, 0, 100}), 1.0f);
}

}  // namespace
}  // namespace netplay
