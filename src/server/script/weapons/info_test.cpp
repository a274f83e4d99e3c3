// The weapon information functions against a small weapon table.
#include <gtest/gtest.h>

#include "assets/zone/xmodel.h"

#include "server/script/testing/player_fixture.h"
#include "server/script/weapons/weapons.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::PlayerFixture;
using testing::str;

// Runs the weapon queries against a handful of records: a rifle with a launcher, a plain rifle, a
// grenade and a burst rifle. The burst record is also bolt action, so the tests can show that the
// fire type and the bolt flag are read separately. The constructor must install the table before a
// test asks anything. Queries that should succeed go through ask, which unwraps the value, while
// expected failures go through function, which yields the error text.
struct InfoFixture : PlayerFixture {
  InfoFixture() {
    auto burst = testkit::rifle("burst_mp");
    burst.fire_type(testkit::weapon_raw::kBurst3).bolt_action();
    std::vector<testkit::WeaponRecord> records = testkit::rifle_with_launcher();
    records.push_back(testkit::rifle());
    records.push_back(testkit::grenade());
    records.push_back(burst);
    game::testing::use_weapons(run.fixture, records);
  }
  Value ask(FunctionHandler handler, std::string_view weapon) { return call(handler, {str(weapon)}).value(); }
};

TEST(WeaponInfo, ValuesOfTheDefinitionAndTheDefaultForUnknownNames) {
  InfoFixture f;
  // Unknown names are compared with the live default definition and not with a fixed number, so a
  // change to the default's clip size does not break the test.
  const sim::weapon::WeaponDef& fallback = f.server().weapons.default_def;
  EXPECT_EQ(f.ask(weapons::weaponfiretime, "rifle_mp").as_float(), 0.1f);
  // The upper-case spelling finds the same record as rifle_mp, which pins down that the lookup
  // ignores case.
  EXPECT_EQ(f.ask(weapons::weaponclipsize, "RIFLE_MP").as_int(), 30);
  EXPECT_EQ(f.ask(weapons::weaponclipsize, "bazooka_mp").as_int(), fallback.clip_size);
  EXPECT_EQ(f.ask(weapons::weaponstartammo, "rifle_mp").as_int(), 90);
  EXPECT_EQ(f.ask(weapons::weaponmaxammo, "rifle_mp").as_int(), 180);
  EXPECT_EQ(f.ask(weapons::weapontype, "frag_grenade_mp").text().view(), "grenade");
  EXPECT_EQ(f.ask(weapons::weaponclass, "frag_grenade_mp").text().view(), "grenade");
  EXPECT_EQ(f.ask(weapons::weaponclass, "rifle_mp").text().view(), "rifle");
  EXPECT_EQ(f.ask(weapons::weaponinventorytype, "frag_grenade_mp").text().view(), "offhand");
  EXPECT_EQ(f.ask(weapons::weaponinventorytype, "carbine_gl_mp").text().view(), "altmode");
  EXPECT_EQ(f.ask(weapons::isweaponcliponly, "frag_grenade_mp").as_int(), 1);
  EXPECT_EQ(f.ask(weapons::isweaponcliponly, "rifle_mp").as_int(), 0);
  EXPECT_EQ(f.ask(weapons::isweapondetonationtimed, "rifle_mp").as_int(), 0);
  EXPECT_EQ(f.ask(weapons::weaponissemiauto, "rifle_mp").as_int(), 1);
  EXPECT_EQ(f.ask(weapons::weaponissemiauto, "burst_mp").as_int(), 0);
  EXPECT_EQ(f.ask(weapons::weaponisboltaction, "burst_mp").as_int(), 1);
  // The wrong argument type is refused before any lookup, so the default definition does not hide
  // it.
  EXPECT_EQ(f.function(weapons::weaponclipsize, {Value::make_int(1)}), "type int is not a string");
}

TEST(WeaponInfo, AltWeaponNamesFollowTheWeaponNameRules) {
  InfoFixture f;
  EXPECT_EQ(f.ask(weapons::weaponaltweaponname, "carbine_mp").text().view(), "carbine_gl_mp");
  EXPECT_EQ(f.ask(weapons::weaponaltweaponname, "rifle_mp").text().view(), "none");
  EXPECT_EQ(f.ask(weapons::weaponaltweaponname, "none").text().view(), "none");
  // The same name that gave the default clip size above is an error here, because this query
  // resolves it through param_weapon.
  EXPECT_EQ(f.function(weapons::weaponaltweaponname, {str("bazooka_mp")}), "unknown weapon 'bazooka_mp'");
}

TEST(WeaponInfo, TheModelComesFromTheLoadedWeaponAsset) {
  InfoFixture f;
  testkit::WeaponRecord rifle = testkit::rifle();
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>("viewmodel_rifle");
  // The model goes into entry 1, so the expected answer depends on the search going on past entry
  // 0.
  rifle.record().refs.view_models[1] = model;
  // The asset is stored under a lower-case key and asked for as "Rifle_MP", so the asset lookup
  // has to ignore case too.
  f.run.fixture.content->weapon_assets["rifle_mp"] = rifle.shared();
  f.run.fixture.content->weapon_assets["pistol_mp"] = testkit::pistol().shared();
  EXPECT_EQ(f.ask(weapons::getweaponmodel, "Rifle_MP").text().view(), "viewmodel_rifle");
  // The pistol's asset is loaded but offers no named view model, and bazooka_mp has no asset at
  // all; a script sees the same empty string for both.
  EXPECT_EQ(f.ask(weapons::getweaponmodel, "pistol_mp").text().view(), "");
  EXPECT_EQ(f.ask(weapons::getweaponmodel, "bazooka_mp").text().view(), "");
}

}  // namespace
}  // namespace server::script
