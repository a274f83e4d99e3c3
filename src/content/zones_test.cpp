/*
 * Checks zone loading end to end: an install built in memory is written to disk, opened as game
 * files and loaded into a registry, whose lookups then show what arrived. Loaded does the first
 * steps and leaves the loading to the test, so a test can change the install or the registry
 * beforehand. The last two tests check the merge of two indexes and the filter's answers alone,
 * without any files.
 */
#include "content/zones.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstring>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/weapon/weapon_records.h"

namespace content {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> zone_names(const ContentRegistry& registry) {
  std::vector<std::string> names;
  for (const auto& zone : registry.zones) names.push_back(zone.name);
  return names;
}

// The numbers of a weapon record, byte for byte (the block has no padding).
bool same_numbers(const assets::zone::ZoneWeaponDef& a, const assets::zone::ZoneWeaponDef& b) {
  return std::memcmp(&a.numbers, &b.numbers, sizeof a.numbers) == 0;
}

std::string raw(const ContentRegistry& registry, std::string_view name) {
  const SharedText text = find_rawfile_text(registry, name);
  return text ? *text : "<none>";
}

// A standard install written to disk, opened with or without its mod, and a server's registry.
struct Loaded {
  // The tree has to be written before it is opened. With with_mod false the game folder name is
  // left empty, so the tree is opened as a plain install. Members go in reverse order: the
  // registry and the files are destroyed before the tree.
  explicit Loaded(testkit::SyntheticInstall install = testkit::standard_install(), bool with_mod = true) {
    const std::string fs_game = install.write(tree);
    files = *open_game_files(tree.root(), with_mod ? fs_game : "");
    registry.client_assets = false;
  }
  testkit::InstallTree tree;
  Vfs files;
  ContentRegistry registry = new_registry();
};

TEST(LoadBaseZones, LoadsInOrderThenTheMod) {
  Loaded f;
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  EXPECT_THAT(zone_names(f.registry), ElementsAre("code_post_gfx_mp", "localized_code_post_gfx_mp", "common_mp",
                                                  "localized_common_mp", "mod"));
  // Tag 4 over tag 2 and tag 0, whatever the order of loading.
  EXPECT_EQ(raw(f.registry, "shared.cfg"), "common_mp");
  EXPECT_EQ(*find_asset(f.registry.common.localized, "mp_rifle")->get(), "Rifle");
  EXPECT_EQ(*find_asset(f.registry.common.localized, "MP_PISTOL")->get(), "Pistol");
  // The mod's rifle replaces the common one.
  EXPECT_TRUE(same_numbers(*find_weapon(f.registry, "rifle_mp"), testkit::rifle("rifle_mp").clip("rifle_clip", 5).record()));
  EXPECT_EQ(raw(f.registry, "mod.cfg"), "set mod 1");
}

TEST(LoadBaseZones, StopsAtTheFirstMissingZone) {
  testkit::SyntheticInstall install = testkit::standard_install();
  // The second zone of the order is gone. The first one stays registered, since a failed base load
  // does not undo the zones before it, and none of the later ones is added.
  install.zones.erase("localized_code_post_gfx_mp");
  Loaded f(std::move(install));
  EXPECT_EQ(load_base_zones(f.registry, f.files).error(), "Could not find zone 'localized_code_post_gfx_mp'");
  EXPECT_THAT(zone_names(f.registry), ElementsAre("code_post_gfx_mp"));
  EXPECT_EQ(raw(f.registry, "editor/keys.txt"), "<none>");
}

TEST(LoadModZone, WithoutAModIsNotFound) {
  Loaded f(testkit::standard_install(), false);
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  // An expected equals false only when it holds a value, so this tells "no mod" from a load that
  // failed, which would hold an error.
  EXPECT_EQ(load_mod_zone(f.registry, f.files), false);
  EXPECT_EQ(zone_names(f.registry).size(), 4u);
  // The common rifle, with its name lists from the script strings; a pair with a zero value is skipped.
  const auto names = find_slot8_info(f.registry, "rifle_mp");
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ(*(*names)[1], "rifle_reload");
  const auto pairs = find_slot9_info(f.registry, "rifle_mp");
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ(*(*pairs)[0].second, "weap_rifle_fire");
  EXPECT_EQ(*(*pairs)[1].first, "sound_reload");
}

TEST(LoadModZone, AFailedModLeavesNothingBehind) {
  testkit::SyntheticInstall install = testkit::standard_install();
  // The material comes before the entry that cannot be decoded, so it has been read when the load
  // fails. It must be taken back: no lookup may find a half-loaded mod.
  install.mod.material("mod_material").unsupported(27);
  Loaded f(std::move(install));
  EXPECT_EQ(load_base_zones(f.registry, f.files).error(), "mod: no decoder for asset type aitype");
  EXPECT_TRUE(f.registry.mod_zone.weapons.empty());
  EXPECT_FALSE(find_precache_name(f.registry, "mod_material"));
}

TEST(HandOff, ServerKeepsOnlyWhatGameLogicNeeds) {
  Loaded f;
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  const ZoneIndex& common = f.registry.common;
  // Effects reach the database but enter no index on a server; impact tables are not handed over.
  EXPECT_TRUE(common.effects.empty());
  EXPECT_TRUE(find_fx(f.registry, "impacts/default_hit"));
  EXPECT_FALSE(common.impact_fx.has_value());
  EXPECT_TRUE(find_asset_id(common.sound_names, "weap_rifle_fire"));
  EXPECT_TRUE(find_id_in(f.registry, &ZoneIndex::sound_names, "UI_click"));
  EXPECT_FALSE(find_id_in(f.registry, &ZoneIndex::menu_names, "ui_click"));
  EXPECT_TRUE(find_asset_id(common.menu_names, "scoreboard"));
  EXPECT_EQ(find_string_table(f.registry, "mp/rank_table.csv")->row_count, 2);
  // The raw file's trailing zero is dropped; a file stored without one is kept whole.
  EXPECT_EQ(raw(f.registry, "maps/mp/gametypes/dm.gsc"), "main() {}\n");
  EXPECT_EQ(raw(f.registry, "unterminated.cfg"), "set kept 1;");
  // Animations: infos and deltas for all, slot 6 only for the names a server keeps.
  EXPECT_NE(find_slot6_asset(f.registry, "pb_stand_run"), nullptr);
  EXPECT_EQ(find_slot6_asset(f.registry, "pt_stand_shoot"), nullptr);
  EXPECT_NE(find_slot5_asset(f.registry, "pt_stand_shoot"), nullptr);
  const auto run = find_slot5_asset(f.registry, "pb_stand_run");
  EXPECT_FLOAT_EQ(run->length, 1.0f);
  EXPECT_EQ(run->looping, 1);
  const auto alert = find_slot5_asset(f.registry, "pb_stand_alert");
  // The answer depends on the position passed in and not on the animation alone: for the same
  // record 0.5 gives true and 0.7 false.
  EXPECT_TRUE(left_hand_anim(*alert, 0.5f));
  EXPECT_FALSE(left_hand_anim(*alert, 0.7f));
  const auto walk = find_anim_delta(f.registry, "pb_stand_run");
  ASSERT_NE(walk, nullptr);
  EXPECT_NEAR(sim::delta::relative_delta(*walk, 0.0f, 1.0f).move[0], 60.0f, 0.1f);
  EXPECT_TRUE(find_slot9_info(f.registry, "pistol_mp")->empty());
  // The mod's rifle has no name lists of its own, and replaced the common ones.
  EXPECT_TRUE(find_slot8_info(f.registry, "rifle_mp")->empty());
  const auto tags = find_slot4_asset(f.registry, "body_mp_soldier");
  ASSERT_NE(tags, nullptr);
  // Both models get a tag record, but only the body's has a rig, so code that uses a record has to
  // check rig for null.
  EXPECT_NE(tags->rig, nullptr);
  EXPECT_EQ(find_slot4_asset(f.registry, "viewhands_soldier")->rig, nullptr);
  EXPECT_THAT(find_xmodels_matching(f.registry, "viewhands_"), ElementsAre("viewhands_soldier"));
}

TEST(HandOff, ClientKeepsEffectsImpactTablesAndItsAnimations) {
  Loaded f(testkit::standard_install(), false);
  // The filter copies this flag from the registry when it is built, so it has to be set before the
  // load; a later change would not bring back what the reader left out.
  f.registry.client_assets = true;
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  EXPECT_NE(find_asset(f.registry.common.effects, "impacts/default_hit"), nullptr);
  EXPECT_TRUE(f.registry.common.impact_fx.has_value());
  EXPECT_NE(find_slot6_asset(f.registry, "pt_stand_shoot"), nullptr);
  EXPECT_NE(find_slot6_asset(f.registry, "viewmodel_rifle_fire"), nullptr);
  EXPECT_THAT(iter_slot12_names(f.registry).size(), 2u);
}

TEST(HandOff, AnUnsupportedEntryFailsAfterTheEntriesBeforeIt) {
  Loaded f;
  const auto [loaded, events] =
      logging::capture_events([&] { return load_zone(f.registry, f.files, "broken_sp", zone_tag::kCommon); });
  EXPECT_EQ(loaded.error(), "broken_sp: no decoder for asset type game_map_sp");
  // Unlike a failed mod or map load, a single zone load keeps the entries read before the failure.
  // The zone itself is not listed in the registry, so that list alone does not tell what the
  // indexes hold.
  EXPECT_EQ(raw(f.registry, "before.cfg"), "read before the failure");
  EXPECT_TRUE(f.registry.zones.empty());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "cannot decode fastfile");
  EXPECT_EQ(events.back().target, "assets::zone");
}

