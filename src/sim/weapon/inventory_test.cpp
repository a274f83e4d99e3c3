/*
 * Pins down the ammunition rules and the packed word form of an inventory. The ammunition tests
 * build a small weapon table from testkit records, wrap it in a Player, set clips and stocks
 * through that player, then compare returned counts and the state left behind. The packing tests
 * need no table: they fill inventories by hand and check the round trip, exact word positions and
 * weapon 0.
 */
#include "sim/weapon/inventory.h"

#include <gtest/gtest.h>

#include "sim/weapon/test_weapons.h"

namespace sim::weapon {
namespace {

TEST(InventoryAmmo, MaxAmmoSumsTheHoldersOfOneType) {
  const WeaponTable table = table_of({testkit::rifle("a").ammo("shared", 60, 90),
                                      testkit::rifle("b").ammo("shared", 60, 120), testkit::pistol()});
  Player p{table};
  const auto a = number_of(table, "a"), b = number_of(table, "b");
  EXPECT_EQ(inventory::max_ammo(table, p.inv, a, 0), 0);  // nothing held
  p.hold("a");
  p.hold("b");
  p.hold("pistol_mp");
  // The holders of the shared type add up their maximums, 90 + 120 = 210, whichever of them is
  // asked about.
  EXPECT_EQ(inventory::max_ammo(table, p.inv, a, 0), 210);
  EXPECT_EQ(inventory::max_ammo(table, p.inv, b, 0), 210);
  // The last argument names a holder to leave out: without a's 90 the sum falls to 120.
  EXPECT_EQ(inventory::max_ammo(table, p.inv, b, a), 120);
  p.stock("a") = 200;
  EXPECT_EQ(inventory::stock_room(table, p.inv, a), 10);
  // Another type's holders do not count, nor does a number outside the table.
  EXPECT_EQ(inventory::max_ammo(table, p.inv, number_of(table, "pistol_mp"), 0), 45);
  EXPECT_EQ(inventory::max_ammo(table, p.inv, 0, 0), 0);
}

TEST(InventoryAmmo, AddAmmoToAClipOnlyGrenade) {
  const WeaponTable table = table_of({testkit::grenade(), testkit::rifle()});
  Player p{table};
  const auto frag = number_of(table, "frag_grenade_mp");
  // Nobody holds it or shares its ammunition: nothing happens.
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, frag, 0, 3, false), 0);
  EXPECT_FALSE(p.inv.held.has(frag));

  p.hold("frag_grenade_mp");
  p.clip("frag_grenade_mp") = 1;
  // A clip-only weapon loads its clip even though the last argument is false. From 1 round towards
  // a clip size of 3, 2 of the 5 offered rounds fit.
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, frag, 0, 5, false), 2);
  EXPECT_EQ(p.clip("frag_grenade_mp"), 3);  // clip size
  EXPECT_EQ(p.stock("frag_grenade_mp"), 0);
}

TEST(InventoryAmmo, AddAmmoWithoutFillingTheClipRaisesOnlyTheStock) {
  const WeaponTable table = table_of({testkit::rifle()});
  Player p{table};
  const auto rifle = number_of(table, "rifle_mp");
  p.hold("rifle_mp");
  p.clip("rifle_mp") = 30;
  p.stock("rifle_mp") = 100;
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, rifle, 0, 50, false), 50);
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, rifle, 0, 50, false), 30);  // up to 180
  EXPECT_EQ(p.stock("rifle_mp"), 180);
  EXPECT_EQ(p.clip("rifle_mp"), 30);

  p.clip("rifle_mp") = 10;
  // With the last argument true the clip is topped up from the stock: 180 + 5 - 20 = 165. All 5
  // offered rounds count as added although the stock stood at its maximum.
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, rifle, 0, 5, true), 5);
  EXPECT_EQ(p.clip("rifle_mp"), 30);
  EXPECT_EQ(p.stock("rifle_mp"), 165);
}

TEST(InventoryAmmo, PoolsLimitTheirMembersTogether) {
  // The pool names differ in case but mean one pool, whose limit comes from a, the first by name:
  // 100, not 300. The two stocks stay separate.
  const WeaponTable table = table_of({testkit::rifle("a").ammo("ammo_a", 0, 500).pool("pool", 100),
                                      testkit::rifle("b").ammo("ammo_b", 0, 500).pool("POOL", 300)});
  Player p{table};
  const auto a = number_of(table, "a");
  p.hold("a");
  p.hold("b");
  p.stock("a") = 60;
  p.stock("b") = 50;
  EXPECT_EQ(inventory::max_ammo(table, p.inv, a, 0), 100);
  // The pool counts both stocks: 100 - (60 + 50) = -10. Adding 0 rounds still enforces the limit
  // and takes those 10 from a.
  EXPECT_EQ(inventory::stock_room(table, p.inv, a), -10);
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, a, 0, 0, false), -10);
  EXPECT_EQ(p.stock("a"), 50);
  EXPECT_EQ(inventory::stock_room(table, p.inv, a), 0);
}

