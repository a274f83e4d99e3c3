/*
 * Checks which weapons an inventory gains, loses, selects and may pick up, against small weapon
 * tables built inside each test. A table numbers its records from 1 and keeps 0 for no weapon, so
 * the literal numbers in the cases follow from the order of the records. Most tests reach a state
 * through give or by setting held bits, clips and stock directly, then call one inventory function
 * and compare its result and the state it left. Setting a held bit directly grants no ammunition,
 * which is how the tests get weapons that are held but empty. One assertion often builds on the
 * state left by the one before, so their order within a test matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/weapon/inventory.h"
#include "sim/weapon/test_weapons.h"

namespace sim::weapon {
namespace {

using namespace testkit::weapon_raw;

// Four records fill numbers 1 to 4, which makes 5 the first number past the table. The slot mask
// 0x0005 has bits 0 and 2 set, so the rifle accepts model options 0 and 2 and no others.
TEST(GiveWeapons, RefusalsChangeNothing) {
  const WeaponTable table = table_of({testkit::rifle().model_slots(0x0005),
                                      testkit::rifle("turret_mp").kind(kBullet, kTurret, kPrimary),
                                      testkit::rifle("npc_mp").kind(kBullet, kNonPlayer, kPrimary),
                                      testkit::pistol()});
  Player p{table};
  // Asserted rather than expected, because the "already held" case means nothing unless the rifle
  // really is in the inventory.
  ASSERT_TRUE(p.give("rifle_mp", 2));
  // All cases run against the same player, so a refusal that altered the inventory would show up
  // in its own case and in the ones after it.
  const Inventory before = p.inv;
  struct Case {
    std::string_view what;
    std::uint32_t w;
    std::uint8_t option;
  };
  const Case cases[] = {
      {"weapon 0", 0, 0},
      {"already held", p.n("rifle_mp"), 0},
      {"past the table", 5, 0},
      {"option 16", p.n("pistol_mp"), 16},
      {"option without a view model", p.n("pistol_mp"), 1},
      {"turret", p.n("turret_mp"), 0},
      {"non-player", p.n("npc_mp"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(inventory::give_weapon(table, p.inv, p.ps, c.w, c.option)) << c.what;
    EXPECT_EQ(p.inv, before) << c.what;
  }
  // Only the options with a view model can be held.
  Player q{table};
  // Option 1 is refused because bit 1 of 0x0005 is clear, and 16 because a sixteen-bit mask ends
  // at option 15. After both refusals the inventory must still equal a fresh one.
  EXPECT_FALSE(q.give("rifle_mp", 1));
  EXPECT_FALSE(q.give("rifle_mp", 16));
  EXPECT_EQ(q.inv, Inventory{});
  EXPECT_TRUE(q.give("rifle_mp", 2));
  EXPECT_EQ(q.inv.model_options[q.n("rifle_mp")], 2);
}

TEST(GiveWeapons, AltChainComesAlongUnlessAlreadyHeld) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Player p{table};
  // The bit is set before the launcher is held, so the later check proves that receiving the
  // launcher through the carbine clears a leftover rechamber mark.
  p.inv.needs_rechamber.set(p.n("carbine_gl_mp"));
  ASSERT_TRUE(p.give("carbine_mp", 0));
  EXPECT_TRUE(p.holds("carbine_gl_mp"));
  EXPECT_FALSE(p.inv.needs_rechamber.has(p.n("carbine_gl_mp")));

  Player q{table};
  // Here the launcher is already held with option 5. Adding the carbine with option 0 must stop
  // short of it, since adding it again would overwrite the 5.
  q.inv.held.set(q.n("carbine_gl_mp"));
  q.inv.model_options[q.n("carbine_gl_mp")] = 5;
  ASSERT_TRUE(inventory::add_weapon(table, q.inv, q.ps, q.n("carbine_mp"), 0));
  EXPECT_EQ(q.inv.model_options[q.n("carbine_gl_mp")], 5);
}

TEST(GiveWeapons, OffhandChoice) {
  const WeaponTable table =
      table_of({testkit::grenade("frag_a"), testkit::grenade("frag_b"),
                testkit::grenade("smoke").offhand(kSmokeOffhand).ammo("smoke_ammo", 1, 1).clip("smoke_clip", 1)});
  Player p{table};
  ASSERT_TRUE(p.give("frag_a"));
  EXPECT_EQ(p.ps.offhand_weapon, p.n("frag_a"));
  ASSERT_TRUE(p.give("frag_b"));
  EXPECT_EQ(p.ps.offhand_weapon, p.n("frag_a"));  // still has rounds

  // The current frag is empty and no other frag has rounds: the new offhand takes its place.
  Player q{table};
  q.inv.held.set(q.n("frag_a"));
  q.ps.offhand_weapon = q.n("frag_a");
  ASSERT_TRUE(q.give("smoke"));
  EXPECT_EQ(q.ps.offhand_weapon, q.n("smoke"));  // no frag with rounds: the new one

  // Separate clips let one frag be loaded while the other stays empty, which the next steps depend
  // on.
  const WeaponTable own_clips = table_of(
      {testkit::grenade("frag_a").clip("clip_a", 3), testkit::grenade("frag_b").clip("clip_b", 3),
       testkit::grenade("smoke").offhand(kSmokeOffhand).ammo("smoke_ammo", 1, 1).clip("smoke_clip", 1)});
  Player r{own_clips};
  r.inv.held.set(r.n("frag_a"));
  r.inv.held.set(r.n("frag_b"));
  // Only frag_b has rounds, while the empty frag_a is the current offhand. Giving smoke must
  // therefore move the choice to frag_b: a loaded weapon of the old class wins over the newly
  // given one.
  r.clip("frag_b") = 2;
  r.ps.offhand_weapon = r.n("frag_a");
  ASSERT_TRUE(r.give("smoke"));
  EXPECT_EQ(r.ps.offhand_weapon, r.n("frag_b"));

  // While the override is on, ammunition does not matter.
  r.ps.offhand_override = 1;
  // With the override on, the first held frag by number is returned although its clip is 0. With
  // it off, the search passes over frag_a and reaches frag_b with its 2 rounds.
  EXPECT_EQ(inventory::first_offhand_of_class(own_clips, r.inv, r.ps, OffhandClass::Primary), r.n("frag_a"));
  r.ps.offhand_override = 0;
  EXPECT_EQ(inventory::first_offhand_of_class(own_clips, r.inv, r.ps, OffhandClass::Primary), r.n("frag_b"));
}

// Taking a weapon resets the current and the spawn weapon only where they name the weapon taken,
// so the rifle's removal leaves the pistol as spawn weapon.
TEST(TakeWeapons, CurrentAndSpawnWeaponsAreCleared) {
  const WeaponTable table = table_of({testkit::rifle(), testkit::pistol()});
  Player p{table};
  ASSERT_TRUE(p.give("rifle_mp"));
  ASSERT_TRUE(p.give("pistol_mp"));
  p.ps.weapon = p.n("rifle_mp");
  p.inv.spawn_weapon = p.n("pistol_mp");
  EXPECT_TRUE(inventory::take_weapon(table, p.inv, p.ps, p.n("rifle_mp"), false));
  EXPECT_EQ(p.ps.weapon, 0u);
  EXPECT_EQ(p.inv.spawn_weapon, p.n("pistol_mp"));
  EXPECT_EQ(p.clip("rifle_mp"), 30);  // without keep_shared the rounds stay
  // The rifle went with the call above, so taking it a second time reports false.
  EXPECT_FALSE(inventory::take_weapon(table, p.inv, p.ps, p.n("rifle_mp"), false));
  // With the last argument true, ammunition that no remaining weapon uses is removed too: clip and
  // stock both drop to 0.
  EXPECT_TRUE(inventory::take_weapon(table, p.inv, p.ps, p.n("pistol_mp"), true));
  EXPECT_EQ(p.inv.spawn_weapon, 0);
  EXPECT_EQ(p.clip("pistol_mp"), 0);
  EXPECT_EQ(p.stock("pistol_mp"), 0);
}

// Both rifles name the same ammunition, so stock("a") and stock("b") read one pool. Of the 200
// rounds, only b's own limit of 120 may stay once a is gone.
TEST(TakeWeapons, KeepSharedLeavesTheOtherHoldersTheirShare) {
  const WeaponTable table =
      table_of({testkit::rifle("a").ammo("shared", 60, 90), testkit::rifle("b").ammo("shared", 60, 120)});
  Player p{table};
  p.inv.held.set(p.n("a"));
  p.inv.held.set(p.n("b"));
  p.stock("a") = 200;
  EXPECT_TRUE(inventory::take_weapon(table, p.inv, p.ps, p.n("a"), true));
  EXPECT_EQ(p.stock("b"), 120);
}

TEST(TakeWeapons, AltChainGoesWithTheWeapon) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Player p{table};
  ASSERT_TRUE(p.give("carbine_mp"));
  EXPECT_TRUE(inventory::take_weapon(table, p.inv, p.ps, p.n("carbine_mp"), true));
  EXPECT_FALSE(p.holds("carbine_gl_mp"));
  EXPECT_EQ(p.clip("carbine_gl_mp"), 0);

  // Given again so that the player can be left on the launcher, the alternate mode of the carbine.
  // Taking everything must clear that current weapon as well as the held set.
  ASSERT_TRUE(p.give("carbine_mp"));
  p.ps.weapon = p.n("carbine_gl_mp");
  inventory::take_all_weapons(table, p.inv, p.ps);
  EXPECT_EQ(p.inv.held, state::WeaponSet{});
  EXPECT_EQ(p.ps.weapon, 0u);
}

// Three conditions decide: the weapon draws only on its clip, that clip is empty, and it is not
// remotely detonated. The grenade goes from 1 round, where it is kept, to 0, where it is taken;
// the other two each fail one condition.
TEST(TakeWeapons, EmptyClipOnlyWeaponsAreTaken) {
  const WeaponTable table = table_of({testkit::grenade(), testkit::grenade("c4_mp").remote_detonate().clip("c4", 2),
                                      testkit::rifle()});
  Player p{table};
  for (const auto* name : {"frag_grenade_mp", "c4_mp", "rifle_mp"}) p.inv.held.set(p.n(name));
  p.clip("frag_grenade_mp") = 1;
  EXPECT_FALSE(inventory::take_if_empty(table, p.inv, p.ps, p.n("frag_grenade_mp")));
  p.clip("frag_grenade_mp") = 0;
  EXPECT_TRUE(inventory::take_if_empty(table, p.inv, p.ps, p.n("frag_grenade_mp")));
  EXPECT_FALSE(inventory::take_if_empty(table, p.inv, p.ps, p.n("c4_mp")));     // kept when empty
  EXPECT_FALSE(inventory::take_if_empty(table, p.inv, p.ps, p.n("rifle_mp")));  // not clip-only
  EXPECT_TRUE(p.holds("c4_mp"));
  EXPECT_TRUE(p.holds("rifle_mp"));
}

// Ten weapons w01..w10, primaries with their own ammunition unless said otherwise.
WeaponTable ten_weapons() {
  std::vector<testkit::WeaponRecord> records;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = fmt::format("w{:02}", i);
    records.push_back(testkit::rifle(name).ammo(name, 10, 10).clip(name, 5));
  }
  // The list counts from 0 and the names from 1, so index 4 is w05 and index 5 is w06.
  records[4].kind(kGrenade, kGrenadeClass, kOffhand);
  records[5].kind(kBullet, kItem, kItemInventory);
  return table_of(records);
}

TEST(ChooseWeapons, NextWeaponCyclesThroughHeldPrimaries) {
  const WeaponTable table = ten_weapons();
  Inventory inv;
  for (const std::uint32_t w : {3u, 5u, 6u, 7u, 9u}) inv.held.set(w);  // 5 offhand, 6 item
  // Weapons 3 and 9 get one round each and 7 gets none, so the cases that need ammunition have
  // something to skip.
  inv.stock[table.def(3).ammo_index] = 1;
  inv.stock[table.def(9).ammo_index] = 1;
  struct Case {
    std::uint32_t cur, req;
    bool forward, need_ammo;
    inventory::Choice choice;
  };
  // The candidates are 3, 7 and 9. Forward from 7 gives 9, and forward from 9 wraps to 3. Backward
  // from 7 with ammunition needed gives 3, while forward from 3 passes the empty 7 and gives 9. A
  // current weapon that is 0, past the table or not held still leads to 3 when going forward.
  // Asking for 8, which is not held, gives 7 from the item at 6.
  const Case cases[] = {
      {7, 0, true, false, {true, 9}},    {7, 0, false, false, {true, 3}},  {9, 0, true, false, {true, 3}},
      {0, 0, true, false, {true, 3}},    {3, 0, false, false, {true, 9}},  {7, 0, false, true, {true, 3}},
      {3, 0, true, true, {true, 9}} /* 7 is empty */, {9, 0, true, true, {true, 3}},    {5, 7, true, false, {true, 7}},
      {6, 8, true, false, {true, 7}},    {300, 0, true, false, {true, 3}}, {1, 0, true, false, {true, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("cur {} req {} forward {} need_ammo {}", c.cur, c.req, c.forward, c.need_ammo));
    EXPECT_EQ(inventory::next_weapon(table, inv, c.cur, c.req, c.forward, c.need_ammo), c.choice);
  }
  // The only held primary finds nothing else.
  Inventory one;
  one.held.set(4);
  EXPECT_EQ(inventory::next_weapon(table, one, 4, 0, true, false), inventory::Choice{});
  // The inventory holds number 4 while this table ends at 1, so a held bit past the table must not
  // be offered.
  EXPECT_EQ(inventory::next_weapon(table_of({testkit::rifle()}), one, 1, 0, true, false), inventory::Choice{});
}

