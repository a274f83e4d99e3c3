// Weapon and inventory methods on a player holding weapons of a small weapon table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/game/ammo.h"
#include "server/script/testing/player_fixture.h"
#include "server/script/weapons/weapons.h"
#include "sim/weapon/table.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::PlayerFixture;
using testing::str;

// Puts a player at entity 0 holding a rifle and a grenade, over a table of five weapons. The
// pistol, launcher and binoculars are in the table but not held, so tests can tell an unknown name
// from a known weapon that the player lacks.
struct WeaponsFixture : PlayerFixture {
  WeaponsFixture() {
    game::testing::use_weapons(run.fixture, {testkit::rifle(), testkit::pistol(), testkit::grenade(),
                                             testkit::launcher(), testkit::WeaponRecord("binoculars_mp")
                                                                      .kind(3, testkit::weapon_raw::kItem,
                                                                            testkit::weapon_raw::kItemInventory)});
    place(0, {.weapons = {"rifle_mp", "frag_grenade_mp"}});
  }
  std::uint16_t w(std::string_view name) { return sim::weapon::weapon_table::weapon_index(server().weapons, name); }
  // Returns a reference, so tests can set the count as well as read it. The count is found by
  // ammo_index, not by the weapon's own index, so weapons with the same ammo_index share one
  // stock.
  std::int32_t& stock(std::string_view name) { return client().inventory.stock[server().weapons.def(w(name)).ammo_index]; }
  std::int32_t& clip(std::string_view name) { return client().inventory.clip[server().weapons.def(w(name)).clip_index]; }
  // The names a list method gives, in element order.
  std::vector<std::string> names(MethodHandler list) {
    const auto value = call(list, {});
    std::vector<std::string> out;
    const gsc::ScriptArray& array = value->array();
    // The loop has no bound of its own: it ends at the first integer key without an element. An
    // empty array gives no names, and a gap in the keys would cut the list short there.
    for (std::int32_t i = 0;; ++i) {
      const Value* v = gsc::value::array_get(array, gsc::ArrayKey::from_int(i));
      if (v == nullptr) break;
      out.emplace_back(v->text().view());
    }
    return out;
  }
};

TEST(WeaponMethods, WeaponNamesAndTheSelfCheck) {
  WeaponsFixture f;
  // Weapon names are matched in any case. The call helper gives the method's value, while the
  // method helper gives its outcome as text: "ok" or the error.
  EXPECT_EQ(f.call(weapons::hasweapon, {str("RIFLE_MP")})->as_int(), 1);
  EXPECT_EQ(f.call(weapons::hasweapon, {str("none")})->as_int(), 0);
  EXPECT_EQ(f.call(weapons::hasweapon, {str("")})->as_int(), 0);
  EXPECT_EQ(f.method(weapons::hasweapon, {str("bazooka_mp")}), "unknown weapon 'bazooka_mp'");
  EXPECT_EQ(f.method(weapons::hasweapon, {integer(1)}), "type int is not a string");
  EXPECT_EQ(f.method(weapons::hasweapon, {}), "parameter 1 does not exist");
  // The two trailing arguments are the self number and its kind, in place of the player at entity
  // 0. Kind 1 is refused as no entity at all, while entity 70 is an entity number past the at most
  // 64 player slots.
  EXPECT_EQ(f.method(weapons::hasweapon, {str("rifle_mp")}, 2048, 1), "not an entity");
  EXPECT_EQ(f.method(weapons::takeallweapons, {}, 70), "entity 70 is not a player");
}