TEST(ReadZone, OpenAndHeaderFailures) {
  Loaded f;
  // read_zone takes a path and does no search, so its error names the path. The reason behind it
  // may differ between systems and is not compared.
  const auto missing = read_zone(f.registry, f.tree.root() / "nowhere.ff", "nowhere", 4);
  EXPECT_THAT(missing.error(), HasSubstr((f.tree.root() / "nowhere.ff").string() + ": "));
  // This file exists but does not hold a readable zone. It is written after the install was opened
  // and is still found, so the search looks at the disk at load time. The error names the zone and
  // not the path.
  const auto damaged_path = f.tree.file("zone/english/damaged.ff", "ZQffu100garbage");
  const auto [damaged, events] =
      logging::capture_events([&] { return load_zone(f.registry, f.files, "damaged", zone_tag::kCommon); });
  EXPECT_THAT(damaged.error(), HasSubstr("damaged: "));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "cannot open fastfile");
  EXPECT_TRUE(events[0].field("error").has_value());
}

TEST(LoadZone, NamesReachTheDiskOnlyAsPlainNames) {
  Loaded f;
  // These names get the same answer as a zone that does not exist, although "english/common_mp"
  // put behind "zone/" would name a file in the language folder. Separators and parent steps must
  // not become part of a path.
  for (const char* name : {"../zone/english/common_mp", "english/common_mp", "..", "common_mp/"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load_zone(f.registry, f.files, name, zone_tag::kCommon).error(),
              fmt::format("Could not find zone '{}'", name));
  }
}

