/*
 * Exercises the content registry with small hand-filled indexes, so no zone has to be read. Each
 * test builds its own registry, map or list, fills it through insert_tagged or the testkit filler,
 * and then asks the lookup functions for answers. Two rules recur: the tag decides which of two
 * entries with one name survives, and the map's index is consulted before the common one. The
 * remaining tests pin down name folding, default copies, anim name filters and bone poses.
 */
#include "content/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/content/registry_filler.h"

namespace content {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

SharedText text(std::string_view s) { return std::make_shared<const std::string>(s); }

TEST(InsertTagged, HigherTagWinsInEitherOrderEqualTagsTheLater) {
  struct Case {
    std::vector<std::pair<ZoneTag, const char*>> inserts;
    const char* winner;
  };
  // The first two rows hold the same pair in opposite order, so a plain "last insert wins" would
  // fail the first. The third row has equal tags, where the later payload replaces the earlier.
  const std::vector<Case> cases = {
      {{{zone_tag::kCodePostGfx, "code"}, {zone_tag::kCommon, "common"}}, "common"},
      {{{zone_tag::kCommon, "common"}, {zone_tag::kCodePostGfx, "code"}}, "common"},
      {{{zone_tag::kCommon, "first"}, {zone_tag::kCommon, "second"}}, "second"},
      {{{zone_tag::kMod, "mod"}, {zone_tag::kMap, "map"}}, "mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winner);
    NameMap<SharedText> map;
    // The key goes in with capitals while the checks below expect lower case: insert_tagged folds
    // the name itself, so callers need not.
    for (const auto& [tag, payload] : c.inserts) insert_tagged(map, tag, "Shared.CFG", text(payload));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "shared.cfg");
    EXPECT_EQ(**find_asset(map, "shared.cfg"), c.winner);
  }
  std::optional<Tagged<std::shared_ptr<const assets::zone::Clipmap>>> cell;
  auto high = std::make_shared<const assets::zone::Clipmap>();
  insert_tagged(cell, zone_tag::kMap, high);
  insert_tagged(cell, zone_tag::kCommon, std::make_shared<const assets::zone::Clipmap>());
  // Both clipmaps are default-built and look alike, so the check compares pointers to tell which
  // object stayed.
  EXPECT_EQ(cell->payload, high);
}

TEST(FindAsset, FoldsAsciiOnly) {
  NameMap<NameOnly> map;
  insert_tagged(map, 4, "Tag_AIM", NameOnly{});
  // The two accented letters are two bytes each, all outside ASCII, and are stored as they are.
  // Folding touches just the "t" between them.
  insert_tagged(map, 4, "\xC3\x89t\xC3\xA9", NameOnly{});  // "Été"
  EXPECT_TRUE(find_asset_id(map, "tag_aim"));
  EXPECT_TRUE(find_asset_id(map, "TAG_aim"));
  EXPECT_TRUE(find_asset_id(map, "\xC3\x89T\xC3\xA9"));   // ASCII "t" folds
  EXPECT_FALSE(find_asset_id(map, "\xC3\xA9t\xC3\xA9"));  // "é" is not "É"
}

TEST(Lookups, MapFirstThenCommonUntilAMapWithoutIt) {
  ContentRegistry registry = new_registry();
  testkit::RegistryFiller(registry, zone_tag::kCommon).raw_file("shared.cfg", "common").raw_file("only.cfg", "c");
  testkit::RegistryFiller map_a(registry, zone_tag::kMap);
  map_a.raw_file("SHARED.cfg", "map").finish_map("mp_a");
  EXPECT_EQ(*find_rawfile_text(registry, "shared.cfg"), "map");
  EXPECT_EQ(*find_rawfile_text(registry, "only.cfg"), "c");
  // Holds a share of the text, which the last check of this kind reads after the map index is
  // gone.
  const SharedText kept = find_rawfile_text(registry, "shared.cfg");

  // Replacing the index stands for a map change. The new map lacks shared.cfg, so the same lookup
  // now reaches the common entry.
  registry.map = new_asset_tables();
  testkit::RegistryFiller(registry, zone_tag::kMap).raw_file("other.cfg", "b").finish_map("mp_b");
  EXPECT_EQ(*find_rawfile_text(registry, "shared.cfg"), "common");
  EXPECT_EQ(*kept, "map");  // what a caller took outlives the index
  EXPECT_EQ(find_rawfile_text(registry, "missing.cfg"), nullptr);
}

TEST(Listings, WeaponNamesEffectNamesAndModelPrefixes) {
  ContentRegistry registry = new_registry();
  assets::zone::ZoneWeaponDef rifle, pistol, knife;
  rifle.refs.name = text("rifle_mp");
  pistol.refs.name = text("pistol_mp");
  knife.refs.name = text("knife_mp");
  testkit::RegistryFiller common(registry, zone_tag::kCommon);
  common.weapon(rifle).weapon(pistol).model("body_mp_b", {"tag_origin"}).model("body_mp_a", {"tag_origin"});
  common.effect("fx/common");
  testkit::RegistryFiller map(registry, zone_tag::kMap);
  map.weapon(knife).weapon(rifle).model("body_mp_a", {"tag_origin"}).model("head_mp_a", {"tag_origin"});
  map.effect("fx/map");
  map.finish_map("mp_x");
  EXPECT_THAT(iter_weapon_names(registry), UnorderedElementsAre("rifle_mp", "pistol_mp", "knife_mp"));
  const auto names = iter_weapon_names(registry);
  // The map gives knife_mp and rifle_mp, which take places 0 and 1 in either order. The common
  // rifle_mp is a repeat and is dropped, so pistol_mp lands at 2.
  EXPECT_EQ(std::ranges::find(names, "pistol_mp") - names.begin(), 2);  // the map's names come first
  EXPECT_THAT(iter_slot12_names(registry), ElementsAre("fx/map", "fx/common"));
  // The result is sorted and free of repeats: body_mp_b was added first but comes second, and
  // body_mp_a, present in both zones, appears once.
  EXPECT_THAT(find_xmodels_matching(registry, "body_mp_"), ElementsAre("body_mp_a", "body_mp_b"));
  EXPECT_THAT(find_xmodels_matching(registry, ""), ElementsAre("body_mp_a", "body_mp_b", "head_mp_a"));
}

TEST(AssetQuery, DefaultCopiesAndTheMissingDefault) {
  ContentRegistry registry = new_registry();
  // An empty registry has no "$default" to copy, so the query fails with an error naming both the
  // default and the requested material.
  EXPECT_EQ(asset_query(registry, "x").error(),
            "could not load default asset \"$default\" for asset type material; tried to load \"x\"");
  testkit::RegistryFiller(registry, zone_tag::kCodePostGfx).material("$default").material("white");
  const auto fallback = asset_query(registry, "");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*(*fallback)->name, "$default");
  // Leading commas are stripped, however many, and case is ignored, so this reaches the real
  // "white" and not a default copy.
  EXPECT_EQ(*(*asset_query(registry, ",,White"))->name, "white");

