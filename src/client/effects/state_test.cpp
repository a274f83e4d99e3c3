/*
 * Checks how an effect state is built from a content registry, and then the helpers that spawn,
 * count, log and look things up on it. The registry has to be filled before new_effects, which
 * takes the definitions and the impact table from it. Results are read from the pool's live
 * effects, the counters by kind and captured log events. No test advances time, so a spawned
 * effect stays in the pool until rebuild replaces the state.
 */
#include "client/effects/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/effects/testing/bolted.h"
#include "client/effects/testing/layer.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace effects {
namespace {

using testing::sprite_def;

// The two names differ only in case, so the map's definition must replace the common one
// regardless of case. Both impact tables carry the same effect names, which is why the check
// compares references: by name, either table would match.
TEST(EffectState, MapDefinitionReplacesCommonOneAndMapImpactTableWins) {
  content::ContentRegistry registry = content::new_registry();
  const fx::EffectDefRef common = sprite_def("explosions/grenadeexp_dirt_1");
  const fx::EffectDefRef map = sprite_def("Explosions/GrenadeExp_Dirt_1");
  testing::ImpactRows common_rows, map_rows;
  testkit::RegistryFiller(registry, content::zone_tag::kCommon).effect(common).impact_table(common_rows.rows);
  testkit::RegistryFiller(registry, content::zone_tag::kMap).effect(map).impact_table(map_rows.rows);
  const ClientEffects state = new_effects(registry, nullptr);
  EXPECT_EQ(fx::find_def(*state.system.library, "explosions/grenadeexp_dirt_1"), map);
  ASSERT_NE(state.impact_table, nullptr);
  EXPECT_EQ((*state.impact_table->table)[0].flesh_effects[0], map_rows.rows[0].flesh_effects[0]);

  content::ContentRegistry bare = content::new_registry();
  EXPECT_EQ(new_effects(bare, nullptr).impact_table, nullptr);
}

// Member order matters: the registry is filled from rows and the state is made from the registry,
// and members are initialised in declaration order.
struct SpawnImpact : ::testing::Test {
  testing::ImpactRows rows;
  content::ContentRegistry registry = testing::registry_with({}, &rows.rows);
  ClientEffects state = new_effects(registry, nullptr);
};

// A flag left standing here would be taken by the next impact, which had no part in the flesh hit.
TEST_F(SpawnImpact, WithoutDefinitionCountsNothingButClearsFleshFlag) {
  state.flesh_flag = true;
  spawn_impact(state, "bullet_impact_flesh", nullptr, {0, 0, 0}, {0, 0, 1});
  EXPECT_FALSE(state.flesh_flag);
  EXPECT_TRUE(state.spawn_counts.empty());
  EXPECT_EQ(state.system.effects.size(), 0u);
}

// Blood needs the flag and a flesh definition together. The spawns try both, then flesh without
// the flag, then the flag with a surface effect, so the blood count reaches 1 at the first and
// stays there.
TEST_F(SpawnImpact, FleshEffectCountsBloodOnlyWhenFlagged) {
  const fx::EffectDefRef flesh = rows.rows[6].flesh_effects[2];
  state.flesh_flag = true;
  spawn_impact(state, "bullet_impact_flesh", flesh, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(spawn_count(state, "bullet_impact_flesh"), 1u);
  EXPECT_EQ(spawn_count(state, "blood"), 1u);
  // The same definition on a non-flesh surface: its kind only.
  spawn_impact(state, "bullet_impact", flesh, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(spawn_count(state, "bullet_impact"), 1u);
  EXPECT_EQ(spawn_count(state, "blood"), 1u);
  // A surface effect is not blood even when flagged.
  state.flesh_flag = true;
  spawn_impact(state, "bullet_impact", rows.rows[6].surface_effects[7], {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(spawn_count(state, "blood"), 1u);
  ASSERT_EQ(state.system.effects.size(), 3u);
  // Facing along the surface normal.
  EXPECT_EQ(state.system.effects[0].placement.axes[0], (fx::Vec3{0, 0, 1}));
}

// Indexes start at 1, so 3 means names[2], which is announced but has no definition. Index 0,
// index 4 past the end and index 2 with its empty name count as not announced. These three expect
// the same message, so event deduplication must not swallow the repeats.
TEST(EffectState, ScriptEffectIndexes) {
  const fx::EffectDefRef smoke = sprite_def("smoke/field");
  content::ContentRegistry registry = testing::registry_with({smoke});
  ClientEffects state = new_effects(registry, nullptr);
  const std::vector<std::string> names{"smoke/field", "", "fire/missing"};
  struct Case {
    std::uint32_t index;
    bool found;
    std::string_view message;
  };
  for (const Case& c : {Case{0, false, "script effect name not announced"},
                        Case{2, false, "script effect name not announced"},
                        Case{4, false, "script effect name not announced"},
                        Case{3, false, "script effect not in the library"},
                        Case{1, true, ""}}) {
    SCOPED_TRACE(c.index);
    const auto [def, events] = logging::capture_events([&] { return script_effect_def(state, names, c.index); });
    EXPECT_EQ(def != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(def, smoke);
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].message, c.message);
    }
  }
  // One state serves all five cases, so this also shows that unannounced indexes add no name, not
  // even the empty one.
  EXPECT_EQ(state.missing_names, (std::set<std::string, std::less<>>{"fire/missing"}));
}

// The registry is empty and the definition is passed in directly. The leading comma brings the
// warning, not a refusal, and the event gives the path without it.
TEST(EffectState, UnresolvedReferenceSpawnsAndWarnsByPath) {
  const fx::EffectDefRef ref = sprite_def(",impacts/unresolved");
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);
  const auto events = logging::capture_events(
      [&] { spawn_kind(state, "play_fx", ref, testing::at({0, 0, 0})); });
  EXPECT_EQ(state.system.effects.size(), 1u);
  EXPECT_EQ(spawn_count(state, "play_fx"), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "effect reference has no definition in the loaded zones");
  EXPECT_EQ(events[0].field("name"), "impacts/unresolved");
}

// Counting and attaching don't depend on a successful spawn: three calls count 3, and the two with
// attach set are kept, the one without a definition under handle 0. Code that walks the bolted
// list must accept that handle.
TEST(EffectState, AttachedSpawnIsRememberedEvenWhenRefused) {
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);
  const fx::EffectDefRef flash = sprite_def("muzzle/flash");
  spawn_on_weapon(state, "muzzle_flash", flash, 7, kFlashTag, testing::at({0, 0, 0}), true);
  spawn_on_weapon(state, "muzzle_flash", flash, 7, kFlashTag, testing::at({0, 0, 0}), false);
  spawn_on_weapon(state, "muzzle_flash", nullptr, 8, kBrassTag, testing::at({0, 0, 0}), true);
  EXPECT_EQ(spawn_count(state, "muzzle_flash"), 3u);
  ASSERT_EQ(state.bolted.size(), 2u);
  EXPECT_NE(state.bolted[0].effect, 0u);
  EXPECT_EQ(state.bolted[1], (BoltedEffect{0, 8, kBrassTag}));
}

// Entity 3 is the local client, so while local_tags is empty its pose is absent, with no fallback
// to the table's {1, 2, 3}. An unplaced slot and an entity without a record also give present 0.
TEST(EffectState, WeaponTagPoseOfLocalClientIgnoresTheTable) {
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);
  state.local_client = 3;
  state.tags[3] = testing::tags({{kFlashTag, {1, 2, 3}}});
  state.tags[4] = testing::tags({{kFlashTag, {4, 5, 6}}});
  EXPECT_EQ(weapon_tag_pose(state, 3, kFlashTag).present, 0u);
  EXPECT_EQ(weapon_tag_pose(state, 4, kFlashTag).placement.origin, (fx::Vec3{4, 5, 6}));
  EXPECT_EQ(weapon_tag_pose(state, 4, kBrassTag).present, 0u);
  EXPECT_EQ(weapon_tag_pose(state, 5, kFlashTag).present, 0u);
  state.local_tags = testing::tags({{kFlashTag, {7, 8, 9}}});
  EXPECT_EQ(weapon_tag_pose(state, 3, kFlashTag).placement.origin, (fx::Vec3{7, 8, 9}));
}