TEST(WeaponMethods, GiveClampsTheModelOptionAndTakeKeepsSharedStock) {
  WeaponsFixture f;
  // 256 would wrap to option 0 and be given; clamped to 255 it names no model and is refused.
  EXPECT_EQ(f.method(weapons::giveweapon, {str("pistol_mp"), integer(256)}), "ok");
  EXPECT_EQ(f.call(weapons::hasweapon, {str("pistol_mp")})->as_int(), 0);
  // A negative option is raised to 0, which is a model the pistol has, so this time the weapon is
  // given. The earlier refusal also answers "ok", so only hasweapon tells the two apart.
  EXPECT_EQ(f.method(weapons::giveweapon, {str("pistol_mp"), integer(-4)}), "ok");
  EXPECT_EQ(f.call(weapons::hasweapon, {str("pistol_mp")})->as_int(), 1);
  // An option of the wrong type fails the whole call: the launcher must not be given before its
  // arguments have been read.
  EXPECT_EQ(f.method(weapons::giveweapon, {str("launcher_mp"), str("0")}), "type string is not an int");
  EXPECT_EQ(f.call(weapons::hasweapon, {str("launcher_mp")})->as_int(), 0);
  EXPECT_EQ(f.method(weapons::takeweapon, {str("pistol_mp")}), "ok");
  EXPECT_EQ(f.call(weapons::hasweapon, {str("pistol_mp")})->as_int(), 0);
  EXPECT_EQ(f.method(weapons::takeallweapons, {}), "ok");
  EXPECT_TRUE(f.names(weapons::getweaponslist).empty());
}

TEST(WeaponMethods, SwitchingOnlyToHeldWeapons) {
  WeaponsFixture f;
  // Cleared first so that a refused switch shows as 0 and an accepted one as the rifle's index.
  // Switching to a weapon that is not held is no script error: it answers "ok" and changes
  // nothing.
  f.client().inventory.pending_weapon = 0;
  EXPECT_EQ(f.method(weapons::switchtoweapon, {str("pistol_mp")}), "ok");
  EXPECT_EQ(f.client().inventory.pending_weapon, 0);
  EXPECT_EQ(f.method(weapons::switchtoweapon, {str("rifle_mp")}), "ok");
  EXPECT_EQ(f.client().inventory.pending_weapon, f.w("rifle_mp"));
  // The spawn weapon goes straight into ps.weapon, while switchtoweapon above only sets the
  // pending weapon.
  EXPECT_EQ(f.method(weapons::setspawnweapon, {str("rifle_mp")}), "ok");
  EXPECT_EQ(f.client().ps.weapon, f.w("rifle_mp"));
  EXPECT_EQ(f.call(weapons::getcurrentweapon, {})->text().view(), "rifle_mp");
  EXPECT_EQ(f.call(weapons::getcurrentoffhand, {})->text().view(), "frag_grenade_mp");
  // The placed player already has the grenade as its offhand weapon, so the field is cleared to
  // make the switch visible.
  f.client().ps.offhand_weapon = 0;
  EXPECT_EQ(f.method(weapons::switchtooffhand, {str("frag_grenade_mp")}), "ok");
  EXPECT_EQ(f.client().ps.offhand_weapon, f.w("frag_grenade_mp"));
  f.client().ps.weapon = 0;
  EXPECT_EQ(f.call(weapons::getcurrentweapon, {})->text().view(), "none");
}

TEST(WeaponMethods, ListsWalkTheTableInOrder) {
  WeaponsFixture f;
  // The launcher is given before the binoculars, yet the list below has the binoculars first:
  // neither the order of giving nor the order passed to use_weapons decides it. The primaries
  // leave out the grenade and the binoculars but keep the same order.
  f.call(weapons::giveweapon, {str("launcher_mp")});
  f.call(weapons::giveweapon, {str("binoculars_mp")});
  EXPECT_THAT(f.names(weapons::getweaponslist),
              ::testing::ElementsAre("binoculars_mp", "frag_grenade_mp", "launcher_mp", "rifle_mp"));
  EXPECT_THAT(f.names(weapons::getweaponslistprimaries), ::testing::ElementsAre("launcher_mp", "rifle_mp"));
}