  const auto copy = asset_query(registry, ",Gone");
  ASSERT_TRUE(copy.has_value());
  // The copy keeps the requested spelling without its comma, while the next query finds it under
  // another case.
  EXPECT_EQ(*(*copy)->name, "Gone");
  EXPECT_NE(*copy, *fallback);
  EXPECT_EQ(*asset_query(registry, "gone"), *copy);  // the same copy again
  // A copy is not something a zone provides.
  EXPECT_FALSE(find_precache_name(registry, "gone"));
  EXPECT_EQ(zone_lookup(registry, "gone"), nullptr);
  EXPECT_TRUE(find_precache_name(registry, ",white"));
}

TEST(FindFx, ThroughCommasNotForDefaultCopies) {
  ContentRegistry registry = new_registry();
  testkit::RegistryFiller(registry, zone_tag::kCommon).effect("impacts/Dirt");
  EXPECT_TRUE(find_fx(registry, "impacts/dirt"));
  EXPECT_TRUE(find_fx(registry, ",,,IMPACTS/dirt"));
  EXPECT_FALSE(find_fx(registry, "impacts/mud"));
  auto& effects = registry.db.table(assets::zone::DbTable::Effects);
  // Gives a made-up name the real effect's record but no value in the first field. find_fx must
  // refuse it, so having a record is not enough.
  effects["made/up"].push_back({std::nullopt, effects["impacts/dirt"].front().record});
  EXPECT_FALSE(find_fx(registry, "made/up"));
}

TEST(LeftHandAnim, LatestGunHandNoteAtOrBeforeTheTime) {
  AnimInfo info;
  info.notetracks = {{text("anim_gunhand_left"), 0.2f}, {text("footstep_left"), 0.4f},
                     {text("anim_gunhand_right"), 0.6f}, {text("anim_gunhan"), 0.65f}};
  // At 0.5 the note at 0.2 decides. footstep_left at 0.4 is later but is not a gun hand note, and
  // the right-hand note at 0.6 has not come yet.
  EXPECT_TRUE(left_hand_anim(info, 0.5f));
  EXPECT_FALSE(left_hand_anim(info, 0.7f));
  // Before the first note there is nothing to go by, and the answer is false.
  EXPECT_FALSE(left_hand_anim(info, 0.1f));
  info.notetracks = {{text("anim_gunhand_LEFT"), 0.0f}};
  EXPECT_FALSE(left_hand_anim(info, 1.0f));  // "left" is matched byte for byte
}