// The impact log and the missing names are fed by the server: both stay bounded.
TEST(EffectState, ImpactLogAndMissingNamesAreBounded) {
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);
  // 2000 records against a limit of 1024 drop the oldest 976, which leaves sources 976 to 1999.
  for (std::uint32_t i = 0; i < 2000; ++i) record_impact(state, {.source = i});
  ASSERT_EQ(state.impacts.size(), kImpactLogLimit);
  EXPECT_EQ(state.impacts_dropped, 2000 - kImpactLogLimit);
  EXPECT_EQ(state.impacts.front().source, 2000 - kImpactLogLimit);
  EXPECT_EQ(state.impacts.back().source, 1999u);

  // The first 256 names fill the set and the other 44 only raise the overflow count. fx/0 is among
  // those kept, so it is found even when the set is full.
  for (int i = 0; i < 300; ++i) add_missing(state, "fx/" + std::to_string(i));
  add_missing(state, "fx/0");  // already there: not an overflow
  EXPECT_EQ(state.missing_names.size(), kMissingNamesLimit);
  EXPECT_EQ(state.missing_overflow, 300 - kMissingNamesLimit);
}

TEST(EffectState, RawTextCutsAtZeroAndRepairsUtf8) {
  content::ContentRegistry registry = content::new_registry();
  // Lengths are explicit because a string made from the literal alone would end at its first zero.
  // The byte 0xff never occurs in valid UTF-8, so it becomes the replacement character, and the
  // zero cuts off the tail.
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .raw_file("fx/a.txt", std::string("common", 6))
      .raw_file("fx/b.txt", std::string("ok\xff!\0tail", 9));
  testkit::RegistryFiller(registry, content::zone_tag::kMap).raw_file("fx/a.txt", "map");
  EXPECT_EQ(raw_text(registry, "fx/a.txt"), "map");
  EXPECT_EQ(raw_text(registry, "fx/b.txt"), "ok\xef\xbf\xbd!");
  EXPECT_EQ(raw_text(registry, "fx/none.txt"), std::nullopt);
}

