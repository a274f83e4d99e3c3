/*
 * Checks how the weapon table is built and searched: order, duplicates, limits, type and pool
 * numbering, alt links and lookups. Some tests pass bare definitions from named() straight to
 * build, while others go through testkit records and table_of. Where logging matters, the build
 * runs inside capture_events and table_events narrows the result to the table's own messages, so a
 * test can demand exactly one event or none.
 */
#include "sim/weapon/table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "sim/weapon/test_weapons.h"

namespace sim::weapon {
namespace {

// Names left out stay empty, which gives the weapon type 0 and adds no type to the counts.
WeaponDef named(std::string name, std::string ammo = {}, std::string clip = {}) {
  WeaponDef def;
  def.name = std::move(name);
  def.ammo_name = std::move(ammo);
  def.clip_name = std::move(clip);
  return def;
}

// Filters by log target, so events from other code run during the capture cannot upset the counts.
std::vector<logging::CapturedEvent> table_events(const std::vector<logging::CapturedEvent>& events) {
  std::vector<logging::CapturedEvent> out;
  for (const auto& e : events) {
    if (e.target == "sim::weapon::table") out.push_back(e);
  }
  return out;
}

TEST(WeaponTable, SortsByNameIgnoringCaseAndKeepsTheFirstOfEqualNames) {
  std::vector<WeaponDef> defs{named("zz_mp"), named("AK47_mp", "first"), named(""), named("ak47_MP", "second"),
                              named("ak47"), named("Ak")};
  auto table = weapon_table::build(std::move(defs));
  ASSERT_TRUE(table);
  // Of six definitions the nameless one is dropped and the two spellings of ak47_mp become one,
  // leaving four.
  ASSERT_EQ(table->count(), 4u);
  EXPECT_EQ(table->names, (std::vector<std::string>{"ak", "ak47", "ak47_mp", "zz_mp"}));
  // "first" shows that the earlier of the two equal names in the input was kept.
  EXPECT_EQ(table->weapons[2].ammo_name, "first");
  for (std::size_t i = 0; i < table->count(); ++i) EXPECT_EQ(table->weapons[i].index, i + 1);
}

TEST(WeaponTable, WeaponLimit) {
  // The two counts sit on either side of kMaxWeapons: 255 must build and 256 must fail.
  for (const std::size_t count : {255u, 256u}) {
    SCOPED_TRACE(count);
    std::vector<WeaponDef> defs;
    // Zero padding makes name order equal creation order, so w254 is weapon 255.
    for (std::size_t i = 0; i < count; ++i) defs.push_back(named(fmt::format("w{:03}", i)));
    auto [table, events] = logging::capture_events([&] { return weapon_table::build(std::move(defs)); });
    if (count == 255) {
      ASSERT_TRUE(table);
      EXPECT_EQ(weapon_table::weapon_name(*table, 255), "w254");
      EXPECT_TRUE(table_events(events).empty());
      continue;
    }
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), (WeaponTableError{WeaponTableError::Kind::TooManyWeapons, 256}));
    EXPECT_EQ(table.error().text(), "TooManyWeapons (256)");
    const auto logged = table_events(events);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, logging::Level::Error);
    EXPECT_EQ(logged[0].message, "too many weapons");
    EXPECT_EQ(logged[0].field("count"), "256");
    EXPECT_EQ(logged[0].field("max"), "255");
  }
}

TEST(WeaponTable, AmmoAndClipTypeLimits) {
  struct Case {
    bool ammo;  // else clip types
    std::size_t names;
    std::optional<WeaponTableError> error;
    std::string_view message;
  };
  // "none" takes one type, so 127 names reach the limit of 128 exactly and 128 names give the 129
  // reported in the error.
  const Case cases[] = {
      {true, 127, std::nullopt, ""},
      {true, 128, WeaponTableError{WeaponTableError::Kind::TooManyAmmoTypes, 129}, "too many ammo types"},
      {false, 127, std::nullopt, ""},
      {false, 128, WeaponTableError{WeaponTableError::Kind::TooManyClipTypes, 129}, "too many clip types"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.ammo ? "ammo" : "clip", c.names));
    std::vector<WeaponDef> defs;
    for (std::size_t i = 0; i < c.names; ++i) {
      const std::string type = fmt::format("type_{:03}", i);
      // The padded type numbers keep the weapons in creation order, so weapon i + 1 gets type i +
      // 1, as the loop below expects.
      defs.push_back(c.ammo ? named("w" + type, type) : named("w" + type, {}, type));
    }
    // A second weapon of a known type adds no type.
    defs.push_back(c.ammo ? named("zz", "type_000") : named("zz", {}, "type_000"));
    auto [table, events] = logging::capture_events([&] { return weapon_table::build(defs); });
    if (!c.error) {
      ASSERT_TRUE(table);
      EXPECT_EQ(c.ammo ? table->ammo_type_count : table->clip_type_count, 128u);
      for (std::size_t i = 0; i < c.names; ++i) {
        const WeaponDef& def = table->weapons[i];
        EXPECT_EQ(c.ammo ? def.ammo_index : def.clip_index, i + 1);
      }
      // "zz" sorts behind the names starting with "w", so it is the last weapon, and it reuses
      // type 1 from type_000.
      EXPECT_EQ(c.ammo ? table->weapons.back().ammo_index : table->weapons.back().clip_index, 1);
      EXPECT_TRUE(table_events(events).empty());
      continue;
    }
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), *c.error);
    EXPECT_EQ(table.error().text(), c.ammo ? "TooManyAmmoTypes (129)" : "TooManyClipTypes (129)");
    const auto logged = table_events(events);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, logging::Level::Error);
    EXPECT_EQ(logged[0].message, c.message);
    EXPECT_EQ(logged[0].field("count"), "129");
    EXPECT_EQ(logged[0].field("max"), "128");
  }
}

