/*
 * Feeds made-up weapons, effects and log events to the selection and sorting functions of the
 * bolted-effects sub-run; no game is started and no effect is played. Each selection case fills a
 * registry of its own, asks for the one fixture that qualifies and compares it, or the failure
 * text. The warning cases need no registry: they pass captured events and an unplaced count
 * straight in, then compare both halves of the result.
 */
#include "client/fx_selftest/bolted.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/effect.h"
#include "assets/zone/xmodel.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace fx_selftest {
namespace {

// Only the name of the projectile model is set here. The tags a case expects are those given to
// the registry's model of the same name, so a weapon can also point at a model the registry lacks.
// An empty model name leaves the grenade record's own projectile reference untouched.
assets::zone::ZoneWeaponDef weapon_with_projectile(std::string_view name, std::string_view model) {
  testkit::WeaponRecord record = testkit::grenade(name);
  if (!model.empty()) {
    auto projectile = std::make_shared<assets::zone::XModel>();
    projectile->name = std::make_shared<const std::string>(model);
    record.record().refs.model_0x584 = std::move(projectile);
  }
  return record.record();
}

// With the charge present, b_mp sorts before it and d_mp after it and both qualify, so taking the
// first or the last name would fail the case. Without the charge, a_mp falls out for its untagged
// model and aa_mp for its unknown one, which leaves b_mp and the first of its two tags, tag_b.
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
  // The registry is built anew for each case, so the charge added in the first cannot be found in
  // the second.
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

// The entity number travels as a text field and is attached only when given. An event without it
// stands for a message that concerns no particular entity.
logging::CapturedEvent event(logging::Level level, std::string message, std::string entity = "") {
  logging::CapturedEvent e{.level = level, .target = "fx", .message = std::move(message), .fields = {}};
  if (!entity.empty()) e.fields.emplace_back("entity", std::move(entity));
  return e;
}

// Entity 201 is the missile that is never drawn. Its report counts as expected only with exactly
// one unplaced bolt; with two, the count falls to 0, yet the report still stays out of the other
// warnings. The same text for entity 200 is an ordinary warning, and information events are
// dropped.
TEST(BoltedMissileWarnings, OnlyOneNeverDrawnReportForTheUndrawnMissilePasses) {
  using logging::Level;
  const std::string never = "effect attachment entity was never drawn";
  struct Case {
    const char* name;
    std::vector<logging::CapturedEvent> captured;
    std::uint64_t unplaced;
    std::uint64_t unposed;
    std::vector<std::string> others;
  };
  const Case cases[] = {
      {"the one report", {event(Level::Warn, never, "201")}, 1, 1, {}},
      {"another entity's report", {event(Level::Warn, never, "200")}, 1, 0, {"WARN " + never}},
      {"a second warning", {event(Level::Warn, never, "201"), event(Level::Error, "effect not in the library")}, 1, 1,
       {"ERROR effect not in the library"}},
      {"two bolts unplaced", {event(Level::Warn, never, "201")}, 2, 0, {}},
      {"information is no warning", {event(Level::Info, "spawned"), event(Level::Warn, never, "201")}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MissileWarnings sorted = sort_missile_warnings(c.captured, c.unplaced);
    EXPECT_EQ(sorted.unposed, c.unposed);
    EXPECT_EQ(sorted.others, c.others);
  }
}

// An effect of one element with these flags, life-span base and spawn-delay base.
std::shared_ptr<const assets::zone::FxEffectDef> one_element(const char* name, std::int32_t flags, std::int32_t life,
                                                              std::int32_t delay) {
  auto def = std::make_shared<assets::zone::FxEffectDef>();
  // A null name leaves the effect unnamed, which one case needs to reach the failure for a fixture
  // without a name.
  if (name != nullptr) def->name = std::make_shared<const std::string>(name);
  assets::zone::FxElemDef elem;
  elem.flags = flags;
  elem.life_span_msec.base = life;
  elem.spawn_delay_msec.base = delay;
  def->elems = std::make_shared<const std::vector<assets::zone::FxElemDef>>(std::vector{elem});
  return def;
}

// The cases pin the limits from both sides. A life of 1500 passes and 1499 does not, and a delay
// of 10 already disqualifies. Flags 0x80 and 0x180 pass while 0x40 and 0xC0 fail, so testing bit
// 0x80 alone would wrongly accept a_fx in the second case.
TEST(BoltedEffect, TheFirstLongLivedElementThatFollowsItsEffectFromTheStart) {
  struct Entry {
    const char* key;
    const char* name;
    std::int32_t flags, life, delay;
  };
  struct Case {
    const char* name;
    std::vector<Entry> effects;
    std::string chosen;  // or the failure text
  };
  const Case cases[] = {
      {"the first by name that fits",
       {{"d_fx", "d_fx", 0x80, 2000, 0}, {"b_fx", "b_fx", 0x80, 1500, 0}, {"a_fx", "a_fx", 0x40, 5000, 0}},
       "b_fx"},
      {"placement bits beyond the relative one",
       {{"a_fx", "a_fx", 0xC0, 5000, 0}, {"c_fx", "c_fx", 0x180, 5000, 0}},
       "c_fx"},
      {"too short or late", {{"a_fx", "a_fx", 0x80, 1499, 0}, {"b_fx", "b_fx", 0x80, 5000, 10}},
       "no loaded long-lived effect-relative element for bolted fixture"},
      {"an unnamed one fits first", {{"", nullptr, 0x80, 5000, 0}, {"a_fx", "a_fx", 0x80, 5000, 0}},
       "bolted fixture effect has no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    content::ContentRegistry registry = content::new_registry();
    for (const Entry& e : c.effects) {
      content::insert_tagged(registry.common.effects, content::zone_tag::kCommon, e.key,
                             one_element(e.name, e.flags, e.life, e.delay));
    }
    const auto chosen = bolted_effect(registry);
    // A chosen name and a failure text are compared through the same field, so a case expecting
    // one also fails when it gets the other.
    EXPECT_EQ(chosen ? *chosen : chosen.error(), c.chosen);
  }
}

}  // namespace
}  // namespace fx_selftest