TEST(WeaponMethods, AmmunitionCountsAndFractions) {
  WeaponsFixture f;
  f.clip("rifle_mp") = 12;
  f.stock("rifle_mp") = 45;
  EXPECT_EQ(f.call(weapons::getweaponammoclip, {str("rifle_mp")})->as_int(), 12);
  EXPECT_EQ(f.call(weapons::getweaponammostock, {str("rifle_mp")})->as_int(), 45);
  // The count is clip and stock together: 12 + 45 = 57.
  EXPECT_EQ(f.call(weapons::getammocount, {str("rifle_mp")})->as_int(), 57);
  EXPECT_EQ(f.call(weapons::getweaponammoclip, {str("none")})->as_int(), 0);
  // A clip-only weapon's stock is its clip.
  EXPECT_EQ(f.call(weapons::getweaponammostock, {str("frag_grenade_mp")})->as_int(), f.clip("frag_grenade_mp"));
  // The fractions are of the stock alone: 45 is half of a start amount of 90 and a quarter of the
  // maximum of 180 that givemaxammo sets below. With the clip counted in, neither would come out
  // exact.
  EXPECT_EQ(f.call(weapons::getfractionstartammo, {str("rifle_mp")})->as_float(), 0.5f);
  EXPECT_EQ(f.call(weapons::getfractionmaxammo, {str("rifle_mp")})->as_float(), 0.25f);
  // The pistol is not held, and its fraction reads as full rather than as 0 or an error.
  EXPECT_EQ(f.call(weapons::getfractionmaxammo, {str("pistol_mp")})->as_float(), 1.0f);
  f.stock("rifle_mp") = 0;
  EXPECT_EQ(f.call(weapons::getfractionmaxammo, {str("rifle_mp")})->as_float(), 0.0f);
  // The stock is 0 by now but the clip still holds 12 rounds, and that is enough for the weapon to
  // count as having ammunition.
  EXPECT_EQ(f.call(weapons::anyammoforweaponmodes, {str("rifle_mp")})->as_int(), 1);

  // Counts out of range are clamped and not refused: 99 becomes the rifle's clip size of 30, and a
  // stock of -5 becomes 0. A missing count is an error.
  EXPECT_EQ(f.method(weapons::setweaponammoclip, {str("rifle_mp"), integer(99)}), "ok");
  EXPECT_EQ(f.clip("rifle_mp"), 30);
  EXPECT_EQ(f.method(weapons::setweaponammostock, {str("rifle_mp"), integer(-5)}), "ok");
  EXPECT_EQ(f.stock("rifle_mp"), 0);
  EXPECT_EQ(f.method(weapons::setweaponammostock, {str("rifle_mp")}), "parameter 2 does not exist");
  EXPECT_EQ(f.method(weapons::givemaxammo, {str("rifle_mp")}), "ok");
  EXPECT_EQ(f.stock("rifle_mp"), 180);
}

TEST(WeaponMethods, TakeAmmoEmptiesTheStockBeforeTheClip) {
  WeaponsFixture f;
  const sim::weapon::WeaponTable& table = f.server().weapons;
  struct Case {
    std::int32_t stock, clip, amount, stock_after, clip_after;
  };
  // With 20 in stock and 15 in the clip, taking 30 uses up the stock and then 10 from the clip,
  // which leaves 5. Taking exactly 20 does not touch the clip, and taking 100 stops at 0 for both
  // instead of going negative.
  const Case cases[] = {{20, 15, 30, 0, 5}, {20, 15, 20, 0, 15}, {20, 15, 5, 15, 15}, {20, 15, 100, 0, 0}};
  for (const Case& c : cases) {
    // Both counts are set anew for each case, since take_ammo changes the inventory that the cases
    // share.
    f.stock("rifle_mp") = c.stock;
    f.clip("rifle_mp") = c.clip;
    game::take_ammo(f.client().inventory, table, f.w("rifle_mp"), c.amount);
    EXPECT_EQ(f.stock("rifle_mp"), c.stock_after) << c.amount;
    EXPECT_EQ(f.clip("rifle_mp"), c.clip_after) << c.amount;
  }
}