TEST(WeaponTable, TypesAreNumberedInTableOrderAndCaseCountsForAmmoNames) {
  // Numbering follows the sorted order, not the input: a brings "bullets" as type 1, b shares it,
  // and c's "Bullets" is a different name and becomes type 2.
  std::vector<WeaponDef> defs{named("c", "Bullets"), named("a", "bullets"), named("b", "bullets"), named("d")};
  auto table = weapon_table::build(std::move(defs));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->weapons[0].ammo_index, 1);  // a
  EXPECT_EQ(table->weapons[1].ammo_index, 1);  // b
  EXPECT_EQ(table->weapons[2].ammo_index, 2);  // c
  EXPECT_EQ(table->weapons[3].ammo_index, 0);  // d names no ammunition
  // Two ammunition names plus "none" make 3. No weapon names a clip, which leaves "none" alone.
  EXPECT_EQ(table->ammo_type_count, 3u);
  EXPECT_EQ(table->clip_type_count, 1u);
}

TEST(WeaponTable, PoolsIgnoreCaseAndTakeTheFirstWeaponsCap) {
  std::vector<WeaponDef> defs{named("b"), named("a"), named("c")};
  // b comes first in the input but a comes first in the table, so the pool takes a's cap of 100
  // instead of b's 50.
  defs[0].shared_ammo_cap_name = "pool_a";
  defs[0].shared_ammo_cap = 50;
  defs[1].shared_ammo_cap_name = "Pool_A";
  defs[1].shared_ammo_cap = 100;
  auto table = weapon_table::build(std::move(defs));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->pool_caps, (std::vector<std::int32_t>{100}));
  EXPECT_EQ(table->weapons[0].shared_ammo_pool, std::optional<std::uint16_t>(0));
  EXPECT_EQ(table->weapons[1].shared_ammo_pool, std::optional<std::uint16_t>(0));
  // No pool is an empty optional, distinct from pool 0 used by the other two weapons.
  EXPECT_FALSE(table->weapons[2].shared_ammo_pool);
}

TEST(WeaponTable, NameAndNumberLookups) {
  // pistol_mp sorts before Rifle_MP, so the pistol is weapon 1 and the rifle weapon 2, against the
  // order given here.
  const WeaponTable table = table_of({testkit::rifle("Rifle_MP"), testkit::pistol()});
  EXPECT_EQ(weapon_table::weapon_index(table, "NONE"), 0);
  EXPECT_EQ(weapon_table::weapon_index(table, ""), 0);
  EXPECT_EQ(weapon_table::weapon_index(table, "rifle_mp"), 2);
  EXPECT_EQ(weapon_table::weapon_index(table, "PISTOL_MP"), 1);
  // The whole name has to match; a prefix of pistol_mp is unknown and gives 0.
  EXPECT_EQ(weapon_table::weapon_index(table, "pistol"), 0);
  EXPECT_EQ(weapon_table::weapon_name(table, 0), "none");
  EXPECT_EQ(weapon_table::weapon_name(table, 300), "none");
  // The definition keeps its spelling; lower-casing affects just the search copies.
  EXPECT_EQ(weapon_table::weapon_name(table, 2), "Rifle_MP");
  // Comparing addresses proves that def returns the table's own default definition, both for 0 and
  // for 3, one past the last weapon.
  EXPECT_EQ(&table.def(0), &table.default_def);
  EXPECT_EQ(&table.def(3), &table.default_def);
  EXPECT_EQ(table.def(1).name, "pistol_mp");
}

TEST(WeaponTable, AltWeaponsResolveOrAreListedMissing) {
  std::vector<testkit::WeaponRecord> records = testkit::rifle_with_launcher();
  records.push_back(testkit::rifle("lonely_mp").alt("Gone_MP"));
  // An empty alt name means no alt weapon, so the pistol must not appear among the missing ones or
  // cause a warning.
  records.push_back(testkit::pistol().alt(""));
  auto [table, events] = logging::capture_events([&] { return table_of(records); });
  const std::uint16_t carbine = number_of(table, "carbine_mp");
  const std::uint16_t gl = number_of(table, "carbine_gl_mp");
  // The carbine and its launcher name each other, so the links must resolve in both directions,
  // whichever sorts first.
  EXPECT_EQ(table.def(carbine).alt_weapon, gl);
  EXPECT_EQ(table.def(gl).alt_weapon, carbine);
  EXPECT_EQ(table.def(number_of(table, "lonely_mp")).alt_weapon, 0);
  EXPECT_EQ(table.def(number_of(table, "pistol_mp")).alt_weapon, 0);
  // The missing name is reported as spelled in the record, not lower-cased.
  EXPECT_EQ(table.missing_alts, (std::vector<MissingAlt>{{"lonely_mp", "Gone_MP"}}));
  const auto logged = table_events(events);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::Warn);
  EXPECT_EQ(logged[0].message, "alt weapon is not in the table");
  EXPECT_EQ(logged[0].field("weapon"), "lonely_mp");
  EXPECT_EQ(logged[0].field("alt"), "Gone_MP");
}

TEST(WeaponTable, StandardRecordsBuild) {
  const WeaponTable table = table_of({testkit::rifle(), testkit::pistol(), testkit::grenade(), testkit::launcher()});
  EXPECT_EQ(table.count(), 4u);
  // The four weapons bring four distinct ammunition names and four clip names, each count plus
  // "none" giving 5.
  EXPECT_EQ(table.ammo_type_count, 5u);
  EXPECT_EQ(table.clip_type_count, 5u);
  EXPECT_TRUE(table.def(number_of(table, "frag_grenade_mp")).clip_only);
}

}  // namespace
}  // namespace sim::weapon