TEST(RegisterName, CutsAt31BytesIgnoresCaseAndRefusesThe257th) {
  NameList list;
  EXPECT_TRUE(register_name(list, std::string(40, 'a'), 1));
  EXPECT_EQ(list.entries[0].first, std::string(31, 'a'));
  // Thirty-one capitals match the stored name once case is ignored, so the call succeeds without
  // adding an entry.
  EXPECT_TRUE(register_name(list, std::string(31, 'A'), 2));
  EXPECT_EQ(list.entries.size(), 1u);
  // A two-byte character across byte 31 is cut before it.
  EXPECT_TRUE(register_name(list, std::string(30, 'b') + "\xC3\xA9tail", 1));
  // Byte 31 would be the first half of the two-byte character, so the cut moves back to 30 bytes.
  EXPECT_EQ(list.entries[1].first, std::string(30, 'b'));
  // Two names are already in, and i from 2 to 255 adds 254 more, which fills the list to 256.
  for (int i = 2; i < 256; ++i) EXPECT_TRUE(register_name(list, "channel" + std::to_string(i), 1));
  EXPECT_EQ(list.entries.size(), 256u);
  EXPECT_FALSE(register_name(list, "one_too_many", 1));
  // A full list refuses new names but still accepts one it holds.
  EXPECT_TRUE(register_name(list, "CHANNEL2", 1));  // already there
}

TEST(KeepAnimName, ServerAndClientSides) {
  struct Case {
    const char* name;
    bool server, client;
  };
  // A bare prefix such as "pb_" is refused, while one more character makes it count. The mantle
  // rows show that sharing a beginning with an accepted name is not enough.
  for (const Case c : {Case{"PB_STAND_ALERT", true, true}, Case{"pb_", false, false}, Case{"pb_x", true, true},
                       Case{"Mp_Mantle_Root", true, true}, Case{"player_mantle_over_low", true, true},
                       Case{"mp_mantle_up_99", false, false}, Case{"pt_stand_shoot", false, true},
                       Case{"bh_rotors", false, true}, Case{"viewmodel_", false, false},
                       Case{"viewmodel_x", false, true}, Case{"walk", false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_anim_name(c.name, false), c.server);
    EXPECT_EQ(keep_anim_name(c.name, true), c.client);
  }
}

TEST(ModelTags, PosesNamesAndTheBonePoseLookup) {
  const BasePose pose = base_pose({{0, 0, 0.70710677f, 0.70710677f}, {1, 2, 3}, 2});  // 90 degrees about z
  EXPECT_NEAR(pose.m[0], 0, 1e-6f);
  // A quarter turn about z takes x to y and y to minus x. These show up as m[1] = 1 and m[3] = -1,
  // so each group of three holds the image of one axis. The offset follows from m[9].
  EXPECT_NEAR(pose.m[1], 1, 1e-6f);
  EXPECT_NEAR(pose.m[3], -1, 1e-6f);
  EXPECT_NEAR(pose.m[8], 1, 1e-6f);
  EXPECT_THAT(std::vector<float>(pose.m.begin() + 9, pose.m.end()), ElementsAre(1, 2, 3));

  ContentRegistry registry = new_registry();
  testkit::RegistryFiller(registry, zone_tag::kCommon)
      .model("body_mp_a", {"tag_origin", "pelvis", "Tag_Aim"})
      .model("crate", {"tag_origin"});
  const auto tags = find_slot4_asset(registry, "BODY_MP_A");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->poses.size(), 3u);
  ASSERT_NE(tags->rig, nullptr);
  EXPECT_EQ(tags->rig->names.size(), 3u);
  // Tag_Aim is the bone at index 2, and the filler's pose for it has an x offset of 2, so m[9]
  // shows that the right bone was picked.
  EXPECT_EQ(find_bone_pose(*tags, "TAG_AIM")->m[9], 2.0f);
  EXPECT_FALSE(find_bone_pose(*tags, "tag_flash").has_value());
  // The crate has no tag_aim bone, and model_tags builds a rig just for models that have one.
  EXPECT_EQ(find_slot4_asset(registry, "crate")->rig, nullptr);
  EXPECT_EQ(find_slot7_info(registry, "body_mp_a")->size(), 3u);
}

}  // namespace
}  // namespace content