TEST(LoadMapZone, ANewMapKeepsNothingOfTheOldOne) {
  Loaded f;
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  ASSERT_TRUE(set_map_search_paths(f.files, "mp_alpha").has_value());
  ASSERT_TRUE(load_map_zone(f.registry, f.files, "mp_alpha").has_value());
  EXPECT_EQ(f.registry.map_name, "mp_alpha");
  EXPECT_EQ(raw(f.registry, "shared.cfg"), "mp_alpha");
  EXPECT_NE(find_xmodel(f.registry, "alpha_prop"), nullptr);
  const auto alpha_map = find_clip_map(f.registry);
  ASSERT_NE(alpha_map, nullptr);
  // The mod's rifle is merged into the map index too.
  EXPECT_EQ(f.registry.map.weapons.find("rifle_mp")->second.tag, zone_tag::kMod);

  ASSERT_TRUE(set_map_search_paths(f.files, "mp_bravo").has_value());
  ASSERT_TRUE(load_map_zone(f.registry, f.files, "mp_bravo").has_value());
  // mp_bravo brings no shared.cfg, so the common one shows again, which it could not if mp_alpha's
  // entry had stayed in the map index.
  EXPECT_EQ(raw(f.registry, "shared.cfg"), "common_mp");
  EXPECT_EQ(find_xmodel(f.registry, "alpha_prop"), nullptr);
  EXPECT_NE(find_clip_map(f.registry), alpha_map);
  EXPECT_EQ(raw(f.registry, "maps/mp/mp_bravo.gsc"), "main() {}\n");
  // Rebuilding the map index drops the merged mod entries as well, so the merge has to be done
  // again for every map.
  EXPECT_EQ(f.registry.map.weapons.find("rifle_mp")->second.tag, zone_tag::kMod);
  EXPECT_EQ(*find_rawfile_text(f.registry, "editor/keys.txt"), "origin|vector\nmodel|string\n");
}

TEST(LoadMapZone, AFailedMapLeavesOnlyTheCommonZones) {
  testkit::SyntheticInstall install = testkit::standard_install();
  install.map("mp_bravo").material("bravo_material").unsupported(15);
  Loaded f(std::move(install));
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  // A good map comes first, so that the failed load has something to clear: neither mp_alpha's
  // entries nor those read from mp_bravo before the failure may answer.
  ASSERT_TRUE(load_map_zone(f.registry, f.files, "mp_alpha").has_value());
  EXPECT_EQ(load_map_zone(f.registry, f.files, "mp_bravo").error(), "mp_bravo: no decoder for asset type map_ents");
  EXPECT_FALSE(f.registry.map_name.has_value());
  EXPECT_EQ(raw(f.registry, "shared.cfg"), "common_mp");
  EXPECT_EQ(raw(f.registry, "maps/mp/mp_bravo.gsc"), "<none>");
  EXPECT_EQ(find_clip_map(f.registry), nullptr);
  EXPECT_FALSE(find_precache_name(f.registry, "bravo_material"));
  EXPECT_EQ(load_map_zone(f.registry, f.files, "mp_nowhere").error(), "Could not find zone 'mp_nowhere'");
}

