/*
 * Runs the animation checks on made-up content, without a graphics device. Each case starts from
 * the showcase content, adds a rifle and a grenade record with chosen animations blanked, and
 * compares the full list of problems, so an extra, missing or reordered sentence fails it. Further
 * tests cover a view model that cannot be built and the state in which the simulated player is
 * handed over.
 */
#include "client/vmtour/animations.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/registry.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/showcase_content.h"
#include "testkit/weapon/weapon_records.h"

namespace vmtour {
namespace {

// The showcase's models with the tour's rifle and grenade as the test changes them; none leaves one out.
models::ModelLibrary library_with(const std::optional<testkit::WeaponRecord>& rifle,
                                  const std::optional<testkit::WeaponRecord>& grenade) {
  // The showcase goes in first and the tour's weapons on top of it; a weapon passed as nullopt is
  // not added, so its lookup in the table finds nothing.
  models::ModelLibrary library;
  library.registry = content::new_registry();
  testkit::fill_showcase_content(library.registry);
  if (rifle) testkit::fill_view_model_weapon(library.registry, *rifle);
  if (grenade) testkit::fill_view_model_weapon(library.registry, *grenade);
  return library;
}

// Blanks the name of one animation. It takes the record by value and returns it, so calls can be
// nested to blank several slots and the builder's record is untouched.
testkit::WeaponRecord without_slot(testkit::WeaponRecord record, std::size_t slot) {
  record.anim(slot, "");
  return record;
}

TEST(TourAnimations, EachMissingAnimationIsNamed) {
  struct Case {
    std::string_view name;
    std::optional<testkit::WeaponRecord> rifle;
    std::optional<testkit::WeaponRecord> grenade;
    std::vector<std::string> problems;
  };
  // With its last-shot or empty-reload animation blanked the rifle's view is expected in slot 1,
  // hence "Some(1)". When both grenade animations are gone, the pin pull is named before the
  // throw, as the check tests them in that order. Leaving out either weapon gives the same
  // sentence, since that message names both.
  const Case cases[] = {
      {"everything plays", testkit::tour_rifle(), testkit::tour_grenade(), {}},
      {"no last-shot animation", without_slot(testkit::tour_rifle(), kLastShotSlot), testkit::tour_grenade(),
       {"the last round played slot Some(1), not the last-shot animation"}},
      {"no empty reload", without_slot(testkit::tour_rifle(), kEmptyReloadSlot), testkit::tour_grenade(),
       {"the reload from empty played slot Some(1), not the empty-reload animation"}},
      {"no quick raise", without_slot(testkit::tour_rifle(), kQuickRaiseSlot), testkit::tour_grenade(),
       {"the rifle was not raised again after the throw"}},
      {"no pin pull", testkit::tour_rifle(), without_slot(testkit::tour_grenade(), kPinPullSlot),
       {"the grenade's pin pull animation never played"}},
      {"neither grenade animation", testkit::tour_rifle(),
       without_slot(without_slot(testkit::tour_grenade(), kPinPullSlot), kThrowSlot),
       {"the grenade's pin pull animation never played", "the grenade's throw animation never played"}},
      {"no grenade", testkit::tour_rifle(), std::nullopt,
       {"animation check: ak47_mp or frag_grenade_mp missing from the table"}},
      {"no rifle", std::nullopt, testkit::tour_grenade(),
       {"animation check: ak47_mp or frag_grenade_mp missing from the table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_animations(library_with(c.rifle, c.grenade)), c.problems);
  }
}

TEST(TourAnimations, AViewModelThatCannotBeBuiltIsTheOneProblem) {
  // The library starts without a grenade so that the record added below is the one found. Both
  // weapons are then in the table and the rifle's view loads, so the run gets as far as the
  // grenade's view and stops there.
  models::ModelLibrary library = library_with(testkit::tour_rifle(), std::nullopt);
  // The grenade as the record builder makes it: a gun named, no hands.
  testkit::RegistryFiller(library.registry, content::zone_tag::kCommon).weapon(testkit::tour_grenade().record());
  EXPECT_EQ(check_animations(library), std::vector<std::string>{"animation check: weapon has no hand model"});
  // This name is in neither the showcase nor the added records, so the lookup itself fails before
  // any view model is built.
  EXPECT_EQ(load_by_name(library, "m4_mp").error(), "m4_mp not loaded");
}

TEST(TourAnimations, TheSimulatedPlayerHoldsTheRifleRaisedAndReady) {
  const models::ModelLibrary library = library_with(testkit::tour_rifle(), testkit::tour_grenade());
  // Builds the table as the checks do, because their own helper is local to its source file.
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> defs;
  for (const std::string& name : content::iter_weapon_names(library.registry)) defs.push_back(content::find_weapon(library.registry, name));
  const auto table = sim::weapon::weapon_table::build_from_list(defs);
  ASSERT_TRUE(table);
  const std::uint16_t rifle = sim::weapon::weapon_table::weapon_index(*table, kRifle);
  const std::uint16_t grenade = sim::weapon::weapon_table::weapon_index(*table, kGrenade);
  auto player = new_sim_player(*table, rifle, grenade);
  ASSERT_TRUE(player) << player.error();
  EXPECT_EQ(player->ps.weapon, rifle);
  EXPECT_EQ(player->ps.weapon_state, 0) << "ready";
  // A full clip after the idle steps shows that waiting out the raise fired nothing.
  EXPECT_EQ(player->inventory.clip[table->def(rifle).clip_index], 30);
  EXPECT_GT(player->inventory.clip[table->def(grenade).clip_index], 0);
  // Shows that each step moved the clock by exactly 10 ms: a first raise of 1000 ms would end at
  // 10000 + 105 * 10 = 11050.
  EXPECT_EQ(player->ps.command_time,
            10'000 + (table->def(rifle).first_raise_time / kStepMs + 5) * kStepMs);

  // A weapon the table does not hold is refused by name.
  EXPECT_EQ(new_sim_player(*table, rifle, 250).error(), "none cannot be given");
  // Giving the same weapon twice fails on the second give, so the two indices passed in must
  // differ.
  EXPECT_EQ(new_sim_player(*table, rifle, rifle).error(), "ak47_mp cannot be given");

  EXPECT_EQ(slot_form(std::nullopt), "None");
  EXPECT_EQ(slot_form(std::uint8_t{5}), "Some(5)");
}

}  // namespace
}  // namespace vmtour