TEST(WeaponMethods, OffhandClassWeaponsFlagAndAds) {
  WeaponsFixture f;
  EXPECT_EQ(f.method(weapons::setoffhandsecondaryclass, {str("flash")}), "ok");
  EXPECT_EQ(f.call(weapons::getoffhandsecondaryclass, {})->text().view(), "flash");
  // The class word is matched by exact case, unlike weapon names, and a refused word leaves the
  // earlier "flash", stored as 1, in place.
  EXPECT_EQ(f.method(weapons::setoffhandsecondaryclass, {str("Smoke")}),
            "Unknown offhand secondary class 'Smoke', must be 'smoke' or 'flash'");
  EXPECT_EQ(f.client().ps.offhand_secondary, 1);
  EXPECT_EQ(f.method(weapons::disableweapons, {}), "ok");
  // Only the 0x80 bit is looked at, so other weapon flags may be set without failing the test.
  EXPECT_EQ(f.client().ps.weapon_flags & 0x80u, 0x80u);
  EXPECT_EQ(f.method(weapons::enableweapons, {}), "ok");
  EXPECT_EQ(f.client().ps.weapon_flags & 0x80u, 0u);
  f.client().ps.ads_fraction = 0.75f;
  EXPECT_EQ(f.call(weapons::playerads, {})->as_float(), 0.75f);
  EXPECT_EQ(f.method(weapons::setspreadoverride, {integer(3)}), "ok");
  EXPECT_EQ(f.method(weapons::setspreadoverride, {}, 70), "entity 70 is not a player");
}