TEST(InventoryAmmo, ClipOnlyPoolMemberOverTheLimitIsTaken) {
  const WeaponTable table = table_of({testkit::grenade("g").pool("nades", 4), testkit::rifle("r").pool("nades", 0)});
  Player p{table};
  const auto g = number_of(table, "g");
  p.hold("g");
  p.hold("r");
  p.stock("r") = 10;  // the rifle alone overfills the pool
  // g sorts before r, so the pool limit is 4 and r's 0 is ignored. The 10 rifle rounds leave g no
  // room, and the clip-only weapon itself is taken away.
  EXPECT_EQ(inventory::add_ammo(table, p.inv, p.ps, g, 0, 2, false), 0);
  EXPECT_FALSE(p.inv.held.has(g));
}

TEST(InventoryAmmo, SetClipAndStockClamp) {
  const WeaponTable table = table_of({testkit::rifle(), testkit::rifle("noclip_mp").ammo("x", 1, 10)});
  auto tables = table;  // a table where one weapon has no clip type
  // noclip_mp sorts before rifle_mp, so it is weapons[0] and weapon number 1, as used with this
  // copy below.
  tables.weapons[0].clip_index = 0;
  Player p{table};
  const auto rifle = number_of(table, "rifle_mp");
  p.hold("rifle_mp");
  struct Case {
    std::int32_t in, clip;
  };
  for (const Case c : {Case{-5, 0}, Case{1000, 30}, Case{12, 12}}) {
    inventory::set_clip_ammo(table, p.inv, rifle, c.in);
    EXPECT_EQ(p.clip("rifle_mp"), c.clip) << c.in;
  }
  inventory::set_stock_ammo(table, p.inv, rifle, 1000);
  EXPECT_EQ(p.stock("rifle_mp"), 180);
  inventory::set_stock_ammo(table, p.inv, rifle, -1);
  EXPECT_EQ(p.stock("rifle_mp"), 0);

  // Comparing whole inventories also catches a write to some other slot, such as clip type 0.
  Inventory untouched = p.inv;
  inventory::set_clip_ammo(tables, untouched, 1, 7);
  inventory::set_clip_ammo(table, untouched, 0, 7);
  EXPECT_EQ(untouched, p.inv);
}

TEST(InventoryAmmo, AnyAmmoCountsTheAltWeapon) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Player p{table};
  const auto carbine = number_of(table, "carbine_mp");
  p.hold("carbine_mp");
  p.hold("carbine_gl_mp");
  EXPECT_FALSE(inventory::has_any_ammo(table, p.inv, carbine));
  p.stock("carbine_gl_mp") = 10;
  EXPECT_TRUE(inventory::has_any_ammo(table, p.inv, carbine));
}

TEST(InventoryAmmo, GivingFillsTheAltChainToStartAmmo) {
  const WeaponTable table = table_of(testkit::rifle_with_launcher());
  Player p{table};
  const auto carbine = number_of(table, "carbine_mp");
  // One call gives both weapons, since the launcher is reached as the carbine's alt weapon.
  EXPECT_TRUE(inventory::give_weapon(table, p.inv, p.ps, carbine, 0));
  EXPECT_TRUE(p.inv.held.has(number_of(table, "carbine_gl_mp")));
  EXPECT_EQ(p.clip("carbine_mp"), 30);
  EXPECT_EQ(p.stock("carbine_mp"), 30);  // 60 to start: a clip and the rest in stock
  EXPECT_EQ(p.clip("carbine_gl_mp"), 1);
  EXPECT_EQ(p.stock("carbine_gl_mp"), 0);
  EXPECT_EQ(inventory::ammo_room(table, p.inv, carbine), 30);

  // Refilling tops up what is missing; giving the most fills the stock.
  p.clip("carbine_mp") = 5;
  inventory::refill_ammo(table, p.inv, p.ps, carbine);
  EXPECT_EQ(p.clip("carbine_mp"), 30);
  inventory::give_max_ammo(table, p.inv, p.ps, carbine);
  EXPECT_EQ(p.stock("carbine_mp"), 120);
}