TEST(ChooseWeapons, AltModesAndSwitchTargets) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Inventory inv;
  const auto carbine = number_of(table, "carbine_mp"), gl = number_of(table, "carbine_gl_mp");
  inv.held.set(carbine);
  // The current weapon is the launcher, whose number is not itself held. The search still finds
  // the carbine, and once that is cleared too it answers with weapon 0.
  EXPECT_EQ(inventory::next_weapon(table, inv, gl, 0, true, false), (inventory::Choice{true, carbine}));
  inv.held.clear(carbine);
  EXPECT_EQ(inventory::next_weapon(table, inv, gl, 0, true, false), (inventory::Choice{true, 0}));
  inv.held.set(carbine);

  // The first two calls differ only in the flag after the inventory: off gives an empty choice, on
  // gives the requested carbine.
  EXPECT_EQ(inventory::switch_target(table, inv, false, 0, false, carbine, true, false), inventory::Choice{});
  EXPECT_EQ(inventory::switch_target(table, inv, true, 0, false, carbine, true, false),
            (inventory::Choice{true, carbine}));
  EXPECT_EQ(inventory::switch_target(table, inv, true, carbine, true, 0, true, false), inventory::Choice{});
  EXPECT_EQ(inventory::switch_target(table, inv, true, gl, false, 0, true, false), (inventory::Choice{true, carbine}));

  // The link is followed both ways, from the carbine to its launcher and from the launcher back.
  EXPECT_EQ(inventory::alt_weapon_for(table, inv, carbine), gl);
  EXPECT_EQ(inventory::alt_weapon_for(table, inv, gl), carbine);
}