TEST(AnimLookup, MantleTableFromTheLoadedZones) {
  Loaded f;
  ASSERT_TRUE(load_base_zones(f.registry, f.files).has_value());
  const auto table = anim_lookup(f.registry);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ((*table)[1].points.size(), 21u);
  EXPECT_NEAR((*table)[1].points.back()[2], 57.0f, 0.1f);

  testkit::SyntheticInstall install = testkit::standard_install();
  ContentRegistry partial = new_registry();
  testkit::InstallTree tree;
  auto& common = install.zone("common_mp");
  // Replacing the builder empties the zone, so the animations added below are its only entries and
  // the one left out cannot come from elsewhere.
  common = testkit::ZoneBuilder{};
  for (const std::string_view name : sim::delta::kMantleAnims) {
    if (name != "player_mantle_over_low") common.anim(common.moving_anim(std::string(name), 10, {}, {1, 1, 1}));
  }
  install.write(tree);
  auto files = *open_game_files(tree.root(), {});
  ASSERT_TRUE(load_zone(partial, files, "common_mp", zone_tag::kCommon).has_value());
  // Shows that the other animations did arrive, so the missing table comes from the one absent
  // name: anim_lookup gives a whole table or none.
  EXPECT_NE(find_slot6_asset(partial, "mp_mantle_over_mid"), nullptr);
  EXPECT_FALSE(anim_lookup(partial).has_value());
}

TEST(MergeAssets, CopiesEverySlotAndLeavesTheSourceAlone) {
  ZoneIndex mod, common;
  insert_tagged(mod.raw_files, zone_tag::kMod, "a.cfg", SharedText(std::make_shared<const std::string>("mod")));
  insert_tagged(mod.sound_names, zone_tag::kMod, "s", NameOnly{});
  insert_tagged(mod.clip_map, zone_tag::kMod, std::make_shared<const assets::zone::Clipmap>());
  // The same name in a different case: the merge has to treat "A.cfg" and "a.cfg" as one entry,
  // whose text the mod's then replaces.
  insert_tagged(common.raw_files, zone_tag::kCommon, "A.cfg", SharedText(std::make_shared<const std::string>("c")));
  merge_assets(common, mod);
  EXPECT_EQ(**find_asset(common.raw_files, "a.cfg"), "mod");
  EXPECT_TRUE(find_asset_id(common.sound_names, "S"));
  // Compares the pointers: both indexes share one clip map, which the merge does not copy.
  EXPECT_EQ(common.clip_map->payload, mod.clip_map->payload);
  EXPECT_EQ(mod.raw_files.size(), 1u);
}

TEST(ContentFilter, AnswersByTypeAndSide) {
  using assets::zone::AssetType;
  const ContentFilter server(false, false), client(true, true);
  // The wants columns are for entries of a zone's own list, the nested ones for assets met inside
  // another. Sound shows the difference: wanted in the list, refused when nested. Fx is wanted on
  // a server too, because find_fx answers from the database there.
  struct Case {
    AssetType type;
    bool server_wants, client_wants, server_nested, client_nested;
  };
  for (const Case c : {Case{AssetType::XModel, true, true, true, true},
                       Case{AssetType::TechniqueSet, false, false, false, false},
                       Case{AssetType::Image, false, true, false, true},
                       Case{AssetType::Sound, true, true, false, false},
                       Case{AssetType::Fx, true, true, true, true},
                       Case{AssetType::ImpactFx, false, true, false, true},
                       Case{AssetType::Menu, false, false, false, false},
                       Case{AssetType::SndDriverGlobals, false, false, false, false},
                       Case{AssetType::GameWorldSp, true, true, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(server.wants(c.type), c.server_wants);
    EXPECT_EQ(client.wants(c.type), c.client_wants);
    EXPECT_EQ(server.wants_nested(c.type), c.server_nested);
    EXPECT_EQ(client.wants_nested(c.type), c.client_nested);
  }
  EXPECT_FALSE(server.keep_data());
  EXPECT_TRUE(client.keep_data());
}

}  // namespace
}  // namespace content
