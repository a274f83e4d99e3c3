/*
 * Drives the client-side sound checks with banks built in memory and with load errors, then
 * compares the CheckPair entries, a text and a verdict, that they put in the caller's vector. Some
 * cases cover movement and the entity loop, others the turret's fire sounds and the functions that
 * pick a loop alias and a turret weapon. A case that makes several calls on one vector clears it
 * between them, so that each comparison sees one call's pairs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/selftest.h"
#include "client/sound/sound.h"
#include "client/sound/testing/selftest_bank.h"

namespace sound::selftest {
namespace {

using testing::selftest_bank;

// Keeps the order of the pairs, and lets a case demand that nothing failed without listing what
// passed.
std::vector<CheckPair> failed(const std::vector<CheckPair>& pairs) {
  std::vector<CheckPair> out;
  for (const CheckPair& pair : pairs) {
    if (!pair.passed) out.push_back(pair);
  }
  return out;
}

TEST(SelftestClient, ExpectPlayedWritesTheGroupAndThePlays) {
  const audio::SoundBank bank = selftest_bank({.alias_count = 0});
  // Each inner list is one group of alternatives. The first is met by land_concrete and writes
  // nothing; the second has no alias in the bank, hence None; the third has land_plr_concrete in
  // the bank, hence Some, but the plays don't hold it.
  const AliasChoice groups{.lists = {{"land_concrete", "land_default"}, {"no_such", "nor_this"}, {"land_plr_concrete"}}};
  std::vector<CheckPair> results;
  expect_played(bank, {{"land_concrete", 2}, {"zz", 1}}, results, "landing", groups);
  EXPECT_EQ(results, (std::vector<CheckPair>{
                         {R"(landing: expected None of ["no_such", "nor_this"], played {"land_concrete": 2, "zz": 1})", false},
                         {R"(landing: expected Some("land_plr_concrete") of ["land_plr_concrete"], played {"land_concrete": 2, "zz": 1})",
                          false},
                     }));
  results.clear();
  expect_played(bank, {}, results, "nothing", AliasChoice{});
  EXPECT_TRUE(results.empty());
}

TEST(SelftestClient, MovementSoundsAndTheLoopPassOnAMeetingBank) {
  std::vector<CheckPair> results;
  // Movement sounds that were played as expected add no pair, so the count below is the loop's
  // alone.
  movement_and_loop_checks(selftest_bank({.alias_count = 0}), results);
  EXPECT_EQ(failed(results), std::vector<CheckPair>{});
  // The loop's four pairs, in order.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].text, "emt_hum_loop loops on its entity");
  EXPECT_EQ(results[3].text, "the loop returns with the next snapshot");
}

TEST(SelftestClient, MovementFailuresAndLoadErrors) {
  std::vector<CheckPair> results;
  // A bank that failed to load gives one failed pair, the error behind a prefix, and no loop pairs
  // follow.
  movement_and_loop_checks(util::fail("zone/english/mp_x.ff: not found"), results);
  EXPECT_EQ(results, (std::vector<CheckPair>{{"movement sounds: zone/english/mp_x.ff: not found", false}}));

  // No loop alias: no loop pairs at all.
  results.clear();
  movement_and_loop_checks(selftest_bank({.alias_count = 0, .loop = false}), results);
  EXPECT_TRUE(results.empty());
}

TEST(SelftestClient, FoliageAndDirtJudgements) {
  // `extra` adds aliases to the bank and `more_plays` adds counts to the plays, so a case can have
  // an alias present yet unplayed, as the second one does.
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::map<std::string, std::uint64_t> more_plays;
    std::vector<std::string> failed;
  };
  const Case cases[] = {
      {"no foliage in the bank: never missing", {}, {}, {}},
      {"foliage in the bank and not played", {"movement_foliage"}, {}, {"movement_foliage was not played"}},
      {"foliage played", {"movement_foliage"}, {{"movement_foliage", 1}}, {}},
      {"a landing that played dirt", {}, {{"land_plr_dirt", 1}}, {"a concrete landing played dirt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const audio::SoundBank bank = selftest_bank({.alias_count = 0, .extra_aliases = c.extra});
    // Every expected alias played once, as the event drive would.
    std::map<std::string, std::uint64_t> plays;
    for (const std::string& name : testing::movement_aliases()) plays[name] = 1;
    // insert leaves a name that is already there at its count of 1. movement_foliage isn't among
    // the seeded names, which is why the second case finds it unplayed.
    plays.insert(c.more_plays.begin(), c.more_plays.end());
    std::vector<CheckPair> results;
    judge_movement(bank, plays, results);
    std::vector<std::string> texts;
    for (const CheckPair& pair : failed(results)) texts.push_back(pair.text);
    EXPECT_EQ(texts, c.failed);
  }
}

TEST(SelftestClient, LoopAliasMustSuitAnEntity) {
  // Aliases a to f each miss one condition: looping, held in memory, no secondary, no chain,
  // enough reach, a spatial channel. No alias "x" is added, so merely naming a secondary or a
  // chain is enough to be turned down.
  audio::testing::BankBuilder builder;
  builder.channel({.name = "ui"}).channel({.name = "body", .spatial = true});
  const auto tone = audio::testing::tone(1'000, 480, 48'000);
  const audio::MemorySource memory{tone};
  builder.alias("a_still", {.source = memory, .dist_max = 1'000, .channel = 1});
  builder.alias("b_streamed", {.source = audio::StreamedSource{"sound/x.wav"}, .dist_max = 1'000, .looping = true, .channel = 1});
  builder.alias("c_secondary", {.source = memory, .secondary = "x", .dist_max = 1'000, .looping = true, .channel = 1});
  builder.alias("d_chained", {.source = memory, .chain = "x", .dist_max = 1'000, .looping = true, .channel = 1});
  // The reach limit is strict: 300 is refused here and 301 is accepted for g_fit.
  builder.alias("e_near", {.source = memory, .dist_max = 300, .looping = true, .channel = 1});
  builder.alias("f_flat", {.source = memory, .dist_max = 1'000, .looping = true, .channel = 0});
  builder.alias("g_fit", {.source = memory, .dist_max = 301, .looping = true, .channel = 1});
  builder.alias("h_fit", {.source = memory, .dist_max = 1'000, .looping = true, .channel = 1});
  const audio::SoundBank bank = builder.build();
  const std::vector<std::string> names = {"a_still", "b_streamed", "c_secondary", "d_chained", "e_near", "f_flat",
                                          "unknown", "g_fit", "h_fit"};
  EXPECT_EQ(find_loop_alias(names, bank), "g_fit");
  // The first seven names end with "unknown", which the bank lacks; the search passes over it and
  // finds nothing.
  EXPECT_EQ(find_loop_alias(std::span(names).first(7), bank), std::nullopt);
}

// Fills in just the name, the class and the sound references a case needs. `at` doesn't add slots,
// so each index must be one that a default-made definition already has.
std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon(std::string name, std::uint32_t weapon_class,
                                                          std::vector<std::pair<std::size_t, std::string>> sounds = {}) {
  auto def = std::make_shared<assets::zone::ZoneWeaponDef>();
  def->refs.name = std::make_shared<const std::string>(std::move(name));
  def->numbers.weapon_class = weapon_class;
  for (auto& [index, alias] : sounds) def->refs.named_refs.at(index) = std::make_shared<const std::string>(alias);
  return def;
}

TEST(SelftestClient, TurretWeaponIsTheFirstOfClassSeven) {
  // The null entry comes before the first match, so the search must step over it. The first two
  // entries alone hold no class 7 weapon and give null.
  const std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> defs = {
      weapon("rifle_mp", 0), nullptr, weapon("turret_a", 7), weapon("turret_b", 7)};
  EXPECT_EQ(*find_turret_weapon(defs)->refs.name, "turret_a");
  EXPECT_EQ(find_turret_weapon(std::span(defs).first(2)), nullptr);
}

TEST(SelftestClient, TurretRoundPlaysOnceForGunnerAndBystander) {
  // Fire sound world 2, the gunner's own 3.
  const auto turret = weapon("turret_mp", 7, {{2, "turret_fire"}, {3, "turret_fire_plr"}});
  std::vector<CheckPair> results;
  const std::vector<std::string> aliases =
      turret_checks(selftest_bank({.alias_count = 0, .extra_aliases = {"turret_fire", "turret_fire_plr"}}), turret, results);
  EXPECT_EQ(failed(results), std::vector<CheckPair>{});
  // The gunner's alias comes before the bystander's, though its slot number is higher.
  EXPECT_EQ(aliases, (std::vector<std::string>{"turret_fire_plr", "turret_fire"}));
}

TEST(SelftestClient, TurretFailures) {
  std::vector<CheckPair> results;
  // Either input may be an error instead of a value; it becomes a single failed pair and no
  // aliases are returned.
  EXPECT_TRUE(turret_checks(util::fail("zone/english/mp_caravan.ff: not found"), weapon("t", 7), results).empty());
  EXPECT_EQ(results, (std::vector<CheckPair>{{"turret sounds: zone/english/mp_caravan.ff: not found", false}}));

  results.clear();
  EXPECT_TRUE(turret_checks(selftest_bank({.alias_count = 0}), util::fail("mp_caravan has no turret weapon"), results).empty());
  EXPECT_EQ(results, (std::vector<CheckPair>{{"turret weapon: mp_caravan has no turret weapon", false}}));

  // A weapon naming no fire sound, and one whose sound the bank lacks.
  results.clear();
  EXPECT_TRUE(turret_checks(selftest_bank({.alias_count = 0}), weapon("turret_mp", 7), results).empty());
  EXPECT_EQ(results, (std::vector<CheckPair>{{R"(Some("turret_mp") names no fire sound for the gunner)", false},
                                             {R"(Some("turret_mp") names no fire sound for a bystander)", false}}));
  results.clear();
  EXPECT_TRUE(turret_checks(selftest_bank({.alias_count = 0}), weapon("turret_mp", 7, {{2, "absent_fire"}}), results).empty());
  ASSERT_EQ(results.size(), 2u);
  // rfind from position 0 tests only the start of the text, so the play counts that follow are
  // left open.
  EXPECT_EQ(results[1].text.rfind("a turret round should play absent_fire once for a bystander, played Some({", 0), 0u)
      << results[1].text;
}

}  // namespace
}  // namespace sound::selftest