TEST(ChooseWeapons, AltWeaponForPrefersAPrimaryWithAmmunition) {
  std::vector<testkit::WeaponRecord> records = testkit::rifle_with_launcher("a_mp", "a_gl_mp");
  for (auto& r : testkit::rifle_with_launcher("b_mp", "b_gl_mp")) records.push_back(r);
  // Indexes 0 and 2 are the two rifles in the record list, although the table numbers them 2 and
  // 4. Ammunition names of their own keep rounds stocked for one from counting for the other.
  records[0].ammo("a_ammo", 60, 120);
  records[2].ammo("b_ammo", 60, 120);
  records.push_back(testkit::pistol());
  const WeaponTable table = table_of(records);  // a_gl 1, a 2, b_gl 3, b 4, pistol 5
  Inventory inv;
  inv.held.set(2);
  inv.held.set(4);
  inv.held.set(5);
  EXPECT_EQ(inventory::alt_weapon_for(table, inv, 5), 1);  // nobody has rounds: the first with an alt
  // Three rounds for weapon 4 make b the first held primary with ammunition, so the answer moves
  // from a's launcher, 1, to b's, 3.
  inv.stock[table.def(4).ammo_index] = 3;
  EXPECT_EQ(inventory::alt_weapon_for(table, inv, 5), 3);
  EXPECT_EQ(inventory::alt_weapon_for(table, Inventory{}, 5), 0);
  // The held numbers 2, 4 and 5 are all primaries. The launchers are not held and do not add to
  // the count.
  EXPECT_EQ(inventory::primary_count(table, inv), 3u);
  EXPECT_TRUE(inventory::holds_two_primaries(table, inv));
}