// The library must be filled again from the registry, not just emptied with the rest, or the last
// check would find nothing.
TEST(EffectState, RebuildKeepsRenderWorldAndDropsTheRest) {
  auto world = std::make_shared<const assets::zone::GfxWorld>();
  content::ContentRegistry registry = testing::registry_with({sprite_def("a")});
  ClientEffects state = new_effects(registry, world);
  spawn_kind(state, "play_fx", sprite_def("a"), testing::at({0, 0, 0}));
  add_missing(state, "x");
  rebuild(state, registry, false);
  EXPECT_EQ(state.render_world, world);
  EXPECT_TRUE(state.system.effects.empty());
  EXPECT_TRUE(state.spawn_counts.empty());
  EXPECT_TRUE(state.missing_names.empty());
  EXPECT_NE(fx::find_def(*state.system.library, "a"), nullptr);
}

// With map effects the new state places what the map's effect scripts name and counts the draws of the
// mapped names; without them the map's placements stay away.
TEST(EffectState, RebuildWithMapEffectsPlacesTheMapsEffects) {
  // The scripts form a chain: the first binds the key fire to fire/small, the second places fire
  // at a point, and the definition comes from the common zone.
  content::ContentRegistry registry = testing::registry_with({sprite_def("fire/small")});
  testkit::RegistryFiller(registry, content::zone_tag::kMap)
      .raw_file("maps/mp/mp_yard_fx.gsc", "main()\n{\n\tlevel._effect[ \"fire\" ] = loadfx( \"fire/small\" );\n}\n")
      .raw_file("maps/createfx/mp_yard_fx.gsc",
                "\tent = maps\\mp\\_utility::createOneshotEffect( \"fire\" );\n"
                "\tent.v[ \"origin\" ] = ( 10, 20, 30 );\n\tent.v[ \"angles\" ] = ( 0, 0, 0 );\n"
                "\tent.v[ \"fxid\" ] = \"fire\";\n\tent.v[ \"delay\" ] = 0;\n")
      .finish_map("mp_yard");
  ClientEffects state = new_effects(registry, std::make_shared<const assets::zone::GfxWorld>());
  rebuild(state, registry, false);
  EXPECT_TRUE(state.map_effects.placements.empty());
  EXPECT_TRUE(state.system.effects.empty());

  rebuild(state, registry, true);
  ASSERT_EQ(state.map_effects.placements.size(), 1u);
  EXPECT_EQ(state.map_effects.placements[0].effect, "fire/small");
  EXPECT_NE(state.map_effects.placements[0].handle, 0u);
  EXPECT_EQ(state.system.effects.size(), 1u);
  EXPECT_TRUE(state.map_effect_draws.contains("fire/small"));
}

}  // namespace
}  // namespace effects