TEST(InventoryAmmo, DroppedWeaponsTakeTheirClipAndSpareStock) {
  const WeaponTable table = table_of({testkit::rifle("a").ammo("shared", 60, 90), testkit::rifle("b").ammo("shared", 60, 120),
                                      testkit::pistol()});
  Player p{table};
  const auto a = number_of(table, "a"), pistol = number_of(table, "pistol_mp");
  p.hold("a");
  p.hold("b");
  p.hold("pistol_mp");
  p.clip("a") = 0;
  p.stock("a") = 150;  // b keeps 120 of it
  EXPECT_TRUE(inventory::drop_has_ammo(table, p.inv, a));
  EXPECT_EQ(inventory::drop_ammo(table, p.inv, a), (inventory::DropAmmo{0, 30, a, -1, 0, 0}));
  // 100 rounds are within b's maximum of 120, so none are spare, and a's clip is empty too.
  p.stock("a") = 100;
  EXPECT_FALSE(inventory::drop_has_ammo(table, p.inv, a));
  p.clip("pistol_mp") = 7;
  p.stock("pistol_mp") = 20;
  EXPECT_EQ(inventory::drop_ammo(table, p.inv, pistol), (inventory::DropAmmo{7, 20, pistol, -1, 0, 0}));
  EXPECT_EQ(inventory::drop_ammo(table, p.inv, 0), inventory::DropAmmo{});
}

// Fills the slots with patterns that expose mix-ups: the three weapon sets differ, stocks
// alternate in sign (stock[1] is -1007, stock[2] is 2007), and both 16-bit fields have their top
// bit set to reveal a wrong sign extension. Weapon 0 is skipped because unpacking drops it.
Inventory full_inventory() {
  Inventory inv;
  for (std::uint32_t w = 1; w < 256; ++w) {
    inv.held.set(w);
    if (w % 3 == 0) inv.raised.set(w);
    if (w % 5 == 0) inv.needs_rechamber.set(w);
    inv.model_options[w] = static_cast<std::uint8_t>(w % 16);
  }
  for (std::size_t t = 0; t < 128; ++t) {
    inv.stock[t] = static_cast<std::int32_t>(t * 1000 + 7) * (t % 2 != 0 ? -1 : 1);
    inv.clip[t] = static_cast<std::int32_t>(0x7FFFFF00 + t);
  }
  inv.pending_weapon = 0xFFFF;
  inv.spawn_weapon = 0x8001;
  return inv;
}

TEST(InventoryPacking, FullInventoryRoundTrips) {
  const Inventory inv = full_inventory();
  const InventoryWords words = inventory::pack(inv);
  EXPECT_EQ(inventory::unpack(words), inv);
  EXPECT_EQ(inventory::pack(Inventory{}), InventoryWords{});
  EXPECT_EQ(inventory::unpack(InventoryWords{}), Inventory{});
}

// A round trip still passes when packing and unpacking change in step, so this fixes the
// positions. The sets start at words 0, 8 and 16, the 128 stocks at 24, the 128 clips at 152, the
// model options at 280 with four to a word, and the two weapon numbers share word 344.
TEST(InventoryPacking, WordLayout) {
  Inventory inv;
  inv.held.set(1);
  inv.held.set(33);
  inv.held.set(255);
  inv.raised.set(64);
  inv.needs_rechamber.set(2);
  inv.stock[0] = -3;
  inv.stock[127] = 9;
  inv.clip[1] = 30;
  inv.model_options[4] = 0x0F;
  inv.model_options[7] = 0x02;
  inv.pending_weapon = 0x0012;
  inv.spawn_weapon = 0x0034;
  const InventoryWords w = inventory::pack(inv);
  InventoryWords expected{};
  // Weapon n is bit n % 32 of word n / 32 in its set: 33 is bit 1 of word 1, 255 the top bit of
  // word 7.
  expected[0] = 0x2;
  expected[1] = 0x2;
  expected[7] = static_cast<std::int32_t>(0x80000000u);
  expected[8 + 2] = 0x1;
  expected[16] = 0x4;
  expected[24] = -3;
  expected[24 + 127] = 9;
  expected[152 + 1] = 30;
  expected[281] = 0x0200000F;
  expected[344] = 0x00340012;
  EXPECT_EQ(w, expected);
}

TEST(InventoryPacking, WeaponZeroIsNeverUnpacked) {
  InventoryWords words{};
  // Bits 0 and 1 are set in all three sets; weapon 0 means none, so its bit must be dropped.
  words[0] = words[8] = words[16] = 0x3;
  const Inventory inv = inventory::unpack(words);
  for (const auto* set : {&inv.held, &inv.raised, &inv.needs_rechamber}) {
    EXPECT_FALSE(set->has(0));
    EXPECT_TRUE(set->has(1));
  }
}

}  // namespace
}  // namespace sim::weapon
