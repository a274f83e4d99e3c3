#include "client/fx_selftest/bolted.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/xmodel.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace fx_selftest {
namespace {

assets::zone::ZoneWeaponDef weapon_with_projectile(std::string_view name, std::string_view model) {
  testkit::WeaponRecord record = testkit::grenade(name);
  if (!model.empty()) {
    auto projectile = std::make_shared<assets::zone::XModel>();
    projectile->name = std::make_shared<const std::string>(model);
    record.record().refs.model_0x584 = std::move(projectile);
  }
  return record.record();
}

TEST(BoltedMissile, TheChargeWinsOverNamesBeforeItAndAModelWithoutTagsNeverQualifies) {
  struct Case {
    const char* name;
    bool with_charge;
    std::string weapon;  // empty: none qualifies
    std::string tag;
  };
  const Case cases[] = {
      {"the charge among others", true, "c4_mp", "tag_c4"},
      {"without the charge the first by name", false, "b_mp", "tag_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    content::ContentRegistry registry = content::new_registry();
    testkit::RegistryFiller filler(registry, content::zone_tag::kCommon);
    filler.model("proj_a", std::vector<std::string>{})
        .model("proj_b", std::vector<std::string>{"tag_b", "tag_origin"})
        .model("proj_c4", std::vector<std::string>{"tag_c4"})
        // Qualifying names on both sides of the charge; one with an untagged model, one with an unknown one.
        .weapon(weapon_with_projectile("a_mp", "proj_a"))
        .weapon(weapon_with_projectile("aa_mp", "proj_missing"))
        .weapon(weapon_with_projectile("b_mp", "proj_b"))
        .weapon(weapon_with_projectile("d_mp", "proj_b"))
        .weapon(weapon_with_projectile("ak_mp", ""));
    if (c.with_charge) filler.weapon(weapon_with_projectile("c4_mp", "proj_c4"));
    const auto chosen = bolted_missile(registry);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->weapon, c.weapon);
    EXPECT_EQ(chosen->tag, c.tag);
  }
  content::ContentRegistry bare = content::new_registry();
  testkit::RegistryFiller(bare, content::zone_tag::kCommon).weapon(weapon_with_projectile("a_mp", "proj_missing"));
  EXPECT_EQ(bolted_missile(bare).error(), "no loaded weapon with a tagged projectile model");
}

}  // namespace
}  // namespace fx_selftest