TEST(WeaponMethods, ActionSlots) {
  WeaponsFixture f;
  struct Case {
    std::vector<Value> args;
    std::string result;
    std::uint8_t kind;
    // 0 means no weapon; any other value stands for the rifle, whose real index is looked up in
    // the table when the case is checked.
    std::uint16_t weapon;
  };
  // The rows run in order on one player, so each starts from what the row before left. The "none"
  // row is refused and still expects kind 1 with the rifle, set by its predecessor; "altmode" then
  // drops that weapon.
  const Case cases[] = {
      {{integer(1), str("NightVision")}, "ok", 3, 0},
      {{integer(2), str("weapon"), str("Rifle_MP")}, "ok", 1, 1},
      {{integer(2), str("weapon"), str("none")}, "Unknown weapon name \"none\".\n", 1, 1},
      {{integer(2), str("altmode")}, "ok", 2, 0},
      {{integer(2), str("")}, "ok", 0, 0},
      {{integer(5), str("altmode")}, "Invalid slot (5) given, expecting 1 - 4\n", 0, 0},
      {{integer(3), str("altweapon")}, "Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(f.method(weapons::setactionslot, c.args), c.result);
    // Script slots 1 to 4 are array elements 0 to 3. The clamp is for the refused slot 5: it looks
    // at element 3, which must still be empty.
    const std::size_t slot = std::clamp(c.args[0].as_int(), 1, 4) - 1;
    EXPECT_EQ(f.client().ps.action_slot_kinds[slot], c.kind);
    EXPECT_EQ(f.client().ps.action_slot_weapons[slot], c.weapon == 0 ? 0 : f.w("rifle_mp"));
  }
}

TEST(WeaponMethods, LocationSelectorRadiusCodes) {
  WeaponsFixture f;
  struct Case {
    std::vector<Value> args;
    std::string result;
    std::uint8_t code;
  };
  // Without a radius the code is 9; 500 gives 32 and 5000 gives the highest code here, 63. The
  // refused rows expect 63 again because a refusal keeps the old code. The NaN row needs a check
  // that asks for a radius above 0, since NaN <= 0 is false and would let it through.
  const Case cases[] = {
      {{str("map_artillery_selector")}, "ok", 9},
      {{str("map_artillery_selector"), num(500)}, "ok", 32},
      {{str("map_artillery_selector"), integer(5000)}, "ok", 63},
      {{str("map_artillery_selector"), num(0)}, "Radius of location selector must be greater than zero\n", 63},
      {{str("other_selector"), num(std::nanf(""))}, "Radius of location selector must be greater than zero\n", 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.method(weapons::beginlocationselection, c.args), c.result);
    EXPECT_EQ(f.client().ps.location_selection_aux, c.code);
  }
  // The three accepted calls name the same material, so they share one precache entry, as the size
  // check below confirms.
  EXPECT_EQ(f.client().ps.location_selection, 1);
  // A refused radius registers no material.
  EXPECT_EQ(f.server().ui.precache[static_cast<std::size_t>(PrecacheKind::Materials)].size(), 1u);
  EXPECT_EQ(f.method(weapons::endlocationselection, {}), "ok");
  EXPECT_EQ(f.client().ps.location_selection, 0);
  EXPECT_EQ(f.client().ps.location_selection_aux, 0);
}

TEST(WeaponMethods, ViewModelsArePrecachedModels) {
  WeaponsFixture f;
  EXPECT_EQ(f.call(weapons::getviewmodel, {})->text().view(), "");
  EXPECT_EQ(f.method(weapons::setviewmodel, {str("viewmodel_rifle")}), "ok");
  EXPECT_EQ(f.client().ps.view_model, 1);
  EXPECT_EQ(f.call(weapons::getviewmodel, {})->text().view(), "viewmodel_rifle");
  // The rifle's view model took index 1, so these 510 names fill the table to its limit of 511.
  // ASSERT stops the test at the first failure, as the refusal below means nothing unless the
  // table is full.
  for (int i = 2; i <= 511; ++i) ASSERT_TRUE(netsv::precache(f.server(), PrecacheKind::Models, fmt::format("m{}", i)));
  EXPECT_EQ(f.method(weapons::setviewmodel, {str("viewmodel_pistol")}), "too many models (max 511)");
  EXPECT_EQ(f.client().ps.view_model, 1);
}

// An item whose one weapon slot takes ammunition, as the items' hooks would hold it.
struct ItemHooks final : game::GameHooks {
  // Says yes for one entity number only, so a second item of the same class can play the item that
  // is not a weapon.
  bool item_has_weapon(const Server&, std::uint16_t item) const override { return item == weapon_item; }
  // Records the call instead of changing an item, so the test can see the exact counts and slot
  // that the method passed on.
  void set_item_ammo(Server&, std::uint16_t item, std::int32_t clip, std::int32_t stock, std::uint8_t slot) override {
    set.push_back({item, clip, stock, slot});
  }
  struct Set {
    std::uint16_t item;
    std::int32_t clip, stock;
    std::uint8_t slot;
    // ElementsAre compares the recorded calls by value and needs this operator.
    bool operator==(const Set&) const = default;
  };
  std::uint16_t weapon_item = 0;
  std::vector<Set> set;
};

TEST(WeaponMethods, ItemAmmunitionOnItemsOnly) {
  WeaponsFixture f;
  ItemHooks hooks;
  f.run.state.game.hooks = &hooks;
  GameEntity item = game::new_entity(EntityKind::Item, "weapon_rifle_mp");
  // The same entity is spawned twice for two items that differ only in their number;
  // hooks.weapon_item then picks the first as the weapon.
  const std::uint16_t weapon_item = game::spawn_entity(f.server().level, item).value();
  const std::uint16_t other_item = game::spawn_entity(f.server().level, item).value();
  hooks.weapon_item = weapon_item;
  struct Case {
    std::uint16_t self;
    std::uint8_t kind;
    std::vector<Value> args;
    std::string result;
  };
  // An omitted slot means slot 0. The self of 0 is the player, which is an entity but no item.
  const Case cases[] = {
      {weapon_item, 0, {integer(10), integer(40)}, "ok"},
      {weapon_item, 0, {integer(10), integer(40), integer(1)}, "ok"},
      {weapon_item, 0, {integer(10), integer(40), integer(2)}, "parameter 3: weapon slot must be 0 or 1"},
      {weapon_item, 0, {integer(-1), integer(40)}, "parameter 1: Ammo count must not be negative"},
      {weapon_item, 0, {integer(1), integer(-40)}, "parameter 2: Ammo count must not be negative"},
      {weapon_item, 0, {integer(1)}, "parameter 2 does not exist"},
      {other_item, 0, {integer(1), integer(1)}, "Item entity is not a weapon."},
      {0, 0, {integer(1), integer(1)}, "Entity is not an item."},
      {weapon_item, 1, {integer(1), integer(1)}, "not an entity"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.method(weapons::itemweaponsetammo, c.args, c.self, c.kind), c.result);
  // Exactly two calls arrive, from the two "ok" rows, so each refusal comes before the hook is
  // reached.
  EXPECT_THAT(hooks.set, ::testing::ElementsAre(ItemHooks::Set{weapon_item, 10, 40, 0},
                                                ItemHooks::Set{weapon_item, 10, 40, 1}));
  // The hooks are a local declared after the fixture and so destroyed before it; without this the
  // fixture's state would be torn down while pointing at a dead object.
  f.run.state.game.hooks = &game::no_hooks();
}

}  // namespace
}  // namespace server::script