TEST(Pickups, ItemRefusals) {
  const WeaponTable table = table_of(
      {testkit::rifle(), testkit::grenade(),
       testkit::grenade("flash_mp").offhand(kFlashOffhand).ammo("flash", 1, 1).clip("flash", 1),
       testkit::grenade("smoke_mp").offhand(kSmokeOffhand).ammo("smoke", 1, 1).clip("smoke", 1)});
  Player p{table};
  // Matches the owner number 4 of the "own drop" case. With owner 5 the same kind of drop may be
  // taken.
  p.ps.client_num = 4;
  const auto rifle = p.n("rifle_mp"), flash = p.n("flash_mp"), smoke = p.n("smoke_mp"), frag = p.n("frag_grenade_mp");
  struct Case {
    std::string_view what;
    std::uint32_t weapon_flags, move_flags;
    std::uint8_t secondary, owner_kind;
    std::uint32_t owner_num, w;
    bool frag_ok, need_room, taken;
  };
  // The secondary class is 0 for smoke and 1 for flash, and an offhand of the other class is
  // refused. The player holds nothing, so needing room refuses the rifle, yet frag_ok lets the
  // frag through under the same condition.
  const Case cases[] = {
      {"a rifle", 0, 0, 0, 0, 0, rifle, false, false, true},
      {"weapons blocked", 0x80, 0, 0, 0, 0, rifle, false, false, false},
      {"stand forced", 0, 0x100000, 0, 0, 0, rifle, false, false, false},
      {"own drop", 0, 0, 0, 1, 4, rifle, false, false, false},
      {"another player's drop", 0, 0, 0, 1, 5, rifle, false, false, true},
      {"flash to a smoke player", 0, 0, 0, 0, 0, flash, false, false, false},
      {"flash to a flash player", 0, 0, 1, 0, 0, flash, false, false, true},
      {"smoke to a flash player", 0, 0, 1, 0, 0, smoke, false, false, false},
      {"frag with frag_ok", 0, 0, 0, 0, 0, frag, true, true, true},
      {"room needed, nothing of its ammunition held", 0, 0, 0, 0, 0, rifle, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes all three state fields, so no flag carries over from the case before.
    p.ps.weapon_flags = c.weapon_flags;
    p.ps.move_flags = c.move_flags;
    p.ps.offhand_secondary = c.secondary;
    EXPECT_EQ(inventory::can_take_item(table, p.inv, p.ps, c.frag_ok, c.owner_kind, c.owner_num, c.need_room, c.w),
              c.taken);
  }
}

TEST(Pickups, RoomForAmmunition) {
  const WeaponTable table = table_of({testkit::rifle(), testkit::rifle("twin_mp"), testkit::pistol().no_ammo_name()});
  Player p{table};
  const auto rifle = p.n("rifle_mp"), twin = p.n("twin_mp");
  p.inv.held.set(rifle);
  EXPECT_FALSE(inventory::can_take_weapon(table, p.inv, 0, false, false, rifle));  // held
  EXPECT_TRUE(inventory::can_take_weapon(table, p.inv, 0, false, false, twin));
  // A number past the table, 300, is not turned down here.
  EXPECT_TRUE(inventory::can_take_weapon(table, p.inv, 0, false, false, 300));
  // The limit is 180 rounds, so 179 leaves room for one more and 180 leaves none. The twin itself
  // is not held; the rifle's use of the same ammunition is what counts.
  p.stock("rifle_mp") = 179;
  EXPECT_TRUE(inventory::can_take_weapon(table, p.inv, 0, false, true, twin));  // shares the held rifle's
  p.stock("rifle_mp") = 180;
  EXPECT_FALSE(inventory::can_take_weapon(table, p.inv, 0, false, true, twin));
  p.inv.held.set(p.n("pistol_mp"));
  EXPECT_TRUE(inventory::can_take_weapon(table, p.inv, 0, false, true, p.n("pistol_mp")));  // no ammunition name
}

TEST(Pickups, AltWeaponIsTriedWhenTheWeaponIsRefused) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Player p{table};
  // With only the carbine held, the item is still worth taking for its launcher. Once both are
  // held, nothing is left to gain and it is refused.
  p.inv.held.set(p.n("carbine_mp"));
  EXPECT_TRUE(inventory::can_take_item(table, p.inv, p.ps, false, 0, 0, false, p.n("carbine_mp")));
  p.inv.held.set(p.n("carbine_gl_mp"));
  EXPECT_FALSE(inventory::can_take_item(table, p.inv, p.ps, false, 0, 0, false, p.n("carbine_mp")));
}

TEST(Pickups, Hints) {
  const WeaponTable table = ten_weapons();  // 5 offhand, 6 item
  Inventory inv;
  inv.held.set(1);
  // A hint that is shown equals the last argument plus 4, as in 2 to 6, 3 to 7 and 6 to 10; 0
  // means no hint.
  EXPECT_EQ(inventory::pickup_hint(table, inv, 1, 1), 0);
  EXPECT_EQ(inventory::pickup_hint(table, inv, 5, 2), 6);
  inv.held.set(2);
  EXPECT_EQ(inventory::pickup_hint(table, inv, 5, 3), 0);  // holding an offhand and two primaries already
  EXPECT_EQ(inventory::pickup_hint(table, inv, 6, 3), 0);
  EXPECT_EQ(inventory::pickup_hint(table, inv, 1, 3), 7);
  EXPECT_EQ(inventory::pickup_hint(table, inv, 5, 6), 10);
  // 252 plus 4 is 256, which a byte stores as 0, the same value as no hint.
  EXPECT_EQ(inventory::pickup_hint(table, inv, 1, 252), 0);  // the byte wraps
}

TEST(Pickups, Reach) {
  struct Case {
    std::array<float, 3> item;
    bool in_reach;
  };
  // Both ends of each range are within reach: 18 below to 88 above, and 36 to either side. The
  // reach is a box and not a circle, since the corner at 36, -36 counts although it lies about 51
  // away.
  const Case cases[] = {
      {{0, 0, -18}, true},  {{0, 0, -18.5f}, false}, {{0, 0, 88}, true},   {{0, 0, 88.5f}, false},
      {{36, -36, 0}, true}, {{36.5f, 0, 0}, false},  {{0, -36.5f, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.item[0], c.item[1], c.item[2]));
    // The base position is not the origin, so the test fails if the item's position is not taken
    // relative to it. Halves are exact in a float, so the limits are compared without rounding.
    EXPECT_EQ(weapon_pickup::within_reach({100, 200, 50}, {100 + c.item[0], 200 + c.item[1], 50 + c.item[2]}),
              c.in_reach);
  }
}

}  // namespace
}  // namespace sim::weapon
